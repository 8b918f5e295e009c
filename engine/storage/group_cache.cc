/*
 * Keeps group images in memory up to a byte budget, as clean images that may be evicted and parked
 * ones that stay until Written turns them clean or they are explicitly dropped. Each slot has one
 * entry in the age list of its kind, newest at the front, and both lists draw on one clock, so
 * their tails can be compared to find the oldest image overall. Put and Park fill slots, while
 * ParkedVictim and Trim name the parked group whose turn it is to go. Between BeginCall and
 * EndCall or UndoCall, the parked state of each group is saved before its first change, so that
 * UndoCall can bring it back.
 */
#include "engine/storage/group_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

KDX_NAMESPACE_BEGIN

namespace {

constexpr size_t kSpareBuffers = 16;

}  // namespace

// Null when memory is short. The bytes are stale or uninitialised, so whoever takes a buffer must
// fill all group_size_ bytes.
std::unique_ptr<uint8_t[]> GroupCache::TakeBuffer() {
  if (spare_buffers_.empty())
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[group_size_]);
  std::unique_ptr<uint8_t[]> buffer = std::move(spare_buffers_.back());
  spare_buffers_.pop_back();
  return buffer;
}

// Null is accepted and ignored. Spare buffers do not count against the budget, hence the fixed
// limit: at 4096-byte groups they hold at most 64 KB.
void GroupCache::GiveBuffer(std::unique_ptr<uint8_t[]> buffer) {
  if (buffer && spare_buffers_.size() < kSpareBuffers) {
    try {
      spare_buffers_.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
      // freed instead
    }
  }
}

// Whole images that fit the budget: 10000 bytes with 4096-byte groups give 2. Parked images may
// take the cache above this.
size_t GroupCache::Capacity() const {
  return group_size_ == 0 ? 0 : budget_ / group_size_;
}

bool GroupCache::Get(uint32_t physical, uint8_t* image, uint16_t group_size) {
  if (group_size != group_size_) return false;
  auto it = slots_.find(physical);
  if (it == slots_.end()) return false;
  std::memcpy(image, it->second.image.get(), group_size);
  Touch(it->second);
  return true;
}

// Unlike Get, this leaves the age alone and passes over parked images. The pointer is into the
// slot, so it lasts only while the slot keeps its image.
const uint8_t* GroupCache::Peek(uint32_t physical, uint16_t group_size) const {
  if (group_size != group_size_) return nullptr;
  const auto it = slots_.find(physical);
  return it == slots_.end() || it->second.parked ? nullptr : it->second.image.get();
}

// Drops parked images too, without reporting them, and ends any undo in progress.
void GroupCache::SetBudget(size_t bytes) {
  budget_ = bytes;
  Clear();
  before_call_.clear();
  in_call_ = false;
}

GroupCache::Slots::iterator GroupCache::SlotFor(uint32_t physical, bool grow) {
  auto it = slots_.find(physical);
  if (it != slots_.end()) {
    Touch(it->second);
    return it;
  }
  std::unique_ptr<uint8_t[]> memory;
  if (slots_.size() >= Capacity()) {
    // The oldest clean image gives its memory to the new one; a parked one is never dropped.
    if (!clean_ages_.empty()) {
      auto victim = slots_.find(clean_ages_.back().physical);
      // The buffer moves straight to the new slot; Erase then finds a null image and adds nothing
      // to the spares.
      memory = std::move(victim->second.image);
      Erase(victim);
    } else if (!grow) {
      // Without `grow`, a cache full of parked images takes no new one. Park passes true and goes
      // over capacity instead.
      return slots_.end();
    }
  }
  if (!memory) memory = TakeBuffer();
  if (!memory) return slots_.end();
  return Insert(physical, std::move(memory));
}

// The slot comes first and goes again when its age entry cannot be made, so that every age
// entry names a slot: an eviction follows the oldest one.
GroupCache::Slots::iterator GroupCache::Insert(uint32_t physical,
                                               std::unique_ptr<uint8_t[]> image) {
  const auto it = slots_.emplace(physical, Slot{std::move(image), clean_ages_.end(), false}).first;
  try {
    clean_ages_.push_front(Age{physical, ++clock_});
  } catch (...) {
    slots_.erase(it);
    throw;
  }
  it->second.age = clean_ages_.begin();
  return it;
}

