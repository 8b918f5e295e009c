// The 16-bit lock entries reached by ordinal alone.
#include "engine/api/api.h"
#include "engine/api/shield.h"
#include "engine/dataset/datasets.h"
#include "engine/lock/lock_file.h"

KDX_NAMESPACE_BEGIN

namespace api {

namespace {

// A lock call on the lock file of a dataset the caller opened; a dataset opened without a lock
// file is refused as its invalid handle would be.
template <typename Operation>
int16_t OnLockFile(const HostHandle* handle, const int32_t* offset, Operation operation) {
  return Shield([&] {
    DatasetRef dataset(handle);
    if (!dataset) return Status(KST_BAD_DATASET_NUMBER);
    if (offset == nullptr) return Status(KST_BAD_PARAMETER_VALUE);
    if (dataset->lock_file == platform::kNoFile) return Status(KST_BAD_DATASET_NUMBER);
    return operation(dataset->lock_file, dataset->probe_level, static_cast<uint32_t>(*offset));
  });
}

}  // namespace

int16_t LockByteEntry(const int16_t* file, const int32_t* offset, const int16_t* unlock) {
  if (file == nullptr || offset == nullptr) {
    return static_cast<int16_t>(Number(platform::kErrInvalidHandle));
  }
  const bool release = unlock != nullptr && *unlock != 0;
  return static_cast<int16_t>(Number(LockByte(*file, static_cast<uint32_t>(*offset), release)));
}

int16_t TakeLockEntry(const HostHandle* handle, const int32_t* offset) {
  return OnLockFile(handle, offset, TakeLock);
}

int16_t ReleaseLockEntry(const HostHandle* handle, const int32_t* offset) {
  return OnLockFile(handle, offset, ReleaseLock);
}

}  // namespace api

KDX_NAMESPACE_END
