// The pace of long work over its last few seconds: the rate and the time left that the progress
// bar shows. Samples carry their own times, so the pace follows a load that slows down as its
// dataset grows instead of the fast start.
#ifndef KDX_TOOLS_KDX_RECENT_PACE_H_
#define KDX_TOOLS_KDX_RECENT_PACE_H_

#include <cstdint>
#include <deque>

namespace kdx::tool {

class RecentPace {
 public:
  explicit RecentPace(double window_seconds) : window_(window_seconds) {}

  // `done` units and the fraction of the whole (negative: unknown) at `seconds` from the start;
  // times never go back.
  void Add(double seconds, uint64_t done, double fraction);

  // Units a second over the window; 0 before two samples.
  double rate() const;
  // Seconds left at the window's pace; negative when unknown (no fraction, or no progress).
  double seconds_left() const;

 private:
  struct Sample {
    double seconds;
    uint64_t done;
    double fraction;
  };

  double window_;
  std::deque<Sample> samples_;  // oldest first; the oldest lies at most a window before the last
};

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_RECENT_PACE_H_
