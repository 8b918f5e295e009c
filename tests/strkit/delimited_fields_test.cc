// The delimited-field functions, row by row over their edge cases.
#include <gtest/gtest.h>

#include <string>

#include "kdx/strkit16.h"
#include "strkit/find.h"
#include "tests/strkit/host_vars.h"

namespace kdx::strkit::test {
namespace {

// Runs the delimited-field exports over tables of edge cases and compares each result with a
// written-out value. The small wrappers turn plain texts into host strings through WithArgs, which
// also checks that the call left its arguments alone; string results then go through Take, which
// copies the bytes and frees the host string, while numeric results come back as they are. Numbers
// travel by address, so a wrapper passes a pointer to its own parameter. FindNth is tested
// directly on string views, and the last tests cover the 16-bit number limit, the 65535-byte
// string limit and bad arguments.
std::string GetField(std::string_view text, std::string_view delim, int16_t n) {
  return Take(WithArgs<2>({text, delim}, [&](HSTR* t, HSTR* d) { return DS_GETFIELD(t, d, &n); }));
}
std::string PutField(std::string_view text, std::string_view delim, int16_t n,
                     std::string_view value) {
  return Take(WithArgs<3>({text, delim, value},
                          [&](HSTR* t, HSTR* d, HSTR* v) { return DS_PUTFIELD(t, d, &n, v); }));
}
std::string InsertField(std::string_view text, std::string_view delim, int16_t n,
                        std::string_view value) {
  return Take(WithArgs<3>({text, delim, value},
                          [&](HSTR* t, HSTR* d, HSTR* v) { return DS_INSERTFIELD(t, d, &n, v); }));
}
std::string RemoveField(std::string_view text, std::string_view delim, int16_t n) {
  return Take(
      WithArgs<2>({text, delim}, [&](HSTR* t, HSTR* d) { return DS_REMOVEFIELD(t, d, &n); }));
}
std::string ReplaceDlms(std::string_view text, std::string_view from, std::string_view to) {
  return Take(WithArgs<3>({text, from, to},
                          [](HSTR* t, HSTR* f, HSTR* o) { return DS_REPLACEDLMS(t, f, o); }));
}
int CountFields(std::string_view text, std::string_view delim) {
  return WithArgs<2>({text, delim}, [](HSTR* t, HSTR* d) { return DS_COUNTFIELDS(t, d); });
}
int CountDlms(std::string_view text, std::string_view delim) {
  return WithArgs<2>({text, delim}, [](HSTR* t, HSTR* d) { return DS_COUNTDLMS(t, d); });
}
int FindDlm(std::string_view text, std::string_view delim, int16_t n) {
  return WithArgs<2>({text, delim}, [&](HSTR* t, HSTR* d) { return DS_FINDDLM(t, d, &n); });
}
int FindField(std::string_view text, std::string_view delim, int16_t first, std::string_view search,
              int16_t mode) {
  return WithArgs<3>({text, delim, search}, [&](HSTR* t, HSTR* d, HSTR* s) {
    return DS_FINDFIELD(t, d, &first, s, &mode);
  });
}
// The position is 32 bits wide, unlike the field numbers, because a host string can be longer than
// an int16_t can count.
int TellField(std::string_view text, std::string_view delim, int32_t position) {
  return WithArgs<2>({text, delim},
                     [&](HSTR* t, HSTR* d) { return DS_TELLFIELD(t, d, &position); });
}

// Shared by the get and remove tests, whose calls take the same three inputs and give back a text.
struct FieldRow {
  std::string_view text;
  std::string_view delim;
  int16_t n;
  std::string_view expected;
};

TEST(FindNth, FindsOccurrencesWithoutOverlap) {
  struct Row {
    std::string_view text, pattern;
    int64_t n;
    bool case_sensitive;
    size_t expected;
  };
  // Offsets count from 0, and the search resumes after the end of a match: in "aaaa" the pattern
  // "aa" is found at 0 and 2, never at 1, so there is no third. In "x::y:::z" the second "::" is
  // at 4, which leaves the last colon as text. An empty pattern is found at 0 for the positive n
  // tried here, but not in an empty text. "[@" and "{`" differ only by 0x20 per byte, so folding
  // by that bit alone would wrongly match them.
  const Row rows[] = {
      {"a,b,c", ",", 1, true, 1},      {"a,b,c", ",", 2, true, 3},
      {"a,b,c", ",", 3, true, kNone},  {"a,b,c", ",", 0, true, kNone},
      {"a,b,c", ",", -1, true, kNone}, {"", ",", 1, true, kNone},
      {"aaaa", "aa", 2, true, 2},      {"aaaa", "aa", 3, true, kNone},
      {"x::y:::z", "::", 2, true, 4},  {"abc", "", 1, true, 0},
      {"abc", "", 5, true, 0},         {"", "", 1, true, kNone},
      {"ab", "abc", 1, true, kNone},   {"xAbC", "abc", 1, false, 1},
      {"xAbC", "abc", 1, true, kNone}, {"[@", "{`", 1, false, kNone},  // only A-Z fold
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FindNth(row.text, row.pattern, row.n, row.case_sensitive), row.expected)
        << row.text << " / " << row.pattern << " #" << row.n;
  }
}

TEST(DsGetField, ReturnsTheField) {
  // An empty result has several causes that the caller can't tell apart: an empty field, a number
  // below 1, a number past the last field or an empty delimiter. "x::y:::z" splits from the left
  // into "x", "y" and ":z", so the spare colon belongs to field 3.
  const FieldRow rows[] = {
      {"a,,c", ",", 2, ""},       {"a,,c", ",", 3, "c"},      {"a,,c", ",", 4, ""},
      {"a,,c", ",", 0, ""},       {"a,,c", ",", -3, ""},      {"", ",", 1, ""},
      {"", ",", 2, ""},           {"a,b,c", ",", 1, "a"},     {"a,b,c", ",", 2, "b"},
      {"x::y:::z", "::", 1, "x"}, {"x::y:::z", "::", 2, "y"}, {"x::y:::z", "::", 3, ":z"},
      {"abc", "", 1, ""},         {"abc", ",", 1, "abc"},     {"a,b,", ",", 3, ""},
  };
  for (const FieldRow& row : rows) {
    EXPECT_EQ(GetField(row.text, row.delim, row.n), row.expected) << row.text << " field " << row.n;
  }
}

TEST(DsPutAndInsertField, MakeTheValueThatField) {
  using Place = std::string (*)(std::string_view, std::string_view, int16_t, std::string_view);
  const struct {
    // Holding the wrapper as a function pointer lets one table drive both operations, and name
    // tells them apart in a failure message.
    Place place;
    // Both pad with delimiters until field n exists. Putting field 4 into "a,b" needs three
    // delimiters and finds one, so two are added: "a,b,,X". When the field exists, put replaces
    // it, while insert places the value and one delimiter before it. An empty text gains no
    // delimiter at field 1, so inserting there gives "X" and not "X,". A number below 1 or an
    // empty delimiter gives an empty result, not the unchanged text.
    const char* name;
    std::string_view text, delim;
    int16_t n;
    std::string_view value, expected;
  } rows[] = {
      {PutField, "put", "a,b", ",", 4, "X", "a,b,,X"},
      {PutField, "put", "", ",", 3, "X", ",,X"},
      {PutField, "put", "a,b,c", ",", 2, "X", "a,X,c"},
      {PutField, "put", "abc", ",", 1, "X", "X"},
      {PutField, "put", "a,b,c", ",", 1, "X", "X,b,c"},
      {PutField, "put", "a,b,c", ",", 3, "X", "a,b,X"},
      {PutField, "put", "a,b,c", ",", 2, "", "a,,c"},
      {PutField, "put", "", ",", 1, "X", "X"},
      {PutField, "put", "", ",", 1, "", ""},
      {PutField, "put", "a,b", "", 1, "X", ""},
      {PutField, "put", "a,b", ",", 0, "X", ""},
      {PutField, "put", "x::y", "::", 4, "z", "x::y::::z"},
      {InsertField, "insert", "a,b,c", ",", 2, "X", "a,X,b,c"},
      {InsertField, "insert", "a,b,c", ",", 1, "X", "X,a,b,c"},
      {InsertField, "insert", "", ",", 1, "X", "X"},
      {InsertField, "insert", "a", ",", 3, "X", "a,,X"},
      {InsertField, "insert", "a,b,c", ",", 3, "X", "a,b,X,c"},
      {InsertField, "insert", "a,b,c", ",", 4, "X", "a,b,c,X"},
      {InsertField, "insert", "", ",", 2, "X", ",X"},
      {InsertField, "insert", "a", ",", 2, "", "a,"},
      {InsertField, "insert", "a", "", 1, "X", ""},
      {InsertField, "insert", "a", ",", -1, "X", ""},
      {InsertField, "insert", "", ",", 1, "", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.place(row.text, row.delim, row.n, row.value), row.expected)
        << row.name << " " << row.text << " field " << row.n;
  }
}

TEST(DsRemoveField, DropsTheFieldAndOneDelimiter) {
  // The delimiter after the field goes with it, except for the last field, which takes the one
  // before: "a,b,c" without field 3 is "a,b". Removing field 2 of "x::y:::z" drops "y::" and
  // leaves "x::" plus ":z". A number past the end returns the text unchanged, but a number below 1
  // or an empty delimiter returns an empty text.
  const FieldRow rows[] = {
      {"a,b,c", ",", 2, "a,c"},   {"a,b,c", ",", 3, "a,b"}, {"a,b,c", ",", 1, "b,c"},
      {"a,b,c", ",", 4, "a,b,c"}, {"abc", ",", 1, ""},      {"a,b,", ",", 2, "a"},
      {",b,c", ",", 2, "c"},      {"", ",", 1, ""},         {"a,b", "", 1, ""},
      {"a,b", ",", 0, ""},        {"a,,c", ",", 2, "a,c"},  {"x::y:::z", "::", 2, "x:::z"},
      {"a,b", ",", 2, "a"},       {",", ",", 1, ""},        {",", ",", 2, ""},
  };
  for (const FieldRow& row : rows) {
    EXPECT_EQ(RemoveField(row.text, row.delim, row.n), row.expected)
        << row.text << " field " << row.n;
  }
}

TEST(DsCount, CountsFieldsAndDelimiters) {
  struct Row {
    std::string_view text, delim;
    int fields, delimiters;
  };
  // There is one more field than delimiters, even in an empty text or with an empty delimiter,
  // where the counts are 1 and 0.
  const Row rows[] = {
      {"", ",", 1, 0},      {"a,b,", ",", 3, 2},      {"a", "ab", 1, 0},  {"a,b", "", 1, 0},
      {"aaaa", "aa", 3, 2}, {"x::y:::z", "::", 3, 2}, {",,,", ",", 4, 3},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CountFields(row.text, row.delim), row.fields) << row.text;
    EXPECT_EQ(CountDlms(row.text, row.delim), row.delimiters) << row.text;
  }
}

