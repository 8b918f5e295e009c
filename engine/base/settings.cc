/*
 * Fills a Settings from the profile, passing each field's own default as the fallback for its key,
 * and pulls the tree depth, sync level and cache size into range.
 */
#include "engine/base/settings.h"

#include <algorithm>

KDX_NAMESPACE_BEGIN

namespace {

constexpr uint16_t kMaxTreeDepth = 20;
constexpr uint16_t kDefaultTreeDepth = 2;
constexpr int32_t kMaxSyncLevel = 2;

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
  // A stored -1 has become 65535 and ends at 20; 0 becomes 2, and 1 is left alone.
  if (s.tree_depth > kMaxTreeDepth) s.tree_depth = kMaxTreeDepth;
  if (s.tree_depth == 0) s.tree_depth = kDefaultTreeDepth;
  s.lock_retries = static_cast<uint16_t>(read("LockRetries", defaults.lock_retries));
  const int32_t sync = read("Sync", defaults.sync_level);
  // Clamped before the cast: -1 gives 0 here, but cast first it would be 65535 and end at 2.
  s.sync_level = static_cast<uint16_t>(sync < 0 ? 0 : sync > kMaxSyncLevel ? kMaxSyncLevel : sync);
  s.journal = read("Journal", defaults.journal ? 1 : 0) != 0;
  const int32_t cache = read("GroupCache", static_cast<int32_t>(defaults.group_cache_kib));
  // The sign is tested first because -1 as unsigned would pass for a huge cache and get the
  // maximum.
  s.group_cache_kib = cache < 0 ? 0 : std::min(static_cast<uint32_t>(cache), kMaxGroupCacheKib);
  return s;
}

KDX_NAMESPACE_END
