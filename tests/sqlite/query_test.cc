// Every query shape: the plan it must use (EXPLAIN QUERY PLAN and the count of engine reads),
// and its rows, which must be those of kdx dump, kdx get or the same query on a native table.
#include <gtest/gtest.h>

#include <string>

#include "tests/sqlite/sql_fixture.h"

namespace kdx::test {
namespace {

class QueryTest : public SqlTest {};

struct Shape {
  const char* where;  // after SELECT * FROM <table>
  const char* plan;   // in EXPLAIN QUERY PLAN's detail of the virtual table
  int extra_reads;    // KdxGet calls beyond one per row; -1 for a full walk
  bool sorted;        // whether SQLite sorts after the walk
  const char* order;  // the walk's order, for the native table
};

const Shape kShapes[] = {
    {"WHERE key = 'K000010'", ":key =", 0, false, "key"},
    {"WHERE key = 'k000010'", ":key =", 0, false, "key"},  // the key order folds case
    {"WHERE key = 'K000011'", ":key =", 1, false, "key"},  // no such key: one seek
    {"WHERE key BETWEEN 'K000100' AND 'K000200'", ":key >= <=", 2, false, "key"},
    {"WHERE key >= 'K000101' AND key < 'K000200' ORDER BY key", ":key >= <", 1, false, ""},
    {"WHERE key > 'K020000' ORDER BY key", ":key >", 2, false, ""},
    {"WHERE key < 'K000050'", ":key <", 1, false, "key"},
    {"WHERE f5 = 'Boston'", ":f5 =", 1, false, "key"},
    {"WHERE f5 = 'Franklin' AND key = 'K000010'", ":key =", 0, false, "key"},  // the cheapest
    {"WHERE f5 = 'SALEM' ORDER BY key", ":f5 =", 1, false, ""},
    {"WHERE f6 = 'or'", ":f6 =", 1, false, "key"},
    {"WHERE f7 >= '5' AND f7 < '6'", ":f7 >= <", 2, false, "f7, key"},
    {"WHERE f7 > '9' ORDER BY f7", ":f7 >", 2, true, ""},
    // Bounds longer than the key length: no key equals them, and they cut where the key ends.
    {"WHERE key = 'K0000100000'", ":key =", 0, false, "key"},
    {"WHERE key > 'K000010XXXX' AND key <= 'K000100ZZZZ'", ":key > <=", 2, false, "key"},
    {"WHERE f6 = 'MASS'", ":f6 =", 0, false, "key"},
    {"WHERE key = 'K000010' COLLATE BINARY", ":scan", -1, false, "key"},  // not the key's order
    {"WHERE f5 < 'C'", ":scan", -1, false, "key"},  // would need the records with no city
    {"WHERE f2 LIKE '%Mill%'", ":scan", -1, false, "key"},
    {"ORDER BY key DESC", ":scan", -1, true, ""},
    {"ORDER BY f2, key", ":scan", -1, true, ""},
};

TEST_F(QueryTest, EachShapeUsesItsKeyAndReturnsTheNativeRows) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.where);
    const std::string query = std::string("SELECT * FROM addr ") + shape.where;
    const std::string plan = Plan(query);
    EXPECT_NE(plan.find(std::string("SCAN addr VIRTUAL TABLE INDEX ")), std::string::npos) << plan;
    EXPECT_NE(plan.find(shape.plan), std::string::npos) << plan;
    EXPECT_EQ(plan.find("USE TEMP B-TREE FOR ORDER BY") != std::string::npos, shape.sorted) << plan;
    const int64_t before = Reads();
    const std::string rows = Csv(query);
    const int64_t reads = Reads() - before;
    std::string native = std::string("SELECT * FROM native ") + shape.where;
    if (*shape.order != 0) native += std::string(" ORDER BY ") + shape.order;
    // Ties of the query's own order come in the walk's order: by primary key.
    if (*shape.order == 0 && native.substr(native.size() - 3) != "key") native += ", key";
    EXPECT_EQ(rows, Csv(native));
    if (shape.extra_reads < 0) {
      EXPECT_EQ(reads, kAddressCount + 1);
    } else {
      const std::string where(shape.where);
      const std::string selected =
          Csv("SELECT count(*) FROM native " + where.substr(0, where.find(" ORDER BY")));
      EXPECT_EQ(reads, std::stoll(selected) + shape.extra_reads);
    }
  }
}

