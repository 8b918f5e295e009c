/*
 * Builds the message of an engine or system failure, file first and cause last, and throws it with
 * the exit code of its kind.
 */
#include "tools/kdx/tool_error.h"

#include <cstring>

#include "kdx/kdxeng32.h"
#include "tools/kdx/host_string.h"

namespace kdx::tool {

std::string StatusName(int16_t status) {
  HostString name = HostString::Adopt(KdxReturnCode(&status));
  // Without a name the number still reaches the user: 501 becomes "status 501".
  if (name.empty()) return "status " + std::to_string(status);
  return std::string(name.view());
}

void FailStatus(std::string_view file, std::string_view what, int16_t status) {
  throw ToolError(kExitEngine,
                  std::string(file) + ": " + std::string(what) + ": " + StatusName(status));
}

void FailSystem(std::string_view file, std::string_view what, int error) {
  throw ToolError(kExitFile,
                  std::string(file) + ": " + std::string(what) + ": " + std::strerror(error));
}

}  // namespace kdx::tool
