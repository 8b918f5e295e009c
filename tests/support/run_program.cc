/*
 * Forks, executes the program in the child and turns its wait status into text. A program that
 * cannot be executed shows up as "exit 127", from the child.
 */
#include "tests/support/run_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kdx::test {

std::string RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return "not started";
  if (child == 0) {
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait; the child still has to be collected, so try again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return "not waited";
  }
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

}  // namespace kdx::test
