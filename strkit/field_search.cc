// Counting, locating and replacing delimiters, and finding fields by content or position.
#include "kdx/strkit16.h"
#include "strkit/find.h"
#include "strkit/host_text.h"

namespace kdx::strkit {
namespace {

// The kinds fill the low two bits of the mode and kIgnoreCase is a separate bit above them, so
// mode 6 is 4 + 2: begins with, ignoring case.
enum MatchKind { kInvalid = 0, kEquals = 1, kBeginsWith = 2, kContains = 3 };
constexpr int32_t kIgnoreCase = 4;

// An empty search equals only an empty field, begins every field, and is contained in every field
// except an empty one, because FindNth finds nothing in empty text.
bool Matches(const FieldCursor& at, std::string_view search, int32_t kind, bool case_sensitive) {
  switch (kind) {
    case kEquals:
      return SameBytes(at.field(), search, case_sensitive);
    case kBeginsWith:
      // Looks past the field's end on purpose: the text from the field's start is compared.
      return search.size() <= at.rest().size() &&
             SameBytes(at.rest().substr(0, search.size()), search, case_sensitive);
    default:
      return FindNth(at.field(), search, 1, case_sensitive) != kNone;
  }
}

}  // namespace
}  // namespace kdx::strkit

using namespace kdx::strkit;

extern "C" {

int16_t DS_COUNTDLMS(const HSTR* text, const HSTR* delimiter) {
  return ClampCount(CountOccurrences(TextArg(text).View(), TextArg(delimiter).View()));
}

// One more than the delimiters, so "a,,b" has 3 fields. Empty text or an empty delimiter still
// counts as one field.
int16_t DS_COUNTFIELDS(const HSTR* text, const HSTR* delimiter) {
  return ClampCount(CountOccurrences(TextArg(text).View(), TextArg(delimiter).View()) + 1);
}

HSTR DS_REPLACEDLMS(const HSTR* text_ref, const HSTR* old_ref, const HSTR* new_ref) {
  const TextArg text_arg(text_ref);
  const TextArg old_arg(old_ref);
  const TextArg new_arg(new_ref);
  const std::string_view text = text_arg.View();
  const std::string_view old_delimiter = old_arg.View();
  // An empty old delimiter also counts as 0, so the text is then copied unchanged.
  const uint64_t count = CountOccurrences(text, old_delimiter);
  if (count == 0) return CopyRange(text_arg, 0, text.size());
  // For "a,b,c" with "," replaced by "--" this is 5 - 2 * 1 + 2 * 2 = 7. Occurrences never
  // overlap, so the subtraction cannot go below zero.
  const uint64_t length =
      text.size() - count * old_delimiter.size() + count * new_arg.View().size();
  return MakeString(length, [&](Writer& out) {
    const std::string_view source = text_arg.View();
    const std::string_view from = old_arg.View();
    const std::string_view to = new_arg.View();
    size_t copied = 0;
    for (uint64_t i = 0; i < count; ++i) {
      // Searching on from behind the previous match repeats the steps of CountOccurrences, so the
      // same matches turn up and the output fills exactly the length computed above.
      const size_t at = FindFrom(source, from, copied);
      if (at == kNone) break;
      out.Put(Slice(source, copied, at - copied));
      out.Put(to);
      copied = at + from.size();
    }
    out.Put(Slice(source, copied));
  });
}

int32_t DS_FINDDLM(const HSTR* text_ref, const HSTR* delimiter_ref, const int16_t* occurrence) {
  const std::string_view text = TextArg(text_ref).View();
  const std::string_view delimiter = TextArg(delimiter_ref).View();
  if (text.empty() || delimiter.empty()) return 0;
  // An occurrence below 1 is not found and gives 0. A hit is reported as a 1-based byte position.
  const size_t at = FindNth(text, delimiter, ReadNumber(occurrence), true);
  return at == kNone ? 0 : static_cast<int32_t>(at + 1);
}

int16_t DS_FINDFIELD(const HSTR* text_ref, const HSTR* delimiter_ref, const int16_t* first_field,
                     const HSTR* search_ref, const int16_t* mode_ref) {
  const int32_t mode = ReadNumber(mode_ref);
  const int32_t kind = mode & 3;
  // -1 marks a mode without a kind, which keeps it apart from 0 for no match.
  if (kind == kInvalid) return -1;
  const bool case_sensitive = (mode & kIgnoreCase) == 0;
  const int32_t first = ReadNumber(first_field);
  const std::string_view search = TextArg(search_ref).View();
  FieldCursor at(TextArg(text_ref).View(), TextArg(delimiter_ref).View());
  // The walk starts at field 1 even when `first` is larger, because numbers count from the start
  // of the text; a `first` below 1 acts like 1.
  for (int32_t number = 1; number <= static_cast<int32_t>(kMaxCount); ++number) {
    if (number >= first && Matches(at, search, kind, case_sensitive)) {
      return static_cast<int16_t>(number);
    }
    if (!at.Next()) return 0;
  }
  return 0;  // fields past 32767 cannot be numbered in the result
}

int16_t DS_TELLFIELD(const HSTR* text_ref, const HSTR* delimiter_ref, const int32_t* position) {
  const std::string_view text = TextArg(text_ref).View();
  const std::string_view delimiter = TextArg(delimiter_ref).View();
  const int64_t where = int64_t{ReadNumber(position)} - 1;
  if (where < 0 || where >= static_cast<int64_t>(text.size())) return 0;
  const size_t offset = static_cast<size_t>(where);
  FieldCursor at(text, delimiter);
  for (int32_t number = 1; number <= static_cast<int32_t>(kMaxCount); ++number) {
    // The last field has no delimiter behind it, so it takes every remaining offset. In "ab,cd"
    // position 3 is offset 2, past the end of field 1 but inside its delimiter, giving -1;
    // position 4 gives 2.
    if (at.last() || offset < at.end()) return static_cast<int16_t>(number);
    // A byte of the delimiter tells the field in front of it, negated.
    if (offset < at.end() + delimiter.size()) return static_cast<int16_t>(-number);
    at.Next();
  }
  return 0;
}

}  // extern "C"
