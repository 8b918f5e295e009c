// Records travel from CSV into a dataset, out as CSV and JSON Lines, into a second dataset and
// out again unchanged; SQLite sees the same records in the same key order.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/address_records.h"
#include "tests/tools/tool_fixture.h"
#include "tools/kdx/csv.h"

namespace kdx::test {
namespace {

constexpr int kRecords = 10000;

// The header row comes back as record 0, which is why the tests below start at 1. Reading ends at
// the first result other than kRecord, so a file that stops parsing early shows up as a shorter
// list in the caller's comparison.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  tool::InputFile input(path);
  tool::CsvReader reader(input);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> values;
  std::string problem;
  while (reader.Next(&values, &problem) == tool::CsvRead::kRecord) records.push_back(values);
  return records;
}

// Returns the first column of each result row as text. A database that cannot be opened or a
// statement that does not compile gives an empty list, so a comparison with a non-empty list fails
// there.
std::vector<std::string> SqlColumn(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> column;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        // std::string cannot be built from a null pointer, so an SQL NULL becomes the word NULL.
        // The text is copied here because SQLite's pointer holds only until the next step.
        column.push_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
      }
    }
    // The statement goes before the connection, since sqlite3_close refuses with SQLITE_BUSY while
    // one is left. Finalizing a null statement, as after a failed prepare, does nothing.
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return column;
}

class RoundTripTest : public ToolTest {
 protected:
  // Every test of this fixture gets its own dataset "first", loaded in the order AddressRecords
  // gives. The sorted copy is what a dump by primary key must produce.
  void SetUp() override {
    rows_ = AddressRecords(kRecords);
    LoadAddresses("first", AddressCsv(rows_));
    sorted_ = rows_;
    std::sort(sorted_.begin(), sorted_.end(),
              [](const tool::Row& a, const tool::Row& b) { return a.key < b.key; });
  }

  std::vector<tool::Row> rows_;
  std::vector<tool::Row> sorted_;  // the keys are upper case, so plain order is key order
};

TEST_F(RoundTripTest, DumpsLoadAndDumpAgainUnchanged) {
  // Each format goes through the whole cycle with its own files and its own second dataset,
  // because load is told to create it.
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const std::string dump1 = Path(std::string("dump1.") + format);
    const std::string dump2 = Path(std::string("dump2.") + format);
    const std::string second = Path(std::string("second_") + format);
    ASSERT_TRUE(Succeeded(Kdx({"dump", Path("first"), "--format", format, "-o", dump1})));
    // The first dataset was created with groups of 8192 bytes and this one has 4096, so equal
    // dumps also show that the records do not depend on how they are spread over groups.
    ASSERT_TRUE(Succeeded(Kdx({"load", second, dump1, "--create", "--descriptor",
                               kAddressDescriptor, "--key-length", "10", "--group-size", "4096"})));
    ASSERT_TRUE(Succeeded(Kdx({"dump", second, "--format", format, "-o", dump2})));
    EXPECT_EQ(ReadWholeFile(dump1), ReadWholeFile(dump2));
  }
  // The first dump holds every record as it was loaded, in key order.
  const auto records = ReadCsv(Path("dump1.csv"));
  // One more than the records for the header row. This has to be an ASSERT: the loop below indexes
  // records[i + 1] without a further check.
  ASSERT_EQ(records.size(), sorted_.size() + 1);
  EXPECT_EQ(records[0].front(), "key");
  for (size_t i = 0; i < sorted_.size(); ++i) {
    std::vector<std::string> expected = {sorted_[i].key};
    expected.insert(expected.end(), sorted_[i].values.begin(), sorted_[i].values.end());
    ASSERT_EQ(records[i + 1], expected) << "record " << i;
  }
}

