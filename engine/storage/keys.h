// Index keys and their order. Every index key begins with its key tag (0xFE for the primary key,
// 0x60 + field number for a secondary key); a secondary index key is tag, field value, 0x01,
// primary key text. Keys compare byte by byte as unsigned numbers with A to Z folded to a to z;
// a key that ends first is the smaller.
#ifndef KDX_ENGINE_STORAGE_KEYS_H_
#define KDX_ENGINE_STORAGE_KEYS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

inline constexpr char kKeySeparator = '\x01';  // between a secondary value and the primary key

constexpr uint8_t FoldCase(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Negative, 0 or positive.
int CompareKeys(std::string_view a, std::string_view b);
// CompareKeys of the text in a zero-padded field of `width` bytes (a first-key record's or a
// key cache entry's: it ends at the first zero byte or the field's end) with `key`, in one pass.
int CompareKeyField(const uint8_t* field, size_t width, std::string_view key);

// CompareKeys of an entry's index key with `key`; an equal key counts as equal only for a
// whole record or a first piece (a later piece is greater).
int CompareEntry(const uint8_t* entry, std::string_view key);

// Trailing and leading spaces removed, inner runs of spaces reduced to one; nothing else.
void NormalizeKey(std::string* key);
size_t NormalizeKey(char* key, size_t length);

// The largest data part one entry carries in a group of `group_size` bytes under an index key
// of `key_length` bytes.
inline uint32_t PieceCapacity(uint32_t group_size, uint32_t key_length) {
  const int32_t d =
      static_cast<int32_t>((group_size - 10) / 2) - 5 - static_cast<int32_t>(key_length);
  return d > 0 ? static_cast<uint32_t>(d) : 0;
}

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_KEYS_H_
