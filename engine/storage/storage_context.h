// What an open dataset keeps for its groups: the group map, the group buffer with the entry
// position, the key cache and the copies of file contents.
#ifndef KDX_ENGINE_STORAGE_STORAGE_CONTEXT_H_
#define KDX_ENGINE_STORAGE_STORAGE_CONTEXT_H_

#include <cstdint>
#include <vector>

#include "engine/base/build.h"
#include "engine/files/file_context.h"
#include "engine/storage/first_key_mirror.h"
#include "engine/storage/group_buffer.h"
#include "engine/storage/group_cache.h"
#include "engine/storage/key_cache.h"

KDX_NAMESPACE_BEGIN

struct StorageContext : FileContext {
  std::vector<uint32_t> group_map;  // groups in use + spare groups; empty when not loaded
  GroupBuffer group;                // the group buffer, group size bytes
  uint16_t current_group = 0;       // map position of the group in the buffer; 0 none
  uint32_t current_map_entry = 0;   // its map entry as read when it was loaded
  uint16_t group_cursor = 0;        // offset of an entry in the buffer; 0 none
  bool pending = false;             // the entry under the cursor is not returned yet
  bool group_dirty = false;
  bool first_entry_changed = false;
  bool map_dirty = false;  // the group map differs from the map file
  bool pieces = false;     // a record went in pieces during this call
  int16_t last_group_error = 0;
  KeyCache key_cache;
  // Copies of file contents. A shared dataset adds to them only inside a call that holds the map
  // lock; a get that checked the counters without the lock may read them; another program's
  // change drops them (docs/decisions.md, "What a shared reader may see").
  FirstKeyMirror first_keys;
  GroupCache groups;
  bool copies_trusted = false;   // this call holds the map lock and checked the counters
  bool copies_readable = false;  // this call checked the counters without the lock
  // Changed groups wait in the group cache until the flush (an exclusive open with the journal
  // on, which keeps the files recoverable however late they are written).
  bool write_back = false;
  // A shared call holding the map lock keeps the changed groups it leaves in the group cache
  // and writes them at its end, after the journal's records in one transfer (journal on).
  bool park_in_call = false;
  std::vector<uint8_t> first_key_scratch;  // a first-key record read from the file
  std::vector<uint8_t> group_reread;       // a second read of a group that may be changing
  bool in_get = false;                     // a KdxGet is checking freshness without the map lock
  bool proof_open = false;  // a lock-free get's try read the files: it owes a proof (read_proof.h)
  bool header_read_in_get = false;  // this try's freshness check read the header without the lock
  bool header_unproven = false;     // a failed proof leaves it to be read again
  bool group_unproven = false;      // the buffer's group was read without the lock or a proof
  bool counters_seen = false;       // this open's last call was a get that ended with them standing
  bool counters_owed = false;       // this get's try checks the counters at its end, not its start
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_STORAGE_CONTEXT_H_