TEST(DsCount, ClampsAtTheLargestInteger) {
  const std::string many(40000, ',');
  EXPECT_EQ(CountDlms(many, ","), 32767);
  EXPECT_EQ(CountFields(many, ","), 32767);
  // Exactly at the limit without clamping: 32766 delimiters make 32767 fields. One more comma
  // would need the clamp for the fields but not yet for the delimiters.
  EXPECT_EQ(CountFields(std::string(32766, ','), ","), 32767);
}

TEST(DsReplaceDlms, ReplacesEveryDelimiter) {
  struct Row {
    std::string_view text, from, to, expected;
  };
  // Matches are taken from the left and don't overlap, so "aaaa" with "aa" to "b" gives "bb". An
  // empty delimiter matches nothing and returns the text as it was, unlike get, put, insert and
  // remove, which give an empty result.
  const Row rows[] = {
      {"a,b,c", ",", " - ", "a - b - c"},
      {"a,b,c", ",", "", "abc"},
      {"abc", ",", "-", "abc"},
      {"", ",", "-", ""},
      {",,", ",", "", ""},
      {"abc", "", "-", "abc"},
      {"aaaa", "aa", "b", "bb"},
      {"x::y:::z", "::", "|", "x|y|:z"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ReplaceDlms(row.text, row.from, row.to), row.expected) << row.text;
  }
}

