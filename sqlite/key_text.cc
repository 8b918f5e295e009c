/*
 * Puts keys into one normal form and orders them; CompareKeys trims nothing itself, so both its
 * arguments must have been through NormalizeKey first.
 */
#include "sqlite/key_text.h"

namespace kdx::sql {

namespace {
unsigned char Folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}
}  // namespace

std::string NormalizeKey(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  bool blank_pending = false;
  for (const char c : text) {
    if (c == ' ') {
      // A blank is written only once another byte follows, so leading and trailing ones vanish: "
      // a  b " gives "a b".
      blank_pending = !key.empty();
      continue;
    }
    if (blank_pending) key.push_back(' ');
    blank_pending = false;
    key.push_back(c);
  }
  return key;
}

int CompareKeys(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const int difference = Folded(a[i]) - Folded(b[i]);
    if (difference != 0) return difference;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace kdx::sql
