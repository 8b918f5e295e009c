/*
 * Lists where the entries of a group start, in ascending order, so that a key is found by binary
 * search rather than by walking the group. Build reads the offsets from the group's bytes;
 * Inserted and Removed then adjust them without rereading, so each change to the group's entries
 * must be reported with its exact offset and length.
 */
#include "engine/storage/entry_directory.h"

#include <algorithm>

#include "engine/storage/group_image.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

void EntryDirectory::Build(const uint8_t* group, size_t size) {
  Clear();
  end_ = kFirstEntryOffset;
  if (size < kEmptyGroupUsed) return;
  const size_t used = UsedLength(group);
  // The end mark's two length bytes lie inside the buffer.
  const size_t end = used < kEmptyGroupUsed ? kFirstEntryOffset : std::min(used - 6, size - 2);
  size_t at = kFirstEntryOffset;
  while (at < end) {
    const size_t length = EntryLength(group + at);
    // Each step advances, and a listed entry's key lies inside it.
    if (length <= kEntryKeyOffset || at + length > end ||
        size_t{kEntryKeyOffset} + EntryKeyLength(group + at) > length) {
      break;
    }
    Append(static_cast<uint16_t>(at));
    at += length;
  }
  Close(static_cast<uint16_t>(end));
}

bool EntryDirectory::Inserted(uint16_t offset, uint16_t length) {
  const auto at = std::lower_bound(offsets_.begin(), offsets_.end(), offset);
  // An entry can only go in where a listed one starts or at the end; other offsets change nothing.
  if (at == offsets_.end() ? offset != end_ : *at != offset) return false;
  // With offsets 100, 130, 150 and end 170, inserting 8 bytes at 130 gives 100, 130, 138, 158 and
  // end 178.
  for (auto later = at; later != offsets_.end(); ++later)
    *later = static_cast<uint16_t>(*later + length);
  offsets_.insert(at, offset);
  end_ = static_cast<uint16_t>(end_ + length);
  return true;
}

bool EntryDirectory::Removed(uint16_t offset, uint16_t length) {
  const auto at = std::lower_bound(offsets_.begin(), offsets_.end(), offset);
  if (at == offsets_.end() || *at != offset) return false;
  const auto next = offsets_.erase(at);
  for (auto later = next; later != offsets_.end(); ++later)
    *later = static_cast<uint16_t>(*later - length);
  end_ = static_cast<uint16_t>(end_ - length);
  return true;
}

uint16_t EntryDirectory::FirstNotSmaller(const uint8_t* group, std::string_view key,
                                         int* order) const {
  // Relies on the entries standing in ascending key order.
  const auto found = std::partition_point(offsets_.begin(), offsets_.end(), [&](uint16_t at) {
    return CompareEntry(group + at, key) < 0;
  });
  if (found == offsets_.end()) {
    *order = -1;
    // All keys are smaller, so the result is the end offset, where no entry may be read.
    return end_;
  }
  *order = CompareEntry(group + *found, key);
  return *found;
}

uint16_t EntryDirectory::Before(uint16_t offset) const {
  const auto after = std::lower_bound(offsets_.begin(), offsets_.end(), offset);
  // The first entry's offset also comes back when nothing precedes the given one.
  return after == offsets_.begin() ? kFirstEntryOffset : *(after - 1);
}

KDX_NAMESPACE_END
