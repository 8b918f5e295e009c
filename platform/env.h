// Env: every operating-system service the libraries use. Nothing outside platform/ calls the OS.
//
// Each call makes exactly one attempt (WaitForByte aside) and reports a Windows error number
// (win_error.h); the retry rules of the dataset file access layer live above this interface.
// PosixEnv is the real implementation, FaultEnv a test double that can make any call fail or
// come up short.
#ifndef KDX_PLATFORM_ENV_H_
#define KDX_PLATFORM_ENV_H_

#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win_error.h"

namespace kdx::platform {

// A file handle. Valid handles are >= 0; kNoFile marks none.
using FileHandle = int32_t;
inline constexpr FileHandle kNoFile = -1;

enum class Access : uint8_t { kRead, kWrite, kReadWrite };
// What other opens of the same file may do while this one is open.
enum class Share : uint8_t { kNone, kRead, kWrite, kReadWrite };
enum class Origin : uint8_t { kBegin, kCurrent, kEnd };

enum class VolumeKind : uint8_t {
  kLocal,
  kNetwork,         // NFS, SMB/CIFS, 9P, AFS, Ceph, FUSE
  kRemovableOrRam,  // ISO 9660, tmpfs, ramfs: counted with network volumes by "drive type bit 2"
};

struct VolumeInfo {
  VolumeKind kind = VolumeKind::kLocal;
  uint64_t free_bytes = 0;    // UINT64_MAX on a network volume (counts as unlimited)
  uint32_t cluster_size = 0;  // 0 when unknown
};

inline constexpr uint64_t kUnlimitedSpace = UINT64_MAX;

// A wall-clock time of day, 24-hour.
struct TimeOfDay {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // The process-wide POSIX Env. Never null, never destroyed.
  static Env* Default();

  // --- Files -----------------------------------------------------------------------------
  // Opens an existing file. Share modes are enforced between all opens, in this process and in
  // others: a conflicting open fails with kErrSharingViolation. A missing file gives 2 (3 when
  // its folder is missing), no descriptors left gives 4.
  // REQUIRES: file != nullptr. On failure *file is kNoFile.
  [[nodiscard]] virtual WinError OpenFile(const std::string& path, Access access, Share share,
                                          FileHandle* file) = 0;
  // Creates the file empty (truncating an existing one) and opens it for reading and writing
  // with full sharing. Never through a symbolic link: a link at `path` is refused with
  // kErrStoppedOnLink and its target left alone.
  [[nodiscard]] virtual WinError CreateFile(const std::string& path, FileHandle* file) = 0;
  // The same for a file that must be new: anything at `path`, a link included, is refused with
  // kErrFileExists.
  [[nodiscard]] virtual WinError CreateNewFile(const std::string& path, FileHandle* file) = 0;
  // OpenFile for a file the libraries made themselves: a symbolic link at `path` is refused
  // with kErrStoppedOnLink, anything else that is not a regular file with kErrAccessDenied;
  // neither is read or written.
  [[nodiscard]] virtual WinError OpenOwnFile(const std::string& path, Access access, Share share,
                                             FileHandle* file) = 0;
  // Releases the handle with every byte lock and share mode it holds.
  [[nodiscard]] virtual WinError CloseFile(FileHandle file) = 0;
  // Removes the name; the caller checks first that nobody has the file open.
  [[nodiscard]] virtual WinError DeleteFile(const std::string& path) = 0;
  // Gives the file `from` the name `to` in one step, replacing a file of that name; handles
  // open on either stay with the files they were opened on.
  [[nodiscard]] virtual WinError RenameFile(const std::string& from, const std::string& to) = 0;
  // Moves the position; *position (may be null) receives the new one. Takes any other
  // descriptor of the process too, as SetFileLength does (the length entry positions the file).
  [[nodiscard]] virtual WinError Seek(FileHandle file, int64_t offset, Origin origin,
                                      uint64_t* position) = 0;
  // Transfer at the current position, which advances by *done. A short count with kErrNone is
  // a short transfer (end of file for reads). REQUIRES: done != nullptr.
  [[nodiscard]] virtual WinError Read(FileHandle file, void* buffer, uint32_t count,
                                      uint32_t* done) = 0;
  [[nodiscard]] virtual WinError Write(FileHandle file, const void* buffer, uint32_t count,
                                       uint32_t* done) = 0;
  // The same at `offset`, in one step, leaving the file position where it was.
  [[nodiscard]] virtual WinError ReadAt(FileHandle file, uint64_t offset, void* buffer,
                                        uint32_t count, uint32_t* done) = 0;
  [[nodiscard]] virtual WinError WriteAt(FileHandle file, uint64_t offset, const void* buffer,
                                         uint32_t count, uint32_t* done) = 0;
  // Sets the file's length; the position is unchanged. Also takes any other descriptor of the
  // process (the 16-bit build's length entry does): the system decides whether it may.
  [[nodiscard]] virtual WinError SetFileLength(FileHandle file, uint64_t length) = 0;
  // Makes the file's written bytes durable (fdatasync).
  [[nodiscard]] virtual WinError SyncFile(FileHandle file) = 0;
  // The file's length.
  [[nodiscard]] virtual WinError FileLength(FileHandle file, uint64_t* length) = 0;
  // The length of the file at `path`, without opening it: 2 when there is none.
  [[nodiscard]] virtual WinError PathLength(const std::string& path, uint64_t* length) = 0;

