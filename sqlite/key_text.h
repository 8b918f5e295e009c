// Keys as the engine orders them: blanks trimmed at both ends and every inner run of blanks made
// one (only 0x20 is a blank), then compared byte by byte, unsigned, with A to Z read as a to z.
// SQLite's NOCASE collation orders normalised keys the same way.
#ifndef KDX_SQLITE_KEY_TEXT_H_
#define KDX_SQLITE_KEY_TEXT_H_

#include <string>
#include <string_view>

namespace kdx::sql {

std::string NormalizeKey(std::string_view text);

// Negative, 0 or positive as `a` sorts before, with or after `b`.
int CompareKeys(std::string_view a, std::string_view b);

}  // namespace kdx::sql

#endif  // KDX_SQLITE_KEY_TEXT_H_
