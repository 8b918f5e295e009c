// The format queries.
#include <gtest/gtest.h>

#include <string>

#include "kdx/strkit16.h"
#include "tests/strkit/host_vars.h"

namespace kdx::strkit::test {
namespace {

// Checks what the format queries report without a store or a record being involved. A format is a
// list of types with optional repeat counts, and the tables follow it from totals, through
// numbered pieces, to the type of one item. Formats that break off early count only what comes
// before the break.
TEST(SsQueries, CountItemsPiecesAndStructureLength) {
  // "R2A3%,$" is two pieces of three "%" and one piece of "$": 7 items, 3 pieces and 6 * 2 + 4 =
  // 16 bytes. In the structure a plain "$" takes 4 bytes and "$*10" takes 10, so "$*10,$,$*" is 10
  // + 4 + 0 = 14.
  const struct {
    std::string_view format;
    int items, pieces, length;
  } rows[] = {
      {"R2A3%,$", 7, 3, 16},
      {"%%Q%", 2, 2, 4},  // the format ends at the Q
      {"", 0, 0, 0},
      {"A3%", 3, 1, 6},
      {"R3%", 3, 3, 6},
      {"%,!,&,#,@", 5, 5, 26},
      {"$*10,$,$*", 3, 3, 14},
      {"X20$,X%", 2, 2, 6},
      {"a2r2$*3", 4, 2, 12},
      {"R2 %,%", 0, 0, 0},                     // a separator between a count and its type
      {"$*10,A3", 1, 1, 10},                   // a count pending at the end is ignored
      {"R65535A65535%", 32767, 32767, 32767},  // clamped
      {"R65536%", 0, 0, 0},                    // a count no store can use ends the format
      {"$*65535", 1, 1, 32767},
      {"$*65536", 0, 0, 0},
  };
  for (const auto& row : rows) {
    HostVar format(row.format);
    const ArgsKept kept{&format};
    EXPECT_EQ(SS_ITEMCOUNT(format.ptr()), row.items) << row.format;
    EXPECT_EQ(SS_PIECECOUNT(format.ptr()), row.pieces) << row.format;
    EXPECT_EQ(SS_LENTYPE(format.ptr()), row.length) << row.format;
    kept.Verify();
  }
  EXPECT_EQ(SS_ITEMCOUNT(nullptr), 0);
}

TEST(SsQueries, PiecesByNumber) {
  // In "A3%,R2A4$" the pieces hold 3, 4 and 4 items, so piece 3 starts at item 3 + 4 + 1 = 8. A
  // number outside the pieces gives 0, which is no valid item number.
  const struct {
    std::string_view format;
    int16_t piece;
    int first_item, size;
  } rows[] = {
      {"R2A3%,$", 1, 1, 3}, {"R2A3%,$", 2, 4, 3},  {"R2A3%,$", 3, 7, 1},   {"R2A3%,$", 4, 0, 0},
      {"R2A3%,$", 0, 0, 0}, {"R2A3%,$", -1, 0, 0}, {"A3%,R2A4$", 3, 8, 4}, {"A3%,R2A4$", 2, 4, 4},
      {"%Q%", 2, 0, 0},     {"", 1, 0, 0},
  };
  for (const auto& row : rows) {
    HostVar format(row.format);
    EXPECT_EQ(SS_PIECEITEMNO(format.ptr(), &row.piece), row.first_item)
        << row.format << " piece " << row.piece;
    EXPECT_EQ(SS_PIECESIZE(format.ptr(), &row.piece), row.size)
        << row.format << " piece " << row.piece;
  }
}

TEST(SsQueries, ItemTypes) {
  // The type comes back in a normal form: a missing width reads as "$*0", leading zeros are
  // dropped, and counts and key marks are left out.
  const struct {
    std::string_view format;
    int16_t item;
    std::string_view type;
  } rows[] = {
      {"%,$*30,&", 1, "%"},       {"%,$*30,&", 2, "$*30"}, {"%,$*30,&", 3, "&"},
      {"%,$*30,&", 4, ""},        {"%,$*30,&", 0, ""},     {"%,$*30,&", -2, ""},
      {"$*", 1, "$*0"},           {"X5$", 1, "$"},         {"!#@", 3, "@"},
      {"R2A2!", 4, "!"},          {"R2A2!", 5, ""},        {"%Q$", 2, ""},
      {"$*065535", 1, "$*65535"},
  };
  for (const auto& row : rows) {
    HostVar format(row.format);
    EXPECT_EQ(Take(SS_ITEMTYPE(format.ptr(), &row.item)), row.type)
        << row.format << " item " << row.item;
  }
}

}  // namespace
}  // namespace kdx::strkit::test
