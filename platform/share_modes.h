// Internal to platform/: Windows share modes emulated with open-file-description locks.
//
// Reserved bytes (each open holds shared locks on the ones that describe it; nothing is ever
// stored there, the range lies far above any offset a caller can lock with a 32-bit offset):
//
//   2^62 + 0   "I read"         held by opens with read access
//   2^62 + 1   "I write"        held by opens with write access
//   2^62 + 2   "I deny read"    held by opens whose share mode keeps others from reading
//   2^62 + 3   "I deny write"   held by opens whose share mode keeps others from writing
//   2^62 + 4   gate             held exclusively for the moment of one open's check-and-claim
//
// The locks belong to the descriptor, so they vanish when it is closed or its process ends,
// and two opens in one process conflict exactly as two programs do.
#ifndef KDX_PLATFORM_SHARE_MODES_H_
#define KDX_PLATFORM_SHARE_MODES_H_

#include <sys/types.h>

#include "platform/env.h"

namespace kdx::platform {

inline constexpr off_t kShareModeBase = off_t{1} << 62;

// Claims the share-mode bytes for a fresh descriptor of the file.
// Returns kErrNone, kErrSharingViolation when an open of the same file conflicts,
// kErrInvalidFunction when the file system has no such locks (the caller may then go on without
// share modes), or another error. On failure nothing stays claimed.
//
// A writable descriptor checks and claims under the exclusive gate, so of two conflicting
// opens exactly one wins. A read-only one cannot take an exclusive lock: it claims its bytes
// first and checks afterwards under the gate held shared, which keeps it exact against writable
// opens; two read-only conflicting opens racing each other may then both fail.
[[nodiscard]] WinError ClaimShareMode(int fd, bool fd_writable, Access access, Share share);

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_SHARE_MODES_H_
