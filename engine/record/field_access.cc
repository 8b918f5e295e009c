/*
 * Finds one field by walking the layout text and the record side by side, then copies its value
 * out or puts a new one in. LocateField describes the field as a FieldSpot, and the caller passes
 * that spot on to the fetch or store once `found` is set. A spot holds offsets, not pointers, and
 * fits only the record it was found in. After a store that changes a string's length, the sizes
 * and offsets of that string and the fields behind it must be located anew.
 */
#include "engine/record/field_access.h"

#include <cstring>

#include "engine/base/input_text.h"
#include "engine/base/little_endian.h"
#include "engine/record/descriptor_walk.h"
#include "engine/record/host_structure.h"
#include "engine/record/record_codes.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr size_t kLengthWord = 2;
constexpr size_t kMaxStoredString = 0xFFFF;

const uint8_t* Bytes(std::string_view record, size_t offset) {
  return reinterpret_cast<const uint8_t*>(record.data()) + offset;
}

// The field at `offset`; false when the record ends inside it.
bool ReadField(const DescriptorRun& run, std::string_view record, size_t offset, FieldSpot* spot) {
  // The offset must not lie past the record's end, or this difference wraps. The walk keeps to
  // that, as it moves on only to the end of a field that fitted.
  const size_t left = record.size() - offset;
  spot->type = run.type;
  spot->offset = offset;
  if (!run.is_string()) {
    spot->size = NumericSize(run.type);
    return left >= spot->size;
  }
  if (left < kLengthWord) return false;
  spot->size = le::Get16(Bytes(record, offset));
  // The length word is taken off first, which the test above makes possible without wrapping: with
  // 7 bytes left, a stored length of 5 fits and 6 does not.
  return left - kLengthWord >= spot->size;
}

size_t FieldEnd(const FieldSpot& spot) {
  return spot.offset + spot.size + (spot.type == kStringType ? kLengthWord : 0);
}

bool TypeMatches(const FieldSpot& spot, std::string_view type) {
  return !type.empty() && type.front() == spot.type;
}

// The record with the string field replaced by `text`, as a new host string.
HSTR RebuiltRecord(std::string_view record, const FieldSpot& spot, std::string_view text) {
  // In a record of 20 bytes, a string of 5 at offset 4 ends at 11 and leaves a tail of 9; a new
  // text of 8 bytes then makes 4 + 2 + 8 + 9 = 23.
  const size_t tail = record.size() - FieldEnd(spot);
  const size_t size = spot.offset + kLengthWord + text.size() + tail;
  if (size > UINT32_MAX) return 0;
  const HSTR fresh = HostStrAlloc(nullptr, static_cast<uint32_t>(size));
  if (fresh == 0) return 0;
  auto* out = reinterpret_cast<uint8_t*>(HostStrData(fresh));
  std::memcpy(out, record.data(), spot.offset);
  le::Put16(out + spot.offset, static_cast<uint16_t>(text.size()));
  if (!text.empty()) std::memcpy(out + spot.offset + kLengthWord, text.data(), text.size());
  std::memcpy(out + size - tail, record.data() + FieldEnd(spot), tail);
  return fresh;
}

}  // namespace

Status LocateField(std::string_view format, std::string_view record, int32_t number,
                   FieldSpot* spot) {
  *spot = FieldSpot{};
  DescriptorWalker walker(format);
  DescriptorItem item;
  size_t offset = 0;
  int64_t counter = 0;
  // The record's end is tested here between items; within a run ReadField does it, so a count that
  // runs past the last byte gives kRecordCut.
  while (walker.position() < format.size() && offset < record.size()) {
    if (walker.Next(&item) != WalkStep::kItem) return Status(KST_BAD_FORMAT);
    if (item.kind != ItemKind::kRun) continue;
    // Every field takes at least two record bytes or fails, so the record bounds the loop.
    for (uint64_t i = 0; i < item.run.count; ++i) {
      FieldSpot field;
      if (!ReadField(item.run, record, offset, &field)) return Status(kRecordCut);
      // The first field counts as 1, so a number of 0 or less matches no field and the walk goes
      // on to its end.
      if (++counter == number) {
        field.found = true;
        *spot = field;
        return kOk;
      }
      offset = FieldEnd(field);
    }
  }
  return kOk;
}

Status FetchFoundField(std::string_view record, const FieldSpot& spot, std::string_view type,
                       void* value) {
  if (spot.type != kStringType) {
    if (!TypeMatches(spot, type)) return Status(KST_BAD_PARAMETER_VALUE);
    std::memmove(value, record.data() + spot.offset, spot.size);
    return kOk;
  }
  if (spot.size == 0) return kOk;
  // Made before the old string goes: the variable may hold the record itself.
  const HSTR fresh =
      HostStrAlloc(record.data() + spot.offset + kLengthWord, static_cast<uint32_t>(spot.size));
  HostStrFree(ReadHostString(value));
  WriteHostString(value, fresh);
  return fresh == 0 ? Status(KST_OUT_OF_MEMORY) : kOk;
}

Status StoreFoundField(HSTR* record, const FieldSpot& spot, std::string_view type,
                       const void* value) {
  char* bytes = HostStrData(*record);
  const std::string_view old(bytes, HostStrLen(*record));
  if (spot.type != kStringType) {
    if (!TypeMatches(spot, type)) return Status(KST_BAD_PARAMETER_VALUE);
    std::memmove(bytes + spot.offset, value, spot.size);
    return kOk;
  }
  const HSTR source = ReadHostString(value);
  std::string_view text;
  if (Status s = ReadInput(&source, &text); !s.ok()) return s;
  // Equal lengths leave the length word and all later offsets valid, so the bytes are replaced
  // without an allocation. The move allows for a source that overlaps the record.
  if (text.size() == spot.size) {
    if (!text.empty()) std::memmove(bytes + spot.offset + kLengthWord, text.data(), text.size());
    return kOk;
  }
  // The length word could not hold it: the record would be cut at the next walk.
  if (text.size() > kMaxStoredString) return Status(KST_BAD_PARAMETER_VALUE);
  const HSTR fresh = RebuiltRecord(old, spot, text);
  if (fresh == 0) return Status(KST_OUT_OF_MEMORY);
  // Freed only after the copy, because `old` points into this string and `text` may do so as well.
  HostStrFree(*record);
  *record = fresh;
  return kOk;
}

KDX_NAMESPACE_END
