// Another program writing beside the table: its changes are seen at the next statement, and a
// walk goes on through them from the key it reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kdx/kdxeng32.h"
#include "tests/sqlite/sql_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/dataset_image.h"

namespace kdx::test {
namespace {

// These tests change the dataset from outside while a SQLite table has it open, and compare what
// the table returns with the rows first loaded, kept in records_. The writes come at three
// moments: between statements, in the middle of a walk that is paused, and from a child process
// running freely beside several walks. The first two use kdx commands and so can expect exact
// results. The last cannot know how the two sides interleave, so it checks only what must hold in
// any order.
class SharingTest : public SqlTest {
 protected:
  // The dataset's path goes in after the command word, so {"delete", "K000010"} runs as delete,
  // path, K000010, --shared. The list must hold at least the command. A failed assertion here ends
  // only this helper; the calling test carries on, marked as failed.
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
  // The lower-case 'boston' must find the stored "Boston", as the comparison ignores case.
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
  // The text is copied at once because SQLite's pointer is good only until the next step.
  auto step = [&] {
    const int status = sqlite3_step(walk);
    if (status == SQLITE_ROW) {
      seen.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(walk, 0)));
    }
    return status;
  };
  // After 1000 rows the walk has returned keys[0] to keys[999], so keys[1000] is the record it
  // would read next.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(step(), SQLITE_ROW);
  // Behind the walk, ahead of it, and the next record: added, removed, replaced.
  KdxWrites({"put", "K000004", "", "", "", "", "", "", "", "", ""});
  KdxWrites({"put", "K020999", "", "", "", "", "", "", "", "", ""});
  KdxWrites({"delete", keys[2000]});
  // Deleting the very next record is the hardest case: the walk must find its way on from
  // keys[999] to keys[1001].
  KdxWrites({"delete", keys[1000]});
  int status;
  while ((status = step()) == SQLITE_ROW) {
  }
  EXPECT_EQ(status, SQLITE_DONE) << sqlite3_errmsg(db_);
  sqlite3_finalize(walk);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
  std::vector<std::string> expected = keys;
  // The higher index goes first, because erasing 1000 first would move the other key down to 1999.
  // K000004 is not added, since it sorts behind the point the walk had reached, while K020999
  // sorts last and must be seen.
  expected.erase(expected.begin() + 2000);
  expected.erase(expected.begin() + 1000);
  expected.emplace_back("K020999");
  EXPECT_EQ(seen, expected);
}

// A second program that adds and removes records between the first ones and rewrites the notes
// of others, while this one walks: every walk ends without error, in order, each key once, and
// a whole walk returns every record the writer never touched.
TEST_F(SharingTest, WalksBesideAWriterReturnEveryUntouchedRecord) {
  std::vector<std::string> keys;
  std::map<std::string, std::vector<std::string>> rows;
  for (const tool::Row& row : records_) {
    keys.push_back(row.key);
    rows[row.key] = row.values;
  }
  std::sort(keys.begin(), keys.end());
  std::set<std::string> untouched(keys.begin(), keys.end());
  // This has to be the same index formula as the writer's, or the set would hold keys that the
  // writer does touch. It picks every fifth key: i = 3 gives index 15.
  for (size_t i = 0; i < 600; ++i) untouched.erase(keys[i * 5 % keys.size()]);
  // Each failing call has its own return number, so the result checked at the end tells which one
  // went wrong.
  ChildProcess writer([&] {
    HSTR name = HostStrAlloc(addr_.data(), static_cast<uint32_t>(addr_.size()));
    const int16_t cache = 1, shared_update = 3, put_raw = 0x4000;
    int32_t handle = 0;
    if (KdxOpen(&name, &cache, &shared_update, &handle) != KST_OK) return 1;
    for (size_t i = 0; i < 600; ++i) {
      const std::string& near = keys[i * 5 % keys.size()];
      // Adding "W" makes a key that sorts right after its neighbour, K000010W after K000010, and
      // stays within the key length of 10. The new records are thus spread among those being
      // walked.
      HSTR added = HostStrAlloc((near + "W").data(), static_cast<uint32_t>(near.size() + 1));
      const std::string fields = StringRecord({"W", "", "", "", "Boston", "MA", "", "", ""});
      HSTR record = HostStrAlloc(fields.data(), static_cast<uint32_t>(fields.size()));
      if (KdxPut(&handle, &added, &record, &put_raw) != KST_OK) return 2;
      HostStrFree(record);
      // Odd rounds remove the added record again and even rounds leave it, so walks meet both
      // growth and removal.
      if (i % 2 == 1 && KdxDelete(&handle, &added) != KST_OK) return 3;
      HostStrFree(added);
      // Only the last field, the notes, changes; the key and the other values are written back as
      // loaded.
      std::vector<std::string> values = rows.at(near);
      values.back() = "rewritten " + std::to_string(i);
      const std::string rewritten = StringRecord(values);
      HSTR old = HostStrAlloc(near.data(), static_cast<uint32_t>(near.size()));
      HSTR data = HostStrAlloc(rewritten.data(), static_cast<uint32_t>(rewritten.size()));
      // The status is kept so that both strings can be freed before it is checked.
      const int16_t status = KdxPut(&handle, &old, &data, &put_raw);
      HostStrFree(old);
      HostStrFree(data);
      if (status != KST_OK) return 5;
    }
    return KdxClose(&handle) == KST_OK ? 0 : 6;
  });
  // The queries with WHERE walk by f5 or f6, so their rows do not come in primary key order and
  // need not include every record. Order and completeness are therefore checked only for the whole
  // walks.
  for (const char* query : {"SELECT key FROM addr", "SELECT key FROM addr WHERE f5 >= 'a'",
                            "SELECT key FROM addr", "SELECT key FROM addr WHERE f6 > 'A'"}) {
    SCOPED_TRACE(query);
    sqlite3_stmt* walk = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, query, -1, &walk, nullptr), SQLITE_OK);
    std::vector<std::string> seen;
    int status;
    while ((status = sqlite3_step(walk)) == SQLITE_ROW) {
      seen.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(walk, 0)));
    }
    EXPECT_EQ(status, SQLITE_DONE) << sqlite3_errmsg(db_);
    sqlite3_finalize(walk);
    // Every key once, and only keys that were stored: the walk moves strictly on.
    std::set<std::string> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), seen.size());
    if (std::string(query).find("WHERE") == std::string::npos) {
      EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
      std::vector<std::string> missed;
      // Both inputs must be sorted for this, which the sets ensure. Records the writer rewrote or
      // added are left out of the demand.
      std::set_difference(untouched.begin(), untouched.end(), distinct.begin(), distinct.end(),
                          std::back_inserter(missed));
      // The message is built only when the check fails, so front() is not called on an empty list.
      EXPECT_TRUE(missed.empty()) << missed.size() << " untouched records missed, first "
                                  << missed.front();
    }
    // A key without the writer's "W" must be one of those loaded, which catches a key that was
    // garbled or made up from a half-seen change.
    for (const std::string& key : seen) {
      if (key.back() != 'W') EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), key)) << key;
    }
  }
  // The result is fetched only after the walks, so the test does not wait for the writer before
  // walking. Zero also means that the walks made none of its calls fail.
  EXPECT_EQ(writer.Result(), 0);
}

}  // namespace
}  // namespace kdx::test
