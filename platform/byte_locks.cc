// PosixEnv's byte locks: one-byte OFD write locks with the Windows rules on top.
//
// The kernel lets a descriptor re-take a lock it holds and unlock bytes it never locked; Windows
// refuses both. The handle table's set of held bytes supplies what the kernel does not.
#include <fcntl.h>

#include <cerrno>

#include "platform/posix_env.h"
#include "platform/posix_util.h"

namespace kdx::platform {
namespace {

[[nodiscard]] int SetByte(int fd, short type, uint32_t offset) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  lock.l_pid = 0;  // required for the OFD commands
  int result;
  do {
    result = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? errno : 0;
}

}  // namespace

WinError PosixEnv::LockByte(FileHandle file, uint32_t offset) {
  return Guarded(kErrGeneralFailure, [&] {
    return handles_.WithHandle(file, [&](HandleState& handle) {
      // A read-only descriptor cannot hold a write lock: to the caller, a volume without locks.
      if (!handle.fd_writable) return kErrInvalidFunction;
      auto [at, inserted] = handle.held_bytes.insert(offset);
      if (!inserted) return kErrLockViolation;
      if (int error = SetByte(file, F_WRLCK, offset); error != 0) {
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
      if (int error = SetByte(file, F_UNLCK, offset); error != 0) {
        return WinErrorFromLockErrno(error);
      }
      handle.held_bytes.erase(at);
      return kErrNone;
    });
  });
}

}  // namespace kdx::platform
