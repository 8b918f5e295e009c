#include "engine/storage/read_proof.h"

#include "engine/base/little_endian.h"
#include "engine/files/file_access.h"
#include "engine/files/header.h"
#include "engine/files/journal.h"
#include "engine/lock/lock_file.h"

KDX_NAMESPACE_BEGIN

namespace {

ReadTally g_tally;

bool LockHeld(const StorageContext& c) {
  bool held = true;
  return !MapLockHeld(c.lock_file, c.probe_level, &held).ok() || held;
}

}  // namespace

const ReadTally& ReadTallies() {
  return g_tally;
}

Status ReadCounters(const StorageContext& c, uint32_t* update, uint32_t* map) {
  uint8_t counters[8];
  if (!ReadFileAt(c.map_file, kCountersOffset, counters, sizeof counters).Whole(sizeof counters)) {
    return Status(KST_DISK_ERROR);
  }
  *update = le::Get32(counters);
  *map = le::Get32(counters + 4);
  return kOk;
}

void BeforeUnlockedRead(StorageContext& c) {
  if (!ReadNeedsProof(c) || c.proof_open) return;
  c.proof_open = true;
  c.proof_broken = LockHeld(c);
}

bool ProveUnlockedReads(StorageContext& c) {
  if (!c.proof_open) return true;
  ++g_tally.checked;
  // In this order: a writer that took the lock after the query below and wrote the header has
  // moved the counters before they are read; one that died meanwhile left its journal hot.
  bool holds = !c.proof_broken && !LockHeld(c);
  uint32_t update = 0, map = 0;
  holds = holds && ReadCounters(c, &update, &map).ok() && update == c.header.update_counter &&
          map == c.header.map_counter;
  bool hot = true;
  holds = holds && CheckJournal(c, &hot).ok() && !hot;
  CloseProof(c);
  if (holds) return true;
  ++g_tally.retried;
  c.groups.Clear();
  c.first_keys.Drop();
  c.key_cache.Drop();
  c.current_group = 0;
  c.group_cursor = 0;
  c.last_group_error = 0;
  c.header_unproven = c.header_read_in_get;
  return false;
}

void CountLockedRead() {
  ++g_tally.locked;
}

KDX_NAMESPACE_END
