// Taking a lock. The map lock (offset 0) is reached by climbing the lock tree from byte
// depth-1 down to byte 0:
//   1. try the byte of the current level; on success release the byte above (not at the top),
//      go one level down and space later attempts 20 ms apart;
//   2. on failure wait, counting failures; past the allowed number release the byte above and
//      give up with the last error. The wait tries the byte again meanwhile and ends early when
//      it gets it, so a wait counts as one failure however many tries it made;
//   3. at the top the spacing starts at TimeDelay and halves after every wait, down to
//      MinDelay.
// A waiting program holds at most one tree byte, so waiters queue one behind the other and only
// the one holding byte 1 competes with the holder of byte 0.
#include <algorithm>

#include "engine/base/library.h"
#include "engine/lock/lock_events.h"
#include "engine/lock/lock_file.h"
#include "engine/lock/lock_status.h"
#include "engine/lock/lock_wait.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr int32_t kBelowTopDelay = 20;
constexpr uint32_t kRetriesWhenZero = 255;

Status TakeMapLock(platform::FileHandle lock_file) {
  const Settings& settings = Library().settings;
  TraceClimbStart();
  const uint32_t allowed = settings.lock_retries == 0 ? kRetriesWhenZero : settings.lock_retries;
  const uint32_t depth = settings.tree_depth;
  int32_t delay = settings.time_delay;
  uint32_t level = depth;
  uint32_t failures = 0;
  platform::WinError last_error = platform::kErrNone;
  while (level > 0) {
    const uint32_t byte = level - 1;
    last_error = LockByte(lock_file, byte, false);
    if (last_error != platform::kErrNone) {
      if (++failures > allowed) {
        // At the top this byte was never taken and the unlock simply fails.
        (void)LockByte(lock_file, level, true);
        TraceLockFailed(byte);
        break;
      }
      const bool taken = WaitSinceLastLockCall(delay, lock_file, byte);
      if (level == depth) delay = std::max(delay / 2, settings.min_delay);
      if (!taken) continue;
      last_error = platform::kErrNone;
    }
    TraceSetLock(byte);
    if (level != depth) {
      (void)LockByte(lock_file, level, true);
      TraceUnLock(level);
    }
    if (failures > 0) TraceRetry(byte, failures);
    failures = 0;
    delay = kBelowTopDelay;
    level = byte;
  }
  if (failures > 0) TraceRetry(level - 1, failures);
  TraceClimbEnd();
  return level == 0 ? kOk : TakeLockStatus(last_error);
}

}  // namespace

Status TakeLock(platform::FileHandle lock_file, uint16_t probe_level, uint32_t offset) {
  if (probe_level >= kProbeNoLocking) return Status(KST_DOS_ERROR);
  if (offset == kMapLockOffset) return TakeMapLock(lock_file);
  return TakeLockStatus(LockByte(lock_file, offset, false));
}

KDX_NAMESPACE_END
