// PosixEnv: the Env of a Linux process. Env::Default() hands out one that lives for the whole
// process; tests may make their own (handles are only valid in the Env that opened them).
//
// Its members are defined by job: posix_files.cc (files), byte_locks.cc, paths.cc (FullPath),
// volumes.cc, profile.cc, trace_channels.cc, posix_env.cc (clock, identity); Env's own
// WaitForByte is in byte_wait.cc.
#ifndef KDX_PLATFORM_POSIX_ENV_H_
#define KDX_PLATFORM_POSIX_ENV_H_

#include <atomic>
#include <mutex>
#include <string>

#include "platform/env.h"
#include "platform/handle_table.h"

namespace kdx::platform {

// Handles are the file descriptors. Each is opened read-write whenever the file allows it, so
// that byte locks work on read handles too; the requested access is enforced by the Env (a
// write on a read handle gives 5). When the file refuses writing, a read open falls back to a
// read-only descriptor, on which LockByte reports 1 (as a volume without locking would).
// Files on a file system without descriptor locks open without share-mode enforcement.
class PosixEnv final : public Env {
 public:
  [[nodiscard]] WinError OpenFile(const std::string& path, Access access, Share share,
                                  FileHandle* file) override;
  [[nodiscard]] WinError CreateFile(const std::string& path, FileHandle* file) override;
  [[nodiscard]] WinError CreateNewFile(const std::string& path, FileHandle* file) override;
  [[nodiscard]] WinError OpenOwnFile(const std::string& path, Access access, Share share,
                                     FileHandle* file) override;
  [[nodiscard]] WinError CloseFile(FileHandle file) override;
  [[nodiscard]] WinError DeleteFile(const std::string& path) override;
  [[nodiscard]] WinError RenameFile(const std::string& from, const std::string& to) override;
  [[nodiscard]] WinError Seek(FileHandle file, int64_t offset, Origin origin,
                              uint64_t* position) override;
  [[nodiscard]] WinError Read(FileHandle file, void* buffer, uint32_t count,
                              uint32_t* done) override;
  [[nodiscard]] WinError Write(FileHandle file, const void* buffer, uint32_t count,
                               uint32_t* done) override;
  [[nodiscard]] WinError ReadAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count,
                                uint32_t* done) override;
  [[nodiscard]] WinError WriteAt(FileHandle file, uint64_t offset, const void* buffer,
                                 uint32_t count, uint32_t* done) override;
  [[nodiscard]] WinError SetFileLength(FileHandle file, uint64_t length) override;
  [[nodiscard]] WinError SyncFile(FileHandle file) override;
  [[nodiscard]] WinError FileLength(FileHandle file, uint64_t* length) override;
  [[nodiscard]] WinError PathLength(const std::string& path, uint64_t* length) override;
  [[nodiscard]] WinError LockByte(FileHandle file, uint32_t offset) override;
  [[nodiscard]] WinError UnlockByte(FileHandle file, uint32_t offset) override;
  [[nodiscard]] WinError TestByte(FileHandle file, uint32_t offset, bool* held) override;
  [[nodiscard]] WinError FullPath(const std::string& name, size_t max_length,
                                  std::string* full) override;
  [[nodiscard]] WinError QueryVolume(const std::string& path, VolumeInfo* info) override;
  [[nodiscard]] int32_t ProfileInt(std::string_view file_name, std::string_view section,
                                   std::string_view key, int32_t default_value) override;
  [[nodiscard]] uint32_t TickCount() override;
  void SleepMilliseconds(uint32_t milliseconds) override;
  void SleepMicroseconds(uint32_t microseconds) override;
  void AppendTraceWindow(std::string_view text) override;
  void WriteDebugOutput(std::string_view text) override;
  [[nodiscard]] uint32_t ProcessId() override;
  [[nodiscard]] uint64_t RandomNumber() override;

 private:
  // Registers an open descriptor after its share mode was claimed; closes it on failure.
  [[nodiscard]] WinError Adopt(int fd, bool fd_writable, Access access, Share share,
                               FileHandle* file);
  // Opens `path` with `flags` added to the access, as OpenFile; a link refused by O_NOFOLLOW
  // is kErrStoppedOnLink.
  [[nodiscard]] WinError OpenWith(const std::string& path, int flags, Access access, Share share,
                                  FileHandle* file);
  // The handle's facts when it may do `wanted`: kErrInvalidHandle for an unknown handle,
  // kErrAccessDenied when it was opened without that access.
  [[nodiscard]] WinError CheckAccess(FileHandle file, Access wanted);

  // QueryVolume's last answer, so that a put need not ask the file system each time: it is
  // reused, less every byte written through this Env since, for at most kVolumeMemoMs and while
  // that leaves at least kVolumeMemoFloor free (closer to full, every query asks).
  // The path is kept in place, not on the heap: Env::Default's Env outlives the library's unload
  // and must leave nothing behind. A longer path is asked about every time.
  static constexpr size_t kVolumeMemoPath = 256;
  struct VolumeMemo {
    char path[kVolumeMemoPath] = {};  // absolute and normal
    size_t path_length = 0;           // 0: nothing kept
    VolumeInfo facts;
    uint64_t written_then = 0;
    uint32_t asked_at = 0;
  };
  // The kept answer for `absolute` when it may still stand.
  [[nodiscard]] bool Remembered(const std::string& absolute, VolumeInfo* info);
  void Remember(const std::string& absolute, const VolumeInfo& facts);

  HandleTable handles_;
  std::atomic<uint64_t> bytes_written_{0};
  std::mutex volume_mutex_;
  VolumeMemo volume_memo_;
};

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_POSIX_ENV_H_
