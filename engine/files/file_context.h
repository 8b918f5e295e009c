// What an open dataset keeps about its files: how they were opened, their names and handles, and
// the header copy. The lowest section of the dataset context; the layers above extend it.
#ifndef KDX_ENGINE_FILES_FILE_CONTEXT_H_
#define KDX_ENGINE_FILES_FILE_CONTEXT_H_

#include <cstdint>
#include <string>

#include "engine/base/build.h"
#include "engine/files/header.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

struct FileContext {
  // The context begins with its own address, which attach checks before any call uses it.
  const void* self = nullptr;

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

  Header header;
  bool header_dirty = false;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_FILE_CONTEXT_H_
