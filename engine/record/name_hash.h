// Lock names and the name hash. A named lock is the byte of the lock file at the hash of its
// normalised name, so every program that opens a dataset finds the same byte for the same name.
#ifndef KDX_ENGINE_RECORD_NAME_HASH_H_
#define KDX_ENGINE_RECORD_NAME_HASH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

inline constexpr size_t kMaxLockNameLength = 255;

// h = h * 37 + c - 41 over the bytes, wrapping at 32 bits; c is a signed byte in the 32-bit
// build and an unsigned one in the 16-bit build, so the builds agree only on 7-bit names. With
// `high_offset` the result stays below 2^31; it is never below 1000 (the empty name gives 1000).
[[nodiscard]] uint32_t NameHash(std::string_view bytes, bool high_offset);

// A lock name as it is compared and hashed: blanks trimmed at both ends, inner runs of blanks
// made one, ASCII letters upper-cased. Longer input is cut to kMaxLockNameLength bytes; callers
// refuse such names before they get here.
class LockName {
 public:
  explicit LockName(std::string_view name);

  [[nodiscard]] std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, kMaxLockNameLength> bytes_;
  size_t size_ = 0;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_NAME_HASH_H_
