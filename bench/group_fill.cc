/*
 * Takes group figures from two sources: the dataset's files, where the header gives the counts and
 * a walk over the data file sums the used lengths, and the engine's info call on an open handle,
 * which also counts spare groups. A failed file read throws, while a failed info call reads as not
 * full.
 */
#include "bench/group_fill.h"

#include <fstream>

#include "engine/files/header.h"
#include "engine/storage/group_image.h"
#include "engine/storage/spare_groups.h"
#include "kdx/hostrt.h"
#include "kdx/kdxeng32.h"

namespace kdx::bench {

namespace {

void Require(bool ok, const std::string& what) {
  if (!ok) throw EngineError("group fill: " + what);
}

}  // namespace

GroupFill ReadGroupFill(const std::string& name) {
  // A name without extension that is upper case already: the files add theirs.
  const std::string map_file = name + ".ISM", data_file = name + ".ISD";
  std::ifstream map(map_file, std::ios::binary);
  HeaderBytes bytes;
  Require(static_cast<bool>(map.read(reinterpret_cast<char*>(bytes.data()), kHeaderSize)),
          "cannot read the header of " + map_file);
  const Header header = DecodeHeader(bytes);

  GroupFill fill;
  fill.groups = header.groups_in_use;
  fill.group_size = header.group_size;
  fill.entries = header.entry_count;
  // The groups in use are the data file's first groups, one after another.
  std::ifstream data(data_file, std::ios::binary);
  uint8_t start[kFirstEntryOffset];
  for (uint32_t group = 0; group < fill.groups; ++group) {
    // Group index 3 at size 8192 starts at byte 24576. The product is taken in 64 bits so that
    // offsets past 4 GiB do not wrap.
    data.seekg(static_cast<std::streamoff>(uint64_t{group} * fill.group_size));
    Require(static_cast<bool>(data.read(reinterpret_cast<char*>(start), sizeof start)),
            "cannot read group " + std::to_string(group + 1) + " of " + data_file);
    fill.used_bytes += UsedLength(start);
  }
  return fill;
}

bool GroupsAtCeiling(int32_t handle) {
  auto* info = static_cast<KdxInfoRecord32*>(HostBlockAlloc(sizeof(KdxInfoRecord32)));
  // Without the block the answer is no, and the caller reports its put as an ordinary error.
  if (info == nullptr) return false;
  const bool full =
      KdxInfo(&handle, info) == KST_OK &&
      static_cast<uint32_t>(info->groupsInUse) + static_cast<uint32_t>(info->spareGroups) >=
          kMaxGroups;
  // The descriptor is a host string of its own, so it is freed before the block that holds its
  // reference.
  HostStrFree(info->descriptor);
  HostBlockFree(info);
  return full;
}

}  // namespace kdx::bench
