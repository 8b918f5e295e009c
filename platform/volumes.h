// Internal to platform/: how a file system type decides the kind of volume.
#ifndef KDX_PLATFORM_VOLUMES_H_
#define KDX_PLATFORM_VOLUMES_H_

#include <cstdint>

#include "platform/env.h"

namespace kdx::platform {

// `magic` is statfs's f_type, a 32-bit value: remote file systems (NFS, SMB/CIFS/SMB2, 9P,
// AFS, Ceph, and FUSE, whose backing store is unknown) are network volumes; ISO 9660, tmpfs and
// ramfs are removable or RAM; everything else is local.
[[nodiscard]] VolumeKind VolumeKindOf(uint32_t magic);

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_VOLUMES_H_
