// PosixEnv's byte locks: one-byte OFD write locks with the Windows rules on top.
//
// The kernel lets a descriptor re-take a lock it holds and unlock bytes it never locked; Windows
// refuses both. The handle table's set of held bytes supplies what the kernel does not.
#include "platform/fd_io.h"
#include "platform/posix_env.h"
#include "platform/posix_util.h"

namespace kdx::platform {

WinError PosixEnv::LockByte(FileHandle file, uint32_t offset) {
  return Guarded(kErrGeneralFailure, [&] {
    return handles_.WithHandle(file, [&](HandleState& handle) {
      // A read-only descriptor cannot hold a write lock: to the caller, a volume without locks.
      if (!handle.fd_writable) return kErrInvalidFunction;
      auto [at, inserted] = handle.held_bytes.insert(offset);
      if (!inserted) return kErrLockViolation;
      if (int error = OfdLock(file, F_OFD_SETLK, F_WRLCK, offset, 1); error != 0) {
        handle.held_bytes.erase(at);
        return WinErrorFromLockErrno(error);
      }
      return kErrNone;
    });
  });
}

WinError PosixEnv::UnlockByte(FileHandle file, uint32_t offset) {
  return Guarded(kErrGeneralFailure, [&] {
    return handles_.WithHandle(file, [&](HandleState& handle) {
      if (!handle.fd_writable) return kErrInvalidFunction;
      auto at = handle.held_bytes.find(offset);
      if (at == handle.held_bytes.end()) return kErrLockViolation;
      if (int error = OfdLock(file, F_OFD_SETLK, F_UNLCK, offset, 1); error != 0) {
        return WinErrorFromLockErrno(error);
      }
      handle.held_bytes.erase(at);
      return kErrNone;
    });
  });
}

// One query instead of a lock and an unlock; a byte this handle holds counts as held, as the
// kernel, which does not report a descriptor's own locks, would not say.
WinError PosixEnv::TestByte(FileHandle file, uint32_t offset, bool* held) {
  *held = false;
  return Guarded(kErrGeneralFailure, [&] {
    return handles_.WithHandle(file, [&](HandleState& handle) {
      if (!handle.fd_writable) return kErrInvalidFunction;
      if (handle.held_bytes.count(offset) != 0) {
        *held = true;
        return kErrNone;
      }
      struct flock found {};
      if (int error = OfdLock(file, F_OFD_GETLK, F_WRLCK, offset, 1, &found); error != 0) {
        return WinErrorFromLockErrno(error);
      }
      *held = found.l_type != F_UNLCK;
      return kErrNone;
    });
  });
}

}  // namespace kdx::platform
