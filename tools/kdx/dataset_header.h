// The dataset header as it lies at the start of the map file (1068 bytes, little-endian), for
// what KdxInfo does not tell: the signature, the counters and the notes.
#ifndef KDX_TOOLS_KDX_DATASET_HEADER_H_
#define KDX_TOOLS_KDX_DATASET_HEADER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kdx::tool {

struct DatasetHeader {
  std::string signature;           // offset 0, up to its zero byte
  uint32_t restructure_count = 0;  // offset 8
  uint16_t group_size = 0;         // offset 12
  uint16_t groups_in_use = 0;      // offset 14
  uint16_t key_size = 0;           // offset 28
  uint16_t spare_groups = 0;       // offset 34
  uint32_t entry_count = 0;        // offset 36
  uint32_t update_counter = 0;     // offset 1056
  uint32_t map_counter = 0;        // offset 1060
  uint32_t record_count = 0;       // offset 1064
  // The host's notes in order (the descriptor's reserved note left out). A damaged note area
  // ends the list where it stops making sense.
  std::vector<std::pair<std::string, std::string>> notes;
};

// None when the map file cannot be read in full.
std::optional<DatasetHeader> ReadDatasetHeader(const std::string& map_file);

// Sets the header's record and entry counts (of a dataset no program has open); false when the
// map file cannot be read or written in full.
[[nodiscard]] bool WriteHeaderCounts(const std::string& map_file, uint32_t records,
                                     uint32_t entries);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_DATASET_HEADER_H_
