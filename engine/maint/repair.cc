// Repair:
//  1. Hold the lock, map and data files as an exclusive open does; read and check the header.
//  2. Count the whole groups of the data file; all but the header's spare groups are in use.
//  3. Walk the groups: one first-key record each into a new first-key file; the groups in use
//     must come before any empty one (the data file is never compacted here).
//  4. Sort the map entries of the groups in use by their first-key records, read from the new
//     file; the other groups follow in file order.
//  5. Write the header and the map entries to a new map file.
//  6. Put the new first-key file (or, without one, nothing) and then the new map file in place;
//     until then the dataset's own files are untouched.
#include "engine/maint/repair.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/files/header.h"
#include "engine/maint/long_call.h"
#include "engine/maint/map_order.h"
#include "engine/maint/repair_files.h"
#include "engine/storage/group_image.h"

KDX_NAMESPACE_BEGIN

namespace {

using platform::Origin;

constexpr uint16_t kMinKeySize = 3;
constexpr uint16_t kMaxRecordKeySize = 258;
// A group's head: the first entry with the longest index key fits well inside it.
constexpr uint16_t kGroupHead = 512;
// The map is loaded with one 16-bit transfer.
constexpr uint32_t kMaxMapEntries = 0xFFFF / 4;

Status ReadHeader(FileHandle map, Header* header) {
  HeaderBytes bytes;
  if (!ReadFileAt(map, 0, bytes.data(), kHeaderSize).Whole(kHeaderSize)) {
    return Status(kRepairMapOpen);
  }
  *header = DecodeHeader(bytes);
  const Header& h = *header;
  if (h.signature != kSignature && h.signature != kOlderSignature) return Status(KST_BAD_FILE);
  if (h.group_size < kMinGroupSize || h.group_size > kMaxGroupSize) return Status(KST_BAD_FILE);
  if (h.key_size < kMinKeySize || h.key_size > kMaxRecordKeySize) return Status(KST_BAD_FILE);
  return kOk;
}

// The whole groups of the data file (a part group at its end does not count).
Status CountGroups(FileHandle data, const Header& h, uint32_t* groups) {
  uint64_t length = 0;
  if (Seek(data, 0, Origin::kEnd, &length) != platform::kErrNone) {
    return Status(kRepairSeekFailed);
  }
  const uint64_t whole = length / h.group_size;
  if (whole <= h.spare_groups || whole > kMaxMapEntries) return Status(KST_BAD_FILE);
  *groups = static_cast<uint32_t>(whole);
  return kOk;
}

// Step 3: fills the map with the physical groups in file order and writes their first-key
// records; `*in_use` receives the number of groups in use (at least 1).
Status ScanGroups(FileHandle data, const Header& h, uint32_t in_use_limit, FileHandle first_keys,
                  std::span<uint32_t> map, uint32_t* in_use) {
  std::vector<uint8_t> head(kGroupHead);
  std::vector<uint8_t> record(h.key_size);
  std::optional<uint32_t> first_empty;
  for (uint32_t i = 0; i < map.size(); ++i) {
    DispatchBeforeGroup(i, false);
    if (RepairCancelled()) return Status(KST_INTERUPTED);
    if (Seek(data, int64_t{i} * h.group_size, Origin::kBegin) != platform::kErrNone) {
      return Status(kRepairSeekFailed);
    }
    if (!ReadFile(data, head.data(), kGroupHead).Whole(kGroupHead))
      return Status(kRepairReadFailed);
    map[i] = i + 1;
    // Spare groups may hold anything (a released group leaves its old contents behind).
    if (i < in_use_limit) {
      const bool empty = EntryLength(FirstEntry(head.data())) == 0;
      if (empty && !first_empty) first_empty = i;
      if (!empty && first_empty) return Status(kRepairNotCompact);
    }
    BuildFirstKeyRecord(head.data(), h.key_size, record.data());
    if (!WriteFile(first_keys, record.data(), h.key_size).Whole(h.key_size)) {
      return Status(kRepairFirstKeyWrite);
    }
  }
  // A dataset always keeps one group in use, empty as it may be.
  *in_use = first_empty ? std::max<uint32_t>(*first_empty, 1) : in_use_limit;
  return kOk;
}

Status WriteMap(FileHandle file, Header h, std::span<const uint32_t> map) {
  HeaderBytes header;
  EncodeHeader(h, &header);
  if (!WriteFile(file, header.data(), kHeaderSize).Whole(kHeaderSize)) {
    return Status(kRepairHeaderWrite);
  }
  std::vector<uint8_t> entries(map.size() * 4);
  for (size_t i = 0; i < map.size(); ++i) le::Put32(entries.data() + 4 * i, map[i]);
  const auto size = static_cast<uint16_t>(entries.size());
  if (!WriteFile(file, entries.data(), size).Whole(size)) return Status(kRepairMapEntriesWrite);
  return kOk;
}

Status Rebuild(std::optional<std::string_view> name, bool keep_first_keys,
               DamagedJournalChoice choice) {
  HeldDataset held;
  Status s = HoldMapAndLock(name, choice, &held);
  if (!s.ok()) return s;
  Header h;
  s = ReadHeader(held.map.get(), &h);
  if (!s.ok()) return s;
  s = HoldData(&held);
  if (!s.ok()) return s;
  uint32_t groups = 0;
  s = CountGroups(held.data.get(), h, &groups);
  if (!s.ok()) return s;

  std::vector<uint32_t> map;
  try {
    map.resize(groups);
  } catch (const std::bad_alloc&) {
    return Status(kRepairNoMemory);
  }
  ReplacementFile first_keys(held.names.first_key);
  if (first_keys.Create() != platform::kErrNone) return Status(kRepairFirstKeyCreate);
  uint32_t in_use = 0;
  s = ScanGroups(held.data.get(), h, groups - h.spare_groups, first_keys.get(), map, &in_use);
  if (!s.ok()) return s;
  if (first_keys.Close() != platform::kErrNone) return Status(kRepairFirstKeyWrite);

  if (first_keys.ReopenForReading() != platform::kErrNone) return Status(kRepairFirstKeyReopen);
  try {
    s = SortByFirstKeys(first_keys.get(), h.key_size, std::span(map).first(in_use));
  } catch (const std::bad_alloc&) {
    return Status(kRepairNoMemory);
  }
  if (!s.ok()) return Status(kRepairFirstKeyReopen);
  (void)first_keys.Close();

  h.signature = kSignature;
  h.groups_in_use = static_cast<uint16_t>(in_use);
  h.spare_groups = static_cast<uint16_t>(groups - in_use);
  h.map_offset = kMapOffset;
  ReplacementFile new_map(held.names.map);
  if (new_map.Create() != platform::kErrNone) return Status(kRepairMapCreate);
  s = WriteMap(new_map.get(), h, map);
  if (!s.ok()) return s;
  if (new_map.Close() != platform::kErrNone) return Status(kRepairMapEntriesWrite);

  return InstallFiles(held.names, keep_first_keys ? &first_keys : nullptr, &new_map);
}

}  // namespace

Status RepairDataset(std::optional<std::string_view> name, bool keep_first_keys,
                     DamagedJournalChoice choice) {
  RepairRun run;
  return Rebuild(name, keep_first_keys, choice);
}

KDX_NAMESPACE_END
