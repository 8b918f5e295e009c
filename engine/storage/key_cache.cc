#include "engine/storage/key_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/base/little_endian.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr size_t kBudget32 = 65400;
constexpr size_t kBudget16 = 65500;
constexpr size_t kSmallBudget16 = 8192;
constexpr size_t kPositionBytes = 4;
constexpr size_t kPieceBytes = 2;
constexpr size_t kKeyOffset = kPositionBytes + kPieceBytes;

}  // namespace

// Ordinary settings count units of 1024 bytes up to the build's cap: 4 gives 4096, while 64 would
// give 65536 and is cut to 65400 when kBuild16 is off.
size_t KeyCache::Budget(uint16_t setting) {
  if constexpr (kBuild16) {
    if (setting == kCacheSettingSmall) return kSmallBudget16;
    if (setting == kCacheSettingLargest) return kBudget16;
    return std::min<size_t>(size_t{setting} * 1024, kBudget16);
  } else {
    return std::min<size_t>(size_t{setting} * 1024, kBudget32);
  }
}

void KeyCache::Configure(uint16_t setting, uint16_t key_size) {
  Drop();
  allocation_failed_ = false;
  budget_ = Budget(setting);
  entry_size_ = size_t{key_size} + 7;
  capacity_ = budget_ / entry_size_;
}

uint32_t KeyCache::position(size_t i) const {
  return le::Get32(Entry(i));
}

int16_t KeyCache::piece(size_t i) const {
  return static_cast<int16_t>(le::Get16(Entry(i) + kPositionBytes));
}

std::string_view KeyCache::key(size_t i) const {
  const char* text = reinterpret_cast<const char*>(Entry(i) + kKeyOffset);
  return std::string_view(text, strnlen(text, entry_size_ - kKeyOffset));
}

int KeyCache::CompareKey(size_t i, std::string_view key) const {
  return CompareKeyField(Entry(i) + kKeyOffset, entry_size_ - kKeyOffset, key);
}

// Index of the first entry at or after `position`, or count_ when there is none; before allocation
// count_ is 0, so no entry is read.
size_t KeyCache::LowerBound(uint32_t position) const {
  size_t low = 0, high = count_;
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (this->position(mid) < position) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

bool KeyCache::Allocate() {
  bytes_.reset(new (std::nothrow) uint8_t[capacity_ * entry_size_]());
  if (!bytes_) {
    capacity_ = 0;  // the dataset runs without a cache until it is closed
    allocation_failed_ = true;
  }
  return capacity_ != 0;
}

void KeyCache::Note(uint32_t position, int16_t piece, std::string_view key, bool shift) {
  if (capacity_ == 0 || key.empty() || key[0] == '\0' || (!bytes_ && !Allocate())) {
    // Nothing to record, but the groups after `position` still moved when one was inserted.
    if (shift) {
      Forget(position);
      for (size_t i = LowerBound(position + 1); i < count_; ++i) {
        le::Put32(Entry(i), this->position(i) + 1);
      }
    }
    return;
  }

  const size_t h = LowerBound(position);
  // A full cache gives up an entry next to the new one, so order holds without moving anything:
  // with 3 and 10 held, noting 5 replaces 3, because 2 is less than 5.
  size_t slot;
  if (h < count_ && this->position(h) == position) {
    slot = h;
  } else if (count_ < capacity_) {
    std::memmove(Entry(h + 1), Entry(h), (count_ - h) * entry_size_);
    slot = h;
    ++count_;
  } else if (h == count_) {
    slot = capacity_ - 1;
  } else if (h > 0 && position - this->position(h - 1) < this->position(h) - position) {
    slot = h - 1;  // the nearer neighbour goes; on a tie the following one
  } else {
    slot = h;
  }

  uint8_t* entry = Entry(slot);
  std::memset(entry, 0, entry_size_);
  le::Put32(entry, position);
  le::Put16(entry + kPositionBytes, static_cast<uint16_t>(piece));
  // One byte stays free for the terminating zero that the memset left.
  const size_t length = std::min(key.size(), entry_size_ - kKeyOffset - 1);
  std::memcpy(entry + kKeyOffset, key.data(), length);

  if (shift) {
    for (size_t i = slot + 1; i < count_; ++i) le::Put32(Entry(i), this->position(i) + 1);
  }
}

void KeyCache::Forget(uint32_t position) {
  const size_t h = LowerBound(position);
  if (h >= count_ || this->position(h) != position) return;
  std::memmove(Entry(h), Entry(h + 1), (count_ - h - 1) * entry_size_);
  --count_;
  std::memset(Entry(count_), 0, entry_size_);
}

// The entry of the released position must be forgotten first, or it would move onto its
// predecessor's position.
void KeyCache::ShiftDown(uint32_t position) {
  for (size_t i = LowerBound(position); i < count_; ++i) {
    le::Put32(Entry(i), this->position(i) - 1);
  }
}

void KeyCache::Drop() {
  bytes_.reset();
  count_ = 0;
  // After a failed allocation the capacity stays 0 until Configure clears the flag.
  if (entry_size_ != 0 && !allocation_failed_) capacity_ = budget_ / entry_size_;
}

KDX_NAMESPACE_END
