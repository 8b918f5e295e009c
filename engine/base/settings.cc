#include "engine/base/settings.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr uint16_t kMaxTreeDepth = 20;
constexpr uint16_t kDefaultTreeDepth = 2;

}  // namespace

Settings ReadSettings(platform::Env& env) {
  const Settings defaults;
  auto read = [&env](const char* key, int32_t fallback) {
    return env.ProfileInt(kSettingsFile, kSettingsSection, key, fallback);
  };
  Settings s;
  s.trace_locks = static_cast<uint16_t>(read("TraceLocks", defaults.trace_locks));
  s.time_delay = read("TimeDelay", defaults.time_delay);
  s.min_delay = read("MinDelay", defaults.min_delay);
  // Read as unsigned 16 bits, so a negative depth counts as large.
  s.tree_depth = static_cast<uint16_t>(read("LockTreeDepth", defaults.tree_depth));
  if (s.tree_depth > kMaxTreeDepth) s.tree_depth = kMaxTreeDepth;
  if (s.tree_depth == 0) s.tree_depth = kDefaultTreeDepth;
  s.lock_retries = static_cast<uint16_t>(read("LockRetries", defaults.lock_retries));
  return s;
}

KDX_NAMESPACE_END
