/*
 * Stores held names in fixed slots, where hash 0 marks a free one. Find gathers what a caller must
 * know before Hold fills a slot, and Release empties it again.
 */
#include "engine/record/named_locks.h"

#include <algorithm>
#include <utility>

KDX_NAMESPACE_BEGIN

NamedLockTable::Lookup NamedLockTable::Find(uint32_t hash, std::string_view name) const {
  Lookup found;
  // The scan goes on past a free slot, because releases leave holes and the name may sit behind
  // one.
  for (int i = 0; i < kSlots; ++i) {
    const Slot& slot = slots_[i];
    if (slot.hash == 0) {
      if (found.free_slot == kNoSlot) found.free_slot = i;
    } else if (slot.hash == hash) {
      (slot.name == name ? found.held : found.byte_held) = true;
    }
  }
  return found;
}

void NamedLockTable::Hold(int slot, uint32_t hash, std::string&& name) noexcept {
  slots_[slot].hash = hash;
  slots_[slot].name = std::move(name);
  ++count_;
}

bool NamedLockTable::Release(uint32_t hash, std::string_view name) noexcept {
  for (Slot& slot : slots_) {
    if (slot.hash == hash && slot.name == name) {
      slot = Slot{};
      --count_;
      return true;
    }
  }
  return false;
}

// A hash of 0 would match the free slots, so callers must pass a real name hash.
bool NamedLockTable::HoldsHash(uint32_t hash) const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [hash](const Slot& slot) { return slot.hash == hash; });
}

void NamedLockTable::Clear() noexcept {
  for (Slot& slot : slots_) slot = Slot{};
  count_ = 0;
}

KDX_NAMESPACE_END
