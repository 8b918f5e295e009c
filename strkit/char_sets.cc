// Removing, keeping and translating the bytes of a character set.
#include "strkit/char_sets.h"

#include "kdx/strkit16.h"
#include "strkit/host_text.h"

namespace kdx::strkit {

// Positions are stored plus one, so the table's initial 0 can mean "not in the set". For "abca",
// 'a' is written as 4 and then overwritten with 1.
SetIndex::SetIndex(std::string_view set) {
  // Walking backwards leaves each byte's first position in the table.
  for (size_t i = set.size(); i-- > 0;) index_[static_cast<unsigned char>(set[i])] = i + 1;
}

namespace {

// An empty set makes every lookup 0, so the test holds for all bytes when `members` is false and
// for none when it is true.
HSTR KeepMembers(const HSTR* text_ref, const HSTR* set_ref, bool members) {
  const TextArg text(text_ref);
  const SetIndex in_set(TextArg(set_ref).View());
  return KeepBytes(text, 0, text.View().size(),
                   [&](std::string_view s, size_t i) { return (in_set(s[i]) != 0) == members; });
}

}  // namespace
}  // namespace kdx::strkit

using namespace kdx::strkit;

extern "C" {

HSTR US_STRIPOUT(const HSTR* text, const HSTR* set) {
  return KeepMembers(text, set, false);
}

HSTR US_LEAVEONLY(const HSTR* text, const HSTR* set) {
  return KeepMembers(text, set, true);
}

HSTR US_TRANSLATE(const HSTR* text, const HSTR* from_ref, const HSTR* to_ref) {
  const std::string_view from = TextArg(from_ref).View();
  const std::string_view to = TextArg(to_ref).View();
  // The two sets pair up by position, so unequal lengths leave some byte without a partner and the
  // call returns 0.
  if (from.size() != to.size()) return 0;
  const SetIndex position(from);
  char translated[256];
  for (size_t b = 0; b < 256; ++b) {
    const size_t k = position(static_cast<char>(b));
    // Each byte is looked up once, so "ab" to "ba" swaps the two letters. With a repeated byte the
    // first pair counts: "aa" to "xy" turns 'a' into 'x'.
    translated[b] = k != 0 ? to[k - 1] : static_cast<char>(b);
  }
  return MapBytes(TextArg(text), [&](std::string_view s, size_t i) {
    return translated[static_cast<unsigned char>(s[i])];
  });
}

}  // extern "C"