TEST_F(RoundTripTest, SqliteExportAnswersLikeTheDataset) {
  const std::string db = Path("addresses.db");
  ASSERT_TRUE(Succeeded(Kdx({"export-sqlite", Path("first"), db})));
  EXPECT_EQ(SqlColumn(db, "SELECT count(*) FROM records"),
            std::vector<std::string>{std::to_string(kRecords)});

  std::vector<std::string> boston;
  for (const tool::Row& row : sorted_) {
    // Fields are numbered from 1 and values from 0, so field f5 is values[4].
    if (row.values[kCityField - 1] == "Boston") boston.push_back(row.key);
  }
  // SqlColumn answers a failed query with an empty list, which would equal an empty expectation;
  // this keeps the comparisons below from passing for that reason.
  ASSERT_FALSE(boston.empty());
  // The stored value is "Boston"; the lower-case literal matches because the exported column of a
  // keyed field has the NOCASE collation.
  EXPECT_EQ(SqlColumn(db, "SELECT key FROM records WHERE f5 = 'boston' ORDER BY key"), boston);

  // The dataset's own secondary key gives the same records in the same order.
  const KdxResult got = Kdx({"get", Path("first"), "boston", "--key", "5", "--all"});
  ASSERT_TRUE(Succeeded(got));
  WriteWholeFile(Path("boston.csv"), got.out);
  const auto records = ReadCsv(Path("boston.csv"));
  std::vector<std::string> keys;
  for (size_t i = 1; i < records.size(); ++i) keys.push_back(records[i][0]);
  EXPECT_EQ(keys, boston);

  // Dumped in the order of the city key: every record, ordered as SQL orders them.
  const KdxResult by_city = Kdx({"dump", Path("first"), "--key", "5"});
  ASSERT_TRUE(Succeeded(by_city));
  WriteWholeFile(Path("by_city.csv"), by_city.out);
  const auto city_records = ReadCsv(Path("by_city.csv"));
  std::vector<std::string> city_keys;
  for (size_t i = 1; i < city_records.size(); ++i) city_keys.push_back(city_records[i][0]);
  // Many records share a city, so SQL needs key as the second sort term to reproduce the dataset's
  // order among equal values.
  EXPECT_EQ(city_keys, SqlColumn(db, "SELECT key FROM records ORDER BY f5, key"));

  const tool::Row& some = sorted_[1234];
  EXPECT_EQ(SqlColumn(db, "SELECT f9 FROM records WHERE key = '" + some.key + "'"),
            std::vector<std::string>{some.values[8]});
  // One index per keyed field is expected. The index SQLite makes itself for the primary key has a
  // name starting with sqlite_autoindex, so the pattern does not count it.
  EXPECT_EQ(SqlColumn(db,
                      "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                      "name LIKE 'records_f%'"),
            std::vector<std::string>{"5"});
}

// The values sit at the edges of their types: -32768 and 2147483647 are the lowest 16-bit and
// highest 32-bit integers, and 922337203685477.5807 is the highest 64-bit integer divided by
// 10000. A double cannot hold that last one exactly, so it comes out whole only if no step passes
// it through floating point.
TEST_F(ToolTest, NumbersRoundTripThroughJson) {
  const std::string csv =
      "key,f1,f2,f3,f4,f5,f6\n"
      "a,-32768,2147483647,0.1,1e-300,-12.5,x\n"
      "b,7,-1,nan,-inf,922337203685477.5807,\"y, z\"\n";
  WriteWholeFile(Path("n.csv"), csv);
  ASSERT_TRUE(Succeeded(Kdx({"load", Path("n"), Path("n.csv"), "--create", "--descriptor",
                             "%,&,!,#,@,X5$", "--key-length", "4"})));
  const KdxResult json = Kdx({"dump", Path("n"), "--format", "json"});
  ASSERT_TRUE(Succeeded(json));
  // JSON has no number for nan or -inf, so they are written as strings, and the load below must
  // turn them back into numbers of the field's type.
  EXPECT_EQ(json.out,
            "{\"key\":\"a\",\"fields\":[-32768,2147483647,0.1,1e-300,-12.5,\"x\"]}\n"
            "{\"key\":\"b\",\"fields\":[7,-1,\"nan\",\"-inf\",922337203685477.5807,\"y, z\"]}\n");
  WriteWholeFile(Path("n.json"), json.out);
  ASSERT_TRUE(Succeeded(Kdx({"load", Path("n2"), Path("n.json"), "--create", "--descriptor",
                             "%,&,!,#,@,X5$", "--key-length", "4"})));
  // Comparing the JSON text shows the second load lost nothing in that format; the CSV comparison
  // after it checks the same records through the other formatter.
  EXPECT_EQ(Kdx({"dump", Path("n2"), "--format", "json"}).out, json.out);
  EXPECT_EQ(Kdx({"dump", Path("n2")}).out, Kdx({"dump", Path("n")}).out);
}

}  // namespace
}  // namespace kdx::test
