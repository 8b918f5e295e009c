#include "engine/storage/group_layer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/files/file_access.h"
#include "engine/files/journal.h"
#include "engine/files/journal_recovery.h"
#include "engine/lock/lock_file.h"
#include "engine/storage/group_image.h"
#include "engine/storage/read_proof.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr uint32_t kPhysicalMask = 0x00FFFFFF;

Status ReadAt(platform::FileHandle file, uint64_t offset, void* buffer, uint16_t count) {
  return ReadFileAt(file, offset, buffer, count).Whole(count) ? kOk : Status(KST_DISK_ERROR);
}

uint64_t PhysicalOffset(const StorageContext& c, uint32_t physical) {
  return uint64_t{physical - 1} * c.header.group_size;
}

uint64_t GroupOffset(const StorageContext& c, uint32_t map_entry) {
  return PhysicalOffset(c, map_entry & kPhysicalMask);
}

Status ReadHeader(StorageContext& c) {
  HeaderBytes bytes;
  Status s = ReadAt(c.map_file, 0, bytes.data(), kHeaderSize);
  if (s.ok()) c.header = DecodeHeader(bytes);
  return s;
}

}  // namespace

int CheckGroup(StorageContext& c, const uint8_t* image) {
  const uint32_t size = c.header.group_size;
  const uint32_t longest = (size - 10) / 2;
  uint32_t offset = kFirstEntryOffset;
  int failure = 0;
  // A check of the group buffer lists its entries for the searches on the way.
  EntryDirectory* listing = image == c.group.get() ? &c.group.Listing() : nullptr;
  for (;;) {
    // No room left for the end mark: the used length cannot be right.
    if (offset + 2 > size) {
      failure = 5;
      break;
    }
    const uint16_t length = EntryLength(image + offset);
    if (length == 0) {
      if (UsedLength(image) != offset + 6) failure = 5;
      break;
    }
    if (length < 6 || length > longest) {
      failure = 1;
      break;
    }
    if (offset + kEntryKeyOffset > size) {
      failure = 3;
      break;
    }
    if (EntryKeyLength(image + offset) == 0) {
      failure = 2;
      break;
    }
    // A key running past its own entry would be read from the entries after it.
    if (kEntryKeyOffset + EntryKeyLength(image + offset) > length) {
      failure = 1;
      break;
    }
    if (listing != nullptr) listing->Append(static_cast<uint16_t>(offset));
    offset += length;
    if (offset > size) {
      failure = 3;
      break;
    }
  }
  if (listing != nullptr && failure == 0) c.group.Listed(static_cast<uint16_t>(offset));
  if (failure != 0 && c.last_group_error == 0) {
    c.last_group_error = static_cast<int16_t>(kGroupCheckBase + failure);
  }
  return failure;
}

Status WriteFirstKey(StorageContext& c, const uint8_t* image, uint32_t physical) {
  if (c.first_key_file == platform::kNoFile) return kOk;
  const uint16_t size = c.header.key_size;
  std::vector<uint8_t> record(size);
  BuildFirstKeyRecord(image, size, record.data());
  // The copy holds what the file holds: the journal takes the original from it.
  const uint32_t groups = uint32_t{c.header.groups_in_use} + c.header.spare_groups;
  const uint8_t* original =
      CopiesAddable(c) ? c.first_keys.Find(platform::kNoFile, size, groups, physical, false)
                       : nullptr;
  Status s = WriteDatasetFile(c, DatasetFile::kFirstKey, uint64_t{physical - 1} * size,
                              record.data(), size, original);
  if (s.ok() && CopiesAddable(c)) {
    c.first_keys.Wrote(size, physical, record.data());
  } else {
    c.first_keys.Drop();
  }
  return s;
}

Status FindFirstKey(StorageContext& c, uint32_t physical, uint8_t* scratch,
                    const uint8_t** record) {
  const uint16_t size = c.header.key_size;
  const uint32_t groups = uint32_t{c.header.groups_in_use} + c.header.spare_groups;
  if (CopiesReadable(c)) {
    if (!c.first_keys.loaded()) BeforeUnlockedRead(c);
    *record = c.first_keys.Find(c.first_key_file, size, groups, physical, ReadsAddable(c));
    if (*record != nullptr) return kOk;
  }
  BeforeUnlockedRead(c);
  *record = scratch;
  return ReadAt(c.first_key_file, uint64_t{physical - 1} * size, scratch, size);
}

