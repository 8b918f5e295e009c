#include "engine/storage/memory_state.h"

#include <algorithm>

#include "engine/files/file_access.h"
#include "engine/storage/group_layer.h"

KDX_NAMESPACE_BEGIN

namespace {

void DropCopies(StorageContext& c) {
  c.groups.Clear();
  c.first_keys.Drop();
  c.key_cache.Drop();
}

}  // namespace

void SaveMemoryState(const StorageContext& c, MemoryState* state) {
  state->header = c.header;
  state->header_dirty = c.header_dirty;
  state->group_map = c.group_map;
  state->map_dirty = c.map_dirty;
  state->current_group = c.current_group;
  if (c.current_group != 0 && c.group) {
    state->group.assign(c.group.get(), c.group.get() + c.header.group_size);
  } else {
    state->group.clear();
  }
  state->current_map_entry = c.current_map_entry;
  state->group_cursor = c.group_cursor;
  state->pending = c.pending;
  state->group_dirty = c.group_dirty;
  state->first_entry_changed = c.first_entry_changed;
  state->pieces = c.pieces;
}

bool RestoreMemoryState(StorageContext& c, MemoryState& state) {
  // The parked groups go back to what they were; everything else is read again.
  const bool parked_kept = c.groups.UndoCall();
  c.first_keys.Drop();
  c.key_cache.Drop();
  c.header = state.header;
  c.header_dirty = state.header_dirty;
  c.group_map.swap(state.group_map);
  c.map_dirty = state.map_dirty;
  const bool group_kept =
      !state.group.empty() && c.group && state.group.size() == c.header.group_size;
  if (group_kept) std::copy(state.group.begin(), state.group.end(), c.group.writable());
  c.current_group = group_kept ? state.current_group : 0;
  c.current_map_entry = state.current_map_entry;
  c.group_cursor = group_kept ? state.group_cursor : 0;
  c.pending = group_kept && state.pending;
  c.group_dirty = group_kept && state.group_dirty;
  c.first_entry_changed = group_kept && state.first_entry_changed;
  c.pieces = state.pieces;
  return parked_kept;
}

Status ReloadFromFiles(StorageContext& c) {
  DropCopies(c);
  c.current_group = 0;
  c.group_cursor = 0;
  c.pending = false;
  c.group_dirty = false;
  c.first_entry_changed = false;
  c.pieces = false;
  c.header_dirty = false;
  c.map_dirty = false;
  // Files that cannot be read as a whole (a rollback that failed left them half done) leave the
  // header and map in memory as they were: the next call rolls the files back and its
  // freshness check finds the moved counters.
  HeaderBytes bytes;
  if (!ReadFileAt(c.map_file, 0, bytes.data(), kHeaderSize).Whole(kHeaderSize)) {
    return Status(KST_DISK_ERROR);
  }
  const Header kept_header = c.header;
  std::vector<uint32_t> kept_map = c.group_map;
  c.header = DecodeHeader(bytes);
  Status s = ReadGroupMap(c);
  if (!s.ok()) {
    c.header = kept_header;
    c.group_map.swap(kept_map);
  }
  return s;
}

KDX_NAMESPACE_END
