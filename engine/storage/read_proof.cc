#include "engine/storage/read_proof.h"

#include "engine/base/library.h"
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

// Whether a journal may protect writes in place (hot, or damaged). Without a handle on it, a look
// at its length first: none, or an empty file, protects nothing, and costs one system call
// instead of a failed open and a look.
bool JournalHot(StorageContext& c) {
  uint64_t length = 0;
  if (c.journal.file == platform::kNoFile &&
      (Env().PathLength(c.journal.name, &length) != platform::kErrNone || length == 0)) {
    return false;
  }
  JournalCondition condition = JournalCondition::kHot;
  return !CheckJournal(c, &condition).ok() || condition != JournalCondition::kNone;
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
  if (ReadNeedsProof(c)) c.proof_open = true;
}

bool ProveUnlockedReads(StorageContext& c) {
  if (!c.proof_open && !c.counters_owed) return true;
  // A writer's journal is hot from before its first write in place to after its header write,
  // which moves a counter (an undone call's rollback moves them too). So, in this order: a
  // journal not hot now means no writer is at work and none died at work; counters still those
  // the get read with mean no writer finished meanwhile. Without a journal the map lock, which
  // every writer holds from before its first write to after its header write, stands for it.
  bool holds = true;
  const bool proof = c.proof_open;
  if (proof) {
    ++g_tally.checked;
    holds = c.journal.name.empty() ? !LockHeld(c) : !JournalHot(c);
  }
  uint32_t update = 0, map = 0;
  holds = holds && ReadCounters(c, &update, &map).ok() && update == c.header.update_counter &&
          map == c.header.map_counter;
  CloseProof(c);
  if (holds) return true;
  if (proof) ++g_tally.retried;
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