TEST(DsFindDlm, TellsTheDelimiterPosition) {
  // Positions count from 1, so that 0 can mean not found. The second "::" of "x::y:::z" has offset
  // 4 and is reported as 5, the position of its first byte.
  const struct {
    std::string_view text, delim;
    int16_t n;
    int expected;
  } rows[] = {
      {"a,b,c", ",", 2, 4}, {"a,b,c", ",", 3, 0}, {"a,b,c", ",", 1, 2},     {"a,b,c", ",", 0, 0},
      {"", ",", 1, 0},      {"a,b", "", 1, 0},    {"x::y:::z", "::", 2, 5},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FindDlm(row.text, row.delim, row.n), row.expected) << row.text << " #" << row.n;
  }
}

TEST(DsFindField, MatchesByKindFromTheFirstFieldGiven) {
  // The low two bits of mode choose the match: 1 is equal, 2 begins with, 3 contains. Adding 4
  // ignores case, so 5 finds "Plum" for "plum" where 1 does not. Mode 9 acts as 1, and a mode
  // without a kind returns -1, which differs from 0 for no match. A first field below 1 starts the
  // search at field 1. An empty search equals or begins an empty field but is not contained in
  // one, as FindNth finds nothing in an empty text.
  const struct {
    std::string_view text, delim;
    int16_t first;
    std::string_view search;
    int16_t mode;
    int expected;
  } rows[] = {
      {"Apple,pear,Plum", ",", 1, "plum", 1, 0},
      {"Apple,pear,Plum", ",", 1, "plum", 5, 3},
      {"Apple,pear,Plum", ",", 1, "pe", 2, 2},
      {"Apple,pear,Plum", ",", 1, "ea", 3, 2},
      {"Apple,pear,Plum", ",", 3, "ea", 3, 0},
      {"Apple,pear,Plum", ",", 1, "ea", 0, -1},
      {"Apple,pear,Plum", ",", 1, "ea", 8, -1},   // bit 2 alone names no kind
      {"Apple,pear,Plum", ",", 1, "pear", 9, 2},  // high bits ignored
      {"Apple,pear,Plum", ",", -5, "Apple", 1, 1},
      {"Apple,pear,Plum", ",", 1, "APPLE", 6, 1},
      {"Apple,pear,Plum", ",", 1, "PLE", 7, 1},
      {"a,b", ",", 1, "a,b", 2, 1},  // begins-with looks past the field's end
      {"a,b", ",", 1, "a,b,", 2, 0},
      {"", ",", 1, "", 1, 1},
      {"", ",", 1, "", 2, 1},
      {"", ",", 1, "", 3, 0},
      {",x", ",", 1, "", 3, 2},  // an empty search is in every non-empty field
      {",x", ",", 2, "", 2, 2},
      {"abc", "", 1, "abc", 1, 1},  // an empty delimiter: the whole text is one field
      {"abc", "", 1, "b", 3, 1},
      {"abc", "", 2, "b", 3, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FindField(row.text, row.delim, row.first, row.search, row.mode), row.expected)
        << row.text << " / " << row.search << " mode " << row.mode;
  }
}

