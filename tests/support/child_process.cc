/*
 * Runs a function in a forked copy of the test program and brings its result back through a pipe.
 * A second pipe keeps the child alive: it blocks on a read until the parent closes the write end,
 * so whatever the function opened or locked stays held. Result() waits for the report, and
 * Release() ends the child and reaps it. The byte holder is built on this with a body that opens a
 * file and locks one byte.
 */
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/env.h"

namespace kdx::test {

ChildProcess::ChildProcess(const std::function<int()>& body) {
  int report[2];
  int release[2];
  if (::pipe(report) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(report[0]);
    ::close(release[1]);
    int result = body();
    (void)!::write(report[1], &result, sizeof result);
    // Nothing is ever written to this pipe; the read returns 0 once the write end is closed.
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
  // The report can be read from the pipe only once, so the first answer is kept for later calls.
  if (!result_) {
    int value = -1;
    ssize_t got;
    do {
      got = ::read(report_fd_, &value, sizeof value);
    } while (got < 0 && errno == EINTR);
    result_ = got == static_cast<ssize_t>(sizeof value) ? value : -1;
  }
  return *result_;
}

void ChildProcess::Release() {
  if (release_fd_ < 0) return;
  ::close(release_fd_);
  // Marks the child as released, which makes the destructor's own call harmless after an explicit
  // one.
  release_fd_ = -1;
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

ByteHolder::ByteHolder(const std::string& path, uint32_t offset)
    : child_([&] {
        platform::Env* env = platform::Env::Default();
        platform::FileHandle file = platform::kNoFile;
        const bool held = env->OpenFile(path, platform::Access::kRead, platform::Share::kReadWrite,
                                        &file) == platform::kErrNone &&
                          env->LockByte(file, offset) == platform::kErrNone;
        return held ? 0 : 1;
      }) {}

}  // namespace kdx::test
