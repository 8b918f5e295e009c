// What the crash and reader harnesses share: their settings file, the library loaded over it, and
// the calls that make and open their dataset.
#ifndef KDX_TESTS_CRASH_HARNESS_DATASET_H_
#define KDX_TESTS_CRASH_HARNESS_DATASET_H_

#include <cstdint>
#include <string>

#include "engine/base/build.h"

namespace kdx::harness {

// Writes `dir`/kestrel.ini with Sync, Journal, `more` lines and short lock waits (which keep the
// writers busy, so more kills land inside their writes), points the library there and loads it.
void LoadLibraryWithSettings(const std::string& dir, int sync, int journal,
                             const std::string& more = {});

// KdxKill, then KdxCreate with key length 12, groups of 1024 bytes and `descriptor`: its status.
int16_t CreateDataset(const std::string& name, const char* descriptor);

// KdxOpen with the key cache argument `cache`: its status; sets `*handle`.
int16_t OpenDataset(const std::string& name, int16_t mode, HostHandle* handle, int16_t cache = 0);

}  // namespace kdx::harness

#endif  // KDX_TESTS_CRASH_HARNESS_DATASET_H_
