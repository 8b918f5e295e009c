/*
 * Checks the CSV writer and reader against each other and against fixed text. Reading goes through
 * a real file: ParseText writes the text to a temporary folder, runs a CsvReader over it to the
 * end, and sorts the outcome into good records, their starting lines and the problems met. The
 * tests then compare those lists, so one input can check values, line numbers and recovery
 * together.
 */
#include "tools/kdx/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kdx::tool {
namespace {

struct Parsed {
  std::vector<std::vector<std::string>> records;
  std::vector<int64_t> lines;    // where each record began
  std::vector<std::string> bad;  // problems, in order
};

Parsed ParseText(const std::string& text) {
  test::TempDir dir;
  test::WriteWholeFile(dir.File("in.csv"), text);
  InputFile input(dir.File("in.csv"));
  CsvReader reader(input);
  Parsed parsed;
  std::vector<std::string> values;
  std::string problem;
  for (;;) {
    const CsvRead read = reader.Next(&values, &problem);
    if (read == CsvRead::kEnd) break;
    // A bad record adds a problem but no values and no line, so records and lines stay in step,
    // index by index.
    if (read == CsvRead::kBad) {
      parsed.bad.push_back(problem);
      continue;
    }
    parsed.records.push_back(values);
    parsed.lines.push_back(reader.record_line());
  }
  return parsed;
}

TEST(CsvTest, WritesRfc4180) {
  // A comma, a double quote, CR or LF puts a value in quotes; blanks at its ends do not.
  const struct {
    std::vector<std::string> values;
    std::string line;
  } cases[] = {
      {{"a", "b"}, "a,b\r\n"},
      {{"", ""}, ",\r\n"},
      {{"Smith, John"}, "\"Smith, John\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"two\nlines", "x"}, "\"two\nlines\",x\r\n"},
      {{"cr\ronly"}, "\"cr\ronly\"\r\n"},
      {{"  blanks kept  "}, "  blanks kept  \r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvLine(c.values), c.line);
}

TEST(CsvTest, ReadsBackEveryValueItWrites) {
  const std::vector<std::vector<std::string>> records = {
      {"K1", "Smith, John", "12 \"Old\" Mill", ""},
      {"K2", "line one\nline two\r\nline three", ",", "\"\""},
      {"K3", "", "\r", "trailing blank "},
  };
  std::string text;
  for (const auto& r : records) text += CsvLine(r);
  const Parsed parsed = ParseText(text);
  EXPECT_TRUE(parsed.bad.empty());
  EXPECT_EQ(parsed.records, records);
  EXPECT_EQ(parsed.lines, (std::vector<int64_t>{1, 2, 5}));
}

TEST(CsvTest, TakesLfLineEndsAndPassesOverEmptyLines) {
  const Parsed parsed = ParseText("a,b\n\nc,\"d\ne\"\n\r\nf,g");
  EXPECT_EQ(parsed.records,
            (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "d\ne"}, {"f", "g"}}));
  EXPECT_EQ(parsed.lines, (std::vector<int64_t>{1, 3, 6}));
}

TEST(CsvTest, ReportsMalformedRecordsAndGoesOn) {
  // After the first two faults the reader goes on at the next line. An unclosed quote takes in
  // everything up to the end of the input, so it has to come last here.
  const Parsed parsed = ParseText("a,b\"c\nok,1\n\"x\"y,2\nok,2\n\"never closed,3\n");
  EXPECT_EQ(parsed.records, (std::vector<std::vector<std::string>>{{"ok", "1"}, {"ok", "2"}}));
  ASSERT_EQ(parsed.bad.size(), 3u);
  EXPECT_NE(parsed.bad[0].find("double quote inside"), std::string::npos);
  EXPECT_NE(parsed.bad[1].find("after the closing double quote"), std::string::npos);
  EXPECT_NE(parsed.bad[2].find("not closed"), std::string::npos);
}

}  // namespace
}  // namespace kdx::tool
