// How note names compare: byte for byte with the ASCII letters folded, so "Sales" and "SALES"
// name one note.
#ifndef KDX_ENGINE_FILES_NOTE_NAMES_H_
#define KDX_ENGINE_FILES_NOTE_NAMES_H_

#include <algorithm>
#include <string_view>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

inline char FoldNoteChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

inline bool SameNoteName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldNoteChar(x) == FoldNoteChar(y);
         });
}

// True when `name` begins with `prefix` (ignoring case).
inline bool NoteNameStartsWith(std::string_view name, std::string_view prefix) {
  return prefix.size() <= name.size() && SameNoteName(name.substr(0, prefix.size()), prefix);
}

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_NOTE_NAMES_H_
