/*
 * Runs MeasureDescriptor over two tables of descriptor texts, one it must accept and one it must
 * refuse. An accepted text has to give the exact empty record size, field count and key count; a
 * refused one has to return KST_BAD_FORMAT and leave the caller's struct as it was. The largest
 * size accepted here is 65500 bytes, reached with 2-byte and 4-byte fields alike.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/record/descriptor.h"

namespace kdx::test {
namespace {

// Nine fields of 2 bytes give 18, as the length after * adds nothing to an empty record; the five
// marked X are the keys.
constexpr std::string_view kDemo = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";

TEST(MeasureDescriptorTest, SumsSizesFieldsAndKeys) {
  const std::string widest(32750, '$');
  const struct {
    std::string_view text;
    uint16_t empty_size, fields, keys;
  } cases[] = {
      {kDemo, 18, 9, 5},
      {"R2A3%", 12, 6, 0},
      {"r2a3$", 12, 6, 0},
      {"%!&#@", 26, 5, 0},
      {"A3X$*10", 6, 3, 3},
      {"XA3$*10", 6, 3, 3},
      {"X20$", 2, 1, 1},
      {"X$", 2, 1, 1},  // not a valid key, but measuring does not judge keys
      {"X%", 2, 1, 0},  // a numeric type drops the mark
      {"X,R2#", 16, 2, 0},
      {"X5 $", 2, 1, 1},
      {"$*", 2, 1, 0},
      {"$*0", 2, 1, 0},
      {"$*10,A3", 2, 1, 0},
      {"%X", 2, 1, 0},
      {"R0A0%", 2, 1, 0},
      {"R32750%", 65500, 32750, 0},
      {"R16375&", 65500, 16375, 0},
      {widest, 65500, 32750, 0},
  };
  for (const auto& c : cases) {
    DescriptorSize size;
    ASSERT_EQ(MeasureDescriptor(c.text, &size), kOk) << c.text.substr(0, 40);
    EXPECT_EQ(size.empty_record_size, c.empty_size) << c.text.substr(0, 40);
    EXPECT_EQ(size.field_count, c.fields) << c.text.substr(0, 40);
    EXPECT_EQ(size.key_count, c.keys) << c.text.substr(0, 40);
  }
}

// R8188# needs 8188 * 8 = 65504 bytes, just over the limit. Repeat counts must not wrap either:
// 4294967295 squared is 1 modulo 2 to the 32, which would pass as one field.
TEST(MeasureDescriptorTest, RefusesFormatErrorsAndSizesOutOfRange) {
  const std::string too_wide(32751, '$');
  // The first ones declare no field at all: an empty record of size 0.
  const std::string_view cases[] = {
      "",
      ",",
      " , ",
      "R5",
      "X",
      "R2 %",
      "A3,$",
      "$10",
      "%*2",
      "Q",
      "M5$",
      "$;",
      std::string_view("%\0", 2),
      "R32751%",
      "R8188#",
      "R4294967295A4294967295#",
      "R99999999999999999999$",
      too_wide,
  };
  for (const std::string_view text : cases) {
    // Odd starting values, so that any write on the failure path shows.
    DescriptorSize size{7, 8, 9};
    EXPECT_EQ(MeasureDescriptor(text, &size), Status(KST_BAD_FORMAT)) << text.substr(0, 40);
    EXPECT_EQ(size.empty_record_size, 7) << text.substr(0, 40);
    EXPECT_EQ(size.field_count, 8) << text.substr(0, 40);
    EXPECT_EQ(size.key_count, 9) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace kdx::test
