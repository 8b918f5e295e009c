/*
 * Hands out small integers in place of addresses, in two independent ways. TokenTable maps a
 * rising counter to the caller's pointer and takes no lock, while MovableBlocks owns the memory it
 * gives out and works under its mutex. Both answer 0 on failure, and neither counter ever takes
 * that value.
 */
#include "engine/base/handle_table.h"

#include <limits>
#include <new>

KDX_NAMESPACE_BEGIN

int32_t TokenTable::Add(void* address) {
  // The largest value is never handed out, so the increment below cannot overflow.
  if (next_ == std::numeric_limits<int32_t>::max()) return 0;
  const int32_t token = next_;
  try {
    addresses_.emplace(token, address);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Advanced only after the insert succeeded, so a failed Add uses up no token.
  ++next_;
  return token;
}

void* TokenTable::Find(int32_t token) const {
  auto it = addresses_.find(token);
  return it == addresses_.end() ? nullptr : it->second;
}

void TokenTable::Remove(int32_t token) {
  addresses_.erase(token);
}

int16_t MovableBlocks::Alloc(size_t size) {
  std::lock_guard<std::mutex> guard(mutex_);
  constexpr int16_t kLast = std::numeric_limits<int16_t>::max();
  // Past this check at least one handle from 1 to 32767 is free, so the search below ends.
  if (blocks_.size() >= static_cast<size_t>(kLast)) return 0;
  while (blocks_.count(next_) != 0) next_ = next_ == kLast ? 1 : static_cast<int16_t>(next_ + 1);
  std::unique_ptr<std::byte[]> bytes(new (std::nothrow) std::byte[size == 0 ? 1 : size]());
  if (!bytes) return 0;
  const int16_t handle = next_;
  try {
    blocks_.emplace(handle, Block{std::move(bytes), 0});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  next_ = next_ == kLast ? 1 : static_cast<int16_t>(next_ + 1);
  return handle;
}

void* MovableBlocks::Lock(int16_t handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = blocks_.find(handle);
  if (it == blocks_.end()) return nullptr;
  ++it->second.locks;
  return it->second.bytes.get();
}

void MovableBlocks::Unlock(int16_t handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = blocks_.find(handle);
  // The count stops at zero, so a surplus Unlock changes nothing.
  if (it != blocks_.end() && it->second.locks > 0) --it->second.locks;
}

void MovableBlocks::Free(int16_t handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  blocks_.erase(handle);
}

KDX_NAMESPACE_END
