// The one place where errno values become the Windows error numbers the engine's rules use.
#include "platform/win_error.h"

#include <cerrno>
#include <ostream>

#include "platform/posix_util.h"

namespace kdx::platform {

std::ostream& operator<<(std::ostream& out, WinError error) {
  return out << Number(error);
}

WinError WinErrorFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrAccessDenied;
    case EBADF:
      return kErrInvalidHandle;
    case ETXTBSY:
    case EBUSY:
      return kErrSharingViolation;
    case EDEADLK:
      return kErrLockViolation;
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS:
      return kErrInvalidFunction;
    case EEXIST:
      return kErrFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    default:
      // errno 0 lands here too: callers translate only after a failure, so it must not read as
      // success.
      return kErrGeneralFailure;
  }
}

WinError WinErrorFromLockErrno(int error_number) {
  switch (error_number) {
    case EAGAIN:
    case EACCES:
      return kErrLockViolation;
    case EINVAL:
    case ENOLCK:
    case EOPNOTSUPP:
      return kErrInvalidFunction;
    default:
      return WinErrorFromErrno(error_number);
  }
}

}  // namespace kdx::platform
