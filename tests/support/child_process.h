// Second programs for the tests of sharing: a forked child that runs a body and then keeps what
// it opened and locked until released, and one that holds a byte lock of a file.
#ifndef KDX_TESTS_SUPPORT_CHILD_PROCESS_H_
#define KDX_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kdx::test {

// Runs `body` in a forked child. The child reports what `body` returned, then stays alive,
// still holding every descriptor and lock it took, until Release(); then it exits without
// running any of the parent's exit handlers.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int()>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the report; -1 when the child ended without one.
  int Result();
  // Lets the child exit and waits until it has.
  void Release();

 private:
  pid_t pid_ = -1;
  int report_fd_ = -1;
  int release_fd_ = -1;
  std::optional<int> result_;
};

// A child process that opens `path` for reading with full sharing through its own handle of the
// POSIX Env, as a second program's lock probe does, and holds byte `offset` of it until the
// object goes.
class ByteHolder {
 public:
  ByteHolder(const std::string& path, uint32_t offset);

  // Whether the child took the byte.
  bool holding() { return child_.Result() == 0; }

 private:
  ChildProcess child_;
};

}  // namespace kdx::test

#endif  // KDX_TESTS_SUPPORT_CHILD_PROCESS_H_
