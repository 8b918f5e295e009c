// The file access layer: every read and write of a dataset file goes through these operations.
// They retry when the platform reports a sharing or locking conflict (an error of 32 or more)
// and give up at once on any other error. Every failure is recorded as the platform's last
// error (Library().last_error), which callers consult for "too many open files".
#ifndef KDX_ENGINE_FILES_FILE_ACCESS_H_
#define KDX_ENGINE_FILES_FILE_ACCESS_H_

#include <cstdint>
#include <string>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

using platform::FileHandle;
using platform::kNoFile;
using platform::WinError;

// Mode byte: low four bits the access (0 read, 1 write, 2 read and write, others read), high four
// bits the sharing (0x10 none, 0x20 others may read, 0x30 others may write, 0x40 others may read
// and write, others none).
inline constexpr uint8_t kReadShareRead = 0x20;
inline constexpr uint8_t kReadWriteExclusive = 0x12;
inline constexpr uint8_t kReadShareAll = 0x40;
inline constexpr uint8_t kReadWriteShareAll = 0x42;
inline constexpr uint8_t kReadExclusive = 0x10;

// What a transfer did: the platform's error (kErrNone: success) and the bytes moved. A short
// count without an error is a short transfer (end of file for a read).
struct Transferred {
  WinError error = platform::kErrNone;
  uint16_t done = 0;

  // Whether all `count` bytes were moved.
  [[nodiscard]] bool Whole(uint16_t count) const {
    return error == platform::kErrNone && done == count;
  }
};

// The status of a failed write or cut: KST_DISK_FULL when the disk or the file-size limit
// refused it, KST_DISK_ERROR for any other failure.
[[nodiscard]] Status WriteFailure(WinError error);
// kOk when all `count` bytes were written, else WriteFailure (KST_DISK_ERROR for a short write
// without an error: the POSIX Env reports a write that found no room as kErrDiskFull).
[[nodiscard]] Status Written(const Transferred& transferred, uint16_t count);

// Opens an existing file, following a symbolic link as a user may have made one for the
// dataset's own files; up to 5 attempts without waiting.
[[nodiscard]] WinError OpenExisting(const std::string& name, uint8_t mode_byte, FileHandle* file);
// Opens a file the engine made (the journal): a link there gives kErrStoppedOnLink, anything
// but a regular file kErrAccessDenied, and neither is used.
[[nodiscard]] WinError OpenOwn(const std::string& name, uint8_t mode_byte, FileHandle* file);
// Creates the file empty (replacing one that exists, never through a symbolic link:
// kErrStoppedOnLink), open for reading and writing with full sharing; up to 5 attempts.
[[nodiscard]] WinError CreateNew(const std::string& name, FileHandle* file);
// Creates a file that must not exist yet (kErrFileExists for anything of that name, a link
// included), open for reading and writing with full sharing; up to 5 attempts.
[[nodiscard]] WinError CreateExclusive(const std::string& name, FileHandle* file);
[[nodiscard]] WinError CloseFile(FileHandle file);
// Deletes a file nobody has open: it must open with no sharing first. Up to 5 attempts.
[[nodiscard]] WinError DeleteFile(const std::string& name);
// Removes the name alone, without opening what it names (a link goes, its target stays). Up to
// 5 attempts.
[[nodiscard]] WinError RemoveName(const std::string& name);
// Gives the file `from` the name `to`, replacing a file of that name; up to 5 attempts.
[[nodiscard]] WinError RenameFile(const std::string& from, const std::string& to);
[[nodiscard]] WinError Seek(FileHandle file, int64_t offset, platform::Origin origin,
                            uint64_t* position = nullptr);
// Cuts or extends the file to `length` bytes.
[[nodiscard]] WinError SetLength(FileHandle file, uint64_t length);
// Transfers at the current position. A retry restores the position the call started from; a
// failure reports the last attempt's error (or that of restoring the position) and 0 bytes.
[[nodiscard]] Transferred ReadFile(FileHandle file, void* buffer, uint16_t count);
[[nodiscard]] Transferred WriteFile(FileHandle file, const void* buffer, uint16_t count);
// The same at `offset`, in one step; the file position stays where it was.
[[nodiscard]] Transferred ReadFileAt(FileHandle file, uint64_t offset, void* buffer,
                                     uint16_t count);
[[nodiscard]] Transferred WriteFileAt(FileHandle file, uint64_t offset, const void* buffer,
                                      uint16_t count);
// Whether the file exists; a file that others hold in a way that refuses this test counts.
[[nodiscard]] bool FileExists(const std::string& name);
// Bytes free on the volume of `name`; unlimited (UINT64_MAX) on a network volume, 0 when it
// cannot be determined.
[[nodiscard]] uint64_t FreeSpace(const std::string& name);
// Bytes per cluster of the volume of `name`; 0 when it cannot be determined.
[[nodiscard]] uint32_t ClusterSize(const std::string& name);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_FILE_ACCESS_H_
