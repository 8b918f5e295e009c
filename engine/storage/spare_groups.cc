#include "engine/storage/spare_groups.h"

#include <algorithm>
#include <vector>

#include "engine/files/file_access.h"
#include "engine/files/journal.h"
#include "engine/storage/group_layer.h"

KDX_NAMESPACE_BEGIN

namespace {

using platform::Origin;

// Appends k zero first-key records for the groups the data file is about to get.
Status AppendFirstKeys(StorageContext& c, uint16_t k) {
  if (c.first_key_file == platform::kNoFile) return kOk;
  const std::vector<uint8_t> zeros(size_t{c.header.key_size} * k, 0);
  uint64_t end = 0;
  if (Seek(c.first_key_file, 0, Origin::kEnd, &end) != platform::kErrNone) {
    c.first_keys.Drop();
    return Status(KST_DISK_ERROR);
  }
  size_t done = 0;
  while (done < zeros.size()) {
    const auto chunk = static_cast<uint16_t>(std::min<size_t>(zeros.size() - done, 0xFFF0));
    if (const Status s = Written(WriteFile(c.first_key_file, zeros.data() + done, chunk), chunk);
        !s.ok()) {
      c.first_keys.Drop();
      return s;
    }
    done += chunk;
  }
  // The copy grows with the file rather than being read again at the next search.
  if (CopiesAddable(c)) {
    c.first_keys.Grew(c.header.key_size, end, zeros.size());
  } else {
    c.first_keys.Drop();
  }
  return kOk;
}

// Positions count from 1, and the appended zero keeps the map at groups in use plus spare entries.
void RemoveMapPosition(StorageContext& c, uint32_t position) {
  c.group_map.erase(c.group_map.begin() + (position - 1));
  c.group_map.push_back(0);
}

Status Reopen(StorageContext& c, const std::string& name, platform::FileHandle* file) {
  if (*file == platform::kNoFile) return kOk;
  Status s = CloseFile(*file) == platform::kErrNone ? kOk : Status(KST_DISK_ERROR);
  *file = platform::kNoFile;
  if (OpenExisting(name, c.mode_byte, file) != platform::kErrNone) s = Status(KST_DISK_ERROR);
  return s;
}

// Cuts the files to the lengths the header gives them (a release has given groups back), then
// closes and reopens them. Reopening changes no contents: the copies stay, but for the groups the
// cut takes away.
Status CutAndReopenFiles(StorageContext& c) {
  const Header& h = c.header;
  const uint64_t groups = uint64_t{h.groups_in_use} + h.spare_groups;
  c.groups.ForgetFrom(static_cast<uint32_t>(groups + 1));
  c.first_keys.Drop();
  Status s;
  auto cut = [&](DatasetFile file, platform::FileHandle handle, uint64_t length) {
    if (handle != platform::kNoFile) s.Keep(CutDatasetFile(c, file, length));
  };
  cut(DatasetFile::kData, c.data_file, groups * h.group_size);
  cut(DatasetFile::kFirstKey, c.first_key_file, groups * h.key_size);
  cut(DatasetFile::kMap, c.map_file, kHeaderSize + 4 * (groups + 20ull * h.reserved_count));
  s.Keep(Reopen(c, c.data_name, &c.data_file));
  s.Keep(Reopen(c, c.first_key_name, &c.first_key_file));
  s.Keep(Reopen(c, c.map_name, &c.map_file));
  return s;
}

}  // namespace

uint16_t GrowthStep(const StorageContext& c) {
  if constexpr (kBuild16) return std::max<uint16_t>(c.header.header_flags, 1);
  return 1;
}

Status CheckRoomForGroups(const StorageContext& c, uint32_t groups) {
  const Header& h = c.header;
  if (groups <= h.spare_groups) return kOk;
  const uint32_t k = GrowthStep(c);
  // Rounds up to whole growth steps: 4 groups wanted with 1 spare and k = 2 take (4 - 1 + 2 - 1) /
  // 2 = 2 steps.
  const uint64_t steps = (groups - h.spare_groups + k - 1) / k;
  // Growth step i starts with n + s + i x k groups in use and must stay below the ceiling.
  if (uint64_t{h.groups_in_use} + h.spare_groups + steps * k >= kMaxGroups) {
    return Status(KST_DISK_FULL);
  }
  // Each new group costs its data, a first-key record and a 4-byte map entry, and five more
  // groups' worth must be free: 4096-byte groups with 60-byte keys need 4160 + 20480 = 24640 bytes
  // for one.
  const uint64_t need = (uint64_t{h.group_size} + h.key_size + 4) * k * steps + 5ull * h.group_size;
  return FreeSpace(c.data_name) < need ? Status(KST_DISK_FULL) : kOk;
}

