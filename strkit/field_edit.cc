// Reading, replacing, inserting and removing one field of a delimited text.
//
// Every edit is a splice of the text: its head, some delimiters, the value, some delimiters, its
// tail. The splice is planned on the argument bytes, then written into a result created at its
// exact length.
#include "kdx/strkit16.h"
#include "strkit/find.h"
#include "strkit/host_text.h"

namespace kdx::strkit {
namespace {

// text[0, head) + delimiter × before + value + delimiter × after + text[tail, end).
struct Splice {
  size_t head = 0;
  uint64_t before = 0;
  uint64_t after = 0;
  size_t tail = 0;
};

HSTR Build(const TextArg& text_arg, const TextArg& delimiter_arg, const TextArg& value_arg,
           const Splice& plan) {
  const std::string_view text = text_arg.View();
  const uint64_t length = uint64_t{plan.head} +
                          (plan.before + plan.after) * delimiter_arg.View().size() +
                          value_arg.View().size() + (text.size() - plan.tail);
  return MakeString(length, [&](Writer& out) {
    const std::string_view text_now = text_arg.View();
    const std::string_view delimiter = delimiter_arg.View();
    out.Put(Slice(text_now, 0, plan.head));
    out.Repeat(delimiter, plan.before);
    out.Put(value_arg.View());
    out.Repeat(delimiter, plan.after);
    out.Put(Slice(text_now, plan.tail));
  });
}

// Where field n (n ≥ 2) starts: right behind occurrence n − 1. When that occurrence is missing,
// kNone, and `seen` holds the number of occurrences in the text.
size_t FieldStart(std::string_view text, std::string_view delimiter, int32_t n, uint64_t* seen) {
  const Located located = LocateNth(text, delimiter, static_cast<uint64_t>(n - 1));
  *seen = located.seen;
  return located.offset;
}

size_t EndOr(size_t found, std::string_view text) {
  return found == kNone ? text.size() : found;
}

enum class Placement { kReplace, kInsert };

// Makes `value` field n, either in place of the old field n or in front of it.
HSTR PlaceValue(const HSTR* text_ref, const HSTR* delimiter_ref, const int16_t* field,
                const HSTR* value_ref, Placement placement) {
  const TextArg text_arg(text_ref);
  const TextArg delimiter_arg(delimiter_ref);
  const std::string_view text = text_arg.View();
  const std::string_view delimiter = delimiter_arg.View();
  const int32_t n = ReadNumber(field);
  if (delimiter.empty() || n < 1) return 0;
  const bool replace = placement == Placement::kReplace;
  Splice plan;
  if (n == 1) {
    if (replace) {
      plan.tail = EndOr(FindFrom(text, delimiter, 0), text);
    } else {
      plan.after = text.empty() ? 0 : 1;
    }
  } else {
    uint64_t seen = 0;
    const size_t at = FieldStart(text, delimiter, n, &seen);
    if (at == kNone) {
      // Missing fields are added empty so that the value becomes field n.
      plan.head = plan.tail = text.size();
      plan.before = static_cast<uint64_t>(n - 1) - seen;
    } else if (replace) {
      plan.head = at + delimiter.size();
      plan.tail = EndOr(FindFrom(text, delimiter, plan.head), text);
    } else {
      // The old field n keeps its leading delimiter and moves behind the value.
      plan.head = plan.tail = at;
      plan.before = 1;
    }
  }
  return Build(text_arg, delimiter_arg, TextArg(value_ref), plan);
}

}  // namespace
}  // namespace kdx::strkit

using namespace kdx::strkit;

extern "C" {

HSTR DS_GETFIELD(const HSTR* text_ref, const HSTR* delimiter_ref, const int16_t* field) {
  const TextArg text_arg(text_ref);
  const std::string_view text = text_arg.View();
  const std::string_view delimiter = TextArg(delimiter_ref).View();
  const int32_t n = ReadNumber(field);
  if (text.empty() || delimiter.empty() || n < 1) return 0;
  size_t start = 0;
  if (n >= 2) {
    uint64_t seen = 0;
    const size_t at = FieldStart(text, delimiter, n, &seen);
    if (at == kNone) return 0;
    start = at + delimiter.size();
  }
  const size_t end = EndOr(FindFrom(text, delimiter, start), text);
  return CopyRange(text_arg, start, end - start);
}

HSTR DS_PUTFIELD(const HSTR* text, const HSTR* delimiter, const int16_t* field, const HSTR* value) {
  return PlaceValue(text, delimiter, field, value, Placement::kReplace);
}

HSTR DS_INSERTFIELD(const HSTR* text, const HSTR* delimiter, const int16_t* field,
                    const HSTR* value) {
  return PlaceValue(text, delimiter, field, value, Placement::kInsert);
}

HSTR DS_REMOVEFIELD(const HSTR* text_ref, const HSTR* delimiter_ref, const int16_t* field) {
  const TextArg text_arg(text_ref);
  const TextArg delimiter_arg(delimiter_ref);
  const std::string_view text = text_arg.View();
  const std::string_view delimiter = delimiter_arg.View();
  const int32_t n = ReadNumber(field);
  if (text.empty() || delimiter.empty() || n < 1) return 0;
  Splice plan;
  if (n == 1) {
    const size_t at = FindFrom(text, delimiter, 0);
    if (at == kNone) return 0;
    plan.tail = at + delimiter.size();
  } else {
    uint64_t seen = 0;
    const size_t at = FieldStart(text, delimiter, n, &seen);
    if (at == kNone) return CopyRange(text_arg, 0, text.size());
    const size_t next = FindFrom(text, delimiter, at + delimiter.size());
    plan.head = at;
    plan.tail = next == kNone ? text.size() : next + delimiter.size();
    // One delimiter joins what is left on both sides; an empty side takes its delimiter along.
    plan.before = (plan.head != 0 && plan.tail != text.size()) ? 1 : 0;
  }
  return Build(text_arg, delimiter_arg, TextArg(nullptr), plan);
}

}  // extern "C"
