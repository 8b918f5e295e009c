// Recently read or written group images beside the current group, kept while no other program
// can change the dataset (CopiesAddable) and read while they still hold what the file held then
// (CopiesReadable): loading a group met a moment ago then costs no read.
//
// A clean image is what the data file holds. A parked image (write-back: an exclusive open with
// the journal on) is a changed group that has not reached the file yet; it is written at the
// flush, at close, before the files are reopened, and when the cache needs its room (the group
// layer writes the oldest parked image first: the cache itself never drops one to make room).
// Calls that may have to undo themselves mark a call's start; an undo puts back the parked images
// as they were when it started.
#ifndef KDX_ENGINE_STORAGE_GROUP_CACHE_H_
#define KDX_ENGINE_STORAGE_GROUP_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

class GroupCache {
 public:
  // Bytes the cache may hold at the most (the GroupCache setting); a budget smaller than one
  // group keeps nothing. Forgets everything held, parked images included.
  void SetBudget(size_t bytes);

  // Copies physical group `physical` into `image`; false when it is not held.
  bool Get(uint32_t physical, uint8_t* image, uint16_t group_size);
  // The clean image held for `physical` (what the file holds), or null; its age stays.
  [[nodiscard]] const uint8_t* Peek(uint32_t physical, uint16_t group_size) const;
  // Keeps a copy of what the file now holds for `physical` (a parked image it replaces was
  // written).
  void Put(uint32_t physical, const uint8_t* image, uint16_t group_size);
  // Keeps a changed image that the file does not hold yet; false when it cannot (no budget, no
  // memory), and the caller writes it instead.
  [[nodiscard]] bool Park(uint32_t physical, const uint8_t* image, uint16_t group_size);
  // Forgets one group, parked or not (its file contents are unknown after a failed write, or
  // were just written over).
  void Forget(uint32_t physical);
  // Forgets physical groups `first` and after (a cut took them away).
  void ForgetFrom(uint32_t first);
  void Clear();

  // The oldest parked image when the cache is full and an insert would push it out; 0 when an
  // insert needs no write first.
  [[nodiscard]] uint32_t ParkedVictim() const;
  // Drops the oldest clean images while the cache holds more than its budget; then the
  // ParkedVictim, which must be written before the cache is back within it.
  [[nodiscard]] uint32_t Trim();
  // The parked images, lowest physical group first.
  [[nodiscard]] std::vector<uint32_t> Parked() const;
  [[nodiscard]] bool HasParked() const { return !parked_ages_.empty(); }
  // A parked image (for writing it), null when `physical` is not parked.
  [[nodiscard]] const uint8_t* ParkedImage(uint32_t physical) const;
  // The parked image of `physical` reached the file: it is clean now.
  void Written(uint32_t physical);

  // Starts remembering the parked images as they are, so that UndoCall can put them back.
  void BeginCall();
  // The call succeeded: forgets what BeginCall kept.
  void EndCall();
  // The call failed: clean images go (the call's undo rewrote the files under them) and every
  // parked image is as it was when the call began. False when memory ran out and a parked image
  // could not be kept or put back: the changes since the last flush are then lost.
  [[nodiscard]] bool UndoCall();

 private:
  // Clean and parked slots age in lists of their own, so that the oldest clean image (the one an
  // insert takes the room of) and the oldest parked one are both at hand; `used` orders the two
  // lists' entries against each other.
  struct Age {
    uint32_t physical;
    uint64_t used;
  };
  using Ages = std::list<Age>;  // most recently used first
  struct Slot {
    std::unique_ptr<uint8_t[]> image;
    Ages::iterator age;
    bool parked = false;
  };
  using Slots = std::unordered_map<uint32_t, Slot>;
  // The slot for `physical`, made (pushing out the oldest clean image when full) if needed;
  // slots_.end() when there is no room for it. `grow`: may go past the budget rather than fail.
  Slots::iterator SlotFor(uint32_t physical, bool grow);
  // Adds the slot of a group not held, most recently used.
  Slots::iterator Insert(uint32_t physical, std::unique_ptr<uint8_t[]> image);
  void Erase(Slots::iterator it);
  // Makes a slot the most recently used of its list.
  void Touch(Slot& slot);
  // Moves a just-touched slot into the other list, as its most recently used.
  void SetParked(Slot& slot, bool parked);
  // True when the oldest image held is clean (so it goes before any parked one).
  [[nodiscard]] bool OldestIsClean() const;
  // Before a running call changes what `physical` holds: keeps its parked image the first time.
  // `overwritten`: the caller replaces the slot's whole image next, so the old buffer itself is
  // kept and the slot gets another.
  void Remember(uint32_t physical, bool overwritten = false);
  // Group buffers come from and go back to a few kept spares: parking and undo records would
  // otherwise allocate and free a group's worth of memory several times in every call.
  [[nodiscard]] std::unique_ptr<uint8_t[]> TakeBuffer();
  void GiveBuffer(std::unique_ptr<uint8_t[]> buffer);
  [[nodiscard]] size_t Capacity() const;

  Slots slots_;
  Ages clean_ages_;
  Ages parked_ages_;
  uint64_t clock_ = 0;
  uint16_t group_size_ = 0;
  size_t budget_ = size_t{1} << 20;
  bool in_call_ = false;
  bool undo_complete_ = true;
  // Per group first changed in the running call: its parked image then, or null when it was not
  // parked.
  std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> before_call_;
  std::vector<std::unique_ptr<uint8_t[]>> spare_buffers_;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_GROUP_CACHE_H_
