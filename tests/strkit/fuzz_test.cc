// Random texts, delimiters, formats and host structures through every export: no crash, no
// access outside what the arguments own (the sanitizer build watches that), results within
// their documented bounds. The seed is fixed so that a failure repeats.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kdx/strkit16.h"
#include "tests/strkit/host_vars.h"

namespace kdx::strkit::test {
namespace {

// Drives the exports with random input and checks properties that hold for whatever was drawn,
// since there is no table of expected results. One Random supplies the draws, so adding or
// reordering a draw changes all the input after it. Each round runs the field functions and
// utilities on fresh texts, then passes one format through the queries, single items and whole
// records.
constexpr int kRounds = 4000;

class Random {
 public:
  std::string Text(std::string_view alphabet, size_t longest) {
    std::string text(Below(longest + 1), '\0');
    for (char& c : text) c = alphabet[Below(alphabet.size())];
    return text;
  }
  // Three bytes in four are 0, 1 or 2, so that length words read from the data are often small
  // enough to fit the store and the code gets past its first bounds check.
  std::string Bytes(size_t longest) {
    std::string bytes(Below(longest + 1), '\0');
    for (char& c : bytes) c = static_cast<char>(Below(4) == 0 ? Below(256) : Below(3));
    return bytes;
  }
  // One draw in five takes an edge value; the others are 0 to 8, small enough to hit real fields
  // and items often.
  int16_t Number() {
    static constexpr int16_t kEdges[] = {-32768, -1, 0, 1, 2, 32767};
    return Below(5) == 0 ? kEdges[Below(std::size(kEdges))] : static_cast<int16_t>(Below(9));
  }
  // n must be at least 1: with 0, n - 1 would wrap to the largest size_t.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(engine_); }