Status TakeNewGroup(StorageContext& c, bool* extended) {
  Header& h = c.header;
  const uint16_t k = GrowthStep(c);
  if (extended != nullptr) *extended = false;
  ++h.restructure_count;
  ++h.map_counter;
  if (h.spare_groups == 0) {
    Status s = CheckRoomForGroups(c, 1);
    // The records first: a header must not count spare groups the first-key file lacks.
    if (s.ok()) s = AppendFirstKeys(c, k);
    if (!s.ok()) return s;
    h.map_offset = kMapOffset;
    h.spare_groups = k;
    c.group_map.resize(size_t{h.groups_in_use} + k, 0);
    c.header_dirty = true;
    c.map_dirty = true;
    if (extended != nullptr) *extended = true;
  }
  const uint32_t physical = uint32_t{h.groups_in_use} + 1;
  c.group_map.insert(c.group_map.begin() + c.current_group, physical);
  c.group_map.pop_back();
  ++h.groups_in_use;
  --h.spare_groups;
  c.header_dirty = true;
  c.map_dirty = true;
  return kOk;
}

// The current group must be the same as when the group was taken, since it locates the entry to
// erase. The two counters stay raised, and groups added by an extension remain as spares.
void UndoTakeNewGroup(StorageContext& c) {
  Header& h = c.header;
  c.group_map.erase(c.group_map.begin() + c.current_group);
  c.group_map.push_back(0);
  --h.groups_in_use;
  ++h.spare_groups;
  c.header_dirty = true;
  c.map_dirty = true;
}

Status ReleaseGroup(StorageContext& c) {
  Header& h = c.header;
  const uint32_t position = c.current_group;
  if (uint32_t{h.groups_in_use} + h.spare_groups == 1) {
    // The dataset's only group stays, empty.
    Status s;
    if (c.first_entry_changed)
      s = WriteFirstKey(c, c.group.get(), PhysicalGroup(c.current_map_entry));
    c.key_cache.Drop();
    return s;
  }
  ++h.restructure_count;
  ++h.map_counter;
  CacheForgetCurrent(c);
  const uint32_t last_physical = h.groups_in_use;
  const auto found = std::find_if(c.group_map.begin(), c.group_map.begin() + h.groups_in_use,
                                  [&](uint32_t e) { return PhysicalGroup(e) == last_physical; });
  if (found == c.group_map.begin() + h.groups_in_use) return Status(kLastGroupUnmapped);
  const auto last_position = static_cast<uint32_t>(found - c.group_map.begin()) + 1;
  c.key_cache.Forget(last_position);

  Status s;
  if (last_position == position) {
    c.first_entry_changed = true;
    s = WriteGroup(c, false);
    if (s.ok()) {
      RemoveMapPosition(c, position);
      c.current_group = 0;
      c.group_cursor = 0;
      c.key_cache.ShiftDown(position);
    }
  } else {
    // The physically last group moves into the freed slot.
    const uint32_t freed_entry = c.current_map_entry;
    std::vector<uint8_t> empty(c.group.get(), c.group.get() + h.group_size);
    c.group_dirty = false;
    s = LoadGroup(c, last_position);
    if (s.ok()) {
      const uint32_t moved_entry = c.current_map_entry;
      c.current_map_entry = freed_entry;
      c.first_entry_changed = true;
      s = WriteGroup(c, false);
      if (!s.ok()) {
        // The map still names the freed slot at the emptied group's place: it must not keep a
        // copy of the moved group there, so it gets the empty image (as far as the disk allows).
        (void)WriteDatasetFile(c, DatasetFile::kData,
                               uint64_t{PhysicalGroup(freed_entry) - 1} * h.group_size,
                               empty.data(), h.group_size);
        NoteGroupWritten(c, PhysicalGroup(freed_entry), empty.data(), false);
        (void)WriteFirstKey(c, empty.data(), PhysicalGroup(freed_entry));
        c.current_map_entry = moved_entry;
        c.group_dirty = false;
        c.first_entry_changed = false;  // the buffer is the moved group as its own slot holds it
      }
    }
    if (s.ok()) {
      if (last_position > position) c.current_group = static_cast<uint16_t>(last_position - 1);
      c.key_cache.ShiftDown(position);
      c.group_map[last_position - 1] = freed_entry;
      RemoveMapPosition(c, position);
    }
  }
  if (!s.ok()) {
    --h.map_counter;
    return s;
  }

  --h.groups_in_use;
  c.group_map[h.groups_in_use] = 0;
  ++h.spare_groups;
  const uint16_t k = GrowthStep(c);
  const int in_use = h.groups_in_use;
  const int initial = h.initial_groups;
  bool gave_back = false;
  if (in_use >= initial - 1 && (h.spare_groups > k || (in_use == 1 && initial == 1))) {
    h.spare_groups =
        static_cast<uint16_t>(h.spare_groups > k ? h.spare_groups - k : h.spare_groups - 1);
    h.map_offset = kMapOffset;
    gave_back = true;
  }
  if (h.groups_in_use == 0) {
    h.groups_in_use = 1;
    --h.spare_groups;
  }
  c.group_map.resize(size_t{h.groups_in_use} + h.spare_groups, 0);
  if (in_use == 0) c.group_map[0] = 1;
  c.header_dirty = true;
  c.map_dirty = true;
  s = WriteHeaderAndMap(c);
  if (s.ok() && gave_back) s = CutAndReopenFiles(c);
  return s;
}

KDX_NAMESPACE_END
