#include "tools/kdx/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kdx::tool {

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr auto kRateWindow = std::chrono::seconds(10);

std::string Duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

Progress::Progress(std::string unit, uint64_t total, bool quiet)
    : unit_(std::move(unit)),
      total_(total),
      enabled_(!quiet && ::isatty(STDERR_FILENO)),
      last_(Clock::now() - kRedrawEvery) {  // the first update draws
  if (enabled_) recent_.push_back({Clock::now(), 0, 0});
}

Progress::~Progress() {
  Finish();
}

void Progress::Clear() {
  if (drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
}

void Progress::Finish() {
  Clear();
  enabled_ = false;
}

void Progress::Update(uint64_t done, double fraction) {
  if (!enabled_) return;
  const auto now = Clock::now();
  if (now - last_ < kRedrawEvery) return;
  last_ = now;
  if (fraction < 0 && total_ > 0)
    fraction = static_cast<double>(done) / static_cast<double>(total_);
  Draw(done, std::min(fraction, 1.0), now);
}

void Progress::Draw(uint64_t done, double fraction, Clock::time_point now) {
  // The oldest sample kept is at most the window old (but one is always kept).
  while (recent_.size() > 1 && now - recent_[1].when >= kRateWindow) recent_.pop_front();
  const Sample& from = recent_.front();
  const double span = std::chrono::duration<double>(now - from.when).count();
  const double rate = span > 0 ? static_cast<double>(done - from.done) / span : 0;
  std::string line = "\r";
  if (fraction >= 0) {
    const int filled = static_cast<int>(fraction * kBarWidth);
    line += '[';
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kBarWidth - filled), '-');
    line += "] ";
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%% ", static_cast<int>(fraction * 100));
    line += percent;
  }
  line += std::to_string(done);
  if (total_ > 0) {
    line += '/';
    line += std::to_string(total_);
  }
  line += ' ';
  line += unit_;
  line += "  ";
  line += std::to_string(static_cast<uint64_t>(rate));
  line += "/s";
  const double gained = fraction - from.fraction;
  if (fraction > 0 && gained > 0 && span > 0) {
    line += "  ";
    line += Duration(span * (1 - fraction) / gained);
    line += " left";
  }
  line += "\033[K";
  std::fputs(line.c_str(), stderr);
  drawn_ = true;
  recent_.push_back({now, done, fraction < 0 ? 0 : fraction});
}

}  // namespace kdx::tool
