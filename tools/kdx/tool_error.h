// How kdx reports failure: a message for standard error and the exit code it ends with. Commands
// throw a ToolError; main prints it as "kdx: message" and exits with its code.
#ifndef KDX_TOOLS_KDX_TOOL_ERROR_H_
#define KDX_TOOLS_KDX_TOOL_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kdx::tool {

// Exit codes, documented in docs/kdx.md.
enum ExitCode : int {
  kExitOk = 0,
  kExitNotClean = 1,      // get/delete: no such record; check: a group is bad
  kExitUsage = 2,         // unknown subcommand, bad option, a question not confirmed
  kExitEngine = 3,        // the engine refused: the message names the status and the file
  kExitBadInput = 4,      // a line of the input or a record that does not fit the descriptor
  kExitFile = 5,          // an input or output file that cannot be read or written
  kExitInterrupted = 130  // Ctrl-C: what was done stays done, the dataset is closed
};

class ToolError : public std::runtime_error {
 public:
  ToolError(int exit_code, const std::string& message)
      : std::runtime_error(message), exit_code_(exit_code) {}
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_;
};

// The status's name as the engine gives it ("KST_DISK_FULL", "KST_OTHER_ERROR (501)").
std::string StatusName(int16_t status);

// "<file>: <what>: <status name>", thrown with kExitEngine.
[[noreturn]] void FailStatus(std::string_view file, std::string_view what, int16_t status);

// "<file>: <what>: <strerror(error)>", thrown with kExitFile.
[[noreturn]] void FailSystem(std::string_view file, std::string_view what, int error);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_TOOL_ERROR_H_
