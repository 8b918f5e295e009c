// Steps over damaged entry sequences end with a status: they read nothing of a group that fails
// its check, never return a key they did not move past, and never let a piece-skipping loop
// swallow an order fault. A host's "while KdxGet is OK" ends on every one of them.
#include <gtest/gtest.h>

#include <set>

#include "engine/keys/put_key.h"
#include "engine/keys/read_record.h"
#include "engine/storage/group_image.h"
#include "engine/storage/group_layer.h"
#include "tests/engine/keys/keys_fixture.h"
#include "tests/support/dataset_checker.h"

namespace kdx::test {
namespace {

// What a step reports for a group whose first key length is 0: the group check's code.
constexpr int16_t kKeyLengthZero = kGroupCheckBase + 2;

class DamagedStepsTest : public KeysTest {
 protected:
  struct Step {
    int16_t status;
    std::string key;
  };
  Step Get(int16_t index, int16_t mode) {
    HostString in, key_out, primary_out;
    const int16_t status =
        api::Get(&handle_, &index, &mode, in.ptr(), key_out.ptr(), primary_out.ptr(), nullptr);
    return {status, key_out.text()};
  }
  int16_t Seek(std::string_view key) {
    const int16_t index = 0;
    const int16_t mode = 0x2001;
    HostString in(key), key_out, primary_out;
    return api::Get(&handle_, &index, &mode, in.ptr(), key_out.ptr(), primary_out.ptr(), nullptr);
  }
  // Walks key 0 from one end; the status it ended with. Fails the test when a key comes twice
  // or the walk does not end within `bound` steps.
  int16_t Walk(bool forward, int bound = 20) {
    const int16_t index = 0;
    EXPECT_EQ(forward ? api::Bof(&handle_, &index) : api::Eof(&handle_, &index), KST_OK);
    std::set<std::string> seen;
    for (int step = 0; step < bound; ++step) {
      const Step s = Get(0, forward ? 0x2002 : 0x2004);
      if (s.status != KST_OK) return s.status;
      EXPECT_TRUE(seen.insert(s.key).second) << "key " << s.key << " returned twice";
    }
    ADD_FAILURE() << "the walk does not end";
    return KST_OK;
  }
  // Makes the group at physical `physical` fail its check (its first key length is 0), then
  // opens the dataset again.
  void DamageGroup(uint32_t physical) {
    CloseDataset();
    std::string data = ReadWholeFile(base_ + ".ISD");
    data[(physical - 1) * 1024 + 8] = 0;
    WriteWholeFile(base_ + ".ISD", data);
    ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
    ref_ = std::make_unique<DatasetRef>(&handle_);
  }
};

TEST_F(DamagedStepsTest, AStepIntoAGroupThatFailsItsCheckReadsNothing) {
  const std::string piece(400, 'p');
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    Make({{{Primary("A"), -1, "a"}, {Primary("B"), 1, piece}},
          {{Primary("B"), -2, piece}, {Primary("C"), -1, "c"}},
          {{Primary("D"), -1, "d"}}},
         1024, "$");
    DamageGroup(forward ? 2 : 1);
    if (forward) {
      EXPECT_EQ(Walk(true), kKeyLengthZero) << "after A and B, which start in group 1";
      ASSERT_EQ(Seek("B"), KST_OK);
      EXPECT_EQ(Get(0, 0x2002).status, kKeyLengthZero);
      std::string record;
      EXPECT_EQ(ReadRecord(ctx(), Primary("B"), &record).code(), kKeyLengthZero)
          << "the pieces after a damaged group are not joined";
    } else {
      EXPECT_EQ(Walk(false), kKeyLengthZero);
    }
    EXPECT_EQ(ctx().current_group, 0) << "the rejected image is not a position";
    CloseDataset();
    ASSERT_EQ(Kill(name_), KST_OK);
  }
}

struct DamagedOrder {
  const char* name;
  std::vector<GroupSpec> groups;
};

// Sequences on which a step would return the key at its cursor, or one before it.
TEST_F(DamagedStepsTest, AStepThatDoesNotMovePastItsKeyEndsTheWalk) {
  const std::vector<DamagedOrder> cases = {
      {"a key twice", {{{Primary("A"), -1, ""}, {Primary("B"), -1, ""}, {Primary("B"), -1, ""}}}},
      {"a piece left behind",
       {{{Primary("A"), -1, ""}}, {{Primary("B"), -3, "x"}, {Primary("C"), -1, ""}}}},
      {"a key holding a zero byte",
       {{{Primary("A"), -1, ""},
         {Primary(std::string("B\0x", 3)), -1, ""},
         {Primary("C"), -1, ""}}}},
      {"a later group before an earlier one",
       {{{Primary("A"), -1, ""}, {Primary("D"), -1, ""}},
        {{Primary("B"), -1, ""}, {Primary("C"), -1, ""}}}},
  };
  for (const int16_t mode : {int16_t{1}, int16_t{3}}) {
    for (const DamagedOrder& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == 3 ? ", shared" : ""));
      Make(c.groups, 1024, "$", -1, true, mode);
      const int16_t damaged = mode == 3 ? KST_SEQUENCE_ERROR : KST_BAD_FILE;
      const int16_t forward = Walk(true);
      const int16_t backward = Walk(false);
      EXPECT_TRUE(forward == damaged || forward == KST_SEQUENCE_ERROR) << forward;
      EXPECT_NE(backward, KST_OK);
      (void)CheckDataset(handle_);
      CloseDataset();
      ASSERT_EQ(Kill(name_), KST_OK);
    }
  }
}

