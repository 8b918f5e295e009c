// PosixEnv::QueryVolume: the volume facts of the nearest existing folder of a path.
#include "platform/volumes.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/posix_env.h"
#include "platform/posix_util.h"

namespace kdx::platform {

namespace {

// Remembered reuses the last answer only while it is younger than this, so a run of calls about
// one path does not ask the file system each time.
constexpr uint32_t kVolumeMemoMs = 1000;
// 64 * 2^20 = 67108864 bytes. A remembered figure is used only while at least this much is left
// after the bytes written since, so a nearly full volume is asked again.
constexpr uint64_t kVolumeMemoFloor = uint64_t{64} << 20;

}  // namespace

VolumeKind VolumeKindOf(uint32_t magic) {
  switch (magic) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case V9FS_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
      return VolumeKind::kNetwork;
    case ISOFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return VolumeKind::kRemovableOrRam;
    default:
      return VolumeKind::kLocal;
  }
}

WinError PosixEnv::QueryVolume(const std::string& path, VolumeInfo* info) {
  return Guarded(kErrGeneralFailure, [&] {
    std::string candidate;
    // An empty name means the working folder, as for a relative name.
    if (AbsoluteNormalPath(path.empty() ? "." : path, &candidate) != kErrNone) {
      return kErrPathNotFound;
    }
    if (Remembered(candidate, info)) return kErrNone;
    // The climb below changes candidate, so the name asked for is kept as the memo's key; a
    // repeated call for a folder not yet made can then be answered without climbing.
    const std::string absolute = candidate;
    struct statvfs sizes {};
    // Climb while the name does not exist; any other refusal means the volume stays unknown.
    while (::statvfs(candidate.c_str(), &sizes) != 0) {
      if ((errno != ENOENT && errno != ENOTDIR) || candidate == "/") return kErrPathNotFound;
      candidate = ParentFolder(candidate);
    }
    struct statfs type {};
    if (::statfs(candidate.c_str(), &type) != 0) return kErrPathNotFound;

    VolumeInfo facts;
    // f_type can be a signed type, and some magics have their top bit set; the cast keeps the low
    // 32 bits, which the case labels are compared with.
    facts.kind = VolumeKindOf(static_cast<uint32_t>(type.f_type));
    // f_bavail counts fragments, not f_bsize blocks: 1000 available with f_frsize 4096 are 4096000
    // bytes. f_bsize stands in when no fragment size is reported.
    uint64_t fragment = sizes.f_frsize != 0 ? sizes.f_frsize : sizes.f_bsize;
    facts.free_bytes = facts.kind == VolumeKind::kNetwork
                           ? kUnlimitedSpace
                           : static_cast<uint64_t>(sizes.f_bavail) * fragment;
    facts.cluster_size = sizes.f_bsize > UINT32_MAX ? 0 : static_cast<uint32_t>(sizes.f_bsize);
    Remember(absolute, facts);
    *info = facts;
    return kErrNone;
  });
}

bool PosixEnv::Remembered(const std::string& absolute, VolumeInfo* info) {
  const std::lock_guard<std::mutex> hold(volume_mutex_);
  const VolumeMemo& memo = volume_memo_;
  if (memo.path_length == 0 || std::string_view(memo.path, memo.path_length) != absolute) {
    return false;
  }
  if (TickCount() - memo.asked_at >= kVolumeMemoMs) return false;
  const uint64_t written = bytes_written_.load(std::memory_order_relaxed) - memo.written_then;
  if (memo.facts.free_bytes == kUnlimitedSpace) {
    *info = memo.facts;
    return true;
  }
  // With 100 MiB remembered, 30 MiB written since gives 100 >= 94 and an answer of 70 MiB; 40 MiB
  // gives 100 < 104 and a new query. The test also keeps the subtraction below from going under
  // zero.
  if (memo.facts.free_bytes < kVolumeMemoFloor + written) return false;
  *info = memo.facts;
  info->free_bytes -= written;
  return true;
}

void PosixEnv::Remember(const std::string& absolute, const VolumeInfo& facts) {
  const std::lock_guard<std::mutex> hold(volume_mutex_);
  // Emptied first, so a path too long to keep leaves no memo rather than the facts of an earlier
  // path.
  volume_memo_.path_length = 0;
  if (absolute.empty() || absolute.size() > kVolumeMemoPath) return;
  absolute.copy(volume_memo_.path, absolute.size());
  volume_memo_.path_length = absolute.size();
  volume_memo_.facts = facts;
  volume_memo_.written_then = bytes_written_.load(std::memory_order_relaxed);
  volume_memo_.asked_at = TickCount();
}

}  // namespace kdx::platform
