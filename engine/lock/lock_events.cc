/*
 * Writes the lock trace as fixed text lines, each event testing its own trace bit before anything
 * is formatted. A map-lock climb is framed by TraceClimbStart and TraceClimbEnd, with the set,
 * retry and failure lines meant to fall between them. The functions keep no state and return
 * nothing, so tracing cannot alter a lock's outcome.
 */
#include "engine/lock/lock_events.h"

#include <cstdio>
#include <cstring>

#include "engine/base/library.h"
#include "engine/lock/trace.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr size_t kSeparatorDashes = 50;

// Offsets and tick counts are unsigned 32-bit values shown through "%ld".
long Shown(uint32_t value) {
  // Where long has 32 bits, offsets from 2^31 up print as negative numbers: 0x80000001 shows as
  // -2147483647.
  return static_cast<long>(value);
}

}  // namespace

void TraceClimbStart() {
  // Any nonzero trace setting brings the separator, even when the entry line's bit is off.
  if (Library().settings.trace_locks != 0) {
    // Built in place: trace output must not fail for want of memory.
    char line[kSeparatorDashes + 64];
    std::memset(line, '-', kSeparatorDashes);
    int length = static_cast<int>(kSeparatorDashes);
    line[length++] = ' ';
    // Ends the line for the case without a time stamp; otherwise snprintf writes over this zero.
    line[length] = '\0';
    if (TraceOn(kTraceTimeStamps)) {
      const platform::TimeOfDay now = Env().LocalTimeOfDay();
      std::snprintf(line + length, sizeof line - length, "%02u:%02u:%02u  %010ld",
                    unsigned{now.hour}, unsigned{now.minute}, unsigned{now.second},
                    Shown(Env().TickCount()));
    }
    Trace(line);
    Trace("\r\n");
  }
  if (TraceOn(kTraceMapLock)) Trace("[--Enter 'SET' Map Lock--]\r\n");
}

void TraceSetLock(uint32_t offset) {
  if (TraceOn(kTraceEachLock)) TraceFormat("          -- Set_Lock @ %ld --\r\n", Shown(offset));
}

void TraceUnLock(uint32_t offset) {
  if (TraceOn(kTraceEachLock)) TraceFormat("          --  Un_Lock @ %ld --\r\n", Shown(offset));
}

void TraceRetry(uint32_t offset, uint32_t failures) {
  if (TraceOn(kTraceRetries)) {
    TraceFormat("          ** Retry @ %ld (%d) **\r\n", Shown(offset), static_cast<int>(failures));
  }
}

void TraceLockFailed(uint32_t offset) {
  if (TraceOn(kTraceEachLock)) {
    TraceFormat("  !!!!!   -- LOCK_FAILED @ %ld --   !!!!!\r\n", Shown(offset));
  }
}

void TraceClimbEnd() {
  if (TraceOn(kTraceMapLock)) Trace("[--Exit   'Set' Map Lock--]\r\n");
}

void TraceUnlockRetries(int attempts, uint32_t offset) {
  if (TraceOn(kTraceEachLock)) {
    TraceFormat("  $$$$$ ULOCK FAIL RETRYS %d @ %ld $$$$$\r\n", attempts, Shown(offset));
  }
}

// Includes the unlock line for offset 0, so calling TraceUnLock(0) as well would show the release
// twice.
void TraceMapLockReleased() {
  if (TraceOn(kTraceEachLock)) Trace("          --  Un_Lock @ 0 --\r\n");
  if (TraceOn(kTraceMapLock)) Trace("[--    'CLEAR' Map Lock--]\r\n");
}

KDX_NAMESPACE_END