void GroupCache::Erase(Slots::iterator it) {
  (it->second.parked ? parked_ages_ : clean_ages_).erase(it->second.age);
  GiveBuffer(std::move(it->second.image));
  slots_.erase(it);
}

void GroupCache::Touch(Slot& slot) {
  Ages& ages = slot.parked ? parked_ages_ : clean_ages_;
  // Splicing relinks the node without copying it, so the iterator held in the slot stays valid.
  ages.splice(ages.begin(), ages, slot.age);
  slot.age->used = ++clock_;
}

// The entry goes to the front of the other list with its `used` unchanged, so the slot must just
// have been touched or inserted, as SlotFor does; otherwise that list would lose its order.
void GroupCache::SetParked(Slot& slot, bool parked) {
  if (slot.parked == parked) return;
  Ages& to = parked ? parked_ages_ : clean_ages_;
  to.splice(to.begin(), parked ? clean_ages_ : parked_ages_, slot.age);
  slot.parked = parked;
}

bool GroupCache::OldestIsClean() const {
  if (clean_ages_.empty()) return false;
  return parked_ages_.empty() || clean_ages_.back().used < parked_ages_.back().used;
}

void GroupCache::Put(uint32_t physical, const uint8_t* image, uint16_t group_size) {
  if (group_size != group_size_) {
    if (HasParked()) return;  // never: one open keeps one group size
    Clear();
    group_size_ = group_size;
  }
  try {
    // Must come before the slot is overwritten and made clean, or a parked image would be lost to
    // UndoCall.
    Remember(physical);
    if (group_size == 0 || budget_ < group_size) {
      // An image that no longer fits must not leave an older one behind for Get to return.
      Forget(physical);
      return;
    }
    const auto it = SlotFor(physical, false);
    if (it == slots_.end()) return;
    std::memcpy(it->second.image.get(), image, group_size);
    SetParked(it->second, false);
  } catch (const std::bad_alloc&) {
    Forget(physical);  // a cache that cannot grow simply holds less
  }
}

bool GroupCache::Park(uint32_t physical, const uint8_t* image, uint16_t group_size) {
  if (group_size == 0 || budget_ < group_size) return false;
  if (group_size != group_size_) {
    if (HasParked()) return false;
    Clear();
    group_size_ = group_size;
  }
  try {
    // With `overwritten` set, the old image may be swapped out, leaving stale bytes in the slot
    // until the copy below. Nothing can fail in between: SlotFor finds the existing slot and
    // allocates nothing.
    Remember(physical, true);
    const auto it = SlotFor(physical, true);
    if (it == slots_.end()) return false;
    std::memcpy(it->second.image.get(), image, group_size);
    SetParked(it->second, true);
    return true;
  } catch (const std::bad_alloc&) {
    return false;  // an image already parked for this group is still there
  }
}

void GroupCache::Forget(uint32_t physical) {
  auto it = slots_.find(physical);
  if (it == slots_.end()) return;
  Remember(physical);
  Erase(it);
}

void GroupCache::ForgetFrom(uint32_t first) {
  for (auto it = slots_.begin(); it != slots_.end();) {
    // Taken first, because Erase invalidates `it`.
    const auto next = std::next(it);
    if (it->first >= first) {
      Remember(it->first);
      Erase(it);
    }
    it = next;
  }
}

void GroupCache::Clear() {
  slots_.clear();
  clean_ages_.clear();
  parked_ages_.clear();
  // Spare buffers have the old group size and would be wrong after a change of it.
  spare_buffers_.clear();
}

// The parked group to write out before another image is added, or 0 when there is room or a clean
// image is older and can go instead.
uint32_t GroupCache::ParkedVictim() const {
  if (!HasParked() || slots_.size() < Capacity() || OldestIsClean()) return 0;
  return parked_ages_.back().physical;
}

