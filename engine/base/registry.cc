/*
 * Keeps pairs of owner and handle packed at the front of a fixed array, with count_ marking where
 * the used part ends. Adding appends and removing closes the gap, so searches can stop at count_.
 * The public methods build a Guard before they touch the table.
 */
#include "engine/base/registry.h"

#include <algorithm>

KDX_NAMESPACE_BEGIN

// The 32-bit registry belongs to one single-threaded process and takes no lock.
class Registry::Guard {
 public:
  explicit Guard(std::mutex& mutex) : mutex_(mutex) {
    if constexpr (kBuild16) mutex_.lock();
  }
  ~Guard() {
    if constexpr (kBuild16) mutex_.unlock();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::mutex& mutex_;
};

bool Registry::Register(uint32_t owner, int32_t handle) {
  Guard guard(mutex_);
  // Duplicates are not looked for: a pair registered twice needs two Unregister calls.
  if (count_ >= kCapacity) return false;
  entries_[count_++] = Entry{owner, handle};
  return true;
}

bool Registry::Unregister(uint32_t owner, int32_t handle) {
  Guard guard(mutex_);
  auto used_end = entries_.begin() + static_cast<ptrdiff_t>(count_);
  auto it = std::find_if(entries_.begin(), used_end,
                         [&](const Entry& e) { return e.owner == owner && e.handle == handle; });
  if (it == used_end) return false;
  // Moves the later entries down one place: removing B from A, B, C leaves A, C, and the vacated
  // last slot is cleared next.
  std::move(it + 1, used_end, it);
  entries_[--count_] = Entry{};
  return true;
}

bool Registry::IsRegistered(uint32_t owner, int32_t handle) const {
  Guard guard(mutex_);
  auto used_end = entries_.begin() + static_cast<ptrdiff_t>(count_);
  return std::any_of(entries_.begin(), used_end,
                     [&](const Entry& e) { return e.owner == owner && e.handle == handle; });
}

std::vector<int32_t> Registry::TakeAllForClose(uint32_t owner) {
  Guard guard(mutex_);
  std::vector<int32_t> mine;
  // Collects before the removal below loses the handles. Handles 5, 6, 7 registered in that order
  // come back as 7, 6, 5.
  for (size_t i = count_; i-- > 0;) {
    if (entries_[i].owner == owner) mine.push_back(entries_[i].handle);
  }
  auto used_end = entries_.begin() + static_cast<ptrdiff_t>(count_);
  auto kept_end =
      std::remove_if(entries_.begin(), used_end, [&](const Entry& e) { return e.owner == owner; });
  std::fill(kept_end, used_end, Entry{});
  count_ = static_cast<size_t>(kept_end - entries_.begin());
  return mine;
}

size_t Registry::size() const {
  Guard guard(mutex_);
  return count_;
}

KDX_NAMESPACE_END
