#include "engine/lock/lock_wait.h"

#include "engine/base/library.h"

KDX_NAMESPACE_BEGIN

void WaitSinceLastLockCall(int32_t delay) {
  if (delay <= 0) return;
  const uint32_t wanted = static_cast<uint32_t>(delay);
  const uint32_t since = Library().last_lock_tick;
  platform::Env& env = Env();
  // The tick count wraps at 32 bits; the difference stays right across the wrap.
  for (uint32_t passed = env.TickCount() - since; passed < wanted;
       passed = env.TickCount() - since) {
    env.SleepMilliseconds(wanted - passed);
  }
}

KDX_NAMESPACE_END
