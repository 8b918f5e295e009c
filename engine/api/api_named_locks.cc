// The named-lock calls. They validate the handle and work on the lock file alone: no attach, no
// map lock, no busy check.
#include <optional>
#include <string_view>

#include "engine/api/api.h"
#include "engine/api/host_args.h"
#include "engine/api/shield.h"
#include "engine/dataset/datasets.h"
#include "engine/record/name_hash.h"
#include "engine/record/name_locking.h"

KDX_NAMESPACE_BEGIN

namespace {

// The bytes of a lock name; nullopt for a missing argument, a reference that is not a valid
// string, or a name over 255 bytes. A variable holding no string is the empty name.
std::optional<std::string_view> NameArgument(const HSTR* name) {
  std::string_view bytes;
  if (name == nullptr || !ReadInput(name, &bytes).ok() || bytes.size() > kMaxLockNameLength) {
    return std::nullopt;
  }
  return bytes;
}

template <typename Operation>
int16_t OnNamedLock(const HostHandle* handle, const HSTR* name, Operation operation) {
  return Shield([&] {
    DatasetRef dataset(handle);
    if (!dataset) return Status(KST_BAD_DATASET_NUMBER);
    const std::optional<std::string_view> bytes = NameArgument(name);
    if (!bytes) return Status(KST_BAD_PARAMETER_VALUE);
    return operation(*dataset.get(), *bytes);
  });
}

// Any handle will do: one the caller did not open counts as a dataset without the flag.
bool HighOffsetOf(const HostHandle* handle) {
  const DatasetRef dataset(handle);
  return dataset && dataset->high_offset;
}

}  // namespace

namespace api {

int16_t Lock(const HostHandle* handle, const HSTR* name) {
  return OnNamedLock(handle, name, TakeNamedLock);
}

int16_t Unlock(const HostHandle* handle, const HSTR* name) {
  return OnNamedLock(handle, name, ReleaseNamedLock);
}

int32_t Hash(const HostHandle* handle, const HSTR* name) {
  try {
    const std::optional<std::string_view> bytes = NameArgument(name);
    if (!bytes) return 0;
    return static_cast<int32_t>(NameHash(LockName(*bytes).view(), HighOffsetOf(handle)));
  } catch (...) {
    return 0;  // the "no hash" answer of an over-long name; nothing crosses the C interface
  }
}

}  // namespace api

KDX_NAMESPACE_END
