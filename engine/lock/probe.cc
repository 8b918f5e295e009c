// The lock capability probe:
//   1. open the file for reading with full sharing; failure → level 0;
//   2. lock and release byte 2^31+1, else 2^31+2; neither → the high-offset flag;
//   3. lock and release byte 0: level 1; refused for want of locking → level 0 on a network
//      volume, 3 elsewhere; held by somebody else → level 2;
//   4. close the file.
#include "engine/base/library.h"
#include "engine/files/file_access.h"
#include "engine/lock/lock_file.h"

KDX_NAMESPACE_BEGIN

namespace {

// Locks and at once releases one byte; whether the lock was granted and, if not, why.
platform::WinError TryByte(FileHandle file, uint32_t offset) {
  const platform::WinError error = LockByte(file, offset, false);
  if (error == platform::kErrNone) (void)LockByte(file, offset, true);
  return error;
}

// The 32-bit build asks for the drive type and takes every type with bit 2 set (network, CD-ROM
// and RAM drives); the 16-bit build asks whether the drive is remote. A volume that cannot be
// determined counts as local.
bool CountsAsNetwork(const std::string& file_name) {
  platform::VolumeInfo info;
  if (Env().QueryVolume(file_name, &info) != platform::kErrNone) return false;
  if (info.kind == platform::VolumeKind::kNetwork) return true;
  return !kBuild16 && info.kind == platform::VolumeKind::kRemovableOrRam;
}

uint16_t LevelFor(platform::WinError byte0, const std::string& file_name) {
  if (byte0 == platform::kErrNone) return kProbeLocks;
  if (byte0 != platform::kErrInvalidFunction) return kProbeHeld;
  return CountsAsNetwork(file_name) ? kProbeUnusable : kProbeNoLocking;
}

}  // namespace

uint16_t ProbeLocking(const std::string& file_name) {
  FileHandle file = kNoFile;
  if (OpenExisting(file_name, kReadShareAll, &file) != platform::kErrNone) return kProbeUnusable;
  const bool high_offsets_refused = TryByte(file, kProbeHighOffset1) != platform::kErrNone &&
                                    TryByte(file, kProbeHighOffset2) != platform::kErrNone;
  const uint16_t level = LevelFor(TryByte(file, kMapLockOffset), file_name);
  (void)CloseFile(file);
  return static_cast<uint16_t>(level | (high_offsets_refused ? kProbeHighOffsetFlag : 0));
}

KDX_NAMESPACE_END
