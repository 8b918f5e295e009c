// Fixtures shared by the OS layer's tests: temporary folders, environment variables, files
// read and written behind the Env's back, and a child process that holds what it opened.
#ifndef KDX_TESTS_PLATFORM_PLATFORM_TEST_UTIL_H_
#define KDX_TESTS_PLATFORM_PLATFORM_TEST_UTIL_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kdx::platform::testing {

// A fresh folder under /tmp, removed with its content at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, std::optional<std::string> value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

void WriteText(const std::string& path, std::string_view text);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);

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

}  // namespace kdx::platform::testing

#endif  // KDX_TESTS_PLATFORM_PLATFORM_TEST_UTIL_H_
