// The text utilities.
#include <gtest/gtest.h>

#include <string>

#include "kdx/strkit16.h"
#include "tests/strkit/host_vars.h"

namespace kdx::strkit::test {
namespace {

using namespace std::literals;

using OneText = HSTR (*)(const HSTR*);
using Justifier = HSTR (*)(const HSTR*, const int16_t*, const HSTR*);
using SetFilter = HSTR (*)(const HSTR*, const HSTR*);

// Passes the text as a host string and returns the result's bytes, so the tables below can compare
// plain strings.
std::string Apply(OneText function, std::string_view text) {
  return Take(WithArgs<1>({text}, [&](HSTR* t) { return function(t); }));
}

// Trimming drops blanks at both ends and shrinks inner runs to one; tabs and zero bytes are
// ordinary characters, so " a \t  b " keeps the blank before its tab. Capitals follow a blank,
// tab, line end or one of ; / . and the comma, but not a hyphen or an apostrophe. Bytes above 0x7F
// pass unchanged.
TEST(UsTextFunctions, TrimProperAndReverse) {
  const struct {
    OneText function;
    const char* name;
    std::string_view text, expected;
  } rows[] = {
      {US_TRIM, "trim", "  a   b  c ", "a b c"},
      {US_TRIM, "trim", "   ", ""},
      {US_TRIM, "trim", "", ""},
      {US_TRIM, "trim", "a\tb", "a\tb"},
      {US_TRIM, "trim", " a \t  b ", "a \t b"},
      {US_TRIM, "trim", "abc", "abc"},
      {US_TRIM, "trim", "\0 \0"sv, "\0 \0"sv},
      {US_PROPER, "proper", "mary-ann o'neil, 3rd st./apt 2", "Mary-ann O'neil, 3rd St./Apt 2"},
      {US_PROPER, "proper", "HELLO WORLD", "Hello World"},
      {US_PROPER, "proper", "a;b\tc\nd\re/f.g,h", "A;B\tC\nD\rE/F.G,H"},
      {US_PROPER, "proper", "\xe9t\xe9 x", "\xe9t\xe9 X"},
      {US_PROPER, "proper", "", ""},
      {US_REVERSE, "reverse", "abc", "cba"},
      {US_REVERSE, "reverse", "", ""},
      {US_REVERSE, "reverse", "a\0b"sv, "b\0a"sv},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Apply(row.function, row.text), row.expected) << row.name << " of " << row.text;
  }
}

// The sign of the width is ignored, an empty fill means blanks, and only the first fill character
// counts. A cut keeps the left end, except for right justification, which keeps the right one.
// Centring puts the odd fill character on the right: "abc" in 6 has 3 to place, 1 before and 2
// after.
TEST(UsJustify, PadsOrCuts) {
  const struct {
    Justifier function;
    const char* name;
    std::string_view text;
    int16_t width;
    std::string_view fill, expected;
  } rows[] = {
      {US_LJUSTIFY, "left", "abc", 6, "*", "abc***"},
      {US_LJUSTIFY, "left", "abc", -6, "*", "abc***"},
      {US_LJUSTIFY, "left", "abc", 6, "", "abc   "},
      {US_LJUSTIFY, "left", "abc", 2, "*", "ab"},
      {US_LJUSTIFY, "left", "abc", 0, "*", ""},
      {US_LJUSTIFY, "left", "abc", 5, "+-", "abc++"},
      {US_LJUSTIFY, "left", "", 3, "", "   "},
      {US_RJUSTIFY, "right", "abc", 6, "*", "***abc"},
      {US_RJUSTIFY, "right", "abc", 2, "*", "bc"},
      {US_RJUSTIFY, "right", "abc", 3, "*", "abc"},
      {US_CJUSTIFY, "centre", "abc", 6, "*", "*abc**"},
      {US_CJUSTIFY, "centre", "abc", 7, "*", "**abc**"},
      {US_CJUSTIFY, "centre", "abc", 2, "*", "ab"},
      {US_CJUSTIFY, "centre", "abc", -4, "*", "abc*"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Take(WithArgs<2>({row.text, row.fill},
                               [&](HSTR* t, HSTR* f) { return row.function(t, &row.width, f); })),
              row.expected)
        << row.name << " " << row.text << " " << row.width;
  }
}

TEST(UsJustify, TheWidestWidth) {
  HostVar text("abc");
  // The magnitude 32768 does not fit in an int16_t, so negating the width in 16 bits would go
  // wrong. The result has 32765 blanks and 3 letters. A null fill gives blanks, and a null width
  // counts as 0.
  const int16_t widest = -32768;
  EXPECT_EQ(Take(US_RJUSTIFY(text.ptr(), &widest, nullptr)), std::string(32765, ' ') + "abc");
  EXPECT_EQ(Take(US_LJUSTIFY(text.ptr(), nullptr, nullptr)), "");
}

// An empty set strips nothing but leaves nothing either, and matching is case-sensitive. The sv
// literals carry their length, so a zero byte can belong to a text or a set.
TEST(UsSets, StripKeepAndTranslate) {
  const struct {
    SetFilter function;
    const char* name;
    std::string_view text, set, expected;
  } rows[] = {
      {US_STRIPOUT, "strip", "a-b-c", "-", "abc"},
      {US_STRIPOUT, "strip", "a-b-c", "", "a-b-c"},
      {US_STRIPOUT, "strip", "a-b-c", "abc-", ""},
      {US_STRIPOUT, "strip", "", "-", ""},
      {US_STRIPOUT, "strip", "a\0b"sv, "\0"sv, "ab"},
      {US_LEAVEONLY, "leave", "(555) 123-4567", "0123456789", "5551234567"},
      {US_LEAVEONLY, "leave", "abc", "", ""},
      {US_LEAVEONLY, "leave", "aAbB", "AB", "AB"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Take(WithArgs<2>({row.text, row.set},
                               [&](HSTR* t, HSTR* s) { return row.function(t, s); })),
              row.expected)
        << row.name << " " << row.text;
  }
  // Characters map by position, and the first match wins: with "aa" to "xy" each a becomes x.
  // Lists of different lengths give an empty result, not a partial translation.
  const struct {
    std::string_view text, from, to, expected;
  } translations[] = {
      {"abc", "ab", "xy", "xyc"},
      {"abc", "ab", "x", ""},
      {"banana", "aa", "xy", "bxnxnx"},
      {"abc", "", "", "abc"},
      {"", "a", "b", ""},
      {"abc", "cba", "xyz", "zyx"},
      {"a\xff", "\xff", "\0"sv, "a\0"sv},
  };
  for (const auto& row : translations) {
    EXPECT_EQ(Take(WithArgs<3>({row.text, row.from, row.to},
                               [](HSTR* t, HSTR* f, HSTR* o) { return US_TRANSLATE(t, f, o); })),
              row.expected)
        << row.text << " " << row.from << " " << row.to;
  }
}

}  // namespace
}  // namespace kdx::strkit::test
