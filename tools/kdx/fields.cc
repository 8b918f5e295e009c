/*
 * Expands a descriptor into a flat list of fields and uses it to turn record bytes into text
 * values and back. Decode and Encode walk the list in the same order, and a record holds no field
 * marks, so its bytes make sense only with the descriptor they were written by. Both stop at the
 * first fault and describe it in `problem`.
 */
#include "tools/kdx/fields.h"

#include <cstring>

#include "engine/record/descriptor_walk.h"
#include "tools/kdx/numbers.h"

namespace kdx::tool {

namespace {

constexpr uint64_t kMostFields = 16384;
constexpr size_t kLongestRecord = 65499;  // the longest a read gives back

// Needs at least two bytes: 0x2C 0x01 gives 44 + 256 = 300. The casts keep a negative char from
// spreading its sign.
uint16_t ReadLength(std::string_view bytes) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1])
                                                                    << 8);
}

void AppendLength(std::string* record, size_t length) {
  record->push_back(static_cast<char>(length & 0xFF));
  record->push_back(static_cast<char>(length >> 8 & 0xFF));
}

}  // namespace

std::string Field::Spelling() const {
  std::string text = keyed ? "X" : "";
  // Only a variable string spells out its key length, before the type, as in X20$; a fixed-width
  // key is written X$*30.
  if (keyed && !fixed_width) text += std::to_string(key_length);
  text += type;
  if (fixed_width) {
    text += '*';
    text += std::to_string(width);
  }
  return text;
}

std::optional<FieldList> FieldList::Parse(std::string_view descriptor) {
  FieldList list;
  DescriptorWalker walker(descriptor);
  DescriptorRun run;
  for (;;) {
    const WalkStep step = walker.NextRun(&run);
    if (step == WalkStep::kEnd) break;
    if (step == WalkStep::kFormatError) return std::nullopt;
    // Subtracting from the limit avoids an overflow that adding a huge count could cause, and
    // refuses it before the loop allocates. With 16,000 fields listed, a run of 384 passes and one
    // of 385 does not.
    if (run.count > kMostFields - list.fields_.size()) return std::nullopt;
    for (uint64_t i = 0; i < run.count; ++i) {
      Field field;
      field.number = static_cast<int>(list.fields_.size()) + 1;
      field.type = run.type;
      field.fixed_width = run.fixed_width;
      field.width = run.width;
      // A key mark that does not hold up leaves an ordinary field; it does not fail the parse.
      field.keyed = run.keyed && run.is_string() && KeyedRunValid(run);
      field.key_length = field.keyed ? RunKeyLength(run) : 0;
      list.fields_.push_back(field);
    }
  }
  if (list.fields_.empty()) return std::nullopt;
  return list;
}

bool FieldList::Decode(std::string_view record, std::vector<std::string>* values,
                       std::string* problem) const {
  // Sized and blanked first, so fields after an early end of the record stay empty.
  values->assign(fields_.size(), std::string());
  size_t at = 0;
  for (size_t i = 0; i < fields_.size() && at < record.size(); ++i) {
    const Field& field = fields_[i];
    const std::string_view rest = record.substr(at);
    if (field.is_string()) {
      // The size test must come first: it keeps ReadLength inside the record and the subtraction
      // from wrapping.
      if (rest.size() < 2 || ReadLength(rest) > rest.size() - 2) {
        *problem = "the record ends inside field " + std::to_string(field.number);
        return false;
      }
      const uint16_t length = ReadLength(rest);
      (*values)[i].assign(rest.substr(2, length));
      at += 2 + length;
    } else {
      const size_t size = NumericSize(field.type);
      if (rest.size() < size) {
        *problem = "the record ends inside field " + std::to_string(field.number);
        return false;
      }
      (*values)[i] = FormatNumber(field.type, rest.substr(0, size));
      at += size;
    }
  }
  if (at < record.size()) {
    *problem =
        "the record holds " + std::to_string(record.size() - at) + " bytes more than its fields";
    return false;
  }
  return true;
}

// On failure `record` holds the fields encoded so far and must not be stored.
bool FieldList::Encode(const std::vector<std::string>& values, std::string* record,
                       std::string* problem) const {
  record->clear();
  for (size_t i = 0; i < fields_.size(); ++i) {
    const Field& field = fields_[i];
    // A missing value counts as empty text. The reference keeps the conditional's temporary alive
    // through the loop body.
    const std::string& value = i < values.size() ? values[i] : std::string();
    if (field.is_string()) {
      // Width counts bytes, not characters, and a shorter value is stored at its own length
      // without padding.
      if (field.fixed_width && value.size() > field.width) {
        *problem = "field " + std::to_string(field.number) + " holds " +
                   std::to_string(value.size()) + " bytes, more than its width of " +
                   std::to_string(field.width);
        return false;
      }
      // Must precede AppendLength, which keeps only 16 bits: 65,540 would be written as 4.
      if (value.size() > kLongestRecord) {
        *problem = "field " + std::to_string(field.number) + " is too long";
        return false;
      }
      AppendLength(record, value.size());
      record->append(value);
    } else {
      char bytes[8];
      if (!ParseNumber(field.type, value, bytes)) {
        *problem = "field " + std::to_string(field.number) + " (" + field.Spelling() + "): \"" +
                   value + "\" is not " + NumberKind(field.type);
        return false;
      }
      record->append(bytes, NumericSize(field.type));
    }
    // The length bytes count too: a lone string of 65,498 bytes passes the test above but makes a
    // record of 65,500.
    if (record->size() > kLongestRecord) {
      *problem = "the record would be longer than 65499 bytes";
      return false;
    }
  }
  return true;
}

}  // namespace kdx::tool
