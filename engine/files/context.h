// The dataset context: everything one open dataset owns, from open to close.
#ifndef KDX_ENGINE_FILES_CONTEXT_H_
#define KDX_ENGINE_FILES_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/header.h"
#include "engine/frame/build.h"
#include "engine/record/field_table.h"
#include "engine/record/named_locks.h"
#include "engine/storage/first_key_mirror.h"
#include "engine/storage/group_cache.h"
#include "engine/storage/key_cache.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

struct DatasetContext {
  // It begins with its own address, which attach checks before any call uses it.
  DatasetContext* self = nullptr;

  // --- Open (how the files were opened) ---
  uint8_t mode_byte = 0;      // for the map, data and first-key files: 0x20, 0x12, 0x40, 0x42
  bool shared = false;        // open mode 2 or 3
  uint16_t probe_level = 0;   // 1, 2 or 3
  bool lock_at_open = false;  // the open takes the map lock while it reads the header
  bool writable = false;      // open mode 1 or 3
  bool high_offset = false;   // named locks stay below 2^31
  uint16_t key_cache_setting = 0;
  std::string data_name;
  std::string first_key_name;  // empty: the dataset is used without a first-key file
  std::string map_name;
  platform::FileHandle data_file = platform::kNoFile;
  platform::FileHandle first_key_file = platform::kNoFile;
  platform::FileHandle map_file = platform::kNoFile;
  platform::FileHandle lock_file = platform::kNoFile;  // none without a lock file

  // --- Group layer ---
  Header header;
  std::vector<uint32_t> group_map;   // groups in use + spare groups; empty when not loaded
  std::unique_ptr<uint8_t[]> group;  // the group buffer, group size bytes
  uint16_t current_group = 0;        // map position of the group in the buffer; 0 none
  uint32_t current_map_entry = 0;    // its map entry as read when it was loaded
  uint16_t group_cursor = 0;         // offset of an entry in the buffer; 0 none
  bool pending = false;              // the entry under the cursor is not returned yet
  bool group_dirty = false;
  bool first_entry_changed = false;
  bool header_dirty = false;
  bool map_dirty = false;  // the group map differs from the map file
  bool pieces = false;     // a record went in pieces during this call
  int16_t last_group_error = 0;
  KeyCache key_cache;
  // Copies of file contents. A shared dataset trusts them only inside a call that holds the map
  // lock and found the counters unchanged; another program's change drops them.
  FirstKeyMirror first_keys;
  GroupCache groups;
  bool copies_trusted = false;
  std::vector<uint8_t> first_key_scratch;  // a first-key record read from the file

  // --- Calls ---
  bool in_get = false;      // a KdxGet is checking freshness without the map lock
  int16_t cancel_cell = 0;  // 16-bit handle or 32-bit marker of a running move; 0 none

  // --- Records ---
  FieldTable fields;
  bool fields_installed = false;
  NamedLockTable named_locks;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_CONTEXT_H_
