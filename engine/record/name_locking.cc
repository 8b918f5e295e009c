/*
 * Keeps a dataset's table of held names in step with the byte locks in its lock file. Taking and
 * releasing normalise and hash a name the same way, then the table decides whether the file is
 * touched: the first name with a hash locks the byte, the last one unlocks it.
 */
#include "engine/record/name_locking.h"

#include <string>
#include <utility>

#include "engine/lock/lock_file.h"
#include "engine/record/name_hash.h"
#include "engine/record/named_locks.h"

KDX_NAMESPACE_BEGIN

Status TakeNamedLock(RecordContext& c, std::string_view name) {
  const LockName normal(name);
  const uint32_t hash = NameHash(normal.view(), c.high_offset);
  const NamedLockTable::Lookup found = c.named_locks.Find(hash, normal.view());
  if (found.held) return Status(KST_ALREADY_EXISTS);
  if (found.free_slot == NamedLockTable::kNoSlot) return Status(KST_NO_ROOM);
  // Copied before the byte is taken, so that running out of memory cannot strand a held byte.
  std::string copy(normal.view());
  if (!found.byte_held) {
    if (c.lock_file == platform::kNoFile) return Status(KST_DOS_ERROR);
    const Status taken = TakeLock(c.lock_file, c.probe_level, hash);
    if (taken == Status(KST_BUSY)) return Status(KST_ACCESS_DENIED);
    if (!taken.ok()) return taken;
  }
  // Recorded only once the byte is held, so a failed lock leaves the table unchanged.
  c.named_locks.Hold(found.free_slot, hash, std::move(copy));
  return kOk;
}

Status ReleaseNamedLock(RecordContext& c, std::string_view name) {
  const LockName normal(name);
  const uint32_t hash = NameHash(normal.view(), c.high_offset);
  if (!c.named_locks.Release(hash, normal.view())) return Status(KST_NOT_FOUND);
  // Asked after the removal, or the released name would itself count as a holder.
  if (c.named_locks.HoldsHash(hash)) return kOk;
  return ReleaseLock(c.lock_file, c.probe_level, hash);
}

KDX_NAMESPACE_END
