// The key cache: a sample of (map position, first key) pairs of some groups, sorted by map
// position, that narrows the search for the group holding a key before any file is read. Its
// byte budget fits one allocation below 64 KB; it is allocated on first use.
//
// Each entry takes key size + 7 bytes: map position (4), piece number (2), the index key of the
// group's first entry, zero-terminated (key size + 1).
#ifndef KDX_ENGINE_STORAGE_KEY_CACHE_H_
#define KDX_ENGINE_STORAGE_KEY_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// Key cache settings that stand for budgets of their own (16-bit build).
inline constexpr uint16_t kCacheSettingSmall = 0xFFFF;    // 8192 bytes
inline constexpr uint16_t kCacheSettingLargest = 0xFFFE;  // 65500 bytes

class KeyCache {
 public:
  // Fixes the budget from the open's key cache setting; 0 means no cache. Drops what was held.
  void Configure(uint16_t setting, uint16_t key_size);
  // The byte budget for a setting, per build.
  static size_t Budget(uint16_t setting);

  [[nodiscard]] size_t capacity() const { return capacity_; }
  [[nodiscard]] size_t count() const { return count_; }
  [[nodiscard]] uint32_t position(size_t i) const;
  [[nodiscard]] int16_t piece(size_t i) const;
  // The index key of entry i, without its terminating zero.
  [[nodiscard]] std::string_view key(size_t i) const;
  // CompareKeys(key(i), key), without measuring key(i) first.
  [[nodiscard]] int CompareKey(size_t i, std::string_view key) const;

  // Records a group's first key. An empty key (an empty group) is not recorded. With `shift`,
  // every entry after `position` moves one map position up (a group was just inserted after it),
  // whether or not the key was recorded.
  void Note(uint32_t position, int16_t piece, std::string_view key, bool shift);
  // Removes the entry of `position`, if there is one.
  void Forget(uint32_t position);
  // Every entry at or after `position` moves one map position down (a group was released).
  void ShiftDown(uint32_t position);
  // Frees the entries; the next Note allocates them again.
  void Drop();

 private:
  [[nodiscard]] uint8_t* Entry(size_t i) const { return bytes_.get() + i * entry_size_; }
  [[nodiscard]] size_t LowerBound(uint32_t position) const;
  bool Allocate();

  size_t budget_ = 0;
  size_t entry_size_ = 0;
  size_t capacity_ = 0;  // 0: no cache (none configured, or the allocation failed)
  size_t count_ = 0;
  bool allocation_failed_ = false;
  std::unique_ptr<uint8_t[]> bytes_;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_KEY_CACHE_H_
