// Host strings: byte strings behind generation-checked references.
//
// A reference is (generation << kIndexBits) | (slot index + 1). Freed slots are reused in FIFO
// order, so a slot's generation advances only once per full cycle through the free slots. A slot
// whose generations are used up is retired instead of wrapping, so no reference is ever issued
// twice and a stale one can never come back to life; the price is that the store runs out after
// about 2^32 allocations in one process, which Alloc reports like running out of memory. Each
// string's bytes live in their own allocation, so HostStrData pointers survive growth of the
// slot table.
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "kdx/hostrt.h"

namespace {

constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;
constexpr uint32_t kMaxSlots = kIndexMask;  // index + 1 must fit the index bits

struct Slot {
  std::unique_ptr<char[]> bytes;  // null while the slot is free
  uint32_t length = 0;
  uint32_t generation = 1;  // 1..kGenerationMask, never 0
};

class StringStore {
 public:
  HSTR Alloc(const void* source, uint32_t length) {
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size_t{length} + 1]);
    if (!bytes) return 0;
    if (source != nullptr) {
      std::memcpy(bytes.get(), source, length);
    } else {
      std::memset(bytes.get(), 0, length);
    }
    bytes[length] = '\0';

    std::lock_guard<std::mutex> guard(mutex_);
    uint32_t index;
    if (!free_.empty()) {
      index = free_.front();
      free_.pop_front();
    } else {
      if (slots_.size() >= kMaxSlots) return 0;
      index = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& slot = slots_[index];
    slot.bytes = std::move(bytes);
    slot.length = length;
    return (slot.generation << kIndexBits) | (index + 1);
  }

  void Free(HSTR s) {
    std::unique_ptr<char[]> doomed;
    std::lock_guard<std::mutex> guard(mutex_);
    Slot* slot = Find(s);
    if (slot == nullptr) return;
    doomed = std::move(slot->bytes);
    slot->length = 0;
    if (slot->generation == kGenerationMask) return;  // retired
    ++slot->generation;
    free_.push_back((s & kIndexMask) - 1);
  }

  bool Describe(HSTR s, char** data, uint32_t* length) {
    std::lock_guard<std::mutex> guard(mutex_);
    Slot* slot = Find(s);
    if (slot == nullptr) return false;
    if (data != nullptr) *data = slot->bytes.get();
    if (length != nullptr) *length = slot->length;
    return true;
  }

 private:
  // REQUIRES: mutex_ held.
  Slot* Find(HSTR s) {
    const uint32_t index = s & kIndexMask;
    if (index == 0 || index > slots_.size()) return nullptr;
    Slot& slot = slots_[index - 1];
    if (!slot.bytes || slot.generation != ((s >> kIndexBits) & kGenerationMask)) return nullptr;
    return &slot;
  }

  std::mutex mutex_;
  std::deque<Slot> slots_;
  std::deque<uint32_t> free_;
};

StringStore& Store() {
  static StringStore* store = new StringStore;  // never destroyed: strings may outlive statics
  return *store;
}

}  // namespace

extern "C" {

HSTR HostStrAlloc(const void* bytes, uint32_t length) {
  return Store().Alloc(bytes, length);
}

uint32_t HostStrLen(HSTR s) {
  uint32_t length = 0;
  return Store().Describe(s, nullptr, &length) ? length : 0;
}

char* HostStrData(HSTR s) {
  char* data = nullptr;
  return Store().Describe(s, &data, nullptr) ? data : nullptr;
}

void HostStrFree(HSTR s) {
  Store().Free(s);
}

int HostStrIsValid(HSTR s) {
  return Store().Describe(s, nullptr, nullptr) ? 1 : 0;
}

}  // extern "C"
