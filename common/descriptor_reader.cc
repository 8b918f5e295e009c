/*
 * Decodes descriptor text in one forward pass. Next consumes an item per call, choosing by its
 * first character; R, A and X only park their numbers in the reader, and the next type character
 * has ReadRun fold them into a Run and clear them. NextRun loops over Next, so both advance the
 * same position and share the pending state. A failure sets failed_, which nothing resets.
 */
#include "common/descriptor_reader.h"

#include <algorithm>

namespace kdx::descriptor {
namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

uint32_t AtLeastOne(uint32_t count) {
  return std::max<uint32_t>(count, 1);
}

}  // namespace

uint32_t ReadDecimal(std::string_view text, size_t* position) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  uint64_t value = 0;
  size_t p = *position;
  for (; p < text.size() && IsDigit(text[p]); ++p) {
    // Clamping at every digit keeps value * 10 + 9 well inside 64 bits, and the loop still
    // consumes the remaining digits: 4294967296 reads as 4294967295.
    value = std::min(kMax, value * 10 + static_cast<uint64_t>(text[p] - '0'));
  }
  *position = p;
  return static_cast<uint32_t>(value);
}

uint32_t NumericSize(char type) {
  switch (type) {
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

Step Reader::Fail() {
  failed_ = true;
  return Step::kFormatError;
}

bool Reader::ReadCount(uint32_t* value) {
  *value = ReadDecimal(text_, &position_);
  return *value <= rules_.largest_count;
}

bool Reader::ReadRun(char type, Run* run) {
  *run = Run{};
  run->type = type;
  if (type == kStringType && position_ < text_.size() && text_[position_] == '*') {
    ++position_;
    run->fixed_width = true;
    if (!ReadCount(&run->width)) return false;
  }
  run->repeat = AtLeastOne(repeat_);
  run->array = AtLeastOne(array_);
  // Widened before multiplying: R65536 with A65536 gives 4294967296, which 32 bits would wrap to
  // 0.
  run->count = uint64_t{run->repeat} * run->array;
  run->keyed = mark_pending_;
  run->mark_count = mark_pending_ ? mark_count_ : 0;
  count_pending_ = false;
  repeat_ = 0;
  array_ = 0;
  mark_pending_ = false;
  mark_count_ = 0;
  return true;
}

Step Reader::Next(Item* item) {
  if (failed_) return Step::kFormatError;
  if (position_ >= text_.size()) return Step::kEnd;
  *item = Item{};
  item->offset = position_;
  const char c = Upper(text_[position_++]);
  switch (c) {
    case 'R':
    case 'A':
      item->kind = ItemKind::kCount;
      if (!ReadCount(&item->number)) return Fail();
      (c == 'R' ? repeat_ : array_) = item->number;
      // A flag of its own, because after R0 the stored number looks the same as no count at all.
      count_pending_ = true;
      return Step::kItem;
    case 'X':
      item->kind = ItemKind::kKeyMark;
      item->number = ReadDecimal(text_, &position_);
      mark_pending_ = true;
      mark_count_ = item->number;
      return Step::kItem;
    case 'M':
      if (!rules_.accept_skip_mark) return Fail();
      item->kind = ItemKind::kSkipMark;
      item->number = ReadDecimal(text_, &position_);
      return Step::kItem;
    case ' ':
    case ',':
      if (count_pending_) return Fail();
      item->kind = ItemKind::kSeparator;
      return Step::kItem;
    default:
      // A size of 0 doubles as the test for an unknown type, so stray digits and '*' end here.
      if (c != kStringType && NumericSize(c) == 0) return Fail();
      item->kind = ItemKind::kRun;
      if (!ReadRun(c, &item->run)) return Fail();
      return Step::kItem;
  }
}

Step Reader::NextRun(Run* run) {
  Item item;
  for (;;) {
    const Step step = Next(&item);
    // On the end or an error, *run keeps what the caller had in it.
    if (step != Step::kItem) return step;
    if (item.kind == ItemKind::kRun) {
      *run = item.run;
      return Step::kItem;
    }
  }
}

}  // namespace kdx::descriptor
