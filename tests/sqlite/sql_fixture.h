// A connection with the kestrel extension loaded, a dataset of address records made with kdx,
// and the same records in a native SQLite table that answers every query the way the virtual
// table must.
#ifndef KDX_TESTS_SQLITE_SQL_FIXTURE_H_
#define KDX_TESTS_SQLITE_SQL_FIXTURE_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/tool_fixture.h"
#include "tools/kdx/row_formats.h"

namespace kdx::test {

inline constexpr int kAddressCount = 3000;

class SqlTest : public ToolTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // CREATE VIRTUAL TABLE `name` USING kestrel(`arguments`): the error, "" when it worked.
  std::string Attach(const std::string& name, const std::string& arguments);
  // Runs the statements; the error, "" when they worked.
  std::string Exec(const std::string& sql);
  // The rows, each as the CSV line kdx writes (values as SQLite gives their text).
  std::string Csv(const std::string& sql);
  // EXPLAIN QUERY PLAN's details, one per line.
  std::string Plan(const std::string& sql);
  // KdxGet calls the extension made on this connection so far.
  int64_t Reads();
  // kdx's output without its header line.
  std::string KdxRows(const std::vector<std::string>& args);

  std::string addr_;  // the dataset's path
  std::vector<tool::Row> records_;
  sqlite3* db_ = nullptr;
};

// The address layout as a native table, keys and keyed fields compared as the extension does.
inline constexpr char kNativeAddressTable[] =
    "CREATE TABLE native(key TEXT COLLATE NOCASE PRIMARY KEY, f1 TEXT COLLATE NOCASE, f2 TEXT, "
    "f3 TEXT, f4 TEXT, f5 TEXT COLLATE NOCASE, f6 TEXT COLLATE NOCASE, f7 TEXT COLLATE NOCASE, "
    "f8 TEXT COLLATE NOCASE, f9 TEXT)";

}  // namespace kdx::test

#endif  // KDX_TESTS_SQLITE_SQL_FIXTURE_H_
