// PosixEnv's trace channels: the trace window stands as a file named by $KDX_TRACE_WINDOW, the
// debug output as the file named by $KDX_DEBUG_OUTPUT or standard error. Neither ever fails.
#include "platform/trace_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fd_io.h"
#include "platform/posix_env.h"
#include "platform/posix_util.h"

namespace kdx::platform {
namespace {

// Keeps the window's last kTraceWindowLimit bytes. The tail is written over the head before
// the file is cut, so an interruption leaves a longer file, never an empty one.
void TrimWindowFile(int fd) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || facts.st_size <= static_cast<off_t>(kTraceWindowLimit)) return;
  std::vector<char> tail(kTraceWindowLimit);
  size_t moved = 0;
  off_t from = facts.st_size - static_cast<off_t>(kTraceWindowLimit);
  if (ReadUpTo(fd, tail.data(), tail.size(), &moved, from) != 0 || moved != tail.size()) return;
  if (WriteAll(fd, tail.data(), tail.size(), &moved, 0) != 0) return;
  while (::ftruncate(fd, static_cast<off_t>(kTraceWindowLimit)) < 0 && errno == EINTR) {
  }
}

}  // namespace

void AppendToWindow(std::string* window, std::string_view text) {
  window->append(text);
  if (window->size() > kTraceWindowLimit) window->erase(0, window->size() - kTraceWindowLimit);
}

void PosixEnv::AppendTraceWindow(std::string_view text) {
  Guarded([&] {
    const char* name = NonEmptyVariable("KDX_TRACE_WINDOW");
    if (name == nullptr) return;
    // No O_CREAT: a window that does not exist receives nothing.
    UniqueFd fd(OpenRetrying(name, O_RDWR));
    if (!fd.valid()) return;
    // Several processes may share one window: each append-and-trim runs under a whole-file
    // lock. Without locks on the volume the text is still written, only unserialised.
    (void)OfdLock(fd.get(), F_OFD_SETLKW, F_WRLCK, 0, 0);
    if (::lseek(fd.get(), 0, SEEK_END) >= 0) {
      size_t moved = 0;
      if (WriteAll(fd.get(), text.data(), text.size(), &moved) == 0) TrimWindowFile(fd.get());
    }
    (void)OfdLock(fd.get(), F_OFD_SETLK, F_UNLCK, 0, 0);
  });
}

void PosixEnv::WriteDebugOutput(std::string_view text) {
  Guarded([&] {
    size_t moved = 0;
    const char* name = NonEmptyVariable("KDX_DEBUG_OUTPUT");
    if (name == nullptr) {
      (void)WriteAll(STDERR_FILENO, text.data(), text.size(), &moved);
      return;
    }
    // A named file that cannot be opened drops the text rather than surprise the host's
    // standard error.
    UniqueFd fd(OpenRetrying(name, O_WRONLY | O_APPEND | O_CREAT, 0666));
    if (fd.valid()) (void)WriteAll(fd.get(), text.data(), text.size(), &moved);
  });
}

}  // namespace kdx::platform