// The raw entry calls walk the entry sequence itself: a record that does not lie past the one
// the walk left ends it too.
TEST_F(DamagedStepsTest, ARawWalkEndsOnADamagedSequence) {
  const std::vector<std::vector<GroupSpec>> cases = {
      {{{Primary("A"), -1, ""}, {Primary("B"), -1, ""}, {Primary("B"), -1, ""}}},
      {{{Primary("A"), -1, ""}, {Primary("D"), -1, ""}},
       {{Primary("B"), -1, ""}, {Primary("C"), -1, ""}}},
  };
  for (const auto& groups : cases) {
    Make(groups, 1024, "$");
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forward" : "backward");
      ASSERT_EQ(forward ? api::RawFirst(&handle_) : api::RawEnd(&handle_), KST_OK);
      std::set<std::string> seen;
      int16_t status = KST_OK;
      for (int step = 0; step < 20 && status == KST_OK; ++step) {
        char key[256];
        void* block = nullptr;
        status = (forward ? api::RawNext : api::RawPrev)(&handle_, key, &block);
        HostBlockFree(block);
        if (status == KST_OK) EXPECT_TRUE(seen.insert(key).second) << key << " twice";
      }
      EXPECT_TRUE(status == KST_BAD_FILE || status == KST_SEQUENCE_ERROR) << status;
    }
    CloseDataset();
    ASSERT_EQ(Kill(name_), KST_OK);
  }
}

TEST_F(DamagedStepsTest, SkippingPiecesKeepsTheOrderFault) {
  // B's pieces run into a group whose first key sorts before B.
  Make({{{Primary("A"), -1, ""}, {Primary("B"), 1, "1"}},
        {{Primary("0"), -1, ""}, {Primary("B"), -2, "2"}, {Primary("C"), -1, ""}}},
       1024, "$");
  ASSERT_EQ(Seek("B"), KST_OK);
  EXPECT_EQ(Get(0, 0x2002).status, KST_SEQUENCE_ERROR);
}

// A delete of a record in pieces that cannot write back the group it emptied before moving on.
TEST_F(DamagedStepsTest, ADeleteReportsAFailedWriteOnTheWayToTheNextPiece) {
  const std::string piece(400, 'p');
  Make({{{Primary("A"), -1, "a"}, {Primary("B"), 1, piece}},
        {{Primary("B"), -2, piece}, {Primary("C"), -1, "c"}}},
       1024, "$");
  env_.AddRule({.op = platform::Op::kWrite,
                .path_contains = ".ISD",
                .times = -1,
                .error = platform::kErrAccessDenied});
  // Written through, the first group goes to the file when the delete moves on; parked
  // (write-back), it goes at the flush, which must report the failure instead.
  ASSERT_TRUE(ctx().write_back);
  ctx().write_back = false;
  EXPECT_EQ(DeleteKey(ctx(), Primary("B")).code(), KST_DISK_ERROR);
  env_.Reset();
  env_.UseProfileTable(true);
}

TEST_F(DamagedStepsTest, AParkedGroupThatCannotBeWrittenFailsTheFlush) {
  const std::string piece(400, 'p');
  Make({{{Primary("A"), -1, "a"}, {Primary("B"), 1, piece}},
        {{Primary("B"), -2, piece}, {Primary("C"), -1, "c"}}},
       1024, "$");
  ASSERT_TRUE(ctx().write_back);
  env_.AddRule({.op = platform::Op::kWrite,
                .path_contains = ".ISD",
                .times = -1,
                .error = platform::kErrAccessDenied});
  EXPECT_EQ(DeleteKey(ctx(), Primary("B")).code(), KST_OK);
  EXPECT_EQ(api::Flush(&handle_), KST_DISK_ERROR);
  env_.Reset();
  env_.UseProfileTable(true);
  EXPECT_EQ(api::Flush(&handle_), KST_OK);  // still parked: written once the disk takes it
}

}  // namespace
}  // namespace kdx::test
