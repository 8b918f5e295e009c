// Trimming, proper case, reversing and justifying.
#include <cstdlib>

#include "kdx/strkit16.h"
#include "strkit/host_text.h"

namespace kdx::strkit {
namespace {

// Text routines for a host that passes its strings and numbers by reference, all working on single
// bytes. Trimming picks which bytes stay, proper case and reversal replace each byte in place, and
// the three justifying calls share one routine that cuts or pads to a width.
constexpr char kBlank = ' ';

bool StartsWord(char c) {
  switch (c) {
    case ' ':
    case '.':
    case ',':
    case ';':
    case '/':
    case '\t':
    case '\n':
    case '\r':
      return true;
    default:
      return false;
  }
}

enum class Side { kLeft, kRight, kCentre };

HSTR Justify(const HSTR* text_ref, const int16_t* width_ref, const HSTR* fill_ref, Side side) {
  const TextArg text(text_ref);
  const TextArg fill_arg(fill_ref);
  // The sign of the width is dropped, so -10 justifies to 10 characters.
  const size_t width = static_cast<size_t>(std::abs(ReadNumber(width_ref)));
  return MakeString(width, [&](Writer& out) {
    const std::string_view source = text.View();
    const std::string_view fill_text = fill_arg.View();
    const char fill = fill_text.empty() ? kBlank : fill_text.front();
    // Text as long as the width or longer is cut, not padded. With "abcdef" and width 4, right
    // keeps "cdef"; left and centre keep "abcd".
    if (source.size() >= width) {
      out.Put(Slice(source, side == Side::kRight ? source.size() - width : 0, width));
      return;
    }
    const size_t padding = width - source.size();
    // Centring an odd padding puts the extra fill after the text: padding 5 gives 2 before and 3
    // after.
    const size_t before = side == Side::kLeft ? 0 : side == Side::kRight ? padding : padding / 2;
    out.Fill(fill, before);
    out.Put(source);
    out.Fill(fill, padding - before);
  });
}

}  // namespace
}  // namespace kdx::strkit

using namespace kdx::strkit;

extern "C" {

HSTR US_TRIM(const HSTR* text_ref) {
  const TextArg text(text_ref);
  const std::string_view source = text.View();
  const size_t first = source.find_first_not_of(kBlank);
  // Empty or all-blank text ends here, so the code below has a non-blank at first.
  if (first == std::string_view::npos) return 0;
  const size_t end = source.find_last_not_of(kBlank) + 1;
  // Between the first and last non-blank, a blank stays only when it follows a non-blank.
  return KeepBytes(text, first, end, [](std::string_view s, size_t i) {
    // The byte at first is non-blank, so the test stops before reading s[i - 1], even when first
    // is 0.
    return s[i] != kBlank || s[i - 1] != kBlank;
  });
}

HSTR US_PROPER(const HSTR* text_ref) {
  // Carried from byte to byte, so the result depends on the bytes being visited in order. Digits
  // and apostrophes do not start a word: "o'NEIL 3RD" becomes "O'neil 3rd".
  bool word_start = true;
  return MapBytes(TextArg(text_ref), [&](std::string_view s, size_t i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') {
      if (word_start) c = static_cast<char>(c - 32);
      word_start = false;
    } else if (c >= 'A' && c <= 'Z') {
      if (!word_start) c = static_cast<char>(c + 32);
      word_start = false;
    } else {
      word_start = StartsWord(c);
    }
    return c;
  });
}

HSTR US_REVERSE(const HSTR* text_ref) {
  return MapBytes(TextArg(text_ref),
                  [](std::string_view s, size_t i) { return s[s.size() - 1 - i]; });
}

HSTR US_LJUSTIFY(const HSTR* text, const int16_t* width, const HSTR* fill) {
  return Justify(text, width, fill, Side::kLeft);
}

HSTR US_RJUSTIFY(const HSTR* text, const int16_t* width, const HSTR* fill) {
  return Justify(text, width, fill, Side::kRight);
}

HSTR US_CJUSTIFY(const HSTR* text, const int16_t* width, const HSTR* fill) {
  return Justify(text, width, fill, Side::kCentre);
}

}  // extern "C"
