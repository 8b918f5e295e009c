/*
 * Asks the dynamic linker which file holds KdxOpen and cuts the engine's version out of that
 * file's name.
 */
#include "tools/kdx/version.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "kdx/kdxeng32.h"

namespace kdx::tool {

namespace {

// "0.1.0 (/usr/lib/libkdxeng32.so.0.1.0)", or what is known of it.
std::string LibraryVersion() {
  Dl_info info = {};
  if (::dladdr(reinterpret_cast<void*>(&KdxOpen), &info) == 0 || info.dli_fname == nullptr) {
    return "unknown";
  }
  char resolved[PATH_MAX];
  // The loaded name may be a symlink with a shorter suffix, so the resolved name is preferred; if
  // realpath fails, the loaded name stands.
  const std::string path =
      ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
  const size_t so = path.rfind(".so.");
  // Skips the four characters of ".so.", so "libkdxeng32.so.0.1.0" gives "0.1.0"; without them the
  // path is still shown.
  const std::string version = so == std::string::npos ? "unknown" : path.substr(so + 4);
  return version + " (" + path + ")";
}

}  // namespace

std::string VersionText() {
  return std::string("kdx ") + KDX_TOOL_VERSION + "\nlibkdxeng32 " + LibraryVersion();
}

}  // namespace kdx::tool
