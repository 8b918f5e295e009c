// Notes: small named texts kept in the header's note area (1012 bytes at header offset 44).
// Positions count from header byte 43, so position 1 is the area's first byte. From position 1
// the area holds entries, each: name length (1..255), name, value length (1..255), value; a zero
// name length ends them. "Note area used" is the position of that zero, "note area end" the last
// usable position; bytes after the zero are zero. A rewrite keeps an entry in its place.
#ifndef KDX_ENGINE_FILES_NOTES_H_
#define KDX_ENGINE_FILES_NOTES_H_

#include <string>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/files/file_context.h"

KDX_NAMESPACE_BEGIN

// The note that holds the field descriptor; hidden from the host's note calls.
inline constexpr std::string_view kReservedNoteName("\x04\x0F\x0E\x17", 4);

// Blanks trimmed at both ends, inner runs of blanks reduced to one.
std::string NormalizeNoteName(std::string_view name);

// Stores, replaces or (empty value) removes a note in the header copy and marks the header
// changed. KST_BAD_PARAMETER_VALUE (name not 1..255 bytes, value over 255), KST_ACCESS_DENIED
// (not writable), KST_NO_ROOM, KST_NOT_FOUND (removing a missing note).
Status WriteNote(FileContext& context, std::string_view name, std::string_view value);

// The value of the first note whose name is a prefix of `name` (ignoring case); an empty name
// gives the comma-separated list of all names. KST_NOT_FOUND when there is none.
Status ReadNote(const FileContext& context, std::string_view name, std::string* value);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_NOTES_H_
