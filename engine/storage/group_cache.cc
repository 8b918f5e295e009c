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

const uint8_t* GroupCache::Peek(uint32_t physical, uint16_t group_size) const {
  if (group_size != group_size_) return nullptr;
  const auto it = slots_.find(physical);
  return it == slots_.end() ? nullptr : it->second.image.get();
}

void GroupCache::SetBudget(size_t bytes) {
  budget_ = bytes;
  Clear();
}

void GroupCache::Put(uint32_t physical, const uint8_t* image, uint16_t group_size) {
  if (group_size == 0 || budget_ < group_size) return;
  if (group_size != group_size_) {
    Clear();
    group_size_ = group_size;
  }
  try {
    auto it = slots_.find(physical);
    if (it != slots_.end()) {
      ages_.splice(ages_.begin(), ages_, it->second.age);
    } else {
      std::unique_ptr<uint8_t[]> memory;
      if (slots_.size() >= budget_ / group_size && !ages_.empty()) {
        // The oldest image gives its memory to the new one.
        auto oldest = slots_.find(ages_.back());
        memory = std::move(oldest->second.image);
        ages_.pop_back();
        slots_.erase(oldest);
      } else {
        memory.reset(new (std::nothrow) uint8_t[group_size]);
        if (!memory) return;
      }
      it = Insert(physical, std::move(memory));
    }
    std::memcpy(it->second.image.get(), image, group_size);
  } catch (const std::bad_alloc&) {
    Forget(physical);  // a cache that cannot grow simply holds less
  }
}

// The slot comes first and goes again when its age entry cannot be made, so that every age
// entry names a slot: an eviction follows the oldest one.
std::unordered_map<uint32_t, GroupCache::Slot>::iterator GroupCache::Insert(
    uint32_t physical, std::unique_ptr<uint8_t[]> image) {
  const auto it = slots_.emplace(physical, Slot{std::move(image), ages_.end()}).first;
  try {
    ages_.push_front(physical);
  } catch (...) {
    slots_.erase(it);
    throw;
  }
  it->second.age = ages_.begin();
  return it;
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
