#include "platform/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kdx::platform {
namespace {

// One loop for both directions: `step` moves bytes at a running offset and returns what
// read(2)/write(2) would.
template <class Step>
int Transfer(Step step, size_t size, size_t* done) {
  size_t moved = 0;
  int error = 0;
  while (moved < size) {
    ssize_t n = step(moved);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;  // end of file, or a device that takes no more
    moved += static_cast<size_t>(n);
  }
  *done = moved;
  return error;
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int ReadUpTo(int fd, void* buffer, size_t size, size_t* done, off_t offset) {
  char* bytes = static_cast<char*>(buffer);
  return Transfer(
      [&](size_t moved) {
        return offset < 0
                   ? ::read(fd, bytes + moved, size - moved)
                   : ::pread(fd, bytes + moved, size - moved, offset + static_cast<off_t>(moved));
      },
      size, done);
}

int WriteAll(int fd, const void* buffer, size_t size, size_t* done, off_t offset) {
  const char* bytes = static_cast<const char*>(buffer);
  int error = Transfer(
      [&](size_t moved) {
        return offset < 0
                   ? ::write(fd, bytes + moved, size - moved)
                   : ::pwrite(fd, bytes + moved, size - moved, offset + static_cast<off_t>(moved));
      },
      size, done);
  // A write that stops without an error made no progress: the device is full.
  return error == 0 && *done < size ? ENOSPC : error;
}

int OfdLock(int fd, int command, short type, off_t start, off_t length, struct flock* found) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;  // the OFD commands require it
  int result;
  do {
    result = ::fcntl(fd, command, &lock);
  } while (result < 0 && errno == EINTR);
  if (found != nullptr) *found = lock;
  return result < 0 ? errno : 0;
}

int ReadWholeFile(const std::string& path, std::string* text) {
  UniqueFd fd(OpenRetrying(path.c_str(), O_RDONLY));
  if (!fd.valid()) return errno;
  text->clear();
  char chunk[4096];
  for (;;) {
    size_t got = 0;
    int error = ReadUpTo(fd.get(), chunk, sizeof chunk, &got);
    if (error != 0) return error;
    text->append(chunk, got);
    if (got < sizeof chunk) return 0;
  }
}

}  // namespace kdx::platform