// Evicts only while above capacity and stops at the first parked image that is the oldest. With
// capacity 8 and 10 slots whose oldest is clean and next oldest parked, one goes and the parked
// group is returned.
uint32_t GroupCache::Trim() {
  while (slots_.size() > Capacity() && OldestIsClean())
    Erase(slots_.find(clean_ages_.back().physical));
  return ParkedVictim();
}

std::vector<uint32_t> GroupCache::Parked() const {
  std::vector<uint32_t> parked;
  parked.reserve(parked_ages_.size());
  for (const Age& age : parked_ages_) parked.push_back(age.physical);
  std::sort(parked.begin(), parked.end());
  return parked;
}

const uint8_t* GroupCache::ParkedImage(uint32_t physical) const {
  const auto it = slots_.find(physical);
  return it == slots_.end() || !it->second.parked ? nullptr : it->second.image.get();
}

void GroupCache::Written(uint32_t physical) {
  auto it = slots_.find(physical);
  if (it == slots_.end() || !it->second.parked) return;
  Remember(physical);
  // Its age stays, but no clean image may look older than one it was used after: the clean list
  // keeps its order, and the image is the next to give its room unless it was used since.
  Slot& slot = it->second;
  // If the oldest clean image was used at 30, an image parked at 50 gets 30 and one parked at 20
  // keeps 20.
  if (!clean_ages_.empty()) slot.age->used = std::min(slot.age->used, clean_ages_.back().used);
  clean_ages_.splice(clean_ages_.end(), parked_ages_, slot.age);
  slot.parked = false;
}

void GroupCache::BeginCall() {
  for (auto& [physical, before] : before_call_) GiveBuffer(std::move(before));
  before_call_.clear();
  undo_complete_ = true;
  in_call_ = true;
}

void GroupCache::EndCall() {
  for (auto& [physical, before] : before_call_) GiveBuffer(std::move(before));
  before_call_.clear();
  in_call_ = false;
}

// Only the first change of a group in a call is recorded, so the entry shows the state at
// BeginCall. When no buffer can be had, the entry stays null and UndoCall will forget the group
// and report the undo as incomplete.
void GroupCache::Remember(uint32_t physical, bool overwritten) {
  if (!in_call_ || before_call_.count(physical) != 0) return;
  std::unique_ptr<uint8_t[]>* before = nullptr;
  try {
    before = &before_call_.try_emplace(physical).first->second;  // null: it was not parked
  } catch (const std::bad_alloc&) {
    undo_complete_ = false;
    return;
  }
  const auto it = slots_.find(physical);
  if (it == slots_.end() || !it->second.parked) return;
  std::unique_ptr<uint8_t[]> kept = TakeBuffer();
  if (!kept) {
    undo_complete_ = false;
    return;
  }
  if (overwritten) {
    kept.swap(it->second.image);  // the slot's bytes are about to be replaced anyway
  } else {
    std::memcpy(kept.get(), it->second.image.get(), group_size_);
  }
  *before = std::move(kept);
}

bool GroupCache::UndoCall() {
  // Cleared first, so that Forget below does not add to before_call_ while it is being walked.
  in_call_ = false;
  bool complete = undo_complete_;
  while (!clean_ages_.empty()) Erase(slots_.find(clean_ages_.back().physical));
  for (auto& [physical, before] : before_call_) {
    // The group was not parked when the call began, so an image parked since is dropped.
    if (!before) {
      Forget(physical);
      continue;
    }
    try {
      // May go over capacity, since a parked image has to come back even when no clean one can
      // make room.
      const auto it = SlotFor(physical, true);
      if (it == slots_.end()) {
        complete = false;
        continue;
      }
      std::memcpy(it->second.image.get(), before.get(), group_size_);
      SetParked(it->second, true);
    } catch (const std::bad_alloc&) {
      complete = false;
    }
  }
  for (auto& [physical, before] : before_call_) GiveBuffer(std::move(before));
  before_call_.clear();
  return complete;
}

KDX_NAMESPACE_END
