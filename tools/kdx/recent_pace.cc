#include "tools/kdx/recent_pace.h"

namespace kdx::tool {

void RecentPace::Add(double seconds, uint64_t done, double fraction) {
  samples_.push_back({seconds, done, fraction});
  // The oldest kept sample is the last one at least a window old, so the span covers the window.
  while (samples_.size() > 2 && seconds - samples_[1].seconds >= window_) samples_.pop_front();
}

double RecentPace::rate() const {
  if (samples_.size() < 2) return 0;
  const Sample& from = samples_.front();
  const Sample& to = samples_.back();
  const double span = to.seconds - from.seconds;
  return span > 0 ? static_cast<double>(to.done - from.done) / span : 0;
}

double RecentPace::seconds_left() const {
  if (samples_.size() < 2) return -1;
  const Sample& from = samples_.front();
  const Sample& to = samples_.back();
  const double gained = to.fraction - from.fraction;
  const double span = to.seconds - from.seconds;
  if (to.fraction < 0 || from.fraction < 0 || gained <= 0 || span <= 0) return -1;
  return span * (1 - to.fraction) / gained;
}

}  // namespace kdx::tool