 private:
  std::mt19937 engine_{20240611};
};

// The explicit length keeps the bytes after the embedded zero, where a view made from the bare
// literal would stop.
constexpr std::string_view kTextBytes{"ab,:;A  \t\0xZ.", 14};
// A character listed more than once is drawn more often, so "$" comes up three times as often as
// "%".
constexpr std::string_view kFormatBytes{"%!&#@$$$*RrAaXx0123456789, ,Q\0", 30};

// Starts with one empty field, so an empty text gives one field and a trailing delimiter adds an
// empty last one, the same rule the exports follow.
std::vector<std::string> NaiveSplit(const std::string& text, char delimiter) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == delimiter) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void FieldFunctions(Random& random) {
  const std::string text = random.Text(kTextBytes, 24);
  // Up to three bytes from a set that the texts also use, so empty, overlapping and matching
  // delimiters all occur.
  const std::string delim = random.Text(",:a", 3);
  const std::string value = random.Text(kTextBytes, 6);
  int16_t n = random.Number();
  const int16_t mode = random.Number();
  const int32_t position = random.Number();
  HostVar t(text), d(delim), v(value);
  const ArgsKept kept{&t, &d, &v};
  EXPECT_LE(Take(DS_GETFIELD(t.ptr(), d.ptr(), &n)).size(), text.size());
  EXPECT_LE(Take(DS_PUTFIELD(t.ptr(), d.ptr(), &n, v.ptr())).size(), 65535u);
  EXPECT_LE(Take(DS_INSERTFIELD(t.ptr(), d.ptr(), &n, v.ptr())).size(), 65535u);
  EXPECT_LE(Take(DS_REMOVEFIELD(t.ptr(), d.ptr(), &n)).size(), text.size());
  EXPECT_LE(Take(DS_REPLACEDLMS(t.ptr(), d.ptr(), v.ptr())).size(), 65535u);
  const int dlms = DS_COUNTDLMS(t.ptr(), d.ptr());
  const int fields = DS_COUNTFIELDS(t.ptr(), d.ptr());
  EXPECT_GE(dlms, 0);
  EXPECT_LE(dlms, static_cast<int>(text.size()));
  // Holds without regard to clamping, because a text of at most 24 bytes stays far below 32767.
  EXPECT_EQ(fields, dlms + 1);
  const int32_t at = DS_FINDDLM(t.ptr(), d.ptr(), &n);
  EXPECT_GE(at, 0);
  EXPECT_LE(at, static_cast<int32_t>(text.size()));
  const int found = DS_FINDFIELD(t.ptr(), d.ptr(), &n, v.ptr(), &mode);
  EXPECT_GE(found, -1);
  EXPECT_LE(found, fields);
  const int told = DS_TELLFIELD(t.ptr(), d.ptr(), &position);
  // The sign only tells a field from a delimiter, so the bound is on the absolute value.
  EXPECT_LE(std::abs(told), fields);
  kept.Verify();

  // With a one-byte delimiter the fields are a plain split of the text.
  const std::vector<std::string> split = NaiveSplit(text, ',');
  HostVar comma(",");
  EXPECT_EQ(DS_COUNTFIELDS(t.ptr(), comma.ptr()), static_cast<int>(split.size()));
  for (size_t i = 0; i < split.size(); ++i) {
    const int16_t number = static_cast<int16_t>(i + 1);
    EXPECT_EQ(Take(DS_GETFIELD(t.ptr(), comma.ptr(), &number)), split[i]) << text;
  }
}

void Utilities(Random& random) {
  const std::string text = random.Text(kTextBytes, 24);
  const std::string set = random.Text(kTextBytes, 4);
  const std::string other = random.Text(kTextBytes, 4);
  const int16_t width = random.Number();
  HostVar t(text), s(set), o(other);
  const ArgsKept kept{&t, &s, &o};
  const std::string trimmed = Take(US_TRIM(t.ptr()));
  EXPECT_LE(trimmed.size(), text.size());
  EXPECT_EQ(trimmed.find("  "), std::string::npos);
  EXPECT_EQ(Take(US_PROPER(t.ptr())).size(), text.size());
  // Holding takes over the returned reference, so the variable can be passed on as an argument and
  // still frees the string once.
  HostVar reversed = HostVar::Holding(US_REVERSE(t.ptr()));
  EXPECT_EQ(Take(US_REVERSE(reversed.ptr())), text);
  // Widened to int before abs, because 32768, the absolute value of the lowest draw, doesn't fit
  // in an int16_t. A negative width pads or cuts to the same length as its positive twin.
  const size_t w = static_cast<size_t>(std::abs(int{width}));
  EXPECT_EQ(Take(US_LJUSTIFY(t.ptr(), &width, s.ptr())).size(), w);
  EXPECT_EQ(Take(US_RJUSTIFY(t.ptr(), &width, s.ptr())).size(), w);
  EXPECT_EQ(Take(US_CJUSTIFY(t.ptr(), &width, s.ptr())).size(), w);
  // The two calls split the text between them: a byte in the set is kept by one and dropped by the
  // other, so the sizes add up.
  EXPECT_EQ(
      Take(US_STRIPOUT(t.ptr(), s.ptr())).size() + Take(US_LEAVEONLY(t.ptr(), s.ptr())).size(),
      text.size());
  const std::string translated = Take(US_TRANSLATE(t.ptr(), s.ptr(), o.ptr()));
  // Translation pairs the two sets byte by byte, so sets of different lengths give an empty
  // result.
  EXPECT_EQ(translated.size(), set.size() == other.size() ? text.size() : 0u);
  kept.Verify();
}

void Queries(Random& random, const HostVar& format_var) {
  HostVar format(format_var.bytes());
  const int16_t n = random.Number();
  EXPECT_GE(SS_ITEMCOUNT(format.ptr()), 0);
  EXPECT_GE(SS_PIECECOUNT(format.ptr()), 0);
  EXPECT_GE(SS_LENTYPE(format.ptr()), 0);
  EXPECT_GE(SS_PIECEITEMNO(format.ptr(), &n), 0);
  EXPECT_GE(SS_PIECESIZE(format.ptr(), &n), 0);
  // The longest type is "$*65535", seven characters.
  EXPECT_LE(Take(SS_ITEMTYPE(format.ptr(), &n)).size(), 7u);
}

bool IsCode(int code) {
  return code <= 0 && code >= -3;
}

void Items(Random& random, HostVar& format) {
  HostVar store(random.Bytes(40));
  const int16_t item = static_cast<int16_t>(random.Below(10));
  HostVar type(random.Text("%!&#@$", 1));
  // What value points to depends on the item: a text item needs a string variable, a number needs
  // raw memory. The type is asked for first, so that a number is never passed where a string
  // reference is expected.
  const bool text_item = BytesOf(SS_ITEMTYPE(format.ptr(), &item)).starts_with('$');
  HostVar text(random.Text(kTextBytes, 8));
  // Eight bytes, enough for the widest number types, "#" and "@".
  uint64_t number = 0x0102030405060708;
  void* value = text_item ? static_cast<void*>(text.ptr()) : &number;
  EXPECT_TRUE(IsCode(SS_FETCHITEM(store.ptr(), format.ptr(), &item, type.ptr(), value)));
  EXPECT_TRUE(IsCode(SS_STOREITEM(store.ptr(), format.ptr(), &item, type.ptr(), value)));
  EXPECT_LE(store.bytes().size(), 65535u);
}

void Records(Random& random, HostVar& format) {
  const size_t size = random.Below(48);
  char* record = static_cast<char*>(HostBlockAlloc(size));
  ASSERT_NE(record, nullptr);
  const std::string bytes = random.Bytes(size);
  std::memcpy(record, bytes.data(), bytes.size());
  HostVar member(random.Text(kTextBytes, 5));
  // Plants a live string reference at a random offset, so that a "$" member sometimes reads a real
  // string and not just noise. The last possible offset is size - 4, which keeps the four bytes
  // inside the record; memcpy copes with an unaligned offset.
  if (size >= 4) {
    const HSTR ref = member.ref();
    std::memcpy(record + random.Below(size - 3), &ref, sizeof ref);
  }
  HostVar store;
  EXPECT_TRUE(IsCode(SS_STOREALL(record, format.ptr(), store.ptr())));
  EXPECT_LE(store.bytes().size(), 65535u);
  HostVar other(random.Bytes(40));
  // Half the fetches read the store just built from this record, the other half read random bytes
  // whose lengths may not fit the format.
  EXPECT_TRUE(
      IsCode(SS_FETCHALL(random.Below(2) == 0 ? store.ptr() : other.ptr(), format.ptr(), record)));
  HostBlockFree(record);
}

TEST(StrkitFuzz, EveryFunctionStaysInBounds) {
  Random random;
  // Stops after the first round that fails; the trace then shows its number.
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    FieldFunctions(random);
    Utilities(random);
    // One format in twenty is 256 "%", which describes 512 bytes and so can't fit a record of at
    // most 47.
    HostVar format(random.Below(20) == 0 ? std::string(256, '%') : random.Text(kFormatBytes, 14));
    Queries(random, format);
    Items(random, format);
    Records(random, format);
  }
}

}  // namespace
}  // namespace kdx::strkit::test
