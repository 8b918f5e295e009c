#include "tools/kdx/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kdx::tool {

namespace {

constexpr int64_t kCurrencyScale = 10000;

// Copies rather than casting the pointer, since a field inside a record may be unaligned. There is
// no length check: the caller must pass at least sizeof(T) bytes.
template <typename T>
T Load(std::string_view bytes) {
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);  // the host is little-endian, as the files
  return value;
}

template <typename T>
void Store(T value, char* out) {
  std::memcpy(out, &value, sizeof value);
}

template <typename T>
std::string Shortest(T value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  // Without a precision, to_chars writes the fewest digits that read back to the same value; 64
  // characters are ample for that.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string Currency(int64_t scaled) {
  const bool negative = scaled < 0;
  // Magnitude in unsigned arithmetic: INT64_MIN has no positive twin.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / kCurrencyScale);
  uint64_t fraction = magnitude % kCurrencyScale;
  if (fraction != 0) {
    std::string places = std::to_string(fraction);
    places.insert(0, 4 - places.size(), '0');
    while (places.back() == '0') places.pop_back();
    text += "." + places;
  }
  return text;
}

template <typename T>
bool ParseInteger(std::string_view text, char* out) {
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12x" fails, as do an empty text and a leading space or
  // plus sign.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  // Parsing in 64 bits first lets a value such as 70000 be refused for a 16-bit field instead of
  // being cut short.
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
    return false;
  }
  Store(static_cast<T>(value), out);
  return true;
}

template <typename T>
bool ParseFloating(std::string_view text, char* out) {
  T value = 0;
  // from_chars also accepts "nan", "inf" and "-inf", which Shortest writes.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  Store(value, out);
  return true;
}

// "[-]digits[.up to four digits]"; a JSON exponent form ("1e+15") is read as a double.
bool ParseCurrency(std::string_view text, char* out) {
  if (text.find_first_of("eE") != std::string_view::npos) {
    double value = 0;
    if (!ParseFloating<double>(text, reinterpret_cast<char*>(&value))) return false;
    const double scaled = std::round(value * kCurrencyScale);
    // The bound lies just under the largest int64_t, about 9.22e18, so the cast below is defined.
    // Written as a negation, the test refuses infinity and NaN too.
    if (!(std::fabs(scaled) < 9.2e18)) return false;
    Store(static_cast<int64_t>(scaled), out);
    return true;
  }
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  std::string_view places = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (whole.empty() || places.size() > 4 || (dot != std::string_view::npos && places.empty())) {
    return false;
  }
  // Joining the parts and padding to four places scales without floating point: "12.5" becomes
  // "12" + "5" + "000", or 125000. A second sign or a stray character fails the unsigned parse
  // below.
  std::string digits(whole);
  digits.append(places);
  digits.append(4 - places.size(), '0');
  uint64_t magnitude = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return false;
  // A negative amount may be one larger in magnitude, which admits INT64_MIN.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + negative;
  if (magnitude > limit) return false;
  Store(negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude), out);
  return true;
}

}  // namespace

std::string FormatNumber(char type, std::string_view bytes) {
  switch (type) {
    case '%':
      return std::to_string(Load<int16_t>(bytes));
    case '&':
      return std::to_string(Load<int32_t>(bytes));
    case '!':
      return Shortest(Load<float>(bytes));
    case '#':
      return Shortest(Load<double>(bytes));
    // '@' lands here together with any type not listed, so string fields must be kept away by the
    // caller.
    default:
      return Currency(Load<int64_t>(bytes));
  }
}

bool ParseNumber(char type, std::string_view text, char* out) {
  if (text.empty()) text = "0";
  switch (type) {
    case '%':
      return ParseInteger<int16_t>(text, out);
    case '&':
      return ParseInteger<int32_t>(text, out);
    case '!':
      return ParseFloating<float>(text, out);
    case '#':
      return ParseFloating<double>(text, out);
    default:
      return ParseCurrency(text, out);
  }
}

const char* NumberKind(char type) {
  switch (type) {
    case '%':
      return "a 16-bit integer";
    case '&':
      return "a 32-bit integer";
    case '!':
      return "a 32-bit floating-point number";
    case '#':
      return "a 64-bit floating-point number";
    default:
      return "a currency amount with at most four decimal places";
  }
}

// "nan", "inf" and "-inf" contain an 'n', which decimal and exponent forms lack. Other malformed
// text is not detected.
bool IsFiniteNumberText(std::string_view text) {
  return text.find_first_of("ni") == std::string_view::npos;
}

}  // namespace kdx::tool
