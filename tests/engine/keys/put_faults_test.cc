// Faults while records are written: the status comes back and the dataset still opens.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/engine/api/calls_fixture.h"
#include "tests/support/dataset_checker.h"

namespace kdx::test {
namespace {

using platform::Op;

// Each test makes writes fail or the disk fill up through env_, then lifts the fault and checks
// what is left in the files.
class PutFaultsTest : public CallsTest {
 protected:
  // Puts records until one fails or `count` went in; returns the first failure.
  int16_t Fill(int count, int first = 0) {
    // Keys are numbered from `first`, so a later call can continue with new keys and add records
    // rather than replace them.
    for (int i = first; i < first + count; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "K%05d", i);
      const int16_t status = PutRaw(key, StringRecord({std::string(60, 'x')}));
      if (status != KST_OK) return status;
    }
    return KST_OK;
  }
  void ReopenAndCheck() {
    // The fault has to go before the close, which must succeed here. The profile table is switched
    // on again after each Reset.
    env_.Reset();
    env_.UseProfileTable(true);
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
    const DatasetCheck check = CheckDataset(handle_);
    EXPECT_TRUE(check.SoundExceptFor({})) << check.Report();
  }
};

TEST_F(PutFaultsTest, DiskFullDuringASplit) {
  MakeDataset("$");
  ASSERT_EQ(Fill(10), KST_OK);
  env_.SetFreeBytes(100);  // too little for another group
  EXPECT_EQ(Fill(200, 10), KST_DISK_FULL);
  ReopenAndCheck();
}

TEST_F(PutFaultsTest, AFailedGroupWrite) {
  MakeDataset("$", 3);  // shared: every call writes its group
  ASSERT_EQ(Fill(5), KST_OK);
  // With times at -1 the rule stays in force, so it meets the end-of-call write of the first put
  // and also the writes of the longer run after it.
  env_.AddRule({.op = Op::kWrite, .path_contains = ".ISD", .times = -1, .error = platform::kErrAccessDenied});
  EXPECT_EQ(Fill(1, 5), KST_OK) << "the end-of-call write does not change the status";
  EXPECT_EQ(Fill(200, 6), KST_DISK_ERROR) << "a split must write the group";
  ReopenAndCheck();
}

TEST_F(PutFaultsTest, AFailedHeaderWrite) {
  MakeDataset("$");
  ASSERT_EQ(Fill(5), KST_OK);
  // Only writes to the .ISM file fail, so the error below cannot come from writing a group.
  env_.AddRule({.op = Op::kWrite, .path_contains = ".ISM", .times = -1, .error = platform::kErrAccessDenied});
  EXPECT_EQ(Fill(200, 5), KST_DISK_ERROR) << "a split writes the map at once";
  ReopenAndCheck();
}

TEST_F(PutFaultsTest, EveryWriteOfASplitFailingInTurn) {
  MakeDataset("$");
  ASSERT_EQ(Fill(18), KST_OK);  // the next puts split the group
  // Each round lets `skip` writes through and fails the next one, so the fault moves from the
  // first write to the twelfth.
  for (int skip = 0; skip < 12; ++skip) {
    env_.Reset();
    env_.UseProfileTable(true);
    // The three puts use keys no other round has, 100 to 102 and then 103 to 105. Their status is
    // dropped because it depends on which write was hit.
    env_.AddRule({.op = Op::kWrite, .skip = skip, .times = 1, .error = platform::kErrAccessDenied});
    (void)Fill(3, 100 + 3 * skip);
  }
  // Checked once after all the rounds, so damage from an early fault would have had to survive the
  // later puts unnoticed to pass.
  ReopenAndCheck();
}

}  // namespace
}  // namespace kdx::test

namespace kdx::test {
namespace {

// Puts on a full disk go in whole, secondary entries included, or change nothing.
class WholePutsTest : public CallsTest {
 protected:
  std::string Read(const std::string& key) {
    HostString data;
    const int16_t status = Get(0, 0x4001, key, data.ptr()).status;
    return status == KST_OK ? data.text() : "#" + std::to_string(status);
  }
};

TEST_F(WholePutsTest, AReplaceOnAFullDiskKeepsTheOldRecord) {
  MakeDataset("X$*20,$");
  for (const char* key : {"A", "B", "C"}) {
    ASSERT_EQ(PutRaw(key, StringRecord({std::string("v") + key, "old"})), KST_OK);
  }
  env_.SetFreeBytes(100);  // no spare group, and no room for another
  // The replace changes the secondary value and needs more room at the same time. When the room is
  // missing, the old record has to remain with its old entry "vB".
  EXPECT_EQ(PutRaw("B", StringRecord({"w", std::string(1500, 'n')})), KST_DISK_FULL);
  EXPECT_EQ(Read("B"), StringRecord({"vB", "old"}));
  ASSERT_EQ(api::Flush(&handle_), KST_OK);
  const DatasetCheck check = CheckDataset(handle_);
  EXPECT_TRUE(check.sound()) << check.Report();
}

TEST_F(WholePutsTest, PutsWhileTheSpareGroupsRunOutAreWholeOrRefused) {
  ASSERT_EQ(Create(name_, 10, 1024, 6, 0, "X$*20,X$*20,$"), KST_OK);  // five spare groups
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  env_.SetFreeBytes(100);  // the files cannot grow
  std::map<std::string, std::string> model;
  // A fixed seed gives the same puts on each run, and 400 puts over 150 keys mix new records with
  // replaces.
  std::mt19937 random(16);
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string key = "K" + std::to_string(random() % 150);
    const std::string record =
        StringRecord({"c" + std::to_string(random() % 40), "z" + std::to_string(random() % 9),
                      std::string(random() % 300, 'd')});
    const int16_t status = PutRaw(key, record);
    ASSERT_TRUE(status == KST_OK || status == KST_DISK_FULL) << status;
    // The model changes only on success, so the read below demands that a refused put left the old
    // record, or none if the key was new.
    if (status == KST_OK) {
      model[key] = record;
    } else {
      ++refused;
    }
    EXPECT_EQ(Read(key), model.count(key) ? model[key] : "#" + std::to_string(KST_NOT_FOUND));
  }
  // Without a refusal the run would never have reached the full disk and would show nothing about
  // it.
  EXPECT_GT(refused, 0);
  ASSERT_EQ(api::Flush(&handle_), KST_OK);
  const DatasetCheck check = CheckDataset(handle_);
  EXPECT_TRUE(check.sound()) << check.Report();
  EXPECT_EQ(check.records, model);
}

TEST_F(WholePutsTest, SpareGroupsServeAFullDisk) {
  ASSERT_EQ(Create(name_, 10, 1024, 6, 0, "$"), KST_OK);
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  // Not even one byte may be added, so the pieces of the record have to go into groups the file
  // already contains.
  env_.SetFreeBytes(0);
  EXPECT_EQ(PutRaw("A", std::string(1500, 'a')), KST_OK) << "three pieces, five spare groups";
}

}  // namespace
}  // namespace kdx::test
