/*
 * Gives platform tests a folder and an environment variable that are put back at the end of a
 * scope, whole-file helpers, and a forked child that stays alive while the parent checks its
 * result. The child sends its body's value through one pipe and then blocks on a second one.
 * Result() reads the first pipe; Release() closes the second, which lets the child exit, and waits
 * for it.
 */
#include "tests/platform/platform_test_util.h"

#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kdx::platform::testing {
namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

}  // namespace

TempFolder::TempFolder() {
  char pattern[] = "/tmp/kdx-platform-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// FTW_DEPTH removes a folder's contents before the folder, which remove() needs; FTW_PHYS removes
// links without following them.
TempFolder::~TempFolder() {
  (void)::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

ScopedVariable::ScopedVariable(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
  // An unset variable leaves saved_ empty, so the destructor unsets it again; a variable set to an
  // empty string is restored as such.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedVariable::~ScopedVariable() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

void WriteText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0;
}

ChildProcess::ChildProcess(const std::function<int()>& body) {
  int report[2];
  int release[2];
  if (::pipe(report) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(report[0]);
    ::close(release[1]);
    // The child keeps whatever the body left open, such as locks, until it is released.
    int result = body();
    (void)!::write(report[1], &result, sizeof result);
    char ignored;
    while (::read(release[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(release[0]);
  report_fd_ = report[0];
  release_fd_ = release[1];
}

ChildProcess::~ChildProcess() {
  Release();
  if (report_fd_ >= 0) ::close(report_fd_);
}

int ChildProcess::Result() {
  if (!result_) {
    int value = -1;
    ssize_t got;
    do {
      got = ::read(report_fd_, &value, sizeof value);
    } while (got < 0 && errno == EINTR);
    // A child that dies before reporting gives -1. The value is kept, so later calls do not read
    // the pipe again.
    result_ = got == static_cast<ssize_t>(sizeof value) ? value : -1;
  }
  return *result_;
}

void ChildProcess::Release() {
  // Makes a second call harmless, as when the destructor follows an explicit Release().
  if (release_fd_ < 0) return;
  ::close(release_fd_);
  release_fd_ = -1;
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace kdx::platform::testing
