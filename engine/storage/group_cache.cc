/*
 * Holds group images in slots found by physical number, with a list of the same numbers ordered by
 * last use to choose what leaves. Put and Park both get their slot from SlotFor and differ in the
 * parked flag they leave, which parked_ counts. Between BeginCall and EndCall or UndoCall,
 * Remember must run before a slot's parked image is altered or dropped, since before_call_ is what
 * UndoCall restores from. Image memory circulates between slots, undo records and a short list of
 * spares.
 */
#include "engine/storage/group_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

KDX_NAMESPACE_BEGIN

namespace {

constexpr size_t kSpareBuffers = 16;

}  // namespace

// The bytes are not cleared, so the caller must fill the whole group. Null when memory is short.
std::unique_ptr<uint8_t[]> GroupCache::TakeBuffer() {
  if (spare_buffers_.empty())
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[group_size_]);
  std::unique_ptr<uint8_t[]> buffer = std::move(spare_buffers_.back());
  spare_buffers_.pop_back();
  return buffer;
}

void GroupCache::GiveBuffer(std::unique_ptr<uint8_t[]> buffer) {
  if (buffer && spare_buffers_.size() < kSpareBuffers) {
    try {
      spare_buffers_.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
      // freed instead
    }
  }
}

// Counted in whole groups: the default budget of 1048576 bytes holds 256 groups of 4096. Zero
// before the first group size is known.
size_t GroupCache::Capacity() const {
  return group_size_ == 0 ? 0 : budget_ / group_size_;
}

bool GroupCache::Get(uint32_t physical, uint8_t* image, uint16_t group_size) {
  if (group_size != group_size_) return false;
  auto it = slots_.find(physical);
  if (it == slots_.end()) return false;
  std::memcpy(image, it->second.image.get(), group_size);
  // Splicing relinks the existing node, so nothing is allocated and the iterator kept in the slot
  // stays valid.
  ages_.splice(ages_.begin(), ages_, it->second.age);
  return true;
}

const uint8_t* GroupCache::Peek(uint32_t physical, uint16_t group_size) const {
  if (group_size != group_size_) return nullptr;
  const auto it = slots_.find(physical);
  // A parked image is refused because it differs from the file, and callers use the result as the
  // file's original.
  return it == slots_.end() || it->second.parked ? nullptr : it->second.image.get();
}

void GroupCache::SetBudget(size_t bytes) {
  budget_ = bytes;
  Clear();
  before_call_.clear();
  in_call_ = false;
}

