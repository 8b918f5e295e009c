#include "engine/files/file_access.h"

#include "engine/base/library.h"

KDX_NAMESPACE_BEGIN

namespace {

using platform::Access;
using platform::Origin;
using platform::Share;

// The first try counts too, so a conflict gets at most four repeats.
constexpr int kAttempts = 5;
// The 16-bit build keeps retrying a transfer the system says to retry, up to this many times.
constexpr int kPatientAttempts = 255;

// A threshold, not a list: any code from the sharing violation (32) upward counts as a conflict,
// while a lower one such as access denied ends the loop at once.
bool IsConflict(WinError error) {
  return error >= platform::kErrSharingViolation;
}

// Success leaves last_error alone, so a call that succeeds on its second attempt still leaves the
// first attempt's conflict there. Consult the value only after a reported failure.
WinError Note(WinError error) {
  if (error != platform::kErrNone) Library().last_error = error;
  return error;
}

// Repeats `attempt` while it fails with a conflict, at most kAttempts times.
template <typename Attempt>
WinError Retry(Attempt attempt) {
  WinError error = platform::kErrNone;
  for (int i = 0; i < kAttempts; ++i) {
    error = Note(attempt());
    if (error == platform::kErrNone || !IsConflict(error)) break;
  }
  return error;
}

// A mode byte of 0x42 gives 2 here, read and write, and 0x40 in ShareOf, full sharing.
Access AccessOf(uint8_t mode_byte) {
  switch (mode_byte & 0x0F) {
    case 1:
      return Access::kWrite;
    case 2:
      return Access::kReadWrite;
    default:
      return Access::kRead;
  }
}

Share ShareOf(uint8_t mode_byte) {
  switch (mode_byte & 0xF0) {
    case 0x20:
      return Share::kRead;
    case 0x30:
      return Share::kWrite;
    case 0x40:
      return Share::kReadWrite;
    default:
      return Share::kNone;
  }
}

// The 16-bit build never hands out handle 1: the file is opened once more and handle 1 closed
// (when the second open fails, handle 1 is kept).
template <typename Open>
WinError AvoidHandleOne(FileHandle* file, Open open) {
  if constexpr (kBuild16) {
    if (*file == 1) {
      FileHandle second = kNoFile;
      // Handle 1 must still be open during this second open: closing it first would free the
      // number to be handed out again.
      if (open(&second) == platform::kErrNone) {
        (void)Env().CloseFile(1);
        *file = second;
      }
    }
  }
  return platform::kErrNone;
}

// The system's suggested action for an error: conflicts are to be retried.
// Only one build calls it (clang notes the other build's discarded call).
[[maybe_unused]] bool SuggestsRetry(WinError error) {
  // Narrower than IsConflict: other codes above 32 are still retried, but only within the ordinary
  // five attempts.
  return error == platform::kErrSharingViolation || error == platform::kErrLockViolation ||
         error == platform::kErrSharingBufferExceeded;
}

// The retry rules of a transfer. `restart` runs before every attempt after the first (a plain
// transfer goes back to where it began; a positioned one names its offset anyway).
template <typename Attempt, typename Restart>
Transferred Transfer16(uint16_t count, Attempt attempt, Restart restart) {
  int attempts_left = kAttempts;
  bool patient = false;
  WinError error = platform::kErrNone;
  for (int n = 0; n < attempts_left; ++n) {
    if (n > 0) {
      // A failed attempt may have moved the file position, so repeating without restoring it could
      // transfer the wrong bytes. If restoring fails, the transfer ends with that error.
      if (const WinError restored = restart(); restored != platform::kErrNone) return {restored};
    }
    uint32_t done = 0;
    error = Note(attempt(count, &done));
    // A short transfer also returns here, without a retry; callers detect it with Whole. The cast
    // loses nothing as long as no more than the 16-bit count is moved.
    if (error == platform::kErrNone) return {platform::kErrNone, static_cast<uint16_t>(done)};
    if constexpr (kBuild16) {
      if (SuggestsRetry(error)) {
        // Raises the limit for the whole call, attempts already made included: a sharing violation
        // on the third attempt leaves 252 more. The higher limit stays even if a later attempt
        // meets a different conflict.
        if (!patient) attempts_left = kPatientAttempts;
        patient = true;
        continue;
      }
    }
    if (!IsConflict(error)) break;
  }
  return {error};
}

// A transfer at the file position, which a retry restores first.
template <typename Attempt>
Transferred TransferHere(FileHandle file, uint16_t count, Attempt attempt) {
  uint64_t start = 0;
  // Moving by 0 from the current position only asks where the file stands. It is asked once; on
  // failure nothing is transferred, because a retry would have no position to return to.
  if (const WinError error = Note(Env().Seek(file, 0, Origin::kCurrent, &start));
      error != platform::kErrNone) {
    return {error};
  }
  return Transfer16(count, attempt, [&] {
    return Note(Env().Seek(file, static_cast<int64_t>(start), Origin::kBegin, nullptr));
  });
}

// Must report success, since Transfer16 abandons the transfer when its restart step returns an
// error.
WinError NothingToRestore() {
  return platform::kErrNone;
}

}  // namespace

Status WriteFailure(WinError error) {
  return Status(error == platform::kErrDiskFull ? KST_DISK_FULL : KST_DISK_ERROR);
}