TEST_F(QueryTest, FullWalkReturnsWhatKdxDumpWrites) {
  EXPECT_EQ(Csv("SELECT * FROM addr"), KdxRows({"dump", addr_, "--shared"}));
  // A walk of a secondary key from its first value is kdx dump --key.
  EXPECT_EQ(Csv("SELECT * FROM addr WHERE f5 >= 'a'"),
            KdxRows({"dump", addr_, "--key", "5", "--shared"}));
  // A range whose lower bound is empty walks every record by primary key: SQLite sorts.
  EXPECT_EQ(Csv("SELECT f5 FROM addr WHERE f5 >= '' ORDER BY f5"),
            Csv("SELECT f5 FROM native ORDER BY f5"));
}

TEST_F(QueryTest, KeyEqualityReturnsWhatKdxGetReturns) {
  const struct {
    const char* column;
    const char* key_index;
    const char* value;
  } cases[] = {{"key", "0", "k000010"}, {"key", "0", "  k000010 "}, {"key", "0", "K002103"},
               {"f5", "5", "boston"},   {"f6", "6", "Ma"},          {"f1", "1", "smith, ada"},
               {"f7", "7", "50000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const KdxResult get = Kdx({"get", addr_, c.value, "--key", c.key_index, "--all", "--shared"});
    const std::string expected =
        get.exit_code == 0 ? get.out.substr(get.out.find('\n') + 1) : std::string();
    EXPECT_EQ(Csv(std::string("SELECT * FROM addr WHERE ") + c.column + " = '" + c.value + "'"),
              expected);
  }
}

TEST_F(QueryTest, CountsPerStateAndJoinsWithNativeTables) {
  EXPECT_EQ(Csv("SELECT f6, count(*) FROM addr GROUP BY f6"),
            Csv("SELECT f6, count(*) FROM native GROUP BY f6"));
  ASSERT_EQ(Exec("CREATE TABLE states(code TEXT, name TEXT);"
                 "INSERT INTO states VALUES('MA','Massachusetts'),('OR','Oregon'),('XX','None')"),
            "");
  const std::string join = " a JOIN states s ON a.f6 = s.code WHERE s.name LIKE 'O%'";
  // For each state, the records of its value: not a walk of every record per state.
  EXPECT_NE(Plan("SELECT a.key, s.name FROM addr" + join).find(":f6 ="), std::string::npos);
  EXPECT_EQ(Csv("SELECT a.key, s.name FROM addr" + join + " ORDER BY a.key"),
            Csv("SELECT a.key, s.name FROM native" + join + " ORDER BY a.key"));
  // The table joined with itself: two walks at once, each with its own position.
  EXPECT_EQ(Csv("SELECT count(*) FROM addr a JOIN addr b ON b.key = a.key AND b.f5 = a.f5"),
            std::to_string(kAddressCount) + "\r\n");
}

TEST_F(QueryTest, ColumnsAreNamedAndTypedFromTheDescriptor) {
  ASSERT_EQ(Attach("named",
                   "'" + addr_ + "', names=name,street,line2,company,city,state,zip,phone,notes"),
            "");
  EXPECT_EQ(Csv("SELECT name, city FROM named WHERE key = 'K000010'"),
            Csv("SELECT f1, f5 FROM native WHERE key = 'K000010'"));
  EXPECT_NE(Plan("SELECT * FROM named WHERE city = 'Salem'").find(":city ="), std::string::npos);
  EXPECT_EQ(Csv("SELECT name, type, \"notnull\", pk FROM pragma_table_xinfo('named') "
                "WHERE cid IN (0, 1, 9, 10)"),
            "key,TEXT,1,1\r\nname,TEXT,0,0\r\nnotes,TEXT,0,0\r\nraw,BLOB,0,0\r\n");
  // The hidden column holds the record's bytes as the engine stores them.
  EXPECT_EQ(Csv("SELECT length(raw) FROM addr WHERE key = 'K000003'"),
            std::to_string(2 * 9 +
                           [&] {
                             size_t bytes = 0;
                             for (const auto& row : records_)
                               if (row.key == "K000003")
                                 for (const auto& value : row.values) bytes += value.size();
                             return bytes;
                           }()) +
                "\r\n");
}

}  // namespace
}  // namespace kdx::test
