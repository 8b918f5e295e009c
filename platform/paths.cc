/*
 * Turns names into absolute, lexically normal paths and sharpens errno values into Windows errors.
 * FullPath goes through AbsoluteNormalPath, which refuses unusable names, puts the working folder
 * in front of relative ones and lets NormaliseAbsolute fold the result. Folding is pure text work,
 * so the path need not exist and symbolic links are not followed.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix_env.h"
#include "platform/posix_util.h"

namespace kdx::platform {
namespace {

[[nodiscard]] WinError WorkingFolder(std::string* folder) {
  std::string buffer(256, '\0');
  // ERANGE means the buffer is too small, so it grows from 256 to 512, 1024 and so on until the
  // folder fits.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return WinErrorFromErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  *folder = std::move(buffer);
  return kErrNone;
}

[[nodiscard]] bool IsFolder(const std::string& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

}  // namespace

bool IsUnusableName(std::string_view name) {
  return name.empty() || name.find('\0') != std::string_view::npos;
}

std::string NormaliseAbsolute(std::string_view absolute) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at < absolute.size()) {
    size_t end = absolute.find('/', at);
    if (end == std::string_view::npos) end = absolute.size();
    std::string_view part = absolute.substr(at, end - at);
    if (part == "..") {
      // "/a/./b//../c" collects a and b, drops b here and ends as "/a/c"; at the root there is
      // nothing to drop, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  if (parts.empty()) return "/";
  std::string normal;
  for (std::string_view part : parts) {
    normal += '/';
    normal += part;
  }
  return normal;
}

WinError AbsoluteNormalPath(std::string_view name, std::string* out) {
  if (IsUnusableName(name)) return kErrPathNotFound;
  if (name.front() == '/') {
    *out = NormaliseAbsolute(name);
    return kErrNone;
  }
  std::string folder;
  if (WinError error = WorkingFolder(&folder); error != kErrNone) return error;
  folder += '/';
  folder += name;
  *out = NormaliseAbsolute(folder);
  return kErrNone;
}

std::string ParentFolder(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

WinError PathErrorFromErrno(int error_number, const std::string& path) {
  WinError error = WinErrorFromErrno(error_number);
  if (error != kErrFileNotFound) return error;
  // The parent decides: for "/a/b/c", a missing file is reported when "/a/b" is a folder, a
  // missing path otherwise.
  return IsFolder(ParentFolder(path)) ? kErrFileNotFound : kErrPathNotFound;
}

WinError PosixEnv::FullPath(const std::string& name, size_t max_length, std::string* full) {
  return Guarded(kErrGeneralFailure, [&] {
    std::string normal;
    if (WinError error = AbsoluteNormalPath(name, &normal); error != kErrNone) return error;
    // The limit counts no terminating NUL, and *full stays untouched on failure.
    if (normal.size() > max_length) return kErrPathNotFound;
    *full = std::move(normal);
    return kErrNone;
  });
}

}  // namespace kdx::platform
