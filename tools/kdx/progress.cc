/*
 * Redraws a single terminal line in place. Update drops calls that come too soon and settles the
 * fraction; Draw builds the line and prints it. A negative fraction means the share is unknown,
 * and then the bar, percentage and time left are omitted.
 */
#include "tools/kdx/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kdx::tool {

namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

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
      start_(std::chrono::steady_clock::now()),
      last_(start_ - kRedrawEvery) {}  // the first update draws

Progress::~Progress() {
  // Returns to the first column and erases the line, but only if something was drawn.
  if (drawn_) std::fprintf(stderr, "\r\033[K");
}

void Progress::Update(uint64_t done, double fraction) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < kRedrawEvery) return;
  last_ = now;
  if (fraction < 0 && total_ > 0) fraction = static_cast<double>(done) / total_;
  // The count can run past an estimated total; above 1 the unfilled width in Draw would go
  // negative.
  Draw(done, std::min(fraction, 1.0));
}

void Progress::Draw(uint64_t done, double fraction) {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = elapsed > 0 ? done / elapsed : 0;
  std::string line = "\r";
  if (fraction >= 0) {
    // At 0.5 this gives 12 '#' and 12 '-'.
    const int filled = static_cast<int>(fraction * kBarWidth);
    line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%% ", static_cast<int>(fraction * 100));
    line += percent;
  }
  line += std::to_string(done);
  if (total_ > 0) line += "/" + std::to_string(total_);
  line += " " + unit_ + "  " + std::to_string(static_cast<uint64_t>(rate)) + "/s";
  if (fraction > 0 && elapsed > 0) {
    // Assumes a steady pace: a quarter done after 30 seconds gives 30 * 0.75 / 0.25, or "1:30
    // left".
    line += "  " + Duration(elapsed * (1 - fraction) / fraction) + " left";
  }
  // Erases what a longer previous line left behind.
  line += "\033[K";
  std::fputs(line.c_str(), stderr);
  drawn_ = true;
}

}  // namespace kdx::tool
