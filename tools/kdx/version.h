// What `kdx --version` prints: the tool's version and the engine library's, from the file the
// program loaded (its name ends in the library's version).
#ifndef KDX_TOOLS_KDX_VERSION_H_
#define KDX_TOOLS_KDX_VERSION_H_

#include <string>

namespace kdx::tool {

std::string VersionText();

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_VERSION_H_