void CacheNote(StorageContext& c, uint32_t position, const uint8_t* image, bool shift) {
  const uint8_t* entry = FirstEntry(image);
  if (EntryLength(entry) == 0) {
    // An empty group has no first key; a split that left it so still moved the groups after it.
    c.key_cache.Note(position, 0, {}, shift);
    return;
  }
  c.key_cache.Note(position, EntryPiece(entry), EntryKey(entry), shift);
}

void CacheForgetCurrent(StorageContext& c) {
  c.key_cache.Forget(c.current_group);
}

namespace {

// Reads of a group that another program may be rewriting this moment and that no proof covers
// (the 32-bit bit-15 get) are taken twice and kept only when both agree: a read that crossed
// the other program's write differs from the one after it far more often than it fails the
// group check. A proven read needs no second one.
constexpr int kAgreeingReadAttempts = 4;

Status ReadGroupImage(StorageContext& c, uint64_t offset) {
  const uint16_t size = c.header.group_size;
  BeforeUnlockedRead(c);
  Status s = ReadAt(c.data_file, offset, c.group.writable(), size);
  if (!s.ok() || CopiesAddable(c) || ReadNeedsProof(c)) return s;
  std::vector<uint8_t>& again = c.group_reread;
  again.resize(size);
  for (int attempt = 1; attempt < kAgreeingReadAttempts; ++attempt) {
    s = ReadAt(c.data_file, offset, again.data(), size);
    if (!s.ok() || std::memcmp(again.data(), c.group.get(), size) == 0) return s;
    std::memcpy(c.group.writable(), again.data(), size);
  }
  return kOk;  // still moving: the group check and its one re-read decide
}

Status WriteParked(StorageContext& c, uint32_t physical) {
  const uint8_t* image = c.groups.ParkedImage(physical);
  if (image == nullptr) return kOk;
  Status s = WriteDatasetFile(c, DatasetFile::kData, PhysicalOffset(c, physical), image,
                              c.header.group_size);
  if (s.ok()) c.groups.Written(physical);
  return s;
}

// Whether a changed group the buffer leaves waits in the cache: always in write-back, and in a
// shared call holding the map lock (it is written at the call's end, before the lock goes).
bool Parks(const StorageContext& c) {
  return c.write_back || (c.park_in_call && CopiesAddable(c));
}

// The buffer leaves a changed group that Parks: its image waits in the cache, and only its
// first-key record is written now (searches read it from the file's copy). The journal's record
// of what the file holds is staged from the clean image while the cache still has it.
Status ParkGroup(StorageContext& c) {
  const uint32_t physical = c.current_map_entry & kPhysicalMask;
  Status s;
  if (const uint8_t* original = c.groups.Peek(physical, c.header.group_size)) {
    s = StageOriginal(c, DatasetFile::kData, PhysicalOffset(c, physical), original,
                      c.header.group_size);
    if (!s.ok()) return s;
  }
  if (!c.groups.Park(physical, c.group.get(), c.header.group_size)) return WriteGroup(c, false);
  if (c.first_entry_changed) s = WriteFirstKey(c, c.group.get(), physical);
  CacheNote(c, c.current_group, c.group.get(), false);
  c.first_entry_changed = !s.ok();
  c.group_dirty = !s.ok();
  return s;
}

}  // namespace

// Runs between calls: a write made inside one would have to be saved for the call's undo (a read
// of the group's original), which costs more than the room is worth.
Status MakeRoom(StorageContext& c) {
  for (uint32_t victim = c.groups.Trim(); victim != 0; victim = c.groups.Trim()) {
    Status s = WriteParked(c, victim);
    if (!s.ok()) return s;
  }
  return kOk;
}

Status WriteParkedGroups(StorageContext& c) {
  if (!c.groups.HasParked()) return kOk;
  for (const uint32_t physical : c.groups.Parked()) {
    Status s = WriteParked(c, physical);
    if (!s.ok()) return s;
  }
  return kOk;
}

