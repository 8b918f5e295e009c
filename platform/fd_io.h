// Internal to platform/: descriptor-level helpers that hide EINTR and partial transfers.
// Each returns 0 or the errno of the failure.
#ifndef KDX_PLATFORM_FD_IO_H_
#define KDX_PLATFORM_FD_IO_H_

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kdx::platform {

// Closes the descriptor it owns when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  [[nodiscard]] int release();

 private:
  int fd_ = -1;
};

// open(2) retried on EINTR; always adds O_CLOEXEC. Returns the descriptor or -1 with errno set.
[[nodiscard]] int OpenRetrying(const char* path, int flags, mode_t mode = 0);

// Transfers at the descriptor's position (`offset` < 0) or at `offset`. Reads stop early only at
// end of file; writes go on until everything is written. *done gets the count moved either way.
[[nodiscard]] int ReadUpTo(int fd, void* buffer, size_t size, size_t* done, off_t offset = -1);
[[nodiscard]] int WriteAll(int fd, const void* buffer, size_t size, size_t* done,
                           off_t offset = -1);

// One open-file-description lock call (F_OFD_SETLK, F_OFD_SETLKW or F_OFD_GETLK) on
// [start, start + length), length 0 meaning "to the end of every file"; retried on EINTR.
// For F_OFD_GETLK, *found receives the kernel's answer.
[[nodiscard]] int OfdLock(int fd, int command, short type, off_t start, off_t length,
                          struct flock* found = nullptr);

// The whole content of a file into *text.
[[nodiscard]] int ReadWholeFile(const std::string& path, std::string* text);

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_FD_IO_H_
