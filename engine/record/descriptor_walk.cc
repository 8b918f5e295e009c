#include "engine/record/descriptor_walk.h"

#include <algorithm>
#include <limits>

KDX_NAMESPACE_BEGIN

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

uint64_t AtLeastOne(uint32_t count) {
  return std::max<uint64_t>(count, 1);
}

}  // namespace

uint32_t ReadDecimal(std::string_view text, size_t* position) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  uint64_t value = 0;
  size_t p = *position;
  for (; p < text.size() && IsDigit(text[p]); ++p) {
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

uint32_t EmptyFieldSize(const DescriptorRun& run) {
  return run.is_string() ? 2 : NumericSize(run.type);
}

bool KeyedRunValid(const DescriptorRun& run) {
  if (run.fixed_width) return run.mark_count == 0 && run.width > 0;
  return run.mark_count != 0;
}

uint32_t RunKeyLength(const DescriptorRun& run) {
  return run.fixed_width ? run.width : run.mark_count;
}

WalkStep DescriptorWalker::Fail() {
  failed_ = true;
  return WalkStep::kFormatError;
}

void DescriptorWalker::ReadRun(char type, DescriptorRun* run) {
  *run = DescriptorRun{};
  run->type = type;
  if (type == kStringType && position_ < text_.size() && text_[position_] == '*') {
    ++position_;
    run->fixed_width = true;
    run->width = ReadDecimal(text_, &position_);
  }
  run->count = AtLeastOne(repeat_) * AtLeastOne(array_);
  run->keyed = mark_pending_;
  run->mark_count = mark_pending_ ? mark_count_ : 0;
  count_pending_ = false;
  repeat_ = 0;
  array_ = 0;
  mark_pending_ = false;
  mark_count_ = 0;
}

WalkStep DescriptorWalker::Next(DescriptorItem* item) {
  if (failed_) return WalkStep::kFormatError;
  if (position_ >= text_.size()) return WalkStep::kEnd;
  *item = DescriptorItem{};
  item->offset = position_;
  const char c = Upper(text_[position_++]);
  switch (c) {
    case 'R':
    case 'A':
      item->kind = ItemKind::kCount;
      item->number = ReadDecimal(text_, &position_);
      (c == 'R' ? repeat_ : array_) = item->number;
      count_pending_ = true;
      return WalkStep::kItem;
    case 'X':
      item->kind = ItemKind::kKeyMark;
      item->number = ReadDecimal(text_, &position_);
      mark_pending_ = true;
      mark_count_ = item->number;
      return WalkStep::kItem;
    case 'M':
      if (!options_.accept_skip_mark) return Fail();
      item->kind = ItemKind::kSkipMark;
      item->number = ReadDecimal(text_, &position_);
      return WalkStep::kItem;
    case ' ':
    case ',':
      if (count_pending_) return Fail();
      item->kind = ItemKind::kSeparator;
      return WalkStep::kItem;
    default:
      if (c != kStringType && NumericSize(c) == 0) return Fail();
      item->kind = ItemKind::kRun;
      ReadRun(c, &item->run);
      return WalkStep::kItem;
  }
}

WalkStep DescriptorWalker::NextRun(DescriptorRun* run) {
  DescriptorItem item;
  for (;;) {
    const WalkStep step = Next(&item);
    if (step != WalkStep::kItem) return step;
    if (item.kind == ItemKind::kRun) {
      *run = item.run;
      return WalkStep::kItem;
    }
  }
}

KDX_NAMESPACE_END
