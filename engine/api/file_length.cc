// The 16-bit entry that sets a file's length (ordinal 40), the same routine that cuts a
// dataset's files when spare groups are given back.
#include "engine/api/api.h"
#include "engine/files/file_access.h"

KDX_NAMESPACE_BEGIN

namespace api {

int16_t SetFileLength(const int16_t* file, const int32_t* length) {
  if (file == nullptr || length == nullptr)
    return static_cast<int16_t>(Number(platform::kErrInvalidHandle));
  // The length is a position in the file, which never lies before its start.
  if (*length < 0) return static_cast<int16_t>(Number(platform::kErrNegativeSeek));
  const uint64_t end = static_cast<uint64_t>(*length);
  WinError error = SetLength(*file, end);
  // The file is left positioned at its new length, so that a host writing next appends there.
  if (error == platform::kErrNone)
    error = Seek(*file, static_cast<int64_t>(end), platform::Origin::kBegin);
  return static_cast<int16_t>(error);
}

}  // namespace api

KDX_NAMESPACE_END
