#ifndef KDX_ENGINE_BASE_SETTINGS_H_
#define KDX_ENGINE_BASE_SETTINGS_H_

#include <cstdint>

#include "engine/base/build.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

// The settings of "kestrel.ini", section "Options", read once at library load.
struct Settings {
  uint16_t trace_locks = 0;  // bit 0 retries, 1 map lock enter/leave, 2 each lock, 3 time stamps
  int32_t time_delay = 0;    // first wait (ms) between attempts at the top of the lock tree
  int32_t min_delay = 3;     // smallest wait (ms) at the top of the lock tree
  uint16_t tree_depth = 2;   // bytes in the lock tree: 2..20 after correction (1 allowed)
  uint16_t lock_retries = 8000;  // failed attempts allowed per level; 0 means 255
  // Durability (docs/journal.md): 0 no fsync, 1 at KdxFlush and close, 2 at every commit.
  uint16_t sync_level = 1;
  bool journal = true;  // the rollback journal beside the dataset; off: the four files alone
  // KiB of recently used group images each open may keep (0: none), at most kMaxGroupCacheKib.
  uint32_t group_cache_kib = 1024;
};

inline constexpr uint32_t kMaxGroupCacheKib = 1u << 20;  // 1 GiB

inline constexpr char kSettingsFile[] = "kestrel.ini";
inline constexpr char kSettingsSection[] = "Options";

// Reads the values and applies the documented corrections (Sync above 2 counts as 2; a negative
// GroupCache counts as 0, one above kMaxGroupCacheKib as that).
Settings ReadSettings(platform::Env& env);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_BASE_SETTINGS_H_
