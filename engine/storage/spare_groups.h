// Taking groups into use and giving them back. The groups in use are always the physical
// groups 1 to n and the spare groups n + 1 to n + s: a split takes the first spare (adding k
// groups at the end of the files when none is left), and a release refills the emptied slot
// with the physically last group, so the data file never needs compacting.
#ifndef KDX_ENGINE_STORAGE_SPARE_GROUPS_H_
#define KDX_ENGINE_STORAGE_SPARE_GROUPS_H_

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/storage/storage_context.h"

KDX_NAMESPACE_BEGIN

// The map holds at most this many groups.
inline constexpr uint32_t kMaxGroups = 16380;

// Groups added (and handed back) at a time: 1 in the 32-bit build; the header's growth
// increment in the 16-bit build, where 0 (a dataset made by the 32-bit build) counts as 1.
uint16_t GrowthStep(const StorageContext& context);

// Whether `groups` new groups can still be taken one after another: spare groups first, then
// growth steps, each below the map's ceiling and with the free disk space it needs. OK or
// KST_DISK_FULL.
Status CheckRoomForGroups(const StorageContext& context, uint32_t groups);
// Puts a spare group into the map in memory right after the current group; it becomes physical
// group n. The caller writes its contents, then the header and the map: a map on disk must never
// name a group whose contents were not written. `extended`, when given, tells whether the files
// grew; their handles stay as they are (growing needs no reopen).
Status TakeNewGroup(StorageContext& context, bool* extended = nullptr);
// Takes the group TakeNewGroup just put after the current one out of the map again, for a split
// that could not fill it.
void UndoTakeNewGroup(StorageContext& context);
// Gives back the current group, which has just become empty.
Status ReleaseGroup(StorageContext& context);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_SPARE_GROUPS_H_
