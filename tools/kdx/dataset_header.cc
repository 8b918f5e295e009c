/*
 * Copies the map file's header into a DatasetHeader, and rewrites two of its counts in place. Both
 * functions open the file by path and need all kHeaderSize bytes, so a shorter file is a failure,
 * not a partial result.
 */
#include "tools/kdx/dataset_header.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "engine/files/header.h"
#include "engine/files/notes.h"

namespace kdx::tool {

namespace {

// The note area's entries: a name length byte, the name, a value length byte, the value.
void ReadNotes(const std::array<uint8_t, kNoteAreaSize>& area, DatasetHeader* header) {
  const std::string bytes(area.begin(), area.end());
  size_t at = 0;
  // Each entry takes at least three bytes, so the walk ends within the area.
  while (at < bytes.size()) {
    const size_t name_length = static_cast<uint8_t>(bytes[at]);
    // The name must leave room for the value's length byte, hence >=; the value may end on the
    // area's last byte, hence > below. A length of 0 ends the list.
    if (name_length == 0 || at + 1 + name_length >= bytes.size()) return;
    const std::string name = bytes.substr(at + 1, name_length);
    const size_t value_at = at + 1 + name_length;
    const size_t value_length = static_cast<uint8_t>(bytes[value_at]);
    if (value_length == 0 || value_at + 1 + value_length > bytes.size()) return;
    if (name != kReservedNoteName) {
      header->notes.emplace_back(name, bytes.substr(value_at + 1, value_length));
    }
    // A one-byte name with a two-byte value takes 1 + 1 + 1 + 2 = 5 bytes, so the next entry
    // begins 5 further on.
    at = value_at + 1 + value_length;
  }
}

}  // namespace

std::optional<DatasetHeader> ReadDatasetHeader(const std::string& map_file) {
  std::ifstream in(map_file, std::ios::binary);
  HeaderBytes bytes;
  if (!in.read(reinterpret_cast<char*>(bytes.data()), kHeaderSize)) return std::nullopt;
  const Header h = DecodeHeader(bytes);
  DatasetHeader header;
  header.signature.assign(h.signature.data(), h.signature.size());
  // Without a zero byte find gives npos, and min then keeps the full length.
  header.signature.resize(std::min(header.signature.find('\0'), header.signature.size()));
  header.restructure_count = h.restructure_count;
  header.group_size = h.group_size;
  header.groups_in_use = h.groups_in_use;
  header.key_size = h.key_size;
  header.spare_groups = h.spare_groups;
  header.entry_count = h.entry_count;
  header.update_counter = h.update_counter;
  header.map_counter = h.map_counter;
  header.record_count = h.record_count;
  ReadNotes(h.notes, &header);
  return header;
}

bool WriteHeaderCounts(const std::string& map_file, uint32_t records, uint32_t entries) {
  // Opening for both input and output neither creates nor empties the file; a missing one makes
  // the read fail.
  std::fstream file(map_file, std::ios::binary | std::ios::in | std::ios::out);
  HeaderBytes bytes;
  if (!file.read(reinterpret_cast<char*>(bytes.data()), kHeaderSize)) return false;
  Header h = DecodeHeader(bytes);
  h.record_count = records;
  h.entry_count = entries;
  EncodeHeader(h, &bytes);
  // A file stream needs a seek between reading and writing, and the header must go back to offset
  // 0.
  file.seekp(0);
  // The flush belongs to the result, since a buffered write may fail only then.
  return static_cast<bool>(file.write(reinterpret_cast<const char*>(bytes.data()), kHeaderSize)) &&
         static_cast<bool>(file.flush());
}

}  // namespace kdx::tool
