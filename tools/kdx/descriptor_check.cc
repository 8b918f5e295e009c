/*
 * Finds the first reason to refuse a descriptor and puts it in words. DescriptorProblem walks the
 * text for faults that have a place, wrong characters and bad key marks; only a text that passes
 * the walk reaches LimitProblem, which measures it as a whole. Offsets count from 0 in the code
 * and from 1 in the messages.
 */
#include "tools/kdx/descriptor_check.h"

#include "engine/record/descriptor.h"
#include "engine/record/descriptor_scan.h"
#include "engine/record/descriptor_walk.h"

namespace kdx::tool {

namespace {

constexpr char kLanguage[] =
    "a type (% & ! # @ $), R n or A n (a count), X n (a key mark), a blank or a comma";

// Offset 2 of "%%Q$" gives: position 3 ("Q$"), then the reason.
std::string At(std::string_view text, size_t offset, const std::string& why) {
  std::string where = "position ";
  where += std::to_string(offset + 1);
  where += " (\"";
  where += text.substr(offset);
  where += "\"): ";
  where += why;
  return where;
}

// The character the reader stopped at, which it had already taken.
std::string FormatError(std::string_view text, size_t after) {
  // For a walker at position 2 the character at fault is at offset 1. The test for 0 keeps the
  // subtraction from wrapping; the text is not empty, as DescriptorProblem has seen to that.
  const size_t offset = after == 0 ? 0 : after - 1;
  const char c = text[offset];
  if (c == ' ' || c == ',') return At(text, offset, "a type after the count, not a separator");
  if (c >= '0' && c <= '9')
    return At(text, offset, std::string("a digit where ") + kLanguage + " belongs");
  return At(text, offset, std::string("expected ") + kLanguage);
}

// The tests narrow the case down: numbers first, then fixed-width strings with a length after the
// X, then other fixed-width ones. What is left is a variable string without a usable length. For a
// width of 30 the advice reads X$*30.
std::string KeyProblem(std::string_view text, size_t offset, const DescriptorRun& run) {
  if (!run.is_string())
    return At(text, offset, "a key mark stands before a number; only strings are keys");
  if (run.fixed_width && run.mark_count != 0) {
    return At(
        text, offset,
        "a fixed-width key takes its length from its width: write X$*" + std::to_string(run.width));
  }
  if (run.fixed_width) return At(text, offset, "a fixed-width key needs a width above 0");
  return At(text, offset, "a key on a variable string needs its length: write X20$ for 20 bytes");
}

std::string LimitProblem(std::string_view text, int key_length) {
  DescriptorScan scan;
  (void)ScanDescriptor(text, &scan);
  DescriptorSize size;
  // The walk has already accepted the syntax, so a failure here is put down to the size of the
  // empty record.
  if (!MeasureDescriptor(text, &size).ok()) {
    return "the empty record would take " + std::to_string(scan.empty_record_size) +
           " bytes; at most " + std::to_string(kMaxEmptyRecordSize);
  }
  if (scan.field_count > kMaxFields) return "more than " + std::to_string(kMaxFields) + " fields";
  if (scan.key_count > kMaxKeys) return "more than " + std::to_string(kMaxKeys) + " keyed fields";
  if (scan.highest_keyed_field > kMaxKeyedField) {
    return "a keyed field after field " + std::to_string(kMaxKeyedField);
  }
  // Tested after the limits on fields and keys, so those get their own messages first. key_length
  // must fit 16 bits, as the cast keeps no more.
  if (!CheckKeyLimits(scan, static_cast<uint16_t>(key_length)).ok()) {
    return "the longest secondary key and the key length (" + std::to_string(key_length) +
           ") together pass " + std::to_string(kMaxCompositeKey - 2) + " bytes";
  }
  return "";
}

}  // namespace

std::string DescriptorProblem(std::string_view text, int key_length) {
  if (text.empty()) return "it is empty";
  if (text.size() > kMaxDescriptorText) {
    return "it is " + std::to_string(text.size()) + " characters long; at most " +
           std::to_string(kMaxDescriptorText);
  }
  DescriptorWalker walker(text);
  DescriptorItem item;
  for (;;) {
    const WalkStep step = walker.Next(&item);
    if (step == WalkStep::kEnd) break;
    if (step == WalkStep::kFormatError) return FormatError(text, walker.position());
    // FieldList::Parse takes such a run as fields without a key; here it is refused, because a new
    // dataset is to be made from the text.
    if (item.kind == ItemKind::kRun && item.run.keyed &&
        (!item.run.is_string() || !KeyedRunValid(item.run))) {
      // The run's key mark is where the fault starts.
      size_t mark = item.offset;
      while (mark > 0 && text[mark] != 'X' && text[mark] != 'x') --mark;
      return KeyProblem(text, mark, item.run);
    }
  }
  return LimitProblem(text, key_length);
}

}  // namespace kdx::tool
