// PosixEnv::QueryVolume: the volume facts of the nearest existing folder of a path.
#include "platform/volumes.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/paths.h"
#include "platform/posix_env.h"
#include "platform/posix_util.h"

namespace kdx::platform {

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
    struct statvfs sizes {};
    // Climb while the name does not exist; any other refusal means the volume stays unknown.
    while (::statvfs(candidate.c_str(), &sizes) != 0) {
      if ((errno != ENOENT && errno != ENOTDIR) || candidate == "/") return kErrPathNotFound;
      candidate = ParentFolder(candidate);
    }
    struct statfs type {};
    if (::statfs(candidate.c_str(), &type) != 0) return kErrPathNotFound;

    VolumeInfo facts;
    facts.kind = VolumeKindOf(static_cast<uint32_t>(type.f_type));
    uint64_t fragment = sizes.f_frsize != 0 ? sizes.f_frsize : sizes.f_bsize;
    facts.free_bytes = facts.kind == VolumeKind::kNetwork
                           ? kUnlimitedSpace
                           : static_cast<uint64_t>(sizes.f_bavail) * fragment;
    facts.cluster_size = sizes.f_bsize > UINT32_MAX ? 0 : static_cast<uint32_t>(sizes.f_bsize);
    *info = facts;
    return kErrNone;
  });
}

}  // namespace kdx::platform
