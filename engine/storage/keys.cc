#include "engine/storage/keys.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/storage/group_image.h"

KDX_NAMESPACE_BEGIN

namespace {

// Every byte with A to Z folded: one load per byte on the hottest path of every search.
constexpr std::array<uint8_t, 256> kFolded = [] {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = FoldCase(static_cast<uint8_t>(i));
  return table;
}();

// The first of `count` bytes where x and y differ (count when none): equal bytes need no
// folding, and keys in one group share long prefixes.
size_t EqualPrefix(const uint8_t* x, const uint8_t* y, size_t count) {
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= count; i += sizeof(uint64_t)) {
    uint64_t wx, wy;
    std::memcpy(&wx, x + i, sizeof wx);
    std::memcpy(&wy, y + i, sizeof wy);
    if (wx != wy) break;
  }
  while (i < count && x[i] == y[i]) ++i;
  return i;
}

}  // namespace

int CompareKeys(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  const auto* x = reinterpret_cast<const uint8_t*>(a.data());
  const auto* y = reinterpret_cast<const uint8_t*>(b.data());
  for (size_t i = EqualPrefix(x, y, common); i < common; ++i) {
    if (x[i] == y[i]) continue;
    const uint8_t fx = kFolded[x[i]];
    const uint8_t fy = kFolded[y[i]];
    if (fx != fy) return fx < fy ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareKeyField(const uint8_t* field, size_t width, std::string_view key) {
  const size_t common = std::min(width, key.size());
  const auto* y = reinterpret_cast<const uint8_t*>(key.data());
  for (size_t i = 0; i < common; ++i) {
    if (field[i] == 0) return -1;  // the text ends first
    if (field[i] == y[i]) continue;
    const uint8_t fx = kFolded[field[i]];
    const uint8_t fy = kFolded[y[i]];
    if (fx != fy) return fx < fy ? -1 : 1;
  }
  if (common < key.size()) return -1;  // the field is full and shorter than the key
  return width > common && field[common] != 0 ? 1 : 0;
}

int CompareEntry(const uint8_t* entry, std::string_view key) {
  const int c = CompareKeys(EntryKey(entry), key);
  if (c != 0) return c;
  return IsWholeOrFirstPiece(EntryPiece(entry)) ? 0 : 1;
}

// Works in place and returns the new length: `out` never passes `i`, so no unread byte is
// overwritten. "  a   b " becomes "a b", length 3, and a text of spaces alone gives 0.
size_t NormalizeKey(char* key, size_t length) {
  size_t begin = 0;
  while (begin < length && key[begin] == ' ') ++begin;
  while (length > begin && key[length - 1] == ' ') --length;
  size_t out = 0;
  for (size_t i = begin; i < length; ++i) {
    if (key[i] == ' ' && out > 0 && key[out - 1] == ' ') continue;
    key[out++] = key[i];
  }
  return out;
}

void NormalizeKey(std::string* key) {
  key->resize(NormalizeKey(key->data(), key->size()));
}

KDX_NAMESPACE_END
