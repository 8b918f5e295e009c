#ifndef KDX_ENGINE_BASE_HANDLE_TABLE_H_
#define KDX_ENGINE_BASE_HANDLE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// The 32-bit handle: a non-zero token standing for an address. Tokens are never reused while
// the library stays loaded, so a closed handle stays refused.
class TokenTable {
 public:
  // 0 when memory runs out.
  [[nodiscard]] int32_t Add(void* address);
  [[nodiscard]] void* Find(int32_t token) const;
  void Remove(int32_t token);

 private:
  std::unordered_map<int32_t, void*> addresses_;
  int32_t next_ = 1;
};

// The 16-bit handle: an emulated movable memory block. A block is reached only by locking its
// handle, which pins it for the duration of a call. Handles go round the 15-bit positive range
// before one is used again, so a freed handle is not soon handed out anew. Shared by all tasks,
// hence guarded.
class MovableBlocks {
 public:
  // A zero-filled block of `size` bytes; 0 when memory or handles run out.
  [[nodiscard]] int16_t Alloc(size_t size);
  // The block's address, pinned until the matching Unlock; null for an unknown handle.
  [[nodiscard]] void* Lock(int16_t handle);
  void Unlock(int16_t handle);
  void Free(int16_t handle);

 private:
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    int locks = 0;
  };
  std::mutex mutex_;
  std::unordered_map<int16_t, Block> blocks_;
  int16_t next_ = 1;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_BASE_HANDLE_TABLE_H_
