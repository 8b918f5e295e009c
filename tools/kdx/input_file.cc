/*
 * Splits a descriptor's bytes into lines through one buffer. ReadLine serves lines already
 * buffered first and reads another 64 KiB chunk only when no full line is left, so an interrupt is
 * noticed just before a read. Standard input is borrowed: owned_ stays false and the destructor
 * leaves it open.
 */
#include "tools/kdx/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/kdx/interrupt.h"
#include "tools/kdx/tool_error.h"

namespace kdx::tool {

namespace {
constexpr size_t kChunk = 1 << 16;
}

InputFile::InputFile(const std::string& path) : path_(path == "-" ? "standard input" : path) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) FailSystem(path, "cannot open", errno);
    owned_ = true;
  }
  struct stat info;
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = info.st_size;
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

LineRead InputFile::ReadLine(std::string* line) {
  for (;;) {
    const size_t end = buffer_.find('\n', start_);
    // What follows the last newline counts as a line only at the end of input: "a\nb" gives "a"
    // then "b", but "a\n" gives just "a".
    if (end != std::string::npos || (at_end_ && start_ < buffer_.size())) {
      const size_t stop = end == std::string::npos ? buffer_.size() : end;
      line->assign(buffer_, start_, stop - start_);
      const size_t taken = stop - start_ + (end == std::string::npos ? 0 : 1);
      consumed_ += taken;
      start_ += taken;
      ++line_number_;
      return LineRead::kLine;
    }
    if (at_end_) return LineRead::kEnd;
    if (InterruptRequested()) return LineRead::kInterrupted;
    buffer_.erase(0, start_);
    start_ = 0;
    const size_t had = buffer_.size();
    buffer_.resize(had + kChunk);
    const ssize_t got = ::read(fd_, buffer_.data() + had, kChunk);
    buffer_.resize(had + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got == 0) at_end_ = true;
    // EINTR goes round the loop again, where the interrupt flag is tested before the next read.
    if (got < 0 && errno != EINTR) FailSystem(path_, "cannot read", errno);
  }
}

}  // namespace kdx::tool
