// Runs another program as a child process, for tests of what happens at a process's end.
#ifndef KDX_TESTS_SUPPORT_RUN_PROGRAM_H_
#define KDX_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <string>
#include <vector>

namespace kdx::test {

// Runs `argv` (argv[0] is the program's path) and waits for it. "exit N" or "signal N"; "not
// started" when it could not be run.
std::string RunProgram(const std::vector<std::string>& argv);

}  // namespace kdx::test

#endif  // KDX_TESTS_SUPPORT_RUN_PROGRAM_H_
