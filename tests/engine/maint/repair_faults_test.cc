// KdxFix under failing file operations: every failure row gives its number, and a failed repair
// leaves the dataset's files exactly as they were.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/engine/maint/maint_fixture.h"

namespace kdx::test {
namespace {

using platform::FaultRule;
using platform::Op;

// Runs the repair on one damaged dataset while a rule makes a chosen file operation fail, and
// checks the status and the files afterwards. SetUp builds the dataset once per test and keeps its
// bytes in `damaged_`; each attempt restores them, resets the environment, adds its rule, repairs,
// reads the call count and resets again. One test goes through a table of named failures, the
// other fails call after call until the repair no longer reaches the failing one.
class RepairFaultsTest : public MaintTest {
 protected:
  void SetUp() override {
    MaintTest::SetUp();
    // Ten groups in use in reverse physical order, two spare, and a map that names nothing.
    std::vector<GroupSpec> groups;
    std::vector<uint32_t> physical;
    for (int g = 0; g < 10; ++g) {
      const std::string key = "K" + std::to_string(g);
      groups.push_back(Records({key.c_str()}));
      // K0 lies on physical group 10 and K9 on group 1, so a rebuilt map that merely followed the
      // physical order would be wrong.
      physical.push_back(10 - g);
    }
    MakeImage(groups, 2, physical);
    // 48 bytes are the 12 map entries of 4 bytes, ten in use and two spare.
    PatchFile('M', kHeaderSize, std::string(48, '\xEE'));
    damaged_ = Folder();
  }
  // The dataset's own four files.
  std::map<std::string, std::string> DatasetFiles() const {
    std::map<std::string, std::string> files;
    // Bytes() gives "<missing>" for a file that is gone, so a lost file counts as a difference
    // too.
    for (char letter : {'D', 'F', 'M', 'L'}) files[File(letter)] = Bytes(letter);
    return files;
  }

