// Writes a dataset's groups, map and first-key records directly, so tests can start from any
// arrangement of entries (including ones no writer makes). Compiled into each build's tests.
#ifndef KDX_TESTS_SUPPORT_DATASET_IMAGE_H_
#define KDX_TESTS_SUPPORT_DATASET_IMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/header.h"

namespace kdx::test {

struct EntrySpec {
  std::string key;  // the index key: tag, then text
  int16_t piece = -1;
  std::string data;
};
using GroupSpec = std::vector<EntrySpec>;

// A record of string fields as the descriptor language lays it out: each a 16-bit little-endian
// length and its bytes.
inline std::string StringRecord(const std::vector<std::string>& values) {
  std::string record;
  for (const std::string& v : values) {
    record.push_back(static_cast<char>(v.size() & 0xFF));
    record.push_back(static_cast<char>(v.size() >> 8));
    record += v;
  }
  return record;
}

inline std::string Primary(const std::string& text) {
  return "\xFE" + text;
}
inline std::string Secondary(int field, const std::string& value, const std::string& primary) {
  return std::string(1, static_cast<char>(0x60 + field)) + value + "\x01" + primary;
}

// A group image of `group_size` bytes holding `entries` in order.
std::vector<uint8_t> BuildGroup(uint16_t group_size, const GroupSpec& entries);

// Rewrites a dataset made by KdxCreate (`base` is its path without extension, as "/d/ADDR") to
// hold `groups` in map order, followed by `spare` spare groups. `physical[m]` is the physical
// group of map position m + 1 (default: the identity). The header's counts follow the entries.
void WriteDatasetImage(const std::string& base, const std::vector<GroupSpec>& groups,
                       uint16_t spare = 0, std::vector<uint32_t> physical = {});

Header ReadDatasetHeader(const std::string& base);

}  // namespace kdx::test

#endif  // KDX_TESTS_SUPPORT_DATASET_IMAGE_H_
