// Internal to platform/: small helpers the POSIX Env's files share.
#ifndef KDX_PLATFORM_POSIX_UTIL_H_
#define KDX_PLATFORM_POSIX_UTIL_H_

#include <cstdlib>

#include "platform/win_error.h"

namespace kdx::platform {

// For a failed fcntl lock call: EAGAIN and EACCES mean another descriptor holds the range (33);
// EINVAL, ENOLCK and EOPNOTSUPP mean the file system offers no such locks (1); the rest as
// WinErrorFromErrno. Defined beside it in win_error.cc.
[[nodiscard]] WinError WinErrorFromLockErrno(int error_number);

// Env calls report failures as numbers; nothing may escape them, std::bad_alloc included.
template <class T, class Body>
[[nodiscard]] T Guarded(T on_exception, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return on_exception;
  }
}

template <class Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// The value of an environment variable; one set to "" counts as unset, as the XDG rules have it.
[[nodiscard]] inline const char* NonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_POSIX_UTIL_H_
