#include "engine/keys/put_key.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/files/journal.h"
#include "engine/keys/entry_search.h"
#include "engine/storage/group_image.h"
#include "engine/storage/group_layer.h"
#include "engine/storage/keys.h"
#include "engine/storage/spare_groups.h"

KDX_NAMESPACE_BEGIN

namespace {

void SetUsedLength(uint8_t* group, uint32_t used) {
  le::Put16(group + kUsedLengthOffset, static_cast<uint16_t>(used));
}

// Cuts the group at `offset`: everything from there on becomes zero and the end mark.
void CutGroup(uint8_t* group, uint16_t offset) {
  const uint16_t used = UsedLength(group);
  std::memset(group + offset, 0, used - offset);
  SetUsedLength(group, offset + 6u);
}

uint32_t CurrentPhysical(const RecordContext& c) {
  return PhysicalGroup(c.current_map_entry);
}

Status NoteFirstEntry(RecordContext& c) {
  if (!c.first_entry_changed) return kOk;
  Status s = WriteFirstKey(c, c.group.get(), CurrentPhysical(c));
  CacheNote(c, c.current_group, c.group.get(), false);
  c.first_entry_changed = !s.ok();  // tried again when the group is written
  return s;
}

void RemoveEntryAtCursor(RecordContext& c) {
  uint8_t* group = c.group.writable();
  const uint16_t used = UsedLength(group);
  const uint16_t length = EntryLength(group + c.group_cursor);
  std::memmove(group + c.group_cursor, group + c.group_cursor + length,
               used - c.group_cursor - length);
  std::memset(group + used - length, 0, length);
  SetUsedLength(group, used - length);
  c.group.NoteRemoved(c.group_cursor, length);
  c.group_dirty = true;
}

}  // namespace

// 1. Take a group into the map in memory.
// 2. Write the entries after the insertion point into it, with its first-key record.
// 3. Write the header and the map, which now name it.
// 4. Cut the current group at the insertion point and write it.
// Until step 4 has written the cut group, a failure takes the new group back (in memory, and on
// disk when step 3 wrote it), so no failure leaves an entry in two groups or a map naming a group
// that holds nothing.
Status SplitGroup(RecordContext& c) {
  const uint32_t size = c.header.group_size;
  const uint16_t cursor = c.group_cursor;
  if (cursor == 0 || cursor > size) return Status(kSplitWithoutPosition);
  Status s = TakeNewGroup(c);
  if (!s.ok()) return s;
  auto take_back = [&](Status failure) {
    UndoTakeNewGroup(c);
    c.key_cache.Drop();          // its positions may have moved with the group
    (void)WriteHeaderAndMap(c);  // the map may have reached the file
    return failure;
  };

  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[size]());
  if (!image) return take_back(Status(KST_OUT_OF_MEMORY));
  const uint8_t* group = c.group.get();
  const uint16_t used = UsedLength(group);
  std::memcpy(image.get() + kFirstEntryOffset, group + cursor, used - cursor);
  SetUsedLength(image.get(), used - cursor + kFirstEntryOffset);
  const uint32_t new_physical = PhysicalGroup(c.group_map[c.current_group]);

  const Status written = WriteDatasetFile(c, DatasetFile::kData, uint64_t{new_physical - 1} * size,
                                          image.get(), static_cast<uint16_t>(size));
  NoteGroupWritten(c, new_physical, image.get(), written.ok());
  if (!written.ok()) return take_back(written);
  s = WriteFirstKey(c, image.get(), new_physical);
  if (s.ok()) s = WriteHeaderAndMap(c);
  if (!s.ok()) return take_back(s);

  const bool first_changed = c.first_entry_changed;
  CutGroup(c.group.writable(), cursor);
  c.group_dirty = true;
  if (cursor == kFirstEntryOffset) c.first_entry_changed = true;  // the group is empty now
  s = WriteGroup(c, true);  // every cached group after the current one moves up one position
  if (!s.ok()) {
    uint8_t* restored = c.group.writable();
    std::memcpy(restored + cursor, image.get() + kFirstEntryOffset, used - cursor);
    SetUsedLength(restored, used);
    c.group_dirty = true;  // the file may hold the cut image
    c.first_entry_changed = first_changed;
    return take_back(s);
  }
  if (cursor >= (size - 10) / 2) {
    // The insertion goes on at the start of the new group.
    std::memcpy(c.group.writable(), image.get(), size);
    ++c.current_group;
    c.current_map_entry = c.group_map[c.current_group - 1];
    c.group_cursor = kFirstEntryOffset;
    CacheNote(c, c.current_group, group, false);
  }
  return s;
}

