// The statuses of the lock operations, translated from the platform error of the last failed
// lock or unlock. The two tables differ only for a lock violation: somebody else holds the byte
// (take) or this handle does not (release).
#ifndef KDX_ENGINE_LOCK_LOCK_STATUS_H_
#define KDX_ENGINE_LOCK_LOCK_STATUS_H_

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "platform/win_error.h"

KDX_NAMESPACE_BEGIN

// 0 → KST_OK, 1 and 36 → KST_DOS_ERROR, 6 → KST_BAD_DATASET_NUMBER, 33 → KST_BUSY; any other
// number is passed through as the status.
Status TakeLockStatus(platform::WinError error);
// As TakeLockStatus, but 33 → KST_NOT_FOUND.
Status ReleaseLockStatus(platform::WinError error);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_LOCK_LOCK_STATUS_H_
