// Writes through a table opened with mode=shared: each row is one engine call that kdx reads
// back at once; conflicts follow the statement's ON CONFLICT clause; a statement that fails
// midway keeps the rows stored before it.
#include <gtest/gtest.h>

#include <string>

#include "tests/sqlite/sql_fixture.h"

namespace kdx::test {
namespace {

class WriteTest : public SqlTest {
 protected:
  // The record as kdx get prints it; "" when there is none.
  std::string Get(const std::string& key, const std::string& key_index = "0") {
    const KdxResult result = Kdx({"get", addr_, key, "--key", key_index, "--all", "--shared"});
    return result.exit_code == 0 ? result.out.substr(result.out.find('\n') + 1) : "";
  }
};

TEST_F(WriteTest, InsertUpdateAndDeleteAreWhatKdxGetReads) {
  ASSERT_EQ(Exec("INSERT INTO addr(key, f1, f2, f5, f6, f7, f8) "
                 "VALUES('N1', 'Doe, Jane', '1 Elm', 'Boston', 'MA', '02110', '555 1')"),
            "");
  EXPECT_EQ(Get("n1"), "N1,\"Doe, Jane\",1 Elm,,,Boston,MA,02110,555 1,\r\n");

  ASSERT_EQ(Exec("UPDATE addr SET f5 = 'Salem', f9 = 'moved' WHERE key = 'N1'"), "");
  EXPECT_EQ(Get("N1"), "N1,\"Doe, Jane\",1 Elm,,,Salem,MA,02110,555 1,moved\r\n");
  EXPECT_NE(Get("salem", "5").find("N1,"), std::string::npos);  // the secondary entry moved
  EXPECT_EQ(Get("boston", "5").find("N1,"), std::string::npos);

  // A changed key is the record under the new key and none under the old.
  ASSERT_EQ(Exec("UPDATE addr SET key = 'N2' WHERE key = 'n1'"), "");
  EXPECT_EQ(Get("N1"), "");
  EXPECT_EQ(Get("N2"), "N2,\"Doe, Jane\",1 Elm,,,Salem,MA,02110,555 1,moved\r\n");
  // A change of letter case only is the same key, spelled anew.
  ASSERT_EQ(Exec("UPDATE addr SET key = 'n2' WHERE key = 'N2'"), "");
  EXPECT_EQ(Get("N2").substr(0, 3), "n2,");

  ASSERT_EQ(Exec("DELETE FROM addr WHERE key = 'N2'"), "");
  EXPECT_EQ(Get("N2"), "");
  const std::string madison = Csv("SELECT count(*) FROM native WHERE f5 = 'Madison'");
  const int64_t before = Reads();
  ASSERT_EQ(Exec("DELETE FROM addr WHERE f5 = 'Madison'"), "");
  EXPECT_EQ(Reads() - before, std::stoll(madison) + 1);  // the walk of the city's records
  EXPECT_EQ(Get("Madison", "5"), "");
  EXPECT_EQ(Csv("SELECT count(*) FROM addr"),
            std::to_string(kAddressCount - std::stoll(madison)) + "\r\n");
}

TEST_F(WriteTest, AStoredKeyFollowsTheConflictClause) {
  const std::string stored = Get("K000010");
  const std::string error = Exec("INSERT INTO addr(key, f1) VALUES('k000010', 'New')");
  EXPECT_NE(error.find("is stored already (KST_UPDATE_VIOLATION)"), std::string::npos) << error;
  EXPECT_NE(error.find(addr_), std::string::npos) << error;
  EXPECT_EQ(Get("K000010"), stored);
  EXPECT_EQ(Exec("INSERT OR IGNORE INTO addr(key, f1) VALUES('K000010', 'New')"), "");
  EXPECT_EQ(Get("K000010"), stored);
  EXPECT_EQ(Exec("INSERT OR REPLACE INTO addr(key, f1) VALUES('K000010', 'New')"), "");
  EXPECT_EQ(Get("K000010"), "K000010,New,,,,,,,,\r\n");
}

TEST_F(WriteTest, AStatementThatFailsMidwayKeepsTheRowsBeforeIt) {
  ASSERT_EQ(Exec("CREATE TABLE incoming(key TEXT, city TEXT, state TEXT);"
                 "INSERT INTO incoming VALUES('M1', 'Boston', 'MA'), ('M2', 'Salem', 'NH'),"
                 "('M3', 'Salem', 'NHX'), ('M4', 'Clinton', 'NY')"),
            "");
  const std::string error =
      Exec("INSERT INTO addr(key, f5, f6) SELECT * FROM incoming ORDER BY key");
  EXPECT_NE(error.find("column f6: 3 bytes, wider than its width of 2"), std::string::npos)
      << error;
  EXPECT_NE(Get("M1"), "");
  EXPECT_NE(Get("M2"), "");
  EXPECT_EQ(Get("M3"), "");
  EXPECT_EQ(Get("M4"), "");
  // SQLite's transaction cannot take back a row the engine stored.
  ASSERT_EQ(Exec("BEGIN; INSERT INTO addr(key) VALUES('M5'); ROLLBACK"), "");
  EXPECT_EQ(Get("M5"), "M5,,,,,,,,,\r\n");
}

TEST_F(WriteTest, AnEmptyKeyedValueIsFoundWithoutItsKey) {
  ASSERT_EQ(Exec("INSERT INTO addr(key, f1) VALUES('E1', 'Nowhere, Nobody')"), "");
  EXPECT_NE(Plan("SELECT key FROM addr WHERE f5 = ''").find(":f5 ="), std::string::npos);
  EXPECT_EQ(Csv("SELECT key FROM addr WHERE f5 = ''"), "E1\r\n");
  EXPECT_EQ(Csv("SELECT key FROM addr WHERE f5 = '   '"), "E1\r\n");  // blanks are no value
  EXPECT_EQ(Csv("SELECT key FROM addr WHERE f5 >= '' AND f5 < 'B'"), "E1\r\n");
}

TEST_F(WriteTest, NumericFieldsTravelAsNumbers) {
  const std::string typed = Path("typed");
  WriteWholeFile(typed + ".csv", "key,f1,f2,f3,f4,f5,f6\nT1,abc,70000,-3,1.5,0.25,12.5\n");
  ASSERT_TRUE(Succeeded(Kdx({"load", typed, typed + ".csv", "--create", "--descriptor",
                             "X$*10,&,%,#,!,@", "--key-length", "8"})));
  ASSERT_EQ(Attach("typed", "'" + typed + "', mode=shared"), "");
  EXPECT_EQ(Csv("SELECT typeof(key), typeof(f1), typeof(f2), typeof(f3), typeof(f4), "
                "typeof(f5), typeof(f6), f2 + f3, f4 * 2, f6 FROM typed"),
            "text,text,integer,integer,real,real,real,69997,3.0,12.5\r\n");
  ASSERT_EQ(Exec("INSERT INTO typed VALUES('T2', 'xyz', '-5', 300, 2, 0.5, -3.25)"), "");
  const KdxResult get = Kdx({"get", typed, "T2", "--shared"});
  EXPECT_EQ(get.out.substr(get.out.find('\n') + 1), "T2,xyz,-5,300,2,0.5,-3.25\r\n");
}

}  // namespace
}  // namespace kdx::test
