#include "engine/base/library.h"
#include "engine/lock/lock_file.h"
#include "engine/lock/lock_status.h"

KDX_NAMESPACE_BEGIN

platform::WinError LockByte(platform::FileHandle file, uint32_t offset, bool unlock) {
  LibraryState& lib = Library();
  const platform::WinError error =
      unlock ? lib.env->UnlockByte(file, offset) : lib.env->LockByte(file, offset);
  // Failed calls count too: the waits between attempts are measured from the last attempt.
  lib.last_lock_tick = lib.env->TickCount();
  return error;
}

// Not a lock call: the spacing of the climb's attempts does not count it.
Status MapLockHeld(platform::FileHandle lock_file, uint16_t probe_level, bool* held) {
  *held = false;
  if (probe_level >= kProbeNoLocking) return Status(KST_DOS_ERROR);
  return TakeLockStatus(Library().env->TestByte(lock_file, kMapLockOffset, held));
}

KDX_NAMESPACE_END
