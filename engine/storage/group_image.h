// The fields of a group image that the group layer relies on. A group is G bytes:
//
//   offset  size  field
//      2     2    used length: 10 plus the total length of all entries
//      4          the first entry, or a zero length word when the group is empty
//   entry + 0  2  entry length (0 ends the entries)
//   entry + 2  2  piece number (signed)
//   entry + 4  1  key length
//   entry + 5  n  index key (its first byte is the key tag)
#ifndef KDX_ENGINE_STORAGE_GROUP_IMAGE_H_
#define KDX_ENGINE_STORAGE_GROUP_IMAGE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/little_endian.h"

KDX_NAMESPACE_BEGIN

inline constexpr uint16_t kUsedLengthOffset = 2;
inline constexpr uint16_t kFirstEntryOffset = 4;
inline constexpr uint16_t kEmptyGroupUsed = 10;
inline constexpr uint16_t kEntryPieceOffset = 2;
inline constexpr uint16_t kEntryKeyLengthOffset = 4;
inline constexpr uint16_t kEntryKeyOffset = 5;

inline uint16_t UsedLength(const uint8_t* group) {
  return le::Get16(group + kUsedLengthOffset);
}
inline uint16_t EntryLength(const uint8_t* entry) {
  return le::Get16(entry);
}
inline int16_t EntryPiece(const uint8_t* entry) {
  return static_cast<int16_t>(le::Get16(entry + kEntryPieceOffset));
}
// A piece number that starts a record: -1 a whole record, 1 the first of its pieces.
inline bool IsWholeOrFirstPiece(int16_t piece) {
  return piece == -1 || piece == 1;
}
inline uint8_t EntryKeyLength(const uint8_t* entry) {
  return entry[kEntryKeyLengthOffset];
}
inline std::string_view EntryKey(const uint8_t* entry) {
  return std::string_view(reinterpret_cast<const char*>(entry + kEntryKeyOffset),
                          EntryKeyLength(entry));
}

// The first entry of a checked group image; for an empty group its length, piece and key
// length read as 0.
inline const uint8_t* FirstEntry(const uint8_t* group) {
  return group + kFirstEntryOffset;
}

// Where the end mark of a checked group image lies: right after its last entry.
inline uint16_t EndMarkOffset(const uint8_t* group) {
  return static_cast<uint16_t>(UsedLength(group) - 6);
}

// The data part of an entry: the bytes after its index key.
inline std::string_view EntryData(const uint8_t* entry) {
  const size_t head = size_t{kEntryKeyOffset} + EntryKeyLength(entry);
  return std::string_view(reinterpret_cast<const char*>(entry + head), EntryLength(entry) - head);
}

// The first-key record of a group image, `key_size` bytes: the first entry's piece number, its
// index key cut to key_size - 3 bytes (a zero byte always ends it), zero bytes after; all zeros
// for an empty group. The image must hold at least the first entry's key.
inline void BuildFirstKeyRecord(const uint8_t* group, uint16_t key_size, uint8_t* record) {
  std::memset(record, 0, key_size);
  const uint8_t* entry = FirstEntry(group);
  if (EntryLength(entry) == 0 || key_size < 3) return;
  le::Put16(record, static_cast<uint16_t>(EntryPiece(entry)));
  const size_t length = std::min<size_t>(EntryKeyLength(entry), key_size - 3u);
  std::memcpy(record + 2, entry + kEntryKeyOffset, length);
}

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_GROUP_IMAGE_H_
