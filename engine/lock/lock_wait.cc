#include "engine/lock/lock_wait.h"

#include "engine/base/library.h"

KDX_NAMESPACE_BEGIN

bool WaitSinceLastLockCall(int32_t delay, platform::FileHandle file, uint32_t offset) {
  if (delay <= 0) return false;
  const uint32_t wanted = static_cast<uint32_t>(delay);
  LibraryState& lib = Library();
  const uint32_t since = lib.last_lock_tick;
  platform::Env& env = *lib.env;
  // The tick count wraps at 32 bits; the difference stays right across the wrap.
  for (uint32_t passed = env.TickCount() - since; passed < wanted;
       passed = env.TickCount() - since) {
    const platform::WinError error = env.WaitForByte(file, offset, wanted - passed);
    // Its tries are lock calls too; the delay still counts from the attempt before the wait.
    lib.last_lock_tick = env.TickCount();
    if (error == platform::kErrNone) return true;
  }
  return false;
}

KDX_NAMESPACE_END
