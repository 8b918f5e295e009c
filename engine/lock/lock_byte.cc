#include "engine/base/library.h"
#include "engine/lock/lock_file.h"

KDX_NAMESPACE_BEGIN

platform::WinError LockByte(platform::FileHandle file, uint32_t offset, bool unlock) {
  LibraryState& lib = Library();
  const platform::WinError error =
      unlock ? lib.env->UnlockByte(file, offset) : lib.env->LockByte(file, offset);
  // Failed calls count too: the waits between attempts are measured from the last attempt.
  lib.last_lock_tick = lib.env->TickCount();
  return error;
}

KDX_NAMESPACE_END
