// Faults while records are written: the status comes back and the dataset still opens.
#include <gtest/gtest.h>

#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

using platform::Op;

class PutFaultsTest : public CallsTest {
 protected:
  // Puts records until one fails or `count` went in; returns the first failure.
  int16_t Fill(int count, int first = 0) {
    for (int i = first; i < first + count; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "K%05d", i);
      const int16_t status = PutRaw(key, StringRecord({std::string(60, 'x')}));
      if (status != KST_OK) return status;
    }
    return KST_OK;
  }
  void ReopenAndCheck() {
    env_.Reset();
    env_.UseProfileTable(true);
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
    ASSERT_EQ(Bof(0), KST_OK);
    int16_t status;
    while ((status = Get(0, 0x2002).status) == KST_OK) {
    }
    EXPECT_EQ(status, KST_NOT_FOUND) << "the entry sequence reads through";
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
  env_.AddRule({.op = Op::kWrite, .path_contains = ".ISD", .times = -1, .error = platform::kErrAccessDenied});
  EXPECT_EQ(Fill(1, 5), KST_OK) << "the end-of-call write does not change the status";
  EXPECT_EQ(Fill(200, 6), KST_DISK_ERROR) << "a split must write the group";
  ReopenAndCheck();
}

TEST_F(PutFaultsTest, AFailedHeaderWrite) {
  MakeDataset("$");
  ASSERT_EQ(Fill(5), KST_OK);
  env_.AddRule({.op = Op::kWrite, .path_contains = ".ISM", .times = -1, .error = platform::kErrAccessDenied});
  EXPECT_EQ(Fill(200, 5), KST_DISK_ERROR) << "a split writes the map at once";
  ReopenAndCheck();
}

TEST_F(PutFaultsTest, EveryWriteOfASplitFailingInTurn) {
  MakeDataset("$");
  ASSERT_EQ(Fill(18), KST_OK);  // the next puts split the group
  for (int skip = 0; skip < 12; ++skip) {
    env_.Reset();
    env_.UseProfileTable(true);
    env_.AddRule({.op = Op::kWrite, .skip = skip, .times = 1, .error = platform::kErrAccessDenied});
    (void)Fill(3, 100 + 3 * skip);
  }
  ReopenAndCheck();
}

}  // namespace
}  // namespace kdx::test
