/*
 * Holds fixed-size records in one block of bytes, filled by Load in a single pass and patched in
 * place afterwards. Find may load on demand, while Wrote and Grew act only on a copy already held.
 * A failed read, another key size or a write outside the block drops the whole copy, so it is
 * never half right.
 */
#include "engine/storage/first_key_mirror.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/files/file_access.h"

KDX_NAMESPACE_BEGIN

namespace {

// The largest step of Load, small enough for a 16-bit count: 100000 bytes are read as 65280 and
// then 34720.
constexpr size_t kChunk = 0xFF00;

}  // namespace

bool FirstKeyMirror::Load(platform::FileHandle file, uint16_t key_size, uint32_t groups) {
  const size_t size = size_t{key_size} * groups;
  try {
    bytes_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    Drop();
    return false;
  }
  for (size_t done = 0; done < size;) {
    const auto count = static_cast<uint16_t>(std::min(size - done, kChunk));
    if (!ReadFileAt(file, done, bytes_.data() + done, count).Whole(count)) {
      Drop();
      return false;
    }
    done += count;
  }
  key_size_ = key_size;
  loaded_ = true;
  return true;
}

const uint8_t* FirstKeyMirror::Find(platform::FileHandle file, uint16_t key_size, uint32_t groups,
                                    uint32_t physical, bool load) {
  if (loaded_ && key_size != key_size_) Drop();
  if (!loaded_ && (!load || !Load(file, key_size, groups))) return nullptr;
  // Records count from 1: with 16-byte keys, record 3 is bytes 32 to 47. For 0 the subtraction
  // wraps, so the next line rejects it before the offset is used.
  const size_t at = size_t{physical - 1} * key_size;
  if (physical == 0 || at + key_size > bytes_.size()) return nullptr;
  return bytes_.data() + at;
}

void FirstKeyMirror::Wrote(uint16_t key_size, uint32_t physical, const uint8_t* record) {
  if (!loaded_) return;
  const size_t at = size_t{physical - 1} * key_size;
  if (key_size != key_size_ || physical == 0 || at + key_size > bytes_.size()) {
    Drop();
    return;
  }
  std::memcpy(bytes_.data() + at, record, key_size);
}

void FirstKeyMirror::Grew(uint16_t key_size, uint64_t length, size_t added) {
  if (!loaded_) return;
  if (key_size != key_size_ || length != bytes_.size()) {
    Drop();
    return;
  }
  try {
    bytes_.resize(bytes_.size() + added, 0);
  } catch (const std::bad_alloc&) {
    Drop();
  }
}

void FirstKeyMirror::Drop() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  loaded_ = false;
}

KDX_NAMESPACE_END