Status Written(const Transferred& transferred, uint16_t count) {
  return transferred.Whole(count) ? kOk : WriteFailure(transferred.error);
}

namespace {

template <typename OpenCall>
WinError OpenWithRetries(FileHandle* file, OpenCall open) {
  *file = kNoFile;
  const WinError error = Retry([&] { return open(file); });
  if (error != platform::kErrNone) return error;
  return AvoidHandleOne(file, [&](FileHandle* out) { return Note(open(out)); });
}

template <typename CreateCall>
WinError CreateWithRetries(const std::string& name, FileHandle* file, CreateCall create) {
  *file = kNoFile;
  const WinError error = Retry([&] { return create(file); });
  if (error != platform::kErrNone) return error;
  return AvoidHandleOne(file, [&](FileHandle* out) {
    return Note(Env().OpenOwnFile(name, Access::kReadWrite, Share::kReadWrite, out));
  });
}

}  // namespace

WinError OpenExisting(const std::string& name, uint8_t mode_byte, FileHandle* file) {
  return OpenWithRetries(file, [&](FileHandle* out) {
    return Env().OpenFile(name, AccessOf(mode_byte), ShareOf(mode_byte), out);
  });
}

WinError OpenOwn(const std::string& name, uint8_t mode_byte, FileHandle* file) {
  return OpenWithRetries(file, [&](FileHandle* out) {
    return Env().OpenOwnFile(name, AccessOf(mode_byte), ShareOf(mode_byte), out);
  });
}

WinError CreateNew(const std::string& name, FileHandle* file) {
  return CreateWithRetries(name, file,
                           [&](FileHandle* out) { return Env().CreateFile(name, out); });
}

WinError CreateExclusive(const std::string& name, FileHandle* file) {
  return CreateWithRetries(name, file,
                           [&](FileHandle* out) { return Env().CreateNewFile(name, out); });
}

WinError CloseFile(FileHandle file) {
  return Retry([&] { return Env().CloseFile(file); });
}

WinError DeleteFile(const std::string& name) {
  return Retry([&] {
    FileHandle probe = kNoFile;
    // The probe is closed before the delete, and both steps form one attempt, so a conflict in
    // either repeats the probe as well. A missing file fails here with its own error.
    WinError error = Env().OpenFile(name, Access::kRead, Share::kNone, &probe);
    if (error != platform::kErrNone) return error;
    (void)Env().CloseFile(probe);
    return Env().DeleteFile(name);
  });
}

WinError RemoveName(const std::string& name) {
  return Retry([&] { return Env().DeleteFile(name); });
}

WinError RenameFile(const std::string& from, const std::string& to) {
  return Retry([&] { return Env().RenameFile(from, to); });
}

WinError Seek(FileHandle file, int64_t offset, Origin origin, uint64_t* position) {
  return Retry([&] { return Env().Seek(file, offset, origin, position); });
}

WinError SetLength(FileHandle file, uint64_t length) {
  return Retry([&] { return Env().SetFileLength(file, length); });
}

Transferred ReadFile(FileHandle file, void* buffer, uint16_t count) {
  return TransferHere(
      file, count, [&](uint16_t n, uint32_t* done) { return Env().Read(file, buffer, n, done); });
}

Transferred WriteFile(FileHandle file, const void* buffer, uint16_t count) {
  return TransferHere(
      file, count, [&](uint16_t n, uint32_t* done) { return Env().Write(file, buffer, n, done); });
}

Transferred ReadFileAt(FileHandle file, uint64_t offset, void* buffer, uint16_t count) {
  return Transfer16(
      count,
      [&](uint16_t n, uint32_t* done) { return Env().ReadAt(file, offset, buffer, n, done); },
      NothingToRestore);
}

Transferred WriteFileAt(FileHandle file, uint64_t offset, const void* buffer, uint16_t count) {
  return Transfer16(
      count,
      [&](uint16_t n, uint32_t* done) { return Env().WriteAt(file, offset, buffer, n, done); },
      NothingToRestore);
}

bool FileExists(const std::string& name) {
  FileHandle file = kNoFile;
  // Asks for full sharing so that the test itself conflicts with as few other opens as possible.
  const WinError error = Note(Env().OpenFile(name, Access::kRead, Share::kReadWrite, &file));
  switch (error) {
    case platform::kErrNone:
      (void)Env().CloseFile(file);
      return true;
    // These refusals are taken as proof that the name leads to something; every other error, an
    // unreachable path included, counts as absent.
    case platform::kErrAccessDenied:
    case platform::kErrSharingViolation:
    case platform::kErrLockViolation:
    case platform::kErrSharingBufferExceeded:
    case platform::kErrNetworkAccessDenied:
    case platform::kErrRequestNotAccepted:
    case platform::kErrFileExists:
      return true;
    default:
      return false;
  }
}

uint64_t FreeSpace(const std::string& name) {
  platform::VolumeInfo info;
  if (Note(Env().QueryVolume(name, &info)) != platform::kErrNone) return 0;
  // A network volume's free_bytes is ignored, so a comparison with a needed size passes there.
  return info.kind == platform::VolumeKind::kNetwork ? platform::kUnlimitedSpace : info.free_bytes;
}

uint32_t ClusterSize(const std::string& name) {
  platform::VolumeInfo info;
  if (Note(Env().QueryVolume(name, &info)) != platform::kErrNone) return 0;
  return info.cluster_size;
}

KDX_NAMESPACE_END
