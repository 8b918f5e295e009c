// Runs the kdx program as a second process, with standard input from a pipe and its output
// captured, the way a user or a script runs it.
#ifndef KDX_TESTS_TOOLS_KDX_PROCESS_H_
#define KDX_TESTS_TOOLS_KDX_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace kdx::test {

struct KdxResult {
  int exit_code = -1;  // 128 + n when a signal n ended it
  std::string out;
  std::string err;
};

class KdxProcess {
 public:
  explicit KdxProcess(const std::vector<std::string>& args);
  ~KdxProcess();  // waits for the process if Wait was not called
  KdxProcess(const KdxProcess&) = delete;
  KdxProcess& operator=(const KdxProcess&) = delete;

  void WriteInput(const std::string& text);
  void CloseInput();
  void Signal(int signal);
  KdxResult Wait();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string out_path_;
  std::string err_path_;
};

// Runs kdx to its end with `input` on standard input.
KdxResult RunKdx(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace kdx::test

#endif  // KDX_TESTS_TOOLS_KDX_PROCESS_H_
