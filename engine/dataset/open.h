#ifndef KDX_ENGINE_DATASET_OPEN_H_
#define KDX_ENGINE_DATASET_OPEN_H_

#include <cstdint>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/dataset/context.h"

KDX_NAMESPACE_BEGIN

// Open modes.
inline constexpr int16_t kOpenRead = 0;        // others may only read
inline constexpr int16_t kOpenExclusive = 1;   // exclusive update
inline constexpr int16_t kOpenSharedRead = 2;  // others may update
inline constexpr int16_t kOpenSharedUpdate = 3;

// Internal codes of the first-key check at open.
inline constexpr int16_t kFirstGroupSeekFailed = 1001;
inline constexpr int16_t kFirstGroupShort = 1002;
inline constexpr int16_t kFirstGroupUsedBad = 1003;
inline constexpr int16_t kFirstKeySeekFailed = 1004;
inline constexpr int16_t kFirstKeyShort = 1005;
inline constexpr int16_t kFirstKeyPieceDiffers = 1006;

struct OpenRequest {
  std::string_view name;
  int16_t mode = kOpenRead;
  bool lock_at_open = true;
  uint16_t key_cache_setting = 0;
  // Validation describes a damaged first group instead of refusing it, so it skips the check of
  // the first-key file against that group.
  bool check_first_group = true;
};

// Opens the dataset's files with the mode's share modes, probes locking, reads and checks the
// header and the first-key file, and attaches. On success `*handle` names a new context that is
// not yet registered; on failure nothing is left open, locked or allocated.
Status OpenContext(const OpenRequest& request, HostHandle* handle, DatasetContext** context);

// The key cache setting for KdxOpen's argument; false for an argument that is refused.
bool KeyCacheSetting(int16_t argument, uint16_t* setting);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_OPEN_H_
