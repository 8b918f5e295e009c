// The lock trace's events, each with its fixed text and the TraceLocks bit that shows it.
#ifndef KDX_ENGINE_LOCK_LOCK_EVENTS_H_
#define KDX_ENGINE_LOCK_LOCK_EVENTS_H_

#include <cstdint>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// Before every map-lock climb: the separator (time-stamped with bit 3) and the entry line.
void TraceClimbStart();
void TraceSetLock(uint32_t offset);
void TraceUnLock(uint32_t offset);
void TraceRetry(uint32_t offset, uint32_t failures);
void TraceLockFailed(uint32_t offset);
void TraceClimbEnd();
void TraceUnlockRetries(int attempts, uint32_t offset);
void TraceMapLockReleased();

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_LOCK_LOCK_EVENTS_H_
