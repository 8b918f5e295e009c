// Internal to platform/: lexical path handling for FullPath, QueryVolume and error reporting.
#ifndef KDX_PLATFORM_PATHS_H_
#define KDX_PLATFORM_PATHS_H_

#include <string>
#include <string_view>

#include "platform/win_error.h"

namespace kdx::platform {

// A name the OS would read differently from the caller: empty, or with a NUL byte inside
// (the C string would end early and name another file).
[[nodiscard]] bool IsUnusableName(std::string_view name);

// `name` made absolute against the working folder and lexically normal ("/" alone for the
// root). Fails with kErrPathNotFound for an unusable name, or with the working folder's error.
[[nodiscard]] WinError AbsoluteNormalPath(std::string_view name, std::string* out);

// Drops ".", empty components and trailing "/", and resolves ".." against the text before it.
// REQUIRES: `absolute` begins with "/".
[[nodiscard]] std::string NormaliseAbsolute(std::string_view absolute);

// The folder part of a path: "/" for a top-level name or the root, "." for a bare name.
[[nodiscard]] std::string ParentFolder(std::string_view path);

// The errno of a failed call on `path` as a Windows error, telling a missing file (2) from a
// missing folder (3), which a plain ENOENT does not.
[[nodiscard]] WinError PathErrorFromErrno(int error_number, const std::string& path);

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_PATHS_H_
