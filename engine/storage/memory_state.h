// What an open dataset holds in memory of its files, put aside and restored when a change is
// undone: the rollback of a shared call reads the header and map again; the undo of one call of
// the exclusive mode puts back the dirty group, header and map the calls before it left.
#ifndef KDX_ENGINE_STORAGE_MEMORY_STATE_H_
#define KDX_ENGINE_STORAGE_MEMORY_STATE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/storage/storage_context.h"

KDX_NAMESPACE_BEGIN

struct MemoryState {
  Header header;
  bool header_dirty = false;
  std::vector<uint32_t> group_map;
  bool map_dirty = false;
  std::vector<uint8_t> group;  // the group buffer, kept only when a group is current
  uint16_t current_group = 0;
  uint32_t current_map_entry = 0;
  uint16_t group_cursor = 0;
  bool pending = false;
  bool group_dirty = false;
  bool first_entry_changed = false;
  bool pieces = false;
};

// May throw std::bad_alloc.
void SaveMemoryState(const StorageContext& context, MemoryState* state);
// Puts the state back, the parked groups of write-back as they were when the call began
// (GroupCache::BeginCall), and drops the other copies of file contents, which may hold undone
// writes. False when a parked group could not be put back (memory ran out).
[[nodiscard]] bool RestoreMemoryState(StorageContext& context, MemoryState& state);
// Forgets every change held in memory and reads the header and the group map again.
Status ReloadFromFiles(StorageContext& context);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_MEMORY_STATE_H_