  // --- Byte locks ------------------------------------------------------------------------
  // One-byte exclusive locks that never wait, with Windows semantics: locking a byte that any
  // handle holds (this one included) fails with kErrLockViolation; unlocking a byte this handle
  // does not hold fails with kErrLockViolation; a volume that refuses locks gives
  // kErrInvalidFunction.
  [[nodiscard]] virtual WinError LockByte(FileHandle file, uint32_t offset) = 0;
  [[nodiscard]] virtual WinError UnlockByte(FileHandle file, uint32_t offset) = 0;
  // Sets `*held` to whether any handle holds the byte (this one included), without taking it.
  // Errors as LockByte's. Env's own version takes the byte and lets it go again through LockByte
  // and UnlockByte, so an Env that changes those changes what this call sees.
  [[nodiscard]] virtual WinError TestByte(FileHandle file, uint32_t offset, bool* held);
  // The one call that makes many attempts: tries LockByte again and again for up to
  // `milliseconds`, after pauses that start at a few microseconds and grow to a fraction of a
  // millisecond, and returns kErrNone as soon as it holds the byte. A try failing otherwise than
  // with kErrLockViolation returns that error at once; when the time is up, kErrLockViolation.
  // 0 milliseconds makes no try. Env's own version works through LockByte, SleepMicroseconds
  // and TickCount, so an Env that changes those changes what this call sees.
  [[nodiscard]] virtual WinError WaitForByte(FileHandle file, uint32_t offset,
                                             uint32_t milliseconds);

  // --- Volumes and paths -----------------------------------------------------------------
  // Makes `name` absolute (against the working folder) and lexically normal: no ".", "..",
  // empty components or trailing "/". The file need not exist. Fails when the result would be
  // longer than `max_length` bytes.
  [[nodiscard]] virtual WinError FullPath(const std::string& name, size_t max_length,
                                          std::string* full) = 0;
  // Facts about the volume holding `path`; the path need not exist (its nearest existing
  // folder decides). Fails when no such volume can be determined.
  [[nodiscard]] virtual WinError QueryVolume(const std::string& path, VolumeInfo* info) = 0;

  // --- Settings --------------------------------------------------------------------------
  // Integer from the profile file `file_name` (found in $KDX_SETTINGS_DIR, else
  // $XDG_CONFIG_HOME, else $HOME/.config): the leading optional sign and decimal digits of the
  // value; sections and keys compare without case; anything missing gives `default_value`.
  [[nodiscard]] virtual int32_t ProfileInt(std::string_view file_name, std::string_view section,
                                           std::string_view key, int32_t default_value) = 0;

  // --- Clock -----------------------------------------------------------------------------
  // Milliseconds of a monotonic clock, wrapping at 32 bits.
  [[nodiscard]] virtual uint32_t TickCount() = 0;
  virtual void SleepMilliseconds(uint32_t milliseconds) = 0;
  virtual void SleepMicroseconds(uint32_t microseconds) = 0;
  // The machine's local time of day (for time stamps in the lock trace). Every Env reads the
  // system clock unless it says otherwise.
  [[nodiscard]] virtual TimeOfDay LocalTimeOfDay();

  // --- Trace channels --------------------------------------------------------------------
  // The trace window: appended to the file named by $KDX_TRACE_WINDOW when that is set and the
  // file exists, keeping its last 16384 characters; otherwise dropped. Never fails.
  virtual void AppendTraceWindow(std::string_view text) = 0;
  // The debug output channel: appended to $KDX_DEBUG_OUTPUT, else standard error. Never fails.
  virtual void WriteDebugOutput(std::string_view text) = 0;

  // --- Identity --------------------------------------------------------------------------
  [[nodiscard]] virtual uint32_t ProcessId() = 0;
  // A number nobody can guess (the system's random source), for names of temporary files.
  [[nodiscard]] virtual uint64_t RandomNumber() = 0;
};

inline TimeOfDay Env::LocalTimeOfDay() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) return TimeOfDay{};
  return TimeOfDay{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                   static_cast<uint8_t>(local.tm_sec)};
}

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_ENV_H_
