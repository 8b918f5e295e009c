/*
 * Normalises lock names and hashes them to offsets in the lock file. LockName has to run first, so
 * that spellings differing only in outer blanks, blank runs or ASCII case hash alike.
 */
#include "engine/record/name_hash.h"

#include <algorithm>

#include "engine/lock/lock_file.h"
#include "engine/storage/keys.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr uint32_t kBelowHighOffsets = 0x7FFFFFFFu;

uint32_t ByteValue(char c) {
  if constexpr (kBuild16) {
    return static_cast<uint8_t>(c);
  } else {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  }
}

char UpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

}  // namespace

uint32_t NameHash(std::string_view bytes, bool high_offset) {
  uint32_t h = 0;
  for (char c : bytes) h = h * 37u + ByteValue(c) - 41u;
  // Masking precedes the lift: 0x80000005 becomes 5, then 1005. In the other order it could fall
  // below the minimum again.
  if (high_offset) h &= kBelowHighOffsets;
  if (h < kFirstNamedLockOffset) h += kFirstNamedLockOffset;
  return h;
}

LockName::LockName(std::string_view name) {
  const size_t length = std::min(name.size(), bytes_.size());
  std::copy_n(name.data(), length, bytes_.data());
  size_ = NormalizeKey(bytes_.data(), length);
  std::transform(bytes_.data(), bytes_.data() + size_, bytes_.data(), UpperCase);
}

KDX_NAMESPACE_END
