/*
 * Moves through the index by key slots, slot 0 for the primary key and slot 1 for the keyed field,
 * and compares the records reached. The fixture writes a small fixed set of entries in which
 * secondary entries come before primary ones and one record is split. Seek places a slot, and
 * Next, Prev and Current then work from that slot's own place. Results are strings, with "#" and
 * the status for a failure, so a test reads as a path through the index.
 */
#include <gtest/gtest.h>

#include "engine/keys/slot_steps.h"
#include "tests/engine/keys/keys_fixture.h"

namespace kdx::test {
namespace {

// Records A (red), B (blue, stored in three pieces), C (red), D (red); field 1 is keyed.
class SlotStepsTest : public KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    // The two red entries of the second group continue those of the first, and B's pieces lie in
    // two groups, so steps in both slots have to cross group borders.
    Make({{{Secondary(1, "blue", "B"), -1, ""}, {Secondary(1, "red", "A"), -1, ""}},
          {{Secondary(1, "red", "C"), -1, ""}, {Secondary(1, "red", "D"), -1, ""}},
          {{Primary("A"), -1, "\x03\x00red"}, {Primary("B"), 1, "\x04\x00"}},
          {{Primary("B"), 2, "bl"}, {Primary("B"), -3, "ue"}, {Primary("C"), -1, "\x03\x00red"}},
          {{Primary("D"), -1, "\x03\x00red"}}});
    ASSERT_EQ(ctx().fields.slot_count(), 2);
  }
  KeySlot& slot(int i) { return ctx().fields.slots[i]; }
  // The primary key reached, or "#<status>".
  std::string Seek(int s, std::string_view text) {
    // Only the primary key is returned, even for a secondary slot, so Seek(1, "red") gives "A".
    SlotHit hit;
    const Status st = SeekKey(ctx(), slot(s), text, &hit);
    return st.ok() ? std::string(hit.primary) : "#" + std::to_string(st.code());
  }
  std::string Next(int s) { return Step(s, StepNext); }
  std::string Prev(int s) { return Step(s, StepPrev); }
  std::string Current(int s) { return Step(s, StepCurrent); }

 private:
  std::string Step(int s, Status (*step)(RecordContext&, KeySlot&, SlotHit*)) {
    SlotHit hit;
    const Status st = step(ctx(), slot(s), &hit);
    if (!st.ok()) return "#" + std::to_string(st.code());
    // A step in the secondary slot also shows the value reached, as in "red:C", because the value
    // can change from one step to the next.
    return s == 0 ? std::string(hit.primary)
                  : std::string(hit.key) + ":" + std::string(hit.primary);
  }
};

const std::string kNotFound = "#" + std::to_string(KST_NOT_FOUND);

TEST_F(SlotStepsTest, PrimarySeeksAndSteps) {
  EXPECT_EQ(Seek(0, "B"), "B");
  EXPECT_EQ(Next(0), "C");
  EXPECT_EQ(Next(0), "D");
  // A failed step still moves the slot, past its last key, so the step back meets D again and not
  // C.
  EXPECT_EQ(Next(0), kNotFound) << "off the end";
  EXPECT_EQ(Prev(0), "D") << "back from after the end";
  EXPECT_EQ(Prev(0), "C");
  EXPECT_EQ(Prev(0), "B") << "a record in pieces is met once";
  EXPECT_EQ(Prev(0), "A");
  EXPECT_EQ(Prev(0), kNotFound);
  EXPECT_EQ(Next(0), "A") << "from before the start";
  EXPECT_EQ(Next(0), "B");
  EXPECT_EQ(Next(0), "C");
}

TEST_F(SlotStepsTest, ASeekMissLeavesTheSlotBetweenItsNeighbours) {
  EXPECT_EQ(Seek(0, "BB"), kNotFound);
  EXPECT_EQ(Next(0), "C");
  // The seek is repeated because the step before it moved the slot to C, and the other direction
  // has to start from the gap too.
  EXPECT_EQ(Seek(0, "BB"), kNotFound);
  EXPECT_EQ(Prev(0), "B");
  EXPECT_EQ(Seek(0, "b"), "B") << "letter case is ignored";
  EXPECT_EQ(Seek(0, ""), "#" + std::to_string(KST_INVALID_KEY));
  EXPECT_EQ(Seek(0, "ABCDEFGHIJK"), "#" + std::to_string(KST_INVALID_KEY)) << "longer than 10";
}

TEST_F(SlotStepsTest, SecondarySeeksFindTheFirstRecordOfAValue) {
  // Three records share the value, and the seek stops at the one with the lowest primary key.
  EXPECT_EQ(Seek(1, "RED"), "A");
  EXPECT_EQ(Next(1), "red:C");
  EXPECT_EQ(Next(1), "red:D");
  EXPECT_EQ(Next(1), kNotFound) << "the primary entries belong to another slot";
  EXPECT_EQ(Prev(1), "red:D");
  EXPECT_EQ(Seek(1, "green"), kNotFound);
  // The missing value sorts between blue and red, so a step forward finds the first red and a step
  // back finds blue.
  EXPECT_EQ(Next(1), "red:A");
  EXPECT_EQ(Seek(1, "green"), kNotFound);
  EXPECT_EQ(Prev(1), "blue:B");
  EXPECT_EQ(Prev(1), kNotFound);
  EXPECT_EQ(Seek(1, "re"), kNotFound) << "a value is matched whole";
}

TEST_F(SlotStepsTest, EachSlotStepsFromItsOwnCursor) {
  EXPECT_EQ(Seek(0, "B"), "B");
  // The slots share one dataset context, and this seek moves its position away from B. The next
  // step in slot 0 must still go on from B.
  EXPECT_EQ(Seek(1, "red"), "A");
  EXPECT_EQ(Next(0), "C");
  EXPECT_EQ(Next(1), "red:C");
  EXPECT_EQ(Current(0), "C");
  EXPECT_EQ(Current(1), "red:C");
}

TEST_F(SlotStepsTest, StepsSearchAgainAfterTheGroupWasForgotten) {
  EXPECT_EQ(Seek(0, "A"), "A");
  // With the group position cleared, a step can only find its place again from the key that the
  // slot remembers.
  ctx().current_group = 0;  // as CheckFreshness leaves it
  ctx().group_cursor = 0;
  EXPECT_EQ(Next(0), "B");
  ctx().current_group = 0;
  ctx().group_cursor = 0;
  EXPECT_EQ(Current(0), "B");
}

TEST_F(SlotStepsTest, AFreshSlotStartsBeforeItsFirstKey) {
  // The failed step back leaves the fresh slot before its first key, so the step forward still
  // starts with blue.
  EXPECT_EQ(Prev(1), kNotFound);
  EXPECT_EQ(Next(1), "blue:B");
  EXPECT_EQ(Current(1), "blue:B");
}

TEST_F(SlotStepsTest, CurrentAfterASecondaryMissFindsTheValueIfItAppears) {
  EXPECT_EQ(Seek(1, "red"), "A");
  EXPECT_EQ(Seek(1, "ruby"), kNotFound);
  // The slot now stands for "ruby", the value last sought, and does not fall back to the earlier
  // hit on "red".
  EXPECT_EQ(Current(1), kNotFound);
  EXPECT_EQ(Seek(1, "red"), "A");
  EXPECT_EQ(Current(1), "red:A");
}

}  // namespace
}  // namespace kdx::test
