// Error numbers of the OS layer. The engine's rules are written in these numbers, so every
// platform failure is reported as one of them (errno is mapped in exactly one place,
// WinErrorFromErrno).
#ifndef KDX_PLATFORM_WIN_ERROR_H_
#define KDX_PLATFORM_WIN_ERROR_H_

#include <cstdint>
#include <iosfwd>

namespace kdx::platform {

// A type of its own, so that a Windows error number is never taken for a count, an errno or a
// status; numbers without a name below pass through unchanged.
enum class WinError : uint32_t {};

// The number, where a rule adds it to a base or a host reads it.
[[nodiscard]] constexpr uint32_t Number(WinError error) {
  return static_cast<uint32_t>(error);
}

inline constexpr WinError kErrNone{0};
inline constexpr WinError kErrInvalidFunction{1};  // locking not supported on the volume
inline constexpr WinError kErrFileNotFound{2};
inline constexpr WinError kErrPathNotFound{3};
inline constexpr WinError kErrTooManyOpenFiles{4};
inline constexpr WinError kErrAccessDenied{5};
inline constexpr WinError kErrInvalidHandle{6};
inline constexpr WinError kErrGeneralFailure{31};
inline constexpr WinError kErrSharingViolation{32};
inline constexpr WinError kErrLockViolation{33};
inline constexpr WinError kErrSharingBufferExceeded{36};
inline constexpr WinError kErrNetworkAccessDenied{65};
inline constexpr WinError kErrRequestNotAccepted{71};
inline constexpr WinError kErrFileExists{80};
inline constexpr WinError kErrNegativeSeek{131};  // a position before the start of the file
inline constexpr WinError kErrDiskFull{112};
inline constexpr WinError kErrStoppedOnLink{681};  // a symbolic link where a file was to be made

// Writes the number (for test messages and traces).
std::ostream& operator<<(std::ostream& out, WinError error);

// The one errno translation: 2, 3, 4, 5, 6, 32, 33, 1, 80, 112, anything else 31.
WinError WinErrorFromErrno(int error_number);

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_WIN_ERROR_H_
