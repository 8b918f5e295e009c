#ifndef KDX_ENGINE_LOCK_LOCK_WAIT_H_
#define KDX_ENGINE_LOCK_LOCK_WAIT_H_

#include <cstdint>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// Returns once at least `delay` milliseconds have passed since the last lock call of the
// library, whichever dataset it was for. Sleeps for the remaining time rather than spin, so the
// program holding the lock keeps its CPU; no messages are processed meanwhile. A delay of 0 or
// less returns at once.
void WaitSinceLastLockCall(int32_t delay);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_LOCK_LOCK_WAIT_H_
