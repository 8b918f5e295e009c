/*
 * Unlocks one byte of a lock file, trying up to five times without a pause, and turns the last
 * error into a status.
 */
#include "engine/lock/lock_events.h"
#include "engine/lock/lock_file.h"
#include "engine/lock/lock_status.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr int kUnlockAttempts = 5;

}  // namespace

Status ReleaseLock(platform::FileHandle lock_file, uint16_t probe_level, uint32_t offset) {
  // TakeLock makes the same test, so a level refused there is refused here before the file is
  // touched.
  if (probe_level >= kProbeNoLocking) return Status(KST_DOS_ERROR);
  platform::WinError error = platform::kErrNone;
  int attempt = 1;
  for (; attempt <= kUnlockAttempts; ++attempt) {
    error = LockByte(lock_file, offset, true);
    if (error == platform::kErrNone) break;
  }
  // The count reads one past the last attempt when every attempt failed.
  if (attempt > 1) TraceUnlockRetries(attempt, offset);
  const Status status = ReleaseLockStatus(error);
  if (offset == kMapLockOffset) TraceMapLockReleased();
  return status;
}

KDX_NAMESPACE_END
