// The lock trace of the map-lock climb and its release: texts, order and bits.
#include "tests/engine/lock/lock_fixture.h"

namespace kdx::test {
namespace {

using ClimbTraceTest = LockTest;

// The climb goes hand over hand: it takes byte 1, then byte 0, and lets go of byte 1 only once
// byte 0 is held. Trace bits 2 and 4 together make the 6 used here.
TEST_F(ClimbTraceTest, UncontendedClimbAndReleaseAtDepthTwo) {
  Load({{"TraceLocks", 6}, {"LockTreeDepth", 2}});
  ASSERT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
  EXPECT_EQ(Traced(), Separator() + kEnter + SetLock(1) + SetLock(0) + UnLock(1) + kExit);
  EXPECT_EQ(LockCalls(), 2);
  EXPECT_EQ(UnlockCalls(), 1);

  env_.ClearTrace();
  ASSERT_EQ(ReleaseLock(lock_, kProbeLocks, kMapLockOffset), kOk);
  EXPECT_EQ(Traced(), kReleased + kClear);
  // Clearing the trace leaves the call counts alone, so this is the climb's unlock of byte 1 plus
  // the release of byte 0.
  EXPECT_EQ(UnlockCalls(), 2);
}

TEST_F(ClimbTraceTest, DepthOneLocksTheMapByteDirectly) {
  Load({{"TraceLocks", 6}, {"LockTreeDepth", 1}});
  ASSERT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
  EXPECT_EQ(Traced(), Separator() + kEnter + SetLock(0) + kExit);
  EXPECT_EQ(LockCalls(), 1);
  EXPECT_EQ(UnlockCalls(), 0) << "no tree byte above the map lock";
}

// A tree of depth 4 starts at byte 3 and ends at byte 0. Each byte is released only after the next
// lower one is granted, so the climber always holds a place in the queue.
TEST_F(ClimbTraceTest, DeeperTreesReleaseEachByteAboveOnTheWayDown) {
  Load({{"TraceLocks", 4}, {"LockTreeDepth", 4}});
  ASSERT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
  EXPECT_EQ(Traced(), Separator() + SetLock(3) + SetLock(2) + UnLock(3) + SetLock(1) + UnLock(2) +
                          SetLock(0) + UnLock(1));
  // Only the map byte stays held.
  platform::FileHandle other = Open();
  for (uint32_t byte : {1u, 2u, 3u}) EXPECT_EQ(env_.LockByte(other, byte), platform::kErrNone);
  EXPECT_EQ(env_.LockByte(other, 0), platform::kErrLockViolation);
  Close(&other);
}

TEST_F(ClimbTraceTest, TimeStampsOnTheSeparatorWithBitThree) {
  Load({{"TraceLocks", 8}});
  env_.AdvanceTicks(42);
  ASSERT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
  // The tick is padded to ten digits: 1234 from the frozen clock plus the 42 added above gives
  // 0000001276. The time of day is the fixed one from the fixture.
  EXPECT_EQ(Traced(), std::string(50, '-') + " 13:05:09  0000001276" + "\r\n");
}

// Failures are counted afresh at each level and reported in one line per level. Calls 0 to 2 fail
// and call 3 takes byte 1; calls 4 and 5 fail and call 6 takes byte 0.
TEST_F(ClimbTraceTest, RetriesBeforeASuccessAtEachLevel) {
  Load({{"TraceLocks", 1}, {"LockRetries", 10}});
  FailLocks(0, 3);  // byte 1 three times, then granted
  FailLocks(4, 2);  // byte 0 twice, then granted
  ASSERT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
  EXPECT_EQ(Traced(), Separator() + Retry(1, 3) + Retry(0, 2));
}

TEST_F(ClimbTraceTest, GivingUpReleasesTheByteAboveAndTracesTheFailures) {
  Load({{"TraceLocks", 7}, {"LockRetries", 2}});
  FailLocks(1, -1);  // byte 1 granted, byte 0 never
  EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), Status(KST_BUSY));
  // The release of byte 1 on this path leaves no Un_Lock line, so the trace alone does not show
  // it; the lock through another handle below does.
  EXPECT_EQ(Traced(), Separator() + kEnter + SetLock(1) + LockFailed(0) + Retry(0, 3) + kExit);
  EXPECT_EQ(LockCalls(), 1 + 3);
  // The rule refusing every later lock call is still active and would also refuse the check below,
  // so it is dropped first.
  env_.Reset();
  platform::FileHandle other = Open();
  EXPECT_EQ(env_.LockByte(other, 1), platform::kErrNone) << "byte 1 was given back";
  Close(&other);
}

TEST_F(ClimbTraceTest, GivingUpAtTheTop) {
  Load({{"TraceLocks", 7}, {"LockRetries", 1}});
  FailLocks(0, -1);
  EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), Status(KST_BUSY));
  // One retry allows two failures. The failure line comes before the retry count, and the exit
  // line is written even though nothing was taken.
  EXPECT_EQ(Traced(), Separator() + kEnter + LockFailed(1) + Retry(1, 2) + kExit);
  EXPECT_EQ(UnlockCalls(), 1) << "the byte above the top, never taken, is 'released' too";
}

// Any nonzero value brings the separator, even 16, which has no lines of its own. Bit 1 adds
// nothing here because its retry lines need a failure, and there is none.
TEST_F(ClimbTraceTest, EachBitShowsOnlyItsLines) {
  const struct {
    int32_t bits;
    std::string expected;
  } cases[] = {
      {0, ""},
      {1, Separator()},
      {2, Separator() + kEnter + kExit + kClear},
      {4, Separator() + SetLock(1) + SetLock(0) + UnLock(1) + kReleased},
      {16, Separator()},
  };
  for (const auto& c : cases) {
    // Loading again is what makes a new TraceLocks value take effect.
    Load({{"TraceLocks", c.bits}});
    ASSERT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
    ASSERT_EQ(ReleaseLock(lock_, kProbeLocks, kMapLockOffset), kOk);
    EXPECT_EQ(Traced(), c.expected) << c.bits;
  }
}

// With all four bits on, a successful take and release at an offset other than the map byte still
// write nothing, not even the separator.
TEST_F(ClimbTraceTest, NamedLocksAreNotTraced) {
  Load({{"TraceLocks", 15}});
  ASSERT_EQ(TakeLock(lock_, kProbeLocks, 1000), kOk);
  ASSERT_EQ(ReleaseLock(lock_, kProbeLocks, 1000), kOk);
  EXPECT_EQ(Traced(), "");
}

}  // namespace
}  // namespace kdx::test