Status LoadGroup(StorageContext& c, uint32_t position) {
  if (position == c.current_group && c.current_group != 0) return kOk;
  Status s;
  if (c.group_dirty) {
    s = Parks(c) ? ParkGroup(c) : WriteGroup(c, false);
    if (!s.ok()) {
      c.last_group_error = s.code();
      return s;
    }
  }
  if (position == 0 || position > c.group_map.size()) {
    s = Status(kBadMapEntry);
  } else {
    c.current_map_entry = c.group_map[position - 1];
    c.current_group = 0;
    c.group_cursor = 0;
    c.last_group_error = 0;  // so that a failed check records its own code
    if ((c.current_map_entry & ~kPhysicalMask) != 0 || (c.current_map_entry & kPhysicalMask) == 0) {
      s = Status(kBadMapEntry);
    } else {
      const uint64_t offset = GroupOffset(c, c.current_map_entry);
      const uint32_t physical = c.current_map_entry & kPhysicalMask;
      const bool cached =
          CopiesReadable(c) && c.groups.Get(physical, c.group.writable(), c.header.group_size);
      if (!cached) s = ReadGroupImage(c, offset);
      if (s.ok() && CheckGroup(c, c.group.get()) != 0) {
        c.groups.Forget(physical);
        // A program rewriting the group may have been caught half way: read it once more.
        s = ReadGroupImage(c, offset);
        if (s.ok() && CheckGroup(c, c.group.get()) != 0) {
          c.current_group = 0;
          return Status(KST_DATA_VALIDITY_CHECK);
        }
      }
      if (s.ok()) {
        c.current_group = static_cast<uint16_t>(position);
        c.group_unproven = !cached && !CopiesAddable(c) && !ReadNeedsProof(c);
        // What nothing proves is no hint for later searches either.
        if (!c.group_unproven) CacheNote(c, position, c.group.get(), false);
        // A lock-free get's groups stay out of the cache even when proven: copying each one in
        // cost a random reader more than the hits it brought.
        if (CopiesAddable(c) && !cached) c.groups.Put(physical, c.group.get(), c.header.group_size);
      }
    }
  }
  c.last_group_error = s.code();
  return s;
}

Status WriteGroup(StorageContext& c, bool shift) {
  if (c.current_group == 0) return Status(kNoCurrentGroup);
  const uint32_t physical = c.current_map_entry & kPhysicalMask;
  // The cache holds what the file holds: the journal takes the original from it.
  const uint8_t* original =
      CopiesAddable(c) ? c.groups.Peek(physical, c.header.group_size) : nullptr;
  Status s = WriteDatasetFile(c, DatasetFile::kData, GroupOffset(c, c.current_map_entry),
                              c.group.get(), c.header.group_size, original);
  NoteGroupWritten(c, physical, c.group.get(), s.ok());
  if (s.ok()) {
    if (c.first_entry_changed) s = WriteFirstKey(c, c.group.get(), physical);
    CacheNote(c, c.current_group, c.group.get(), shift);
    // A first-key record that did not reach the file is written again with the group.
    c.first_entry_changed = !s.ok();
    c.group_dirty = !s.ok();
  }
  c.last_group_error = s.code();
  return s;
}

void NoteGroupWritten(StorageContext& c, uint32_t physical, const uint8_t* image, bool written) {
  if (written && CopiesAddable(c)) {
    c.groups.Put(physical, image, c.header.group_size);
  } else {
    c.groups.Forget(physical);  // what the file holds now is not known
  }
}

Status ReadGroupMap(StorageContext& c) {
  c.group_map.clear();
  const uint32_t entries = uint32_t{c.header.groups_in_use} + c.header.spare_groups;
  // The map is read with one 16-bit transfer; a header claiming more is damaged.
  if (c.header.groups_in_use == 0 || entries * 4 > 0xFFFF) return Status(KST_BAD_FILE);
  std::vector<uint8_t> bytes(entries * 4);
  Status s =
      ReadAt(c.map_file, c.header.map_offset, bytes.data(), static_cast<uint16_t>(bytes.size()));
  if (!s.ok()) return Status(KST_BAD_FILE);
  c.group_map.resize(entries);
  for (uint32_t i = 0; i < entries; ++i) c.group_map[i] = le::Get32(bytes.data() + 4 * i);
  c.map_dirty = false;
  return kOk;
}