TEST(DsTellField, TellsTheFieldAtAPosition) {
  // Positions count from 1. A position inside a field gives its number, one on a delimiter gives
  // minus the number of the field before it, and one outside the text gives 0. In "a::b" both
  // colons, positions 2 and 3, give -1; in ",," the second comma closes the empty field 2 and
  // gives -2.
  const struct {
    std::string_view text, delim;
    int32_t position;
    int expected;
  } rows[] = {
      {"ab,cd", ",", 1, 1},  {"ab,cd", ",", 3, -1}, {"ab,cd", ",", 4, 2},  {"ab,cd", ",", 5, 2},
      {"ab,cd", ",", 6, 0},  {"ab,cd", ",", 0, 0},  {"ab,cd", ",", -7, 0}, {"", ",", 1, 0},
      {"a::b", "::", 2, -1}, {"a::b", "::", 3, -1}, {"a::b", "::", 4, 2},  {",,", ",", 2, -2},
      {"abc", "", 3, 1},     {"abc", "", 4, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(TellField(row.text, row.delim, row.position), row.expected)
        << row.text << " @" << row.position;
  }
}

TEST(DsFieldNumbers, FieldsPastTheLargestIntegerAreOutOfReach) {
  std::string text(32767, ',');  // fields 1 to 32768, all empty
  text += "x";
  // The "x" is field 32768, which an int16_t can't hold, so the search reports no match instead of
  // a wrapped number.
  EXPECT_EQ(FindField(text, ",", 1, "x", 1), 0);
  EXPECT_EQ(TellField(text, ",", static_cast<int32_t>(text.size())), 0);
  // Position 32767 is the last comma, which closes field 32767, so its negative number still fits.
  EXPECT_EQ(TellField(text, ",", 32767), -32767);
  text.erase(0, 1);  // now "x" is field 32767
  EXPECT_EQ(FindField(text, ",", 1, "x", 1), 32767);
  EXPECT_EQ(TellField(text, ",", static_cast<int32_t>(text.size())), 32767);
}

TEST(DsResults, LongerThanAHostStringGiveTheEmptyResult) {
  // The size is 2 + 21844 * 3 + 1 = 65535, the longest host string. The next field number needs
  // another three bytes and gives an empty result, not a cut one.
  EXPECT_EQ(PutField("ab", "---", 21845, "x").size(), 65535u);  // 21844 delimiters after "ab"
  EXPECT_EQ(PutField("ab", "---", 21846, "x"), "");
  EXPECT_EQ(InsertField("ab", "---", 21845, "x").size(), 65535u);
  // One more byte of text than in the row above makes 65536, so a single byte over the limit is
  // enough to refuse.
  EXPECT_EQ(InsertField("abc", "---", 21845, "x"), "");
  const std::string commas(21845, ',');
  // 21845 delimiters of three bytes fill the limit exactly; with one more comma the result would
  // need 65538 bytes.
  EXPECT_EQ(ReplaceDlms(commas, ",", "xyz").size(), 65535u);
  EXPECT_EQ(ReplaceDlms(commas + ",", ",", "xyz"), "");
}

TEST(DsArguments, MissingOrInvalidStringsReadAsEmpty) {
  HostVar freed("a,b");
  const HSTR stale = freed.ref();
  // The string is freed behind the variable's back, so freed keeps a reference that is no longer
  // valid. The variable has to be set to 0 before it goes out of scope, or its destructor would
  // free the same reference again.
  HostStrFree(stale);
  HostVar comma(",");
  const int16_t two = 2;
  EXPECT_EQ(DS_COUNTFIELDS(nullptr, comma.ptr()), 1);
  EXPECT_EQ(DS_COUNTFIELDS(freed.ptr(), comma.ptr()), 1);
  EXPECT_EQ(DS_GETFIELD(freed.ptr(), comma.ptr(), &two), 0u);
  // Text and value both read as empty, so only the padding for field 2 is left: one comma. In the
  // next call the missing number acts like field 0 and gives an empty result.
  EXPECT_EQ(Take(DS_PUTFIELD(nullptr, comma.ptr(), &two, nullptr)), ",");
  EXPECT_EQ(Take(DS_PUTFIELD(nullptr, comma.ptr(), nullptr, nullptr)), "");
  // Reading a stale reference as empty must not clear or replace it in the caller's variable.
  EXPECT_EQ(freed.ref(), stale);
  *freed.ptr() = 0;  // already freed above
}

}  // namespace
}  // namespace kdx::strkit::test
