/*
 * Converts the dataset header between its struct and its byte image, and builds the header of a
 * new dataset. EncodeHeader and DecodeHeader place each field at an explicit offset, so the file
 * layout depends on neither struct padding nor the host's byte order; a change to one must be
 * mirrored in the other. Nothing is validated here: decoding accepts any bytes.
 */
#include "engine/files/header.h"

#include <algorithm>
#include <cstring>

#include "engine/base/little_endian.h"

KDX_NAMESPACE_BEGIN

namespace {

// The note area starts with one byte in use: its terminating zero.
constexpr uint16_t kEmptyNoteAreaUsed = 1;

}  // namespace

void EncodeHeader(const Header& h, HeaderBytes* bytes) {
  uint8_t* p = bytes->data();
  std::memcpy(p, h.signature.data(), 8);
  le::Put32(p + 8, h.restructure_count);
  le::Put16(p + 12, h.group_size);
  le::Put16(p + 14, h.groups_in_use);
  le::Put16(p + 16, h.reserved_count);
  le::Put16(p + 18, h.unused_18);
  le::Put32(p + 20, h.map_offset);
  le::Put32(p + 24, h.unused_24);
  le::Put16(p + 28, h.key_size);
  le::Put16(p + 30, h.initial_groups);
  le::Put16(p + 32, h.header_flags);
  le::Put16(p + 34, h.spare_groups);
  le::Put32(p + 36, h.entry_count);
  le::Put16(p + 40, h.note_used);
  le::Put16(p + 42, h.note_end);
  // The notes run from 44 to 1056, exactly where the counters begin, so the area cannot grow
  // without moving them.
  std::memcpy(p + 44, h.notes.data(), kNoteAreaSize);
  le::Put32(p + kCountersOffset, h.update_counter);
  le::Put32(p + kCountersOffset + 4, h.map_counter);
  le::Put32(p + kCountersOffset + 8, h.record_count);
}

Header DecodeHeader(const HeaderBytes& bytes) {
  const uint8_t* p = bytes.data();
  Header h;
  std::memcpy(h.signature.data(), p, 8);
  h.restructure_count = le::Get32(p + 8);
  h.group_size = le::Get16(p + 12);
  h.groups_in_use = le::Get16(p + 14);
  h.reserved_count = le::Get16(p + 16);
  // The unused fields are carried along too, so decoding and encoding again reproduces the image
  // byte for byte.
  h.unused_18 = le::Get16(p + 18);
  h.map_offset = le::Get32(p + 20);
  h.unused_24 = le::Get32(p + 24);
  h.key_size = le::Get16(p + 28);
  h.initial_groups = le::Get16(p + 30);
  h.header_flags = le::Get16(p + 32);
  h.spare_groups = le::Get16(p + 34);
  h.entry_count = le::Get32(p + 36);
  h.note_used = le::Get16(p + 40);
  h.note_end = le::Get16(p + 42);
  std::memcpy(h.notes.data(), p + 44, kNoteAreaSize);
  h.update_counter = le::Get32(p + kCountersOffset);
  h.map_counter = le::Get32(p + kCountersOffset + 4);
  h.record_count = le::Get32(p + kCountersOffset + 8);
  return h;
}

Header NewHeader(uint16_t group_size, uint16_t key_length, uint16_t initial_groups,
                 uint16_t header_flags) {
  Header h;
  h.group_size = group_size;
  h.groups_in_use = 1;
  // The sum is made in int, so it cannot wrap before the cap: a key length of 10 gives 13, and 253
  // gives 255 instead of 256.
  h.key_size = static_cast<uint16_t>(std::min<int>(key_length + 3, kMaxKeySize));
  h.initial_groups = initial_groups;
  h.header_flags = header_flags;
  // Needs at least one initial group, as 0 would wrap to 65535. With 8, one is in use and 7 are
  // spare.
  h.spare_groups = static_cast<uint16_t>(initial_groups - 1);
  h.note_used = kEmptyNoteAreaUsed;
  h.note_end = kNoteAreaSize;
  return h;
}

KDX_NAMESPACE_END
