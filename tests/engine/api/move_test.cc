/*
 * Moves a slot by many keys in one call and watches what the host's message pump can see and do
 * meanwhile. The pump is registered in SetUp; during a move it records the slot's key, tries
 * another call and then runs the action the test has set. A test therefore sets its action before
 * it moves, and checks the recorded keys and the final place afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/dataset/datasets.h"
#include "engine/keys/slot_steps.h"
#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

class MoveTest : public CallsTest {
 public:
  // Public because the actions reach the fixture through a plain MoveTest pointer, which gives
  // them no access to protected members.
  HostHandle* dataset() { return &handle_; }

 protected:
  void SetUp() override {
    CallsTest::SetUp();
    MakeDataset("$");
    for (int i = 1; i <= 100; ++i) {
      char key[16];
      // Zero padding makes key order the same as number order, so step n from the start stands on
      // key n.
      std::snprintf(key, sizeof key, "K%03d", i);
      ASSERT_EQ(PutRaw(key, StringRecord({key})), KST_OK);
    }
    HostSetMessagePump(&MoveTest::Pump, this);
  }
  void TearDown() override {
    // The pump holds a pointer to this fixture, so it is removed before the rest is taken down.
    HostSetMessagePump(nullptr, nullptr);
    CallsTest::TearDown();
  }
  int16_t Move(int32_t count, int16_t index = 0, int16_t no_yield = 0) {
    return api::MovePtr(&handle_, &index, &count, &no_yield);
  }
  // Where slot 0 stands, read from the context (the calls are busy during a move).
  std::string SlotZeroKey() {
    DatasetRef dataset(&handle_);
    return dataset ? std::string(SlotText(dataset->fields.slots[0].cursor_key)) : "?";
  }

  static int Pump(void* user) {
    auto* self = static_cast<MoveTest*>(user);
    // The key is noted before the action runs, since an action may cancel the move or close the
    // dataset.
    self->seen_.push_back(self->SlotZeroKey());
    // Other calls are refused while the move runs.
    self->busy_ = self->Bof(0);
    if (self->action_) self->action_(self);
    return 1;
  }

  std::vector<std::string> seen_;
  int16_t busy_ = 0;
  // A plain function pointer: an action can capture nothing and gets the fixture as its argument.
  void (*action_)(MoveTest*) = nullptr;
};

TEST_F(MoveTest, DispatchesAfterSteps1And26And51) {
  ASSERT_EQ(Bof(0), KST_OK);
  EXPECT_EQ(Move(60), KST_OK);
  // Events are dispatched after the first step and then after every 25th further one; the fourth
  // time would be step 76, beyond the 60 asked for.
  EXPECT_EQ(seen_, (std::vector<std::string>{"K001", "K026", "K051"}));
  EXPECT_EQ(busy_, KST_BUSY);
  EXPECT_EQ(Get(0, 0x2008).key, "K060");
  EXPECT_EQ(Move(0), KST_OK);
  EXPECT_EQ(Get(0, 0x2008).key, "K060") << "count 0 moves nothing";
}

TEST_F(MoveTest, NoYieldDispatchesNothing) {
  ASSERT_EQ(Bof(0), KST_OK);
  EXPECT_EQ(Move(30, 0, 1), KST_OK);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(MoveTest, BackwardOffTheStart) {
  ASSERT_EQ(Get(0, 0x2000, "K002").status, KST_OK);
  // One step back reaches K001, where events are dispatched. The second finds no key, so the move
  // ends early.
  EXPECT_EQ(Move(-5), KST_NOT_FOUND);
  EXPECT_EQ(seen_, (std::vector<std::string>{"K001"}));
  EXPECT_EQ(Get(0, 0x2002).key, "K001") << "the slot stands before the first key";
}

TEST_F(MoveTest, CancelFromTheEvents) {
  action_ = [](MoveTest* self) { EXPECT_EQ(api::Cancel(self->dataset()), KST_OK); };
  ASSERT_EQ(Bof(0), KST_OK);
  // The cancel comes in the events after step 1, so the other 89 steps are not made and the slot
  // stays on K001.
  EXPECT_EQ(Move(90), KST_INTERUPTED);
  EXPECT_EQ(seen_.size(), 1u);
  EXPECT_EQ(Get(0, 0x2008).key, "K001");
  EXPECT_EQ(api::Cancel(&handle_), KST_NOT_FOUND) << "no move runs";
  const HostHandle none = 0;
  EXPECT_EQ(api::Cancel(&none), KST_BAD_DATASET_NUMBER);
}

TEST_F(MoveTest, CloseFromTheEvents) {
  action_ = [](MoveTest* self) {
    // Closing through a copy leaves handle_ with its number, so the checks below can show that the
    // number is no longer valid.
    HostHandle same = *self->dataset();
    EXPECT_EQ(api::Close(&same), KST_OK) << "answered at once";
  };
  ASSERT_EQ(Bof(0), KST_OK);
  EXPECT_EQ(Move(90), KST_INTERUPTED);
  EXPECT_EQ(Bof(0), KST_BAD_DATASET_NUMBER) << "the move closed the dataset";
  EXPECT_EQ(api::Close(&handle_), KST_BAD_DATASET_NUMBER);
  // Without this, TearDown would close the dataset again and expect success.
  handle_ = 0;
}

TEST_F(MoveTest, FlushDuringAMoveWritesNothing) {
  action_ = [](MoveTest* self) { EXPECT_EQ(api::Flush(self->dataset()), KST_BUSY); };
  ASSERT_EQ(Bof(0), KST_OK);
  EXPECT_EQ(Move(3), KST_OK);
}

}  // namespace
}  // namespace kdx::test
