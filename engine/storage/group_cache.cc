#include "engine/storage/group_cache.h"

#include <cstring>
#include <new>

KDX_NAMESPACE_BEGIN

bool GroupCache::Get(uint32_t physical, uint8_t* image, uint16_t group_size) {
  if (group_size != group_size_) return false;
  auto it = slots_.find(physical);
  if (it == slots_.end()) return false;
  std::memcpy(image, it->second.image.get(), group_size);
  ages_.splice(ages_.begin(), ages_, it->second.age);
  return true;
}

void GroupCache::Put(uint32_t physical, const uint8_t* image, uint16_t group_size) {
  if (group_size != group_size_) {
    Clear();
    group_size_ = group_size;
  }
  try {
    auto it = slots_.find(physical);
    if (it == slots_.end()) {
      const size_t capacity = kBudget / group_size;
      if (slots_.size() >= capacity && !ages_.empty()) {
        // The oldest image gives its memory to the new one.
        auto oldest = slots_.find(ages_.back());
        std::unique_ptr<uint8_t[]> reused = std::move(oldest->second.image);
        ages_.pop_back();
        slots_.erase(oldest);
        ages_.push_front(physical);
        it = slots_.emplace(physical, Slot{std::move(reused), ages_.begin()}).first;
      } else {
        std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[group_size]);
        if (!fresh) return;
        ages_.push_front(physical);
        it = slots_.emplace(physical, Slot{std::move(fresh), ages_.begin()}).first;
      }
    } else {
      ages_.splice(ages_.begin(), ages_, it->second.age);
    }
    std::memcpy(it->second.image.get(), image, group_size);
  } catch (const std::bad_alloc&) {
    Forget(physical);  // a cache that cannot grow simply holds less
  }
}

void GroupCache::Forget(uint32_t physical) {
  auto it = slots_.find(physical);
  if (it == slots_.end()) return;
  ages_.erase(it->second.age);
  slots_.erase(it);
}

void GroupCache::Clear() {
  slots_.clear();
  ages_.clear();
}

KDX_NAMESPACE_END
