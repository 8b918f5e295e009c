#include "tools/kdx/dataset_header.h"

#include <fstream>

namespace kdx::tool {

namespace {

constexpr size_t kHeaderSize = 1068;
constexpr size_t kNoteAreaStart = 44;  // note position 1
constexpr size_t kNoteAreaEnd = 1056;  // one past position 1012
constexpr std::string_view kReservedNote("\x04\x0F\x0E\x17", 4);

uint32_t Read(const std::string& bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

void ReadNotes(const std::string& bytes, DatasetHeader* header) {
  size_t at = kNoteAreaStart;
  // Each entry takes at least three bytes, so the walk ends within the area.
  while (at < kNoteAreaEnd) {
    const size_t name_length = static_cast<uint8_t>(bytes[at]);
    if (name_length == 0 || at + 1 + name_length >= kNoteAreaEnd) return;
    const std::string name = bytes.substr(at + 1, name_length);
    const size_t value_at = at + 1 + name_length;
    const size_t value_length = static_cast<uint8_t>(bytes[value_at]);
    if (value_length == 0 || value_at + 1 + value_length > kNoteAreaEnd) return;
    if (name != kReservedNote) {
      header->notes.emplace_back(name, bytes.substr(value_at + 1, value_length));
    }
    at = value_at + 1 + value_length;
  }
}

}  // namespace

std::optional<DatasetHeader> ReadDatasetHeader(const std::string& map_file) {
  std::ifstream in(map_file, std::ios::binary);
  std::string bytes(kHeaderSize, '\0');
  if (!in.read(bytes.data(), kHeaderSize)) return std::nullopt;
  DatasetHeader header;
  header.signature = bytes.substr(0, 8);
  header.signature.resize(
      header.signature.find('\0') == std::string::npos ? 8 : header.signature.find('\0'));
  header.restructure_count = Read(bytes, 8, 4);
  header.group_size = static_cast<uint16_t>(Read(bytes, 12, 2));
  header.groups_in_use = static_cast<uint16_t>(Read(bytes, 14, 2));
  header.key_size = static_cast<uint16_t>(Read(bytes, 28, 2));
  header.spare_groups = static_cast<uint16_t>(Read(bytes, 34, 2));
  header.entry_count = Read(bytes, 36, 4);
  header.update_counter = Read(bytes, 1056, 4);
  header.map_counter = Read(bytes, 1060, 4);
  header.record_count = Read(bytes, 1064, 4);
  ReadNotes(bytes, &header);
  return header;
}

}  // namespace kdx::tool
