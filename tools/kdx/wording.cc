#include "tools/kdx/wording.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "tools/kdx/row_formats.h"

namespace kdx::tool {

namespace {

bool Utf8Locale() {
  static const bool utf8 = [] {
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    const char* codeset = nl_langinfo(CODESET);
    const bool is_utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");  // number formats and the rest stay as the tool expects
    return is_utf8;
  }();
  return utf8;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at `text`, or 0.
size_t SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // not the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string Counted(uint64_t count, std::string_view noun) {
  std::string text = std::to_string(count);
  text += ' ';
  text += noun;
  if (count != 1) text += 's';
  return text;
}

std::string ShownText(std::string_view bytes) {
  if (!Utf8Locale()) return EscapeBytes(bytes);
  std::string text;
  text.reserve(bytes.size());
  size_t plain = 0;  // where the bytes not yet shown start
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = SequenceLength(bytes.substr(at));
    if (length == 0) {
      ++at;
      continue;
    }
    text += EscapeBytes(bytes.substr(plain, at - plain));
    text.append(bytes.substr(at, length));
    at += length;
    plain = at;
  }
  text += EscapeBytes(bytes.substr(plain));
  return text;
}

}  // namespace kdx::tool