GroupCache::Slots::iterator GroupCache::SlotFor(uint32_t physical, bool grow) {
  auto it = slots_.find(physical);
  if (it != slots_.end()) {
    ages_.splice(ages_.begin(), ages_, it->second.age);
    return it;
  }
  std::unique_ptr<uint8_t[]> memory;
  if (slots_.size() >= Capacity()) {
    // The oldest clean image gives its memory to the new one; a parked one is never dropped.
    auto oldest = std::find_if(ages_.rbegin(), ages_.rend(),
                               [&](uint32_t p) { return !slots_.find(p)->second.parked; });
    if (oldest != ages_.rend()) {
      auto victim = slots_.find(*oldest);
      // The memory is taken out before Erase, which then hands GiveBuffer a null that it ignores.
      memory = std::move(victim->second.image);
      Erase(victim);
    } else if (!grow) {
      // Every slot is parked here. Put gives up, while Park goes past the capacity and leaves it
      // to Trim to bring the cache back.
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
  const auto it = slots_.emplace(physical, Slot{std::move(image), ages_.end(), false}).first;
  try {
    ages_.push_front(physical);
  } catch (...) {
    slots_.erase(it);
    throw;
  }
  it->second.age = ages_.begin();
  return it;
}

void GroupCache::Erase(Slots::iterator it) {
  if (it->second.parked) --parked_;
  // The list node goes first, as its iterator is stored in the slot erased below.
  ages_.erase(it->second.age);
  GiveBuffer(std::move(it->second.image));
  slots_.erase(it);
}

void GroupCache::Put(uint32_t physical, const uint8_t* image, uint16_t group_size) {
  if (group_size != group_size_) {
    if (parked_ != 0) return;  // never: one open keeps one group size
    // Slots and spares are sized for the old group size, so none may survive the change.
    Clear();
    group_size_ = group_size;
  }
  try {
    // Comes before the parked flag is cleared below, or an undo could not park the old image
    // again.
    Remember(physical);
    if (group_size == 0 || budget_ < group_size) {
      Forget(physical);
      return;
    }
    const auto it = SlotFor(physical, false);
    if (it == slots_.end()) return;
    std::memcpy(it->second.image.get(), image, group_size);
    if (it->second.parked) {
      it->second.parked = false;
      --parked_;
    }
  } catch (const std::bad_alloc&) {
    // An older image left here would no longer match the file.
    Forget(physical);  // a cache that cannot grow simply holds less
  }
}

bool GroupCache::Park(uint32_t physical, const uint8_t* image, uint16_t group_size) {
  if (group_size == 0 || budget_ < group_size) return false;
  if (group_size != group_size_) {
    if (parked_ != 0) return false;
    Clear();
    group_size_ = group_size;
  }
  try {
    Remember(physical);
    const auto it = SlotFor(physical, true);
    if (it == slots_.end()) return false;
    std::memcpy(it->second.image.get(), image, group_size);
    if (!it->second.parked) {
      it->second.parked = true;
      ++parked_;
    }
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
    // Taken before Erase, which invalidates only the erased iterator.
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
  ages_.clear();
  spare_buffers_.clear();
  parked_ = 0;
}

uint32_t GroupCache::ParkedVictim() const {
  // Zero can mean "none" because physical groups count from 1.
  if (parked_ == 0 || slots_.size() < Capacity() || ages_.empty()) return 0;
  const uint32_t oldest = ages_.back();
  return slots_.find(oldest)->second.parked ? oldest : 0;
}

uint32_t GroupCache::Trim() {
  // With room for 256 and 258 held, two clean images at the old end go. If the next oldest is
  // parked it is returned even at exactly 256; once written it is clean, and the next Trim returns
  // 0.
  while (slots_.size() > Capacity() && !ages_.empty()) {
    const auto oldest = slots_.find(ages_.back());
    if (oldest->second.parked) break;
    Erase(oldest);
  }
  return ParkedVictim();
}

std::vector<uint32_t> GroupCache::Parked() const {
  std::vector<uint32_t> parked;
  parked.reserve(parked_);
  for (const auto& [physical, slot] : slots_) {
    if (slot.parked) parked.push_back(physical);
  }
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
  it->second.parked = false;
  --parked_;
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

// Only the first change in a call is recorded, as later ones would save the call's own work. A
// null record means the group was not parked; a failed copy leaves no record and makes UndoCall
// report false.
void GroupCache::Remember(uint32_t physical) {
  if (!in_call_ || before_call_.count(physical) != 0) return;
  try {
    const auto it = slots_.find(physical);
    std::unique_ptr<uint8_t[]> before;
    if (it != slots_.end() && it->second.parked) {
      before = TakeBuffer();
      if (!before) {
        undo_complete_ = false;
        return;
      }
      std::memcpy(before.get(), it->second.image.get(), group_size_);
    }
    before_call_.emplace(physical, std::move(before));
  } catch (const std::bad_alloc&) {
    undo_complete_ = false;
  }
}

bool GroupCache::UndoCall() {
  // Cleared first so that the Forget calls below record nothing.
  in_call_ = false;
  bool complete = undo_complete_;
  for (auto it = slots_.begin(); it != slots_.end();) {
    auto next = std::next(it);
    // Dropping the clean images first also frees room and buffers for the parked ones put back
    // below.
    if (!it->second.parked) Erase(it);
    it = next;
  }
  for (auto& [physical, before] : before_call_) {
    if (!before) {
      // The group was not parked when the call began, so an image parked since then belongs to the
      // failed call.
      Forget(physical);
      continue;
    }
    try {
      // May exceed the capacity, since a restored image may exist nowhere else.
      const auto it = SlotFor(physical, true);
      if (it == slots_.end()) {
        complete = false;
        continue;
      }
      std::memcpy(it->second.image.get(), before.get(), group_size_);
      if (!it->second.parked) {
        it->second.parked = true;
        ++parked_;
      }
    } catch (const std::bad_alloc&) {
      complete = false;
    }
  }
  for (auto& [physical, before] : before_call_) GiveBuffer(std::move(before));
  before_call_.clear();
  return complete;
}

KDX_NAMESPACE_END
