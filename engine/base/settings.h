#ifndef KDX_ENGINE_BASE_SETTINGS_H_
#define KDX_ENGINE_BASE_SETTINGS_H_

#include <cstdint>

#include "engine/base/build.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

// The lock settings of "kestrel.ini", section "Options", read once at library load.
struct Settings {
  uint16_t trace_locks = 0;  // bit 0 retries, 1 map lock enter/leave, 2 each lock, 3 time stamps
  int32_t time_delay = 0;    // first wait (ms) between attempts at the top of the lock tree
  int32_t min_delay = 3;     // smallest wait (ms) at the top of the lock tree
  uint16_t tree_depth = 2;   // bytes in the lock tree: 2..20 after correction (1 allowed)
  uint16_t lock_retries = 8000;  // failed attempts allowed per level; 0 means 255
};

inline constexpr char kSettingsFile[] = "kestrel.ini";
inline constexpr char kSettingsSection[] = "Options";

// Reads the five values and applies the documented corrections.
Settings ReadSettings(platform::Env& env);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_BASE_SETTINGS_H_
