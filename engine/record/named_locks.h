// The named-lock table of an open dataset: the names it holds itself, at most 32. Different
// names with one hash share one byte of the lock file, held while any of them is held; the table
// is what tells whether a lock or unlock must reach the byte at all.
#ifndef KDX_ENGINE_RECORD_NAMED_LOCKS_H_
#define KDX_ENGINE_RECORD_NAMED_LOCKS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

class NamedLockTable {
 public:
  static constexpr int kSlots = 32;
  static constexpr int kNoSlot = -1;

  // What the table knows about one name and its hash.
  struct Lookup {
    bool held = false;        // this very name is held
    bool byte_held = false;   // another held name has the same hash
    int free_slot = kNoSlot;  // the first free slot
  };

  // REQUIRES: `name` normalised (LockName), `hash` non-zero.
  [[nodiscard]] Lookup Find(uint32_t hash, std::string_view name) const;
  // REQUIRES: `slot` is free. Takes over the name's storage, so it cannot fail.
  void Hold(int slot, uint32_t hash, std::string&& name) noexcept;
  // Frees the slot of the name; false when the name is not held.
  [[nodiscard]] bool Release(uint32_t hash, std::string_view name) noexcept;
  // True while any held name has this hash.
  [[nodiscard]] bool HoldsHash(uint32_t hash) const;
  // Forgets every name (close: the byte locks went with the lock file).
  void Clear() noexcept;

  [[nodiscard]] uint16_t count() const { return count_; }

 private:
  struct Slot {
    uint32_t hash = 0;  // 0: free; a name hash is never below 1000
    std::string name;
  };

  std::array<Slot, kSlots> slots_;
  uint16_t count_ = 0;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_NAMED_LOCKS_H_
