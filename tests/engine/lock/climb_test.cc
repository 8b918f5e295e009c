// Taking locks: the climb's retries and waits, named locks, and the statuses of failed takes.
#include <numeric>

#include "tests/engine/lock/lock_fixture.h"

namespace kdx::test {
namespace {

using platform::WinError;

using ClimbTest = LockTest;

// The wait after a failure depends on the level. At the top it starts at TimeDelay and is halved
// in whole numbers, but never goes below MinDelay: 100, 50, 25, 12, 6, 3, and then 3 again because
// 3 / 2 = 1 is too small. Below the top it is a flat 20, whatever the two settings say.
TEST_F(ClimbTest, WaitsHalveFromTimeDelayDownToMinDelayAtTheTopAndAre20Below) {
  const struct {
    int32_t time_delay;
    int32_t min_delay;
    int top_failures;
    int below_failures;
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {0, 3, 4, 0, {3, 3, 3}},  // the first retry is immediate
      {100, 3, 8, 0, {100, 50, 25, 12, 6, 3, 3, 3}},
      {100, 30, 4, 0, {100, 50, 30, 30}},
      {0, 3, 0, 3, {20, 20, 20}},
      {100, 3, 2, 2, {100, 50, 20, 20}},
      {-5, -1, 3, 2, {20, 20}},  // a negative delay means no wait
  };
  for (const auto& c : cases) {
    env_.Reset();
    // Reset drops the frozen clock and the earlier rules, so SetUp has to put the fixture's state
    // back before Load reads the settings.
    SetUp();
    Load({{"TimeDelay", c.time_delay}, {"MinDelay", c.min_delay}, {"LockRetries", 20}});
    FailLocks(0, c.top_failures);
    // The skip counts every lock call, refused ones included. With two failures at the top, calls
    // 0 and 1 fail, call 2 is granted, and the failures below start at call 3.
    FailLocks(c.top_failures + 1, c.below_failures);
    EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
    EXPECT_EQ(env_.sleeps, c.sleeps) << c.time_delay << " " << c.min_delay;
    EXPECT_EQ(env_.TickCount() - kFrozenTicks,
              std::accumulate(c.sleeps.begin(), c.sleeps.end(), 0u));
    // The two extra calls are the grants, one for byte 1 and one for byte 0.
    EXPECT_EQ(LockCalls(), c.top_failures + c.below_failures + 2);
    ASSERT_EQ(ReleaseLock(lock_, kProbeLocks, kMapLockOffset), kOk);
  }
}

TEST_F(ClimbTest, SleepsOnlyForWhatIsLeftSinceTheLastLockCall) {
  Load({{"TimeDelay", 50}});
  // Every clock reading now moves time on by 8 ms. One reading lies between the failed call's
  // recorded tick and the wait, so 50 - 8 = 42 ms are left to sleep.
  env_.clock_step = 8;
  FailLocks(0, 1);
  EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
  EXPECT_EQ(env_.sleeps, std::vector<uint32_t>{42});
}

// The real clock under the fault double, with its settings table and the trace captured.
void RunTheClock(LockEnv* env) {
  // Reset has to come first: it ends the freeze set up by the fixture, and the two calls after it
  // turn back on what the tests still need.
  env->Reset();
  env->UseProfileTable(true);
  env->CaptureTrace(true);
}

// On the running clock a wait keeps trying the byte instead of sleeping through. Calls 1 to 3 are
// refused and call 4 is granted, yet the trace counts one failure, because tries made inside a
// wait are not counted.
TEST_F(ClimbTest, AWaitThatGetsTheByteEndsEarlyAndCountsAsOneFailure) {
  RunTheClock(&env_);
  Load({{"TraceLocks", 1}, {"LockTreeDepth", 1}, {"TimeDelay", 30000}, {"LockRetries", 5}});
  FailLocks(0, 3);  // the attempt and the wait's first two tries
  EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
  EXPECT_EQ(Traced(), Separator() + Retry(0, 1));
  EXPECT_EQ(LockCalls(), 4);
  EXPECT_TRUE(env_.sleeps.empty()) << "nothing waited for the whole delay";
  ASSERT_EQ(ReleaseLock(lock_, kProbeLocks, kMapLockOffset), kOk);
}

TEST_F(ClimbTest, AByteHeldThroughoutStillCostsEveryDelayBeforeTheClimbGivesUp) {
  RunTheClock(&env_);
  // Depth 1 makes the map byte the top level, so TimeDelay governs its waits. With MinDelay also
  // 8, halving cannot shorten the second wait, and two retries cost at least 16 ms.
  Load({{"TraceLocks", 1},
        {"LockTreeDepth", 1},
        {"TimeDelay", 8},
        {"MinDelay", 8},
        {"LockRetries", 2}});
  ByteHolder holder(lock_name_, kMapLockOffset);
  ASSERT_TRUE(holder.holding());
  const uint32_t before = env_.TickCount();
  EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), Status(KST_BUSY));
  EXPECT_GE(env_.TickCount() - before, 16u) << "two waits of 8 ms";
  EXPECT_EQ(Traced(), Separator() + Retry(0, 3)) << "three failures, however many tries";
  EXPECT_GT(LockCalls(), 3) << "the waits tried the byte meanwhile";
}