Status CheckFreshness(StorageContext& c) {
  // Unshared modes deny every other program the writing, so the counters cannot have moved.
  if (!c.shared) return kOk;
  uint32_t update = 0, map = 0;
  Status s = ReadCounters(c, &update, &map);
  if (!s.ok()) return s;
  c.header_read_in_get = false;
  DropUnprovenGroup(c);
  // A header adopted by a try whose proof failed is read again.
  const bool update_changed = update != c.header.update_counter || c.header_unproven;
  bool map_changed = map != c.header.map_counter;
  if (!update_changed && !map_changed) return kOk;
  const Header known = c.header;

  // A lock-free read must not see the map half rewritten, nor a dead writer's map: the lock, and
  // the rollback of a hot journal under it, come first.
  bool lock = map_changed && c.in_get;
  if (lock) {
    s = TakeLock(c.lock_file, c.probe_level, kMapLockOffset);
    if (!s.ok()) return s;
    s = RecoverIfHot(c);
  } else {
    BeforeUnlockedRead(c);
  }
  if (s.ok()) s = ReadHeader(c);
  if (s.ok() && !map_changed && c.header.map_counter != known.map_counter) {
    // Another program changed the map between the two reads; a header adopted without its map
    // would hide the change from every later check.
    map_changed = true;
    if (c.in_get) {
      s = TakeLock(c.lock_file, c.probe_level, kMapLockOffset);
      lock = s.ok();
      if (lock) s = RecoverIfHot(c);
      if (s.ok()) s = ReadHeader(c);
      if (!s.ok()) c.header = known;  // the next call tries again
    }
  }
  c.header_read_in_get = c.in_get && !lock;
  if (s.ok()) c.header_unproven = false;
  c.groups.Clear();
  c.first_keys.Drop();
  if (s.ok()) {
    c.current_group = 0;
    c.group_cursor = 0;
    c.group_dirty = false;
  }
  if (s.ok() && map_changed) {
    s = ReadGroupMap(c);
    if (s.code() == KST_BAD_FILE) s = Status(KST_DISK_ERROR);
    if (s.ok()) c.key_cache.Drop();
  }
  if (lock) (void)ReleaseLock(c.lock_file, c.probe_level, kMapLockOffset);
  return s;
}

// A map that fits one transfer with the header goes with it, so a failed write changes neither.
// A larger one is written first: a kill between the two transfers then leaves a map file at
// least as long as the header on disk says, and the dataset opens.
Status WriteHeaderAndMap(StorageContext& c) {
  HeaderBytes header;
  EncodeHeader(c.header, &header);
  Status s;
  if (!c.map_dirty) {
    // An unchanged map need not travel with every header: its bytes in the file are the same.
    s = WriteDatasetFile(c, DatasetFile::kMap, 0, header.data(), kHeaderSize);
  } else {
    const size_t size = c.group_map.size() * 4;
    if (size > 0xFFFF) return Status(KST_DISK_ERROR);
    const bool together = kHeaderSize + size <= 0xFFFF;
    std::vector<uint8_t> bytes((together ? kHeaderSize : 0) + size);
    if (together) std::copy(header.begin(), header.end(), bytes.begin());
    uint8_t* map = bytes.data() + (together ? kHeaderSize : 0);
    for (size_t i = 0; i < c.group_map.size(); ++i) le::Put32(map + 4 * i, c.group_map[i]);
    s = WriteDatasetFile(c, DatasetFile::kMap, together ? 0 : kMapOffset, bytes.data(),
                         static_cast<uint16_t>(bytes.size()));
    if (s.ok() && !together) {
      s = WriteDatasetFile(c, DatasetFile::kMap, 0, header.data(), kHeaderSize);
    }
  }
  if (s.ok()) {
    c.header_dirty = false;
    c.map_dirty = false;
  }
  return s;
}

Status EndOfCallWrite(StorageContext& c, bool lock_held) {
  Status s = lock_held ? WriteParkedGroups(c) : kOk;
  if (c.group && (lock_held || c.pieces)) {
    if (c.group_dirty) {
      if (!c.writable) {
        s.Keep(Status(KST_ACCESS_DENIED));
      } else if (c.data_file == platform::kNoFile) {
        s.Keep(Status(KST_DISK_ERROR));
      } else {
        s.Keep(WriteGroup(c, false));
      }
    }
    c.pieces = false;
  }
  // Write-back keeps the header for the flush as well: in mode 1 only this open reads it.
  const bool header_waits = c.write_back && !lock_held;
  if (c.header_dirty && !header_waits) {
    s.Keep(c.writable ? WriteHeaderAndMap(c) : Status(KST_ACCESS_DENIED));
  }
  return s;
}

KDX_NAMESPACE_END
