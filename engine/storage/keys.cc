/*
 * Orders index keys through one case-folding table and squeezes spaces out of key text, with
 * CompareEntry adding the rule that leads a search to a record's first piece.
 */
#include "engine/storage/keys.h"

#include <algorithm>
#include <array>

#include "engine/storage/group_image.h"

KDX_NAMESPACE_BEGIN

namespace {

// Every byte with A to Z folded: one load per byte on the hottest path of every search.
constexpr std::array<uint8_t, 256> kFolded = [] {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = FoldCase(static_cast<uint8_t>(i));
  return table;
}();

}  // namespace

int CompareKeys(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  const auto* x = reinterpret_cast<const uint8_t*>(a.data());
  const auto* y = reinterpret_cast<const uint8_t*>(b.data());
  for (size_t i = 0; i < common; ++i) {
    if (x[i] == y[i]) continue;
    const uint8_t fx = kFolded[x[i]];
    const uint8_t fy = kFolded[y[i]];
    // Bytes that differ only in case fold to the same value and the scan goes on, so "Ab" equals
    // "aB".
    if (fx != fy) return fx < fy ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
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
