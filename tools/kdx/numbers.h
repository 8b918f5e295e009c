// Numeric fields as text. Integers in decimal; '!' and '#' in the shortest form that reads back
// to the same value ("nan", "inf" and "-inf" included); '@', a currency scaled by 10000, as a
// decimal with up to four places ("-12.5"). Every number a field holds survives a round trip
// through its text.
#ifndef KDX_TOOLS_KDX_NUMBERS_H_
#define KDX_TOOLS_KDX_NUMBERS_H_

#include <string>
#include <string_view>

namespace kdx::tool {

// `bytes` holds the field's 2, 4 or 8 bytes.
std::string FormatNumber(char type, std::string_view bytes);

// Writes the field's bytes to `out` (8 bytes of room). An empty text is 0, which is what a
// record that ended before the field holds. False when the text is not a number of the type or
// does not fit it.
[[nodiscard]] bool ParseNumber(char type, std::string_view text, char* out);

// "a 16-bit integer", ...: for messages.
const char* NumberKind(char type);

// Whether the text is a JSON number as FormatNumber wrote it (not nan or inf).
bool IsFiniteNumberText(std::string_view text);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_NUMBERS_H_