Status InsertEntries(RecordContext& c, std::string_view key, std::string_view data) {
  const uint32_t size = c.header.group_size;
  const uint32_t capacity = PieceCapacity(size, static_cast<uint32_t>(key.size()));
  if (capacity == 0) return Status(kPieceCarriesNothing);
  size_t stored = 0;
  for (int16_t piece = 1;; ++piece) {
    const size_t left = data.size() - stored;
    const size_t carried = std::min<size_t>(left, capacity);
    if (left > capacity) c.pieces = true;  // written at the end of the call, lock or not
    const bool last = carried == left;
    const uint32_t length = 5 + static_cast<uint32_t>(key.size() + carried);
    if (UsedLength(c.group.get()) + length > size) {
      Status s = SplitGroup(c);
      if (!s.ok()) return s;
      if (UsedLength(c.group.get()) + length > size) return Status(kEntryDoesNotFit);
    }
    if (c.group_cursor == 0) return Status(kNoCurrentGroup);
    if (c.group_cursor == kFirstEntryOffset) c.first_entry_changed = true;

    uint8_t* group = c.group.writable();
    const uint16_t used = UsedLength(group);
    uint8_t* entry = group + c.group_cursor;
    std::memmove(entry + length, entry, used - c.group_cursor);
    le::Put16(entry, static_cast<uint16_t>(length));
    le::Put16(entry + kEntryPieceOffset, static_cast<uint16_t>(last ? -piece : piece));
    entry[kEntryKeyLengthOffset] = static_cast<uint8_t>(key.size());
    std::memcpy(entry + kEntryKeyOffset, key.data(), key.size());
    if (carried != 0)
      std::memcpy(entry + kEntryKeyOffset + key.size(), data.data() + stored, carried);
    if (last) {
      c.header_dirty = true;
      ++c.header.entry_count;
    }
    SetUsedLength(group, used + length);
    c.group.NoteInserted(c.group_cursor, static_cast<uint16_t>(length));
    c.group_dirty = true;
    c.group_cursor = static_cast<uint16_t>(c.group_cursor + length);
    Status s = NoteFirstEntry(c);
    if (!s.ok()) return s;
    stored += carried;
    if (last) return kOk;
  }
}

Status DeleteKey(RecordContext& c, std::string_view key) {
  if (!c.writable) return Status(KST_ACCESS_DENIED);
  const uint8_t* entry = Locate(c, key);
  if (entry == nullptr) return MissStatus(c);
  Status s;
  for (;;) {
    if (c.group_cursor == kFirstEntryOffset) c.first_entry_changed = true;
    const int16_t piece = EntryPiece(entry);
    RemoveEntryAtCursor(c);
    if (UsedLength(c.group.get()) > kEmptyGroupUsed) {
      s = NoteFirstEntry(c);
    } else {
      const uint32_t position = c.current_group;
      s = ReleaseGroup(c);
      if (!s.ok()) break;  // the emptied group's first-key record still to be written
      c.first_entry_changed = false;
      if (piece > 0) {
        // Position c now holds the group that followed.
        s = LoadGroup(c, position);
        if (s.ok()) c.group_cursor = kFirstEntryOffset;
      }
    }
    if (!s.ok() || piece < 1) break;
    c.pending = false;
    // A failed load or write-back on the way to the next piece is the delete's failure.
    s = CurrentEntry(c, &entry);
    if (!s.ok() || entry == nullptr || CompareKeys(EntryKey(entry), key) != 0) break;
  }
  --c.header.entry_count;
  c.pending = true;
  c.header_dirty = true;
  return s;
}

Status PutKey(RecordContext& c, std::string_view key, std::string_view data, PutMode mode) {
  if (!c.writable) return Status(KST_ACCESS_DENIED);
  if (key.empty() || key.size() > c.header.key_size) return Status(KST_INVALID_KEY);
  const uint8_t* entry = Locate(c, key);
  if (entry != nullptr) {
    if (mode == PutMode::kAdd) return Status(KST_UPDATE_VIOLATION);
    Status s = DeleteKey(c, key);
    if (!s.ok()) return s;
    (void)Locate(c, key);
    if (c.last_group_error != 0) return Status(c.last_group_error);
  } else {
    if (c.last_group_error != 0) return Status(c.last_group_error);
    if (mode == PutMode::kModify) return Status(KST_UPDATE_VIOLATION);
  }
  Status s = InsertEntries(c, key, data);
  c.pending = true;
  return s;
}

KDX_NAMESPACE_END
