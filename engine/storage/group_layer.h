// The group layer: the current group of an open dataset, read, checked, cached and written back,
// and the freshness check that notices other programs' changes.
#ifndef KDX_ENGINE_STORAGE_GROUP_LAYER_H_
#define KDX_ENGINE_STORAGE_GROUP_LAYER_H_

#include <cstdint>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/storage/storage_context.h"

KDX_NAMESPACE_BEGIN

// Internal codes of the group layer.
// 1014 stands for three causes; hosts see only the number.
inline constexpr int16_t kBadMapEntry = 1014;        // a map entry with its top 8 bits set
inline constexpr int16_t kNoCurrentGroup = 1014;     // no current group or place where needed
inline constexpr int16_t kLastGroupUnmapped = 1014;  // no map entry names the last group
inline constexpr int16_t kGroupCheckBase = 2000;     // + the first failed check's code

// Makes group `position` (1..groups in use) the current group. Stores its result as the last
// group error (unless the group was current already).
Status LoadGroup(StorageContext& context, uint32_t position);
// Writes the current group back and refreshes its first-key record and cache entry. `shift`:
// a group was just inserted after the current one.
Status WriteGroup(StorageContext& context, bool shift);
// 0 when the image is sound, else 1 (bad entry length), 2 (key length 0), 3 (entry past the
// end) or 5 (used length wrong). Records 2000 + the code as the last group error if none is set.
int CheckGroup(StorageContext& context, const uint8_t* image);
// Writes physical group `physical`'s first-key record; nothing without a first-key file.
Status WriteFirstKey(StorageContext& context, const uint8_t* image, uint32_t physical);
// Physical group `physical`'s first-key record (key size bytes): from this open's copy of the
// file where that may serve, else read into `scratch` (at least key size bytes).
Status FindFirstKey(StorageContext& context, uint32_t physical, uint8_t* scratch,
                    const uint8_t** record);
// The physical group number a map entry names.
inline uint32_t PhysicalGroup(uint32_t map_entry) {
  return map_entry & 0x00FFFFFF;
}
// Records the group's first key in the key cache.
void CacheNote(StorageContext& context, uint32_t position, const uint8_t* image, bool shift);
void CacheForgetCurrent(StorageContext& context);

// Whether no other program can change the files during this call (an unshared open, or a shared
// one holding the map lock after its freshness check): what the call reads or writes may go into
// the copies of file contents (group cache, first-key mirror), and one read of a group suffices.
inline bool CopiesAddable(const StorageContext& c) {
  return !c.shared || c.copies_trusted;
}
// Whether the copies may serve this call's reads: as above, or a get whose freshness check,
// without the lock, found the counters this open's copies were made at (what such a get reads
// from the files joins them once proven, storage/read_proof.h).
inline bool CopiesReadable(const StorageContext& c) {
  return CopiesAddable(c) || c.copies_readable;
}
// Keeps the group cache in step with a write of physical group `physical` (`written`: it
// succeeded).
void NoteGroupWritten(StorageContext& context, uint32_t physical, const uint8_t* image,
                      bool written);
// Reads the group map after the header (groups in use + spare groups entries).
Status ReadGroupMap(StorageContext& context);
// Re-reads the header (and the map) when another program changed the dataset.
Status CheckFreshness(StorageContext& context);
// Writes the header, and the whole group map when it changed, to the map file; clears the
// header and map dirty flags.
Status WriteHeaderAndMap(StorageContext& context);
// Writes the oldest parked groups until the group cache is within its budget again (parked groups
// may take it past its budget during a call).
Status MakeRoom(StorageContext& context);
// Writes the changed groups that write-back keeps in the group cache, lowest group first.
Status WriteParkedGroups(StorageContext& context);
// Writes back the parked groups and the dirty group (when the lock is held, which KdxFlush
// counts as, or a record went in pieces) and the dirty header and map, at the end of a call.
// Write-back keeps the header and map until the flush or close.
Status EndOfCallWrite(StorageContext& context, bool lock_held);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_GROUP_LAYER_H_
