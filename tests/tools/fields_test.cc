/*
 * Checks how a descriptor becomes a list of fields, how values turn into record bytes and back,
 * and how the text of a validation report is read. FieldList::Parse comes first in each field
 * test; Encode and Decode then work by the parsed list and explain a refusal in a problem string.
 * The number tests go below that layer and take one value at a time through its binary form.
 */
#include "tools/kdx/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/kdx/numbers.h"
#include "tools/kdx/validation_report.h"

namespace kdx::tool {
namespace {

using namespace std::string_literals;

TEST(FieldsTest, ReadsTheDescriptorLikeTheEngine) {
  // A count before a number type repeats the field: R2% makes fields 3 and 4, A2# makes 6 and 7,
  // so six items give eight fields. Before a $ the number is a key length instead, as in X20$.
  // Indexes start at 0 but field numbers at 1, so index 3 is field 4.
  const auto fields = FieldList::Parse("X$*51,$*30,R2%,X20$,A2#,@");
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 8u);
  const Field& name = (*fields)[0];
  EXPECT_TRUE(name.keyed && name.fixed_width && name.width == 51 && name.key_length == 51);
  EXPECT_EQ((*fields)[2].type, '%');
  EXPECT_EQ((*fields)[3].number, 4);
  EXPECT_TRUE((*fields)[4].keyed && !(*fields)[4].fixed_width && (*fields)[4].key_length == 20);
  EXPECT_EQ((*fields)[4].Spelling(), "X20$");
  EXPECT_EQ((*fields)[7].type, '@');
  for (const char* bad : {"", "$10", "R2 %", "Q"}) EXPECT_FALSE(FieldList::Parse(bad)) << bad;
}

TEST(FieldsTest, EncodesTheRecordLayout) {
  const auto fields = FieldList::Parse("%,$*3,$,&");
  ASSERT_TRUE(fields);
  std::string record;
  std::string problem;
  ASSERT_TRUE(fields->Encode({"-2", "ab", "", "65536"}, &record, &problem)) << problem;
  // Numbers are little-endian: -2 is FE FF and 65536 is 00 00 01 00. A string is a two-byte length
  // and its bytes, and $*3 stores "ab" without padding, so its width is only a limit. The s suffix
  // keeps the zero bytes, which would otherwise end the text; "ab" stands apart because both
  // letters are hex digits.
  EXPECT_EQ(record,
            "\xFE\xFF"s
            "\x02\x00"
            "ab"
            "\x00\x00"s
            "\x00\x00\x01\x00"s);
  std::vector<std::string> values;
  ASSERT_TRUE(fields->Decode(record, &values, &problem));
  EXPECT_EQ(values, (std::vector<std::string>{"-2", "ab", "", "65536"}));
}

TEST(FieldsTest, RefusesValuesThatDoNotFit) {
  const auto fields = FieldList::Parse("%,$*3");
  ASSERT_TRUE(fields);
  std::string record;
  std::string problem;
  EXPECT_FALSE(fields->Encode({"1", "abcd"}, &record, &problem));
  EXPECT_NE(problem.find("width of 3"), std::string::npos);
  // 32768 is one more than the largest 16-bit integer. The next value starts as a number, but the
  // whole text must be one.
  EXPECT_FALSE(fields->Encode({"32768", ""}, &record, &problem));
  EXPECT_NE(problem.find("16-bit integer"), std::string::npos);
  EXPECT_FALSE(fields->Encode({"12x", ""}, &record, &problem));
}

TEST(FieldsTest, DecodesShortRecordsAndRefusesBrokenOnes) {
  const auto fields = FieldList::Parse("$,%,$");
  ASSERT_TRUE(fields);
  std::vector<std::string> values;
  std::string problem;
  // The record ends after field 1, and the fields not reached decode as empty text, the number
  // included, rather than as 0.
  ASSERT_TRUE(fields->Decode("\x01\x00x"s, &values, &problem));
  EXPECT_EQ(values, (std::vector<std::string>{"x", "", ""}));
  EXPECT_FALSE(fields->Decode("\x05\x00x"s, &values, &problem));  // cut inside field 1
  EXPECT_NE(problem.find("field 1"), std::string::npos);
  // Two bytes for each of the three fields use up six, which leaves the "!" as the one byte too
  // many.
  EXPECT_FALSE(fields->Decode("\x00\x00\x01\x00\x00\x00!"s, &values, &problem));
  EXPECT_NE(problem.find("1 bytes more"), std::string::npos);
}

TEST(NumbersTest, EveryValueSurvivesItsText) {
  // These texts sit at the limits: the ends of each integer range, the largest float, and a double
  // that needs 17 digits. For @ the ends are those of a 64-bit integer read with four decimals.
  const struct {
    char type;
    std::string text;
  } cases[] = {
      {'%', "-32768"},
      {'%', "32767"},
      {'&', "-2147483648"},
      {'!', "0.1"},
      {'!', "3.4028235e+38"},
      {'!', "nan"},
      {'!', "-inf"},
      {'#', "0.30000000000000004"},
      {'#', "1e-300"},
      {'@', "-12.5"},
      {'@', "0.0001"},
      {'@', "922337203685477.5807"},
      {'@', "-922337203685477.5808"},
      {'@', "42"},
  };
  for (const auto& c : cases) {
    char bytes[8];
    ASSERT_TRUE(ParseNumber(c.type, c.text, bytes)) << c.type << c.text;
    // FormatNumber is given exactly the bytes of its type, though the buffer has room for the
    // widest.
    const size_t size = c.type == '%' ? 2 : c.type == '!' || c.type == '&' ? 4 : 8;
    EXPECT_EQ(FormatNumber(c.type, std::string_view(bytes, size)), c.text) << c.type;
  }
  char bytes[8];
  // Each integer is one past its range. For @, a fifth decimal is refused rather than rounded, and
  // a point must have digits after it.
  for (const auto& [type, text] :
       std::vector<std::pair<char, std::string>>{{'%', "32768"},
                                                 {'&', "2147483648"},
                                                 {'@', "1.00001"},
                                                 {'@', "1."},
                                                 {'@', "922337203685477.5808"},
                                                 {'#', "1e"},
                                                 {'%', "1.5"}}) {
    EXPECT_FALSE(ParseNumber(type, text, bytes)) << type << text;
  }
  ASSERT_TRUE(ParseNumber('@', "1e+3", bytes));  // the form JSON may give
  EXPECT_EQ(FormatNumber('@', std::string_view(bytes, 8)), "1000");
}

TEST(ValidationReportTest, ReadsEveryItem) {
  // Commas end the items, but the Pgroup item has one inside, after its length, so cutting at
  // commas alone would split it. The number of blanks varies as well. An item that is not
  // recognised is kept with its comma.
  const ValidationReport report = ParseValidationReport(
      "Group 3 seek error,Group 4 read error,  Pgroup =     7  Length =  8192, Offset =     "
      "49152  Status = 2,-EOF-,odd item,Groups Expected = 6,Groups Found    = 9,");
  ASSERT_EQ(report.problems.size(), 3u);
  EXPECT_EQ(report.problems[0].kind, GroupProblem::kSeekError);
  EXPECT_EQ(report.problems[0].group, 3);
  EXPECT_EQ(report.problems[1].kind, GroupProblem::kReadError);
  EXPECT_EQ(report.problems[2].kind, GroupProblem::kBadGroup);
  EXPECT_EQ(report.problems[2].group, 7);
  EXPECT_EQ(report.problems[2].length, 8192);
  EXPECT_EQ(report.problems[2].offset, 49152);
  EXPECT_EQ(report.problems[2].status, 2);
  EXPECT_TRUE(report.end_of_file);
  EXPECT_EQ(report.unknown, std::vector<std::string>{"odd item,"});
  EXPECT_EQ(report.groups_expected, 6);
  EXPECT_EQ(report.groups_found, 9);
}

}  // namespace
}  // namespace kdx::tool
