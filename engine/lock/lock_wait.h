#ifndef KDX_ENGINE_LOCK_LOCK_WAIT_H_
#define KDX_ENGINE_LOCK_LOCK_WAIT_H_

#include <cstdint>

#include "engine/base/build.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

// Returns once at least `delay` milliseconds have passed since the last lock call of the
// library, whichever dataset it was for, or as soon as it took byte `offset` of `file` meanwhile:
// true then. The byte is tried again and again during the wait (Env::WaitForByte), so a waiter
// follows a holder that lets go within microseconds instead of at the end of the delay; what
// counts as one failed attempt, and so when the climb gives up, stays the whole delay. Sleeps
// between the tries rather than spin, so the program holding the lock keeps its CPU; no messages
// are processed meanwhile. A delay of 0 or less returns false at once.
[[nodiscard]] bool WaitSinceLastLockCall(int32_t delay, platform::FileHandle file, uint32_t offset);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_LOCK_LOCK_WAIT_H_
