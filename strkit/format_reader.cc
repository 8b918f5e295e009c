// Reading a format one type character at a time.
#include "strkit/format_reader.h"

namespace kdx::strkit {
namespace {

constexpr uint32_t kLargestCount = 65535;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

uint32_t NumericSize(char c) {
  switch (c) {
    case '%':
      return 2;
    case '!':
    case '&':
      return 4;
    case '#':
    case '@':
      return 8;
    default:
      return 0;
  }
}

}  // namespace

bool FormatReader::ReadCount(uint32_t* value) {
  uint32_t number = 0;
  while (at_ < format_.size() && IsDigit(format_[at_])) {
    number = number * 10 + static_cast<uint32_t>(format_[at_++] - '0');
    if (number > kLargestCount) return false;
  }
  *value = number;
  return true;
}

FormatReader::Step FormatReader::Next(Run* run) {
  uint32_t repeat = 0;
  uint32_t array = 0;
  bool counting = false;
  while (at_ < format_.size()) {
    const char c = format_[at_++];
    switch (c) {
      case ' ':
      case ',':
        if (counting) return Step::kBreak;
        continue;
      case 'R':
      case 'r':
        if (!ReadCount(&repeat)) return Step::kBreak;
        counting = true;
        continue;
      case 'A':
      case 'a':
        if (!ReadCount(&array)) return Step::kBreak;
        counting = true;
        continue;
      case 'X':
      case 'x':
        while (at_ < format_.size() && IsDigit(format_[at_])) ++at_;
        continue;
      default:
        break;
    }
    Run found;
    found.type = c;
    found.size = NumericSize(c);
    if (c == '$') {
      if (at_ < format_.size() && format_[at_] == '*') {
        ++at_;
        found.fixed = true;
        if (!ReadCount(&found.width)) return Step::kBreak;
      }
    } else if (found.size == 0) {
      return Step::kBreak;
    }
    found.repeat = repeat == 0 ? 1 : repeat;
    found.array = array == 0 ? 1 : array;
    *run = found;
    return Step::kRun;
  }
  return Step::kEnd;
}

}  // namespace kdx::strkit
