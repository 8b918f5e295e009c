// A progress bar on standard error for long work: done of total, rate, time left. Drawn only
// when standard error is a terminal and the command was not asked to be quiet; at most ten
// times a second. The rate and the time left follow the last ten seconds (RecentPace).
#ifndef KDX_TOOLS_KDX_PROGRESS_H_
#define KDX_TOOLS_KDX_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "tools/kdx/recent_pace.h"

namespace kdx::tool {

class Progress {
 public:
  // `unit` names what is counted ("records", "groups"); a total of 0 is unknown.
  Progress(std::string unit, uint64_t total, bool quiet);
  ~Progress();  // clears the bar
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` units; `fraction` overrides done/total when the total is counted otherwise (bytes of
  // an input), or is negative.
  void Update(uint64_t done, double fraction = -1);

  // Clears the bar, which the next update draws again: before a message is printed.
  void Clear();
  // Clears the bar and draws no more: before a summary is printed.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;

  void Draw(uint64_t done, double fraction);

  std::string unit_;
  uint64_t total_;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
  RecentPace pace_;
};

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_PROGRESS_H_
