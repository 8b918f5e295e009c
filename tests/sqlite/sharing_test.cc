// Another program writing beside the table: its changes are seen at the next statement, and a
// walk goes on through them from the key it reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/sqlite/sql_fixture.h"

namespace kdx::test {
namespace {

class SharingTest : public SqlTest {
 protected:
  void KdxWrites(const std::vector<std::string>& args) {
    std::vector<std::string> command = args;
    command.insert(command.begin() + 1, addr_);
    command.emplace_back("--shared");
    ASSERT_TRUE(Succeeded(Kdx(command)));
  }
};

TEST_F(SharingTest, ChangesOfAnotherProgramAreSeenAtTheNextStatement) {
  const std::string count = "SELECT count(*) FROM addr";
  EXPECT_EQ(Csv(count), std::to_string(kAddressCount) + "\r\n");
  KdxWrites({"put", "P1", "Poe, Edgar", "", "", "", "Boston", "MA", "02110", "555", ""});
  EXPECT_EQ(Csv(count), std::to_string(kAddressCount + 1) + "\r\n");
  EXPECT_EQ(Csv("SELECT key, f1 FROM addr WHERE f5 = 'boston' AND key = 'P1'"),
            "P1,\"Poe, Edgar\"\r\n");
  KdxWrites({"delete", "K000010"});
  EXPECT_EQ(Csv("SELECT key FROM addr WHERE key = 'K000010'"), "");
}

TEST_F(SharingTest, AWalkGoesOnWhileAnotherProgramWrites) {
  std::vector<std::string> keys;
  for (const tool::Row& row : records_) keys.push_back(row.key);
  std::sort(keys.begin(), keys.end());
  sqlite3_stmt* walk = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT key FROM addr", -1, &walk, nullptr), SQLITE_OK);
  std::vector<std::string> seen;
  auto step = [&] {
    const int status = sqlite3_step(walk);
    if (status == SQLITE_ROW) {
      seen.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(walk, 0)));
    }
    return status;
  };
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(step(), SQLITE_ROW);
  // Behind the walk, ahead of it, and the next record: added, removed, replaced.
  KdxWrites({"put", "K000004", "", "", "", "", "", "", "", "", ""});
  KdxWrites({"put", "K020999", "", "", "", "", "", "", "", "", ""});
  KdxWrites({"delete", keys[2000]});
  KdxWrites({"delete", keys[1000]});
  int status;
  while ((status = step()) == SQLITE_ROW) {
  }
  EXPECT_EQ(status, SQLITE_DONE) << sqlite3_errmsg(db_);
  sqlite3_finalize(walk);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
  std::vector<std::string> expected = keys;
  expected.erase(expected.begin() + 2000);
  expected.erase(expected.begin() + 1000);
  expected.emplace_back("K020999");
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace kdx::test
