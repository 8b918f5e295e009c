// How the tool words what it prints: counts with their noun in the right number, and bytes of a
// key or value shown in a message.
#ifndef KDX_TOOLS_KDX_WORDING_H_
#define KDX_TOOLS_KDX_WORDING_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kdx::tool {

// "1 record", "2 records": `noun` is the singular, its plural adds "s".
std::string Counted(uint64_t count, std::string_view noun);

// Bytes for a message: on a UTF-8 terminal (the locale's codeset) well-formed UTF-8 stands as it
// is; control bytes, a backslash and anything else are written as raw dump writes them.
std::string ShownText(std::string_view bytes);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_WORDING_H_
