/*
 * Sorts group numbers by records that stay on disk. SortByFirstKeys merges runs of doubling width
 * back and forth between the caller's entries and one scratch buffer, and FirstKeyOrder decides
 * each step by loading two records. A failed read ends the sort at once.
 */
#include "engine/maint/map_order.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/files/file_access.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

namespace {

// The two buffers are allocated once and overwritten by each comparison, so a view from Key lasts
// only until the next Before.
class FirstKeyOrder {
 public:
  FirstKeyOrder(platform::FileHandle file, uint16_t key_size)
      : file_(file), key_size_(key_size), a_(key_size), b_(key_size) {}

  // Whether group `left` belongs before group `right`.
  Status Before(uint32_t left, uint32_t right, bool* before) {
    Status s = Read(left, a_.data());
    s.Keep(Read(right, b_.data()));
    if (!s.ok()) return s;
    int order = CompareKeys(Key(a_), Key(b_));
    // Pieces -3 and 2 compare as 3 and 2, so the second goes first. Widening to int keeps the
    // absolute value of -32768 in range.
    if (order == 0) order = std::abs(Piece(a_)) - std::abs(Piece(b_));
    *before = order < 0;
    return kOk;
  }

 private:
  Status Read(uint32_t physical, uint8_t* record) {
    // Physical numbers start at 1: with 20-byte records, group 3 is read at offset 40.
    const uint64_t offset = uint64_t{physical - 1} * key_size_;
    if (!ReadFileAt(file_, offset, record, key_size_).Whole(key_size_))
      return Status(KST_DISK_ERROR);
    return kOk;
  }
  // The key runs from offset 2 to the first zero byte.
  std::string_view Key(const std::vector<uint8_t>& record) const {
    const char* text = reinterpret_cast<const char*>(record.data() + 2);
    return std::string_view(text, strnlen(text, key_size_ - 2u));
  }
  static int Piece(const std::vector<uint8_t>& record) {
    return static_cast<int16_t>(le::Get16(record.data()));
  }

  platform::FileHandle file_;
  uint16_t key_size_;
  std::vector<uint8_t> a_;
  std::vector<uint8_t> b_;
};

}  // namespace

// A bottom-up merge sort: stable, and bounded by the ranges whatever the comparisons answer.
Status SortByFirstKeys(platform::FileHandle first_keys, uint16_t key_size,
                       std::span<uint32_t> entries) {
  FirstKeyOrder order(first_keys, key_size);
  const size_t n = entries.size();
  std::vector<uint32_t> scratch(n);
  std::span<uint32_t> from = entries;
  std::span<uint32_t> to(scratch);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t low = 0; low < n; low += 2 * width) {
      const size_t middle = std::min(low + width, n);
      const size_t high = std::min(low + 2 * width, n);
      size_t i = low, j = middle, k = low;
      while (i < middle && j < high) {
        bool right_first = false;
        Status s = order.Before(from[j], from[i], &right_first);
        if (!s.ok()) {
          // `from` still holds every entry, while `to` may be half written by this pass.
          if (from.data() != entries.data()) std::copy(from.begin(), from.end(), entries.begin());
          return s;
        }
        to[k++] = right_first ? from[j++] : from[i++];
      }
      // One run is used up by now, so at most one of these two copies moves anything.
      std::copy(from.begin() + i, from.begin() + middle, to.begin() + k);
      k += middle - i;
      std::copy(from.begin() + j, from.begin() + high, to.begin() + k);
    }
    std::swap(from, to);
  }
  // An odd number of passes leaves the result in scratch: 5 entries take widths 1, 2 and 4.
  if (from.data() != entries.data()) std::copy(from.begin(), from.end(), entries.begin());
  return kOk;
}

KDX_NAMESPACE_END
