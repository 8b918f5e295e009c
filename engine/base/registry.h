#ifndef KDX_ENGINE_BASE_REGISTRY_H_
#define KDX_ENGINE_BASE_REGISTRY_H_

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// The dataset registry: which handles each owner (the process in the 32-bit build, the calling
// task in the 16-bit build) has open. A fixed table of 60 entries whose used entries fill the
// front in registration order. The 16-bit table is shared by every task, so it is guarded.
class Registry {
 public:
  static constexpr size_t kCapacity = 60;

  struct Entry {
    uint32_t owner = 0;
    int32_t handle = 0;
  };

  // False when the table is full; nothing changes then.
  [[nodiscard]] bool Register(uint32_t owner, int32_t handle);
  // Removes the first entry of this owner and handle; false when there was none.
  bool Unregister(uint32_t owner, int32_t handle);
  [[nodiscard]] bool IsRegistered(uint32_t owner, int32_t handle) const;
  // Removes every entry of `owner` and returns its handles, last registered first, for the
  // caller to close. Other owners' entries stay: another task's open datasets must stay usable.
  std::vector<int32_t> TakeAllForClose(uint32_t owner);
  [[nodiscard]] size_t size() const;

 private:
  class Guard;

  mutable std::mutex mutex_;  // used by the 16-bit build only
  std::array<Entry, kCapacity> entries_{};
  size_t count_ = 0;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_BASE_REGISTRY_H_
