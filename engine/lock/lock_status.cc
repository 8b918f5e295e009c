/*
 * Translates platform lock errors through one shared switch, to which each public function passes
 * its own status for a lock violation.
 */
#include "engine/lock/lock_status.h"

KDX_NAMESPACE_BEGIN

namespace {

Status Translate(platform::WinError error, int lock_violation) {
  switch (error) {
    case platform::kErrNone:
      return kOk;
    case platform::kErrInvalidFunction:
    case platform::kErrSharingBufferExceeded:
      return Status(KST_DOS_ERROR);
    case platform::kErrInvalidHandle:
      return Status(KST_BAD_DATASET_NUMBER);
    case platform::kErrLockViolation:
      return Status(lock_violation);
    default:
      // The platform number itself becomes the code, so callers must expect values outside the
      // named statuses.
      return Status(static_cast<int>(error));
  }
}

}  // namespace

Status TakeLockStatus(platform::WinError error) {
  return Translate(error, KST_BUSY);
}

Status ReleaseLockStatus(platform::WinError error) {
  return Translate(error, KST_NOT_FOUND);
}

KDX_NAMESPACE_END