  std::map<std::string, std::string> damaged_;
};

TEST_F(RepairFaultsTest, EveryFailureRowGivesItsNumberAndChangesNothing) {
  struct Case {
    const char* what;
    FaultRule rule;
    int16_t mode;
    int16_t expected;
  };
  const platform::WinError kFail = platform::kErrGeneralFailure;
  // With this error the call itself succeeds but handles no more than `short_to` bytes, so the
  // repair has to notice the count and not just a failed call.
  const platform::WinError kShort = platform::kErrNone;
  // The error decides as well as the file: a sharing violation on the map file gives
  // KST_ACCESS_DENIED, an access-denied error on the same open gives 99. `skip` lets that many
  // matching calls pass first, and `times` of -1 fails every matching call, so trying again does
  // not help. The TMP names are the new files, written beside the old ones and renamed into place
  // at the end; a failed rename must therefore bring back what was already moved, in mode 1 too.
  const Case cases[] = {
      {"lock file held",
       {.op = Op::kOpen,
        .path_contains = "ADDR.ISL",
        .times = -1,
        .error = platform::kErrSharingViolation},
       0,
       KST_ACCESS_DENIED},
      {"map file held",
       {.op = Op::kOpen,
        .path_contains = "ADDR.ISM",
        .times = -1,
        .error = platform::kErrSharingViolation},
       0,
       KST_ACCESS_DENIED},
      {"map file does not open",
       {.op = Op::kOpen, .path_contains = "ADDR.ISM", .error = platform::kErrAccessDenied},
       0,
       99},
      {"header unreadable", {.op = Op::kRead, .path_contains = "ADDR.ISM", .error = kFail}, 0, 99},
      {"data file held",
       {.op = Op::kOpen,
        .path_contains = "ADDR.ISD",
        .times = -1,
        .error = platform::kErrSharingViolation},
       0,
       KST_ACCESS_DENIED},
      {"data file does not open",
       {.op = Op::kOpen, .path_contains = "ADDR.ISD", .error = platform::kErrAccessDenied},
       0,
       97},
      {"data file length", {.op = Op::kSeek, .path_contains = "ADDR.ISD", .error = kFail}, 0, 1},
      {"data file positioned at a group",
       {.op = Op::kSeek, .path_contains = "ADDR.ISD", .skip = 5, .error = kFail},
       0,
       1},
      {"a group's head read short",
       {.op = Op::kRead, .path_contains = "ADDR.ISD", .skip = 3, .error = kShort, .short_to = 100},
       0,
       2},
      {"first-key file created",
       {.op = Op::kCreate, .path_contains = "ISF.TMP", .error = kFail},
       0,
       96},
      {"a first-key record written short",
       {.op = Op::kWrite, .path_contains = "ISF.TMP", .skip = 4, .error = kShort, .short_to = 1},
       0,
       3},
      {"first-key file closed",
       {.op = Op::kClose, .path_contains = "ISF.TMP", .error = kFail},
       0,
       3},
      {"first-key file reopened",
       {.op = Op::kOpen, .path_contains = "ISF.TMP", .error = kFail},
       0,
       95},
      {"first-key record read for the sort",
       {.op = Op::kRead, .path_contains = "ISF.TMP", .skip = 7, .error = kFail},
       0,
       95},
      {"map file created", {.op = Op::kCreate, .path_contains = "ISM.TMP", .error = kFail}, 0, 94},
      {"header written short",
       {.op = Op::kWrite, .path_contains = "ISM.TMP", .error = kShort, .short_to = 1000},
       0,
       93},
      {"map entries written short",
       {.op = Op::kWrite, .path_contains = "ISM.TMP", .skip = 1, .error = kShort, .short_to = 8},
       0,
       92},
      {"map file closed", {.op = Op::kClose, .path_contains = "ISM.TMP", .error = kFail}, 0, 92},
      {"old first-key file moved aside",
       {.op = Op::kRename, .path_contains = "ADDR.ISF", .error = kFail},
       0,
       96},
      {"old first-key file moved aside, mode 1",
       {.op = Op::kRename, .path_contains = "ADDR.ISF", .error = kFail},
       1,
       96},
      {"first-key file put in place",
       {.op = Op::kRename, .path_contains = "ISF.TMP", .error = kFail},
       0,
       96},
      {"map file put in place",
       {.op = Op::kRename, .path_contains = "ISM.TMP", .error = kFail},
       0,
       94},
      {"map file put in place, mode 1",
       {.op = Op::kRename, .path_contains = "ISM.TMP", .error = kFail},
       1,
       94},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore(damaged_);
    env_.Reset();
    env_.AddRule(c.rule);
    EXPECT_EQ(Fix(name_, c.mode), c.expected);
    // A rule that was not reached would prove nothing. The count has to be read before the reset
    // below, which clears it.
    EXPECT_GE(env_.Calls(c.rule.op), c.rule.skip + 1) << "the rule was met";
    env_.Reset();
    EXPECT_EQ(Changed(damaged_), std::vector<std::string>{})
        << "nothing changed, nothing left behind";
  }
  Restore(damaged_);
  // The same damaged files repair without a rule, so the numbers above come from the rules and not
  // from the damage.
  EXPECT_EQ(Fix(name_), KST_OK) << "every failure let go of the dataset";
}

// Fails the Nth call of each operation for N = 0, 1, 2, ... until the repair succeeds: every
// attempt ends with the rebuilt files or with the dataset's files as they were.
TEST_F(RepairFaultsTest, FailingAnyOneCallLeavesTheOldFilesOrTheNewOnes) {
  ASSERT_EQ(Fix(name_), KST_OK);
  // The result of a repair without faults is the measure for every attempt below that reports
  // KST_OK.
  const auto rebuilt = DatasetFiles();
  Restore(damaged_);
  const auto old_files = DatasetFiles();
  for (Op op : {Op::kOpen, Op::kCreate, Op::kSeek, Op::kRead, Op::kWrite, Op::kRename}) {
    SCOPED_TRACE(static_cast<int>(op));
    for (int n = 0;; ++n) {
      ASSERT_LT(n, 1000) << "the repair never got through";
      Restore(damaged_);
      env_.Reset();
      env_.AddRule({.op = op, .skip = n, .error = platform::kErrGeneralFailure});
      const int16_t status = Fix(name_);
      // The loop ends at the first n that the repair does not reach. If it made five seeks, n = 0
      // to 4 would each fail one and n = 5 would fail none. A status of KST_OK does not end it,
      // since a repair may succeed although one of its calls failed.
      const bool met = env_.Calls(op) > n;
      env_.Reset();
      // The status must tell the truth about the files: KST_OK with the old ones, an error with
      // the new ones or a mixture of both fails here.
      EXPECT_TRUE(DatasetFiles() == (status == KST_OK ? rebuilt : old_files))
          << "call " << n << ": " << status;
      if (!met) {
        EXPECT_EQ(status, KST_OK);
        break;
      }
    }
  }
}

}  // namespace
}  // namespace kdx::test
