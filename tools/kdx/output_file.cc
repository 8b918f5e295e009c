/*
 * Write gathers text in pending_ and Flush passes it on once 64 KiB are waiting; Commit flushes
 * the rest, then syncs, closes and renames. The destructor does not flush, so Commit is needed for
 * standard output too. An empty temporary_ marks standard output, which is never closed here.
 */
#include "tools/kdx/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "tools/kdx/tool_error.h"

namespace kdx::tool {

namespace {
constexpr size_t kFlushAt = 1 << 16;
}

OutputFile::OutputFile(const std::string& path) : path_(path == "-" ? "standard output" : path) {
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  // mkostemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(path.begin(), path.end());
  const std::string suffix = ".kdx-XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) FailSystem(path, "cannot write", errno);
  temporary_ = name.data();
  // mkostemp makes the file private; give it the mode a new file of the user would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
  if (temporary_.empty()) return;
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temporary_.c_str());
}

void OutputFile::Write(std::string_view text) {
  pending_.append(text);
  if (pending_.size() >= kFlushAt) Flush();
}

void OutputFile::Flush() {
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const ssize_t wrote = ::write(fd_, rest.data(), rest.size());
    if (wrote < 0 && errno == EINTR) continue;
    // A write may take only part of the text, hence the loop; one that takes nothing is reported
    // as a full disk rather than retried forever.
    if (wrote <= 0) FailSystem(path_, "cannot write", wrote < 0 ? errno : ENOSPC);
    rest.remove_prefix(static_cast<size_t>(wrote));
  }
  pending_.clear();
}

void OutputFile::Commit() {
  Flush();
  if (temporary_.empty()) return;
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd_) != 0) FailSystem(path_, "cannot write", errno);
  const int closed = ::close(fd_);
  // Cleared before the result is checked, so the destructor cannot close the descriptor twice.
  fd_ = -1;
  if (closed != 0) FailSystem(path_, "cannot write", errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) FailSystem(path_, "cannot write", errno);
  committed_ = true;
}

}  // namespace kdx::tool
