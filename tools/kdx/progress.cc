#include "tools/kdx/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kdx::tool {

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr double kRateWindowSeconds = 10;

std::string Duration(double seconds) {
  // Rounds to the nearest second: 89.6 becomes 90 and prints as "1:30".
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
      start_(Clock::now()),
      last_(start_ - kRedrawEvery),  // the first update draws
      pace_(kRateWindowSeconds) {
  pace_.Add(0, 0, 0);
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
  fraction = std::min(fraction, 1.0);
  pace_.Add(std::chrono::duration<double>(now - start_).count(), done, fraction);
  Draw(done, fraction);
}

void Progress::Draw(uint64_t done, double fraction) {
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
  line += std::to_string(static_cast<uint64_t>(pace_.rate()));
  line += "/s";
  if (const double left = pace_.seconds_left(); left >= 0) {
    line += "  ";
    line += Duration(left);
    line += " left";
  }
  line += "\033[K";
  std::fputs(line.c_str(), stderr);
  drawn_ = true;
}

}  // namespace kdx::tool
