/*
 * Prepares one set of generated address records in two places, so a test can run the same query
 * against both and compare the text. SetUp loads the dataset and the extension before it attaches
 * the virtual table, which needs both. The helpers share the one in-memory connection. Exec and
 * Attach hand an SQL error back as text, while Csv and Plan record a test failure and return an
 * empty string when a statement does not prepare.
 */
#include "tests/sqlite/sql_fixture.h"

#include "tests/tools/address_records.h"
#include "tools/kdx/csv.h"

namespace kdx::test {

void SqlTest::SetUp() {
  addr_ = Path("addr");
  records_ = AddressRecords(kAddressCount);
  ASSERT_NO_FATAL_FAILURE(LoadAddresses("addr", AddressCsv(records_)));
  ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
  // SQLite refuses to load extensions until a connection allows it, so this comes before the load.
  ASSERT_EQ(sqlite3_enable_load_extension(db_, 1), SQLITE_OK);
  char* error = nullptr;
  ASSERT_EQ(sqlite3_load_extension(db_, KDX_SQLITE_MODULE, nullptr, &error), SQLITE_OK)
      << (error == nullptr ? "" : error);
  ASSERT_EQ(Exec(kNativeAddressTable), "");
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO native VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert,
                               nullptr),
            SQLITE_OK);
  for (const tool::Row& row : records_) {
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so records_ must stay unchanged
    // until the row has been stepped.
    sqlite3_bind_text(insert, 1, row.key.data(), static_cast<int>(row.key.size()), SQLITE_STATIC);
    // Parameter 1 is the key, so values[0] goes to parameter 2 (f1) and values[8] to parameter 10
    // (f9).
    for (size_t i = 0; i < row.values.size(); ++i) {
      sqlite3_bind_text(insert, static_cast<int>(i) + 2, row.values[i].data(),
                        static_cast<int>(row.values[i].size()), SQLITE_STATIC);
    }
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    // A stepped statement must be reset before it accepts new bindings for the next row.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ASSERT_EQ(Attach("addr", "'" + addr_ + "', mode=shared"), "");
}

void SqlTest::TearDown() {
  // Closing a null connection does nothing, so this also holds when SetUp stopped before the open.
  sqlite3_close(db_);
}

std::string SqlTest::Attach(const std::string& name, const std::string& arguments) {
  return Exec("CREATE VIRTUAL TABLE " + name + " USING kestrel(" + arguments + ")");
}

std::string SqlTest::Exec(const std::string& sql) {
  char* error = nullptr;
  // Several statements may be given, separated by semicolons. The first error stops the run, and
  // what earlier statements committed stays.
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return "";
  std::string message = error == nullptr ? "(no message)" : error;
  sqlite3_free(error);
  return message;
}

std::string SqlTest::Csv(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    return "";
  }
  std::string text;
  int status;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    std::vector<std::string> values;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      // The byte count is asked for after the text, so it measures the converted text. A NULL
      // gives length 0 and reads the same as an empty string.
      values.emplace_back(bytes == nullptr ? "" : bytes,
                          static_cast<size_t>(sqlite3_column_bytes(statement, i)));
    }
    text += tool::CsvLine(values);
  }
  // The loop ends on an error as well as at the last row; the rows gathered until then are still
  // returned.
  if (status != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
  sqlite3_finalize(statement);
  return text;
}

std::string SqlTest::Plan(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    return "";
  }
  std::string text;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    // Column 3 of the plan is its detail text, after id, parent and an unused column.
    text += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
    text += "\n";
  }
  sqlite3_finalize(statement);
  return text;
}

// A running total, so a test takes it before and after a statement and compares the difference.
int64_t SqlTest::Reads() {
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT kestrel_reads()", -1, &statement, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const int64_t reads = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return reads;
}

std::string SqlTest::KdxRows(const std::vector<std::string>& args) {
  const KdxResult result = Kdx(args);
  EXPECT_TRUE(Succeeded(result));
  // Output without any newline gives an empty string.
  const size_t header_end = result.out.find('\n');
  return header_end == std::string::npos ? "" : result.out.substr(header_end + 1);
}

}  // namespace kdx::test