TEST_F(ClimbTest, GivesUpAfterLockRetriesPlusOneFailuresAtOneLevel) {
  const struct {
    int32_t retries;
    int failures;
  } cases[] = {{1, 2}, {5, 6}, {0, 256}};  // 0 allows 255
  for (const auto& c : cases) {
    env_.Reset();
    SetUp();
    Load({{"LockRetries", c.retries}});
    // A count of -1 refuses every call. Byte 1 is never granted, so all the calls counted below
    // belong to the top level.
    FailLocks(0, -1);
    EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), Status(KST_BUSY));
    EXPECT_EQ(LockCalls(), c.failures) << c.retries;
  }
}

TEST_F(ClimbTest, TheLastLockErrorIsTranslated) {
  const struct {
    WinError error;
    int status;
  } cases[] = {
      {platform::kErrInvalidFunction, KST_DOS_ERROR},
      {platform::kErrInvalidHandle, KST_BAD_DATASET_NUMBER},
      {platform::kErrLockViolation, KST_BUSY},
      {platform::kErrSharingBufferExceeded, KST_DOS_ERROR},
      {platform::kErrAccessDenied, 5},  // passed through as a plain number
      {platform::kErrGeneralFailure, 31},
  };
  for (const auto& c : cases) {
    env_.Reset();
    SetUp();
    Load({{"LockRetries", 1}});
    FailLocks(0, -1, c.error);
    EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), Status(c.status)) << c.error;
    // A named lock makes a single attempt without the climb, but its error goes through the same
    // translation.
    EXPECT_EQ(TakeLock(lock_, kProbeLocks, 1000), Status(c.status)) << c.error;
  }
}

TEST_F(ClimbTest, ANamedLockIsOneAttemptOnItsByte) {
  Load({});
  platform::FileHandle other = Open();
  ASSERT_EQ(TakeLock(other, kProbeLocks, 1000), kOk);
  // The other handle's take was a lock call too; forgetting it lets the count below cover just the
  // refused attempt.
  Forget();
  EXPECT_EQ(TakeLock(lock_, kProbeLocks, 1000), Status(KST_BUSY));
  EXPECT_EQ(LockCalls(), 1);
  EXPECT_TRUE(env_.sleeps.empty());
  EXPECT_EQ(TakeLock(lock_, kProbeLocks, 1001), kOk);
  EXPECT_EQ(TakeLock(lock_, kProbeHeld, 0x80000005u), kOk) << "level 2 still locks";
  Close(&other);
}

TEST_F(ClimbTest, ProbeLevelThreeOrMoreRefusesWithoutALockCall) {
  // Bits 1, 2 and 4 are on, so an empty trace shows that the level is checked before the climb
  // writes even its separator.
  Load({{"TraceLocks", 7}});
  for (uint16_t level : {kProbeNoLocking, uint16_t{4}}) {
    for (uint32_t offset : {kMapLockOffset, 1000u}) {
      EXPECT_EQ(TakeLock(lock_, level, offset), Status(KST_DOS_ERROR));
      EXPECT_EQ(ReleaseLock(lock_, level, offset), Status(KST_DOS_ERROR));
    }
  }
  EXPECT_EQ(LockCalls() + UnlockCalls(), 0);
  EXPECT_EQ(Traced(), "");
}

TEST_F(ClimbTest, EveryLockCallRecordsItsTick) {
  Load({});
  env_.AdvanceTicks(10);
  ASSERT_EQ(LockByte(lock_, 7, false), platform::kErrNone);
  EXPECT_EQ(Library().last_lock_tick, kFrozenTicks + 10);
  env_.AdvanceTicks(5);
  // A byte is refused even to the handle that already holds it, so a second take does not nest.
  EXPECT_EQ(LockByte(lock_, 7, false), platform::kErrLockViolation);
  EXPECT_EQ(Library().last_lock_tick, kFrozenTicks + 15) << "a failed call counts too";
  env_.AdvanceTicks(5);
  // The last argument chooses unlock when true. Unlocks record their tick as well, which matters
  // because the climb measures its remaining wait from that tick.
  ASSERT_EQ(LockByte(lock_, 7, true), platform::kErrNone);
  EXPECT_EQ(Library().last_lock_tick, kFrozenTicks + 20);
  EXPECT_EQ(LockByte(lock_, 7, true), platform::kErrLockViolation) << "not held any more";
}

}  // namespace
}  // namespace kdx::test
