// The order of the groups in use in a rebuilt group map: by their first keys, as CompareKeys
// orders them, then by the absolute value of the first entry's piece number, smaller first.
#ifndef KDX_ENGINE_MAINT_MAP_ORDER_H_
#define KDX_ENGINE_MAINT_MAP_ORDER_H_

#include <cstdint>
#include <span>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

// Sorts `entries` (physical group numbers) by their records in the first-key file `first_keys`
// (records of `key_size` bytes), reading both records from the file for every comparison so
// that only the entries are held in memory. Groups that compare equal keep their order.
// A record that cannot be read gives KST_DISK_ERROR; the entries are then in some order, each
// still present. Throws std::bad_alloc when memory runs out.
Status SortByFirstKeys(platform::FileHandle first_keys, uint16_t key_size,
                       std::span<uint32_t> entries);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_MAINT_MAP_ORDER_H_
