// Recently read or written group images beside the current group, serving while no other program
// can change the dataset (CopiesUsable: an unshared open, or a shared one whose call has made its
// copies trusted): loading a group met a moment ago then costs no read. Every write
// of a group goes through the cache as well, so it holds what the data file holds; a changed
// group still reaches the file exactly when it would without the cache.
#ifndef KDX_ENGINE_STORAGE_GROUP_CACHE_H_
#define KDX_ENGINE_STORAGE_GROUP_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

class GroupCache {
 public:
  // Bytes the cache may hold at the most (the GroupCache setting); a budget smaller than one
  // group keeps nothing.
  void SetBudget(size_t bytes);

  // Copies physical group `physical` into `image`; false when it is not held.
  bool Get(uint32_t physical, uint8_t* image, uint16_t group_size);
  // The image held for `physical`, or null; its age stays (the write that asks for it is
  // about to replace it).
  [[nodiscard]] const uint8_t* Peek(uint32_t physical, uint16_t group_size) const;
  // Keeps a copy of what the file now holds for `physical`.
  void Put(uint32_t physical, const uint8_t* image, uint16_t group_size);
  // Forgets one group (its file contents are unknown after a failed write).
  void Forget(uint32_t physical);
  void Clear();

 private:
  struct Slot {
    std::unique_ptr<uint8_t[]> image;
    std::list<uint32_t>::iterator age;
  };
  // Adds the slot of a group not held, most recently used.
  std::unordered_map<uint32_t, Slot>::iterator Insert(uint32_t physical,
                                                      std::unique_ptr<uint8_t[]> image);

  std::unordered_map<uint32_t, Slot> slots_;
  std::list<uint32_t> ages_;  // most recently used first
  uint16_t group_size_ = 0;
  size_t budget_ = size_t{1} << 20;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_GROUP_CACHE_H_
