/*
 * Builds a dataset's files byte by byte from lists of entries. WriteDatasetImage takes the group
 * and key sizes from the header already on disk, so the dataset must exist first; it has
 * BuildGroup lay out each group, places the images by physical number and derives the counts from
 * the same entries. The map file is written last, with the new header in front.
 */
#include "tests/support/dataset_image.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "engine/base/little_endian.h"
#include "tests/support/temp_dir.h"

namespace kdx::test {

std::vector<uint8_t> BuildGroup(uint16_t group_size, const GroupSpec& entries) {
  std::vector<uint8_t> image(group_size, 0);
  size_t at = 4;
  for (const EntrySpec& e : entries) {
    const size_t length = 5 + e.key.size() + e.data.size();
    // Six bytes stay free after the last entry. A 5-byte key with 10 data bytes takes 20, so as
    // first entry it fills bytes 4 to 23 and the field at offset 2 becomes 30.
    if (at + length + 6 > group_size) throw std::length_error("entries overflow the group");
    le::Put16(&image[at], static_cast<uint16_t>(length));
    le::Put16(&image[at + 2], static_cast<uint16_t>(e.piece));
    image[at + 4] = static_cast<uint8_t>(e.key.size());
    std::memcpy(&image[at + 5], e.key.data(), e.key.size());
    std::memcpy(&image[at + 5 + e.key.size()], e.data.data(), e.data.size());
    at += length;
  }
  le::Put16(&image[2], static_cast<uint16_t>(at + 6));
  return image;
}

Header ReadDatasetHeader(const std::string& base) {
  const std::string map = ReadWholeFile(base + ".ISM");
  HeaderBytes bytes{};
  // A missing or short map file leaves the remaining header bytes zero.
  std::copy_n(map.begin(), std::min(map.size(), kHeaderSize), bytes.begin());
  return DecodeHeader(bytes);
}

void WriteDatasetImage(const std::string& base, const std::vector<GroupSpec>& groups,
                       uint16_t spare, std::vector<uint32_t> physical) {
  Header h = ReadDatasetHeader(base);
  const auto in_use = static_cast<uint32_t>(groups.size());
  if (physical.empty()) {
    physical.resize(in_use);
    std::iota(physical.begin(), physical.end(), 1u);
  }
  const uint32_t total = in_use + spare;
  std::string data(size_t{total} * h.group_size, '\0');
  std::string first_keys(size_t{total} * h.key_size, '\0');
  uint32_t entries = 0, records = 0;
  for (uint32_t m = 0; m < in_use; ++m) {
    const std::vector<uint8_t> image = BuildGroup(h.group_size, groups[m]);
    // Physical numbers start at 1: with 1024-byte groups, number 3 begins at byte 2048. Each given
    // number must lie between 1 and `total`.
    std::memcpy(&data[size_t{physical[m] - 1} * h.group_size], image.data(), image.size());
    if (!groups[m].empty()) {
      const EntrySpec& first = groups[m].front();
      char* record = &first_keys[size_t{physical[m] - 1} * h.key_size];
      le::Put16(reinterpret_cast<uint8_t*>(record), static_cast<uint16_t>(first.piece));
      // Two bytes hold the piece and at least one zero byte ends the key, so longer keys are cut.
      std::memcpy(record + 2, first.key.data(), std::min<size_t>(first.key.size(), h.key_size - 3));
    }
    for (const EntrySpec& e : groups[m]) {
      if (e.piece < 0) ++entries;  // one index key per whole record or last piece
      // A record split into pieces 1, 2, -3 counts once here, at piece 1, and once as an entry, at
      // -3.
      if (static_cast<uint8_t>(e.key[0]) == 0xFE && (e.piece == -1 || e.piece == 1)) ++records;
    }
  }
  // 10 is what BuildGroup stores for a group without entries: 4 + 6.
  for (uint32_t p = in_use; p < total; ++p) data[size_t{p} * h.group_size + 2] = 10;
  WriteWholeFile(base + ".ISD", data);
  if (FileExistsAt(base + ".ISF")) WriteWholeFile(base + ".ISF", first_keys);

  h.groups_in_use = static_cast<uint16_t>(in_use);
  h.spare_groups = spare;
  h.entry_count = entries;
  h.record_count = records;
  HeaderBytes bytes;
  EncodeHeader(h, &bytes);
  std::string map(bytes.begin(), bytes.end());
  map.resize(kHeaderSize + size_t{total} * 4, '\0');
  for (uint32_t m = 0; m < in_use; ++m) {
    le::Put32(reinterpret_cast<uint8_t*>(&map[kHeaderSize + 4 * m]), physical[m]);
  }
  WriteWholeFile(base + ".ISM", map);
}

}  // namespace kdx::test
