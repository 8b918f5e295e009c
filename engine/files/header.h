// The dataset header: 1068 bytes at offset 0 of the map file. All numbers little-endian.
//
//   offset size  field
//      0     8   signature: "KESTR20" and a zero byte ("KESTREL" from older versions)
//      8     4   restructure count
//     12     2   group size (bytes per group; an open accepts 1024..32768)
//     14     2   groups in use (map entries in use)
//     16     2   reserved count (the map file holds 80 bytes per unit after the map)
//     18     2   (not used)
//     20     4   map offset (1068)
//     24     4   (not used)
//     28     2   key size (bytes of a first-key record; primary key length + 3, at most 255)
//     30     2   initial group count
//     32     2   header flags: 32-bit creation flags (bit 0: no first-key file); 16-bit
//                growth increment
//     34     2   spare groups
//     36     4   entry count (key entries stored in the groups)
//     40     2   note area used
//     42     2   note area end
//     44  1012   note area
//   1056     4   update counter (records or notes changed)
//   1060     4   map counter (map changed)
//   1064     4   record count
#ifndef KDX_ENGINE_FILES_HEADER_H_
#define KDX_ENGINE_FILES_HEADER_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

inline constexpr size_t kHeaderSize = 1068;
inline constexpr size_t kNoteAreaSize = 1012;
inline constexpr uint32_t kMapOffset = 1068;
// The update counter, map counter and record count, which other programs' changes move.
inline constexpr uint32_t kCountersOffset = 1056;
inline constexpr uint16_t kMaxKeySize = 255;
// The group sizes a dataset may have.
inline constexpr uint16_t kMinGroupSize = 1024;
inline constexpr uint32_t kMaxGroupSize = 32768;
inline constexpr std::array<char, 8> kSignature = {'K', 'E', 'S', 'T', 'R', '2', '0', '\0'};
inline constexpr std::array<char, 8> kOlderSignature = {'K', 'E', 'S', 'T', 'R', 'E', 'L', '\0'};

struct Header {
  std::array<char, 8> signature = kSignature;
  uint32_t restructure_count = 0;
  uint16_t group_size = 0;
  uint16_t groups_in_use = 0;
  uint16_t reserved_count = 0;
  uint16_t unused_18 = 0;
  uint32_t map_offset = kMapOffset;
  uint32_t unused_24 = 0;
  uint16_t key_size = 0;
  uint16_t initial_groups = 0;
  uint16_t header_flags = 0;
  uint16_t spare_groups = 0;
  uint32_t entry_count = 0;
  uint16_t note_used = 0;
  uint16_t note_end = 0;
  std::array<uint8_t, kNoteAreaSize> notes{};
  uint32_t update_counter = 0;
  uint32_t map_counter = 0;
  uint32_t record_count = 0;
};

using HeaderBytes = std::array<uint8_t, kHeaderSize>;

void EncodeHeader(const Header& header, HeaderBytes* bytes);
Header DecodeHeader(const HeaderBytes& bytes);

// The header a new dataset starts with: one group in use and the rest of `initial_groups`
// spare, an empty note area.
Header NewHeader(uint16_t group_size, uint16_t key_length, uint16_t initial_groups,
                 uint16_t header_flags);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_HEADER_H_
