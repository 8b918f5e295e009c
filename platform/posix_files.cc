// PosixEnv's file calls: open with emulated share modes, create, close, delete and transfers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/posix_env.h"
#include "platform/posix_util.h"
#include "platform/share_modes.h"

namespace kdx::platform {
namespace {

// Refusals of a read-write open that a read-only open may not meet.
bool AllowsReadOnlyFallback(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS ||
         error_number == ETXTBSY;
}

// O_NOFOLLOW refuses a link in the last place with ELOOP; any other failure as the path's.
WinError CreationError(int error_number, const std::string& path) {
  return error_number == ELOOP ? kErrStoppedOnLink : PathErrorFromErrno(error_number, path);
}

int Whence(Origin origin) {
  switch (origin) {
    case Origin::kBegin:
      return SEEK_SET;
    case Origin::kCurrent:
      return SEEK_CUR;
    case Origin::kEnd:
      break;
  }
  return SEEK_END;
}

}  // namespace

WinError PosixEnv::Adopt(int fd, bool fd_writable, Access access, Share share, FileHandle* file) {
  UniqueFd owned(fd);
  WinError error = ClaimShareMode(fd, fd_writable, access, share);
  // Without descriptor locks there are no share modes to keep; the file is still usable, and
  // the engine's lock probe will find the volume without locking.
  if (error == kErrInvalidFunction) error = kErrNone;
  if (error != kErrNone) return error;
  handles_.Add(fd, access, fd_writable);
  *file = owned.release();
  return kErrNone;
}

WinError PosixEnv::CheckAccess(FileHandle file, Access wanted) {
  std::optional<HandleTable::Facts> facts = handles_.Find(file);
  if (!facts) return kErrInvalidHandle;
  if (facts->access != Access::kReadWrite && facts->access != wanted) return kErrAccessDenied;
  return kErrNone;
}

WinError PosixEnv::OpenWith(const std::string& path, int flags, Access access, Share share,
                            FileHandle* file) {
  *file = kNoFile;
  return Guarded(kErrGeneralFailure, [&] {
    if (IsUnusableName(path)) return kErrPathNotFound;
    bool fd_writable = true;
    int fd = OpenRetrying(path.c_str(), O_RDWR | flags);
    if (fd < 0 && access == Access::kRead && AllowsReadOnlyFallback(errno)) {
      fd_writable = false;
      fd = OpenRetrying(path.c_str(), O_RDONLY | flags);
    }
    if (fd < 0) {
      return (flags & O_NOFOLLOW) != 0 ? CreationError(errno, path)
                                       : PathErrorFromErrno(errno, path);
    }
    return Adopt(fd, fd_writable, access, share, file);
  });
}

WinError PosixEnv::OpenFile(const std::string& path, Access access, Share share, FileHandle* file) {
  return OpenWith(path, 0, access, share, file);
}

WinError PosixEnv::OpenOwnFile(const std::string& path, Access access, Share share,
                               FileHandle* file) {
  // O_NONBLOCK: a FIFO planted there must not hold the open; a regular file ignores it.
  WinError error = OpenWith(path, O_NOFOLLOW | O_NONBLOCK, access, share, file);
  if (error != kErrNone) return error;
  struct stat facts {};
  if (::fstat(*file, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    (void)CloseFile(*file);
    *file = kNoFile;
    return kErrAccessDenied;
  }
  return kErrNone;
}

WinError PosixEnv::CreateFile(const std::string& path, FileHandle* file) {
  *file = kNoFile;
  return Guarded(kErrGeneralFailure, [&] {
    if (IsUnusableName(path)) return kErrPathNotFound;
    // No O_TRUNC: a file someone holds with a deny-write share must survive the refusal.
    int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
    if (fd < 0) return CreationError(errno, path);
    FileHandle opened = kNoFile;
    WinError error = Adopt(fd, true, Access::kReadWrite, Share::kReadWrite, &opened);
    if (error != kErrNone) return error;
    int result;
    do {
      result = ::ftruncate(opened, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
      error = WinErrorFromErrno(errno);
      (void)CloseFile(opened);
      return error;
    }
    *file = opened;
    return kErrNone;
  });
}

WinError PosixEnv::CreateNewFile(const std::string& path, FileHandle* file) {
  *file = kNoFile;
  return Guarded(kErrGeneralFailure, [&] {
    if (IsUnusableName(path)) return kErrPathNotFound;
    const int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return CreationError(errno, path);
    return Adopt(fd, true, Access::kReadWrite, Share::kReadWrite, file);
  });
}

WinError PosixEnv::CloseFile(FileHandle file) {
  return Guarded(kErrGeneralFailure, [&] {
    // Forget first: once closed, the number may be handed out again by another thread's open.
    if (!handles_.Remove(file)) return kErrInvalidHandle;
    // Linux releases the descriptor even when close reports EINTR, so never retry it.
    if (::close(file) == 0 || errno == EINTR) return kErrNone;
    return WinErrorFromErrno(errno);
  });
}

WinError PosixEnv::DeleteFile(const std::string& path) {
  return Guarded(kErrGeneralFailure, [&] {
    if (IsUnusableName(path)) return kErrPathNotFound;
    if (::unlink(path.c_str()) == 0) return kErrNone;
    return PathErrorFromErrno(errno, path);
  });
}

WinError PosixEnv::RenameFile(const std::string& from, const std::string& to) {
  return Guarded(kErrGeneralFailure, [&] {
    if (IsUnusableName(from) || IsUnusableName(to)) return kErrPathNotFound;
    if (::rename(from.c_str(), to.c_str()) == 0) return kErrNone;
    const int error_number = errno;
    // ENOENT may name either side; the file that was to move decides when it is missing.
    return PathErrorFromErrno(error_number, ::access(from.c_str(), F_OK) == 0 ? to : from);
  });
}

WinError PosixEnv::Seek(FileHandle file, int64_t offset, Origin origin, uint64_t* position) {
  return Guarded(kErrGeneralFailure, [&] {
    // A descriptor this Env did not open is the host's own: the system alone judges it.
    off_t now = ::lseek(file, offset, Whence(origin));
    if (now < 0) return WinErrorFromErrno(errno);
    if (position != nullptr) *position = static_cast<uint64_t>(now);
    return kErrNone;
  });
}

namespace {

// Read and Write move the file position; ReadAt and WriteAt name their offset.
constexpr uint64_t kAtPosition = UINT64_MAX;

off_t Where(uint64_t offset) {
  return offset == kAtPosition ? -1 : static_cast<off_t>(offset);
}

template <typename Move>
WinError Transfer(Move move, uint32_t* done) {
  size_t moved = 0;
  const int error = move(&moved);
  *done = static_cast<uint32_t>(moved);
  return error == 0 ? kErrNone : WinErrorFromErrno(error);
}

}  // namespace

WinError PosixEnv::Read(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  return ReadAt(file, kAtPosition, buffer, count, done);
}

WinError PosixEnv::Write(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
  return WriteAt(file, kAtPosition, buffer, count, done);
}

WinError PosixEnv::ReadAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count,
                          uint32_t* done) {
  *done = 0;
  return Guarded(kErrGeneralFailure, [&] {
    if (WinError error = CheckAccess(file, Access::kRead); error != kErrNone) return error;
    return Transfer(
        [&](size_t* moved) { return ReadUpTo(file, buffer, count, moved, Where(offset)); }, done);
  });
}

WinError PosixEnv::WriteAt(FileHandle file, uint64_t offset, const void* buffer, uint32_t count,
                           uint32_t* done) {
  *done = 0;
  return Guarded(kErrGeneralFailure, [&] {
    if (WinError error = CheckAccess(file, Access::kWrite); error != kErrNone) return error;
    const WinError error = Transfer(
        [&](size_t* moved) { return WriteAll(file, buffer, count, moved, Where(offset)); }, done);
    bytes_written_.fetch_add(*done, std::memory_order_relaxed);  // QueryVolume's estimate
    return error;
  });
}

WinError PosixEnv::SetFileLength(FileHandle file, uint64_t length) {
  return Guarded(kErrGeneralFailure, [&] {
    // A descriptor this Env did not open is the host's own: the system alone judges it.
    if (handles_.Find(file)) {
      if (WinError error = CheckAccess(file, Access::kWrite); error != kErrNone) return error;
    }
    if (length > static_cast<uint64_t>(INT64_MAX)) return WinErrorFromErrno(EFBIG);
    int result;
    do {
      result = ::ftruncate(file, static_cast<off_t>(length));
    } while (result < 0 && errno == EINTR);
    return result == 0 ? kErrNone : WinErrorFromErrno(errno);
  });
}

WinError PosixEnv::SyncFile(FileHandle file) {
  return Guarded(kErrGeneralFailure, [&] {
    if (!handles_.Find(file)) return kErrInvalidHandle;
    int result;
    do {
      result = ::fdatasync(file);
    } while (result < 0 && errno == EINTR);
    return result == 0 ? kErrNone : WinErrorFromErrno(errno);
  });
}

WinError PosixEnv::FileLength(FileHandle file, uint64_t* length) {
  *length = 0;
  return Guarded(kErrGeneralFailure, [&] {
    if (!handles_.Find(file)) return kErrInvalidHandle;
    struct stat facts {};
    if (::fstat(file, &facts) != 0) return WinErrorFromErrno(errno);
    *length = static_cast<uint64_t>(facts.st_size);
    return kErrNone;
  });
}

WinError PosixEnv::PathLength(const std::string& path, uint64_t* length) {
  *length = 0;
  return Guarded(kErrGeneralFailure, [&] {
    if (IsUnusableName(path)) return kErrPathNotFound;
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) return WinErrorFromErrno(errno);
    *length = static_cast<uint64_t>(facts.st_size);
    return kErrNone;
  });
}

}  // namespace kdx::platform
