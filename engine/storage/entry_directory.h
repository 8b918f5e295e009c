// The offsets of a group image's entries, so that a search inside the group is a binary search
// and the entry before a position is found without walking from the start. The group buffer
// keeps one for its image and rebuilds it after every change (group_buffer.h).
#ifndef KDX_ENGINE_STORAGE_ENTRY_DIRECTORY_H_
#define KDX_ENGINE_STORAGE_ENTRY_DIRECTORY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

class EntryDirectory {
 public:
  // Lists the entries of `group` (`size` bytes). The walk stops at the end mark, at a length
  // too short to hold an entry, at an entry that would reach past the end mark or the buffer
  // and at a key longer than its entry, so a damaged image gives the sound entries before the
  // damage and nothing past it.
  void Build(const uint8_t* group, size_t size);
  // The same from a walk made elsewhere: Clear, Append each entry in order, Close at the end
  // mark.
  void Clear() {
    offsets_.clear();
    end_ = 0;
  }
  void Append(uint16_t offset) { offsets_.push_back(offset); }
  void Close(uint16_t end) { end_ = end; }

  // Follows an entry of `length` bytes inserted at `offset` (an entry's or the end mark's) or
  // removed from there (an entry's). False, changing nothing, when `offset` is not such a place:
  // the directory must then be built again.
  [[nodiscard]] bool Inserted(uint16_t offset, uint16_t length);
  [[nodiscard]] bool Removed(uint16_t offset, uint16_t length);

  // The first entry not smaller than `key` (CompareEntry): its offset with `*order` its
  // comparison (0 or above), else the end mark's offset with `*order` -1. The entries of a
  // sound group ascend; in a damaged one this is some entry, in bounds, where the predicate
  // changes.
  [[nodiscard]] uint16_t FirstNotSmaller(const uint8_t* group, std::string_view key,
                                         int* order) const;
  // The last entry that begins before `offset`; the first entry's offset when none does.
  [[nodiscard]] uint16_t Before(uint16_t offset) const;
  // The last entry; 0 when the group is empty.
  [[nodiscard]] uint16_t Last() const { return offsets_.empty() ? 0 : offsets_.back(); }

 private:
  std::vector<uint16_t> offsets_;  // ascending
  uint16_t end_ = 0;               // the end mark
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_ENTRY_DIRECTORY_H_
