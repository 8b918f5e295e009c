// Releasing locks: up to five attempts, their trace, and the statuses of a failed release.
#include "tests/engine/lock/lock_fixture.h"

namespace kdx::test {
namespace {

using platform::WinError;

using ReleaseTest = LockTest;

// The traced number is one more than the failures, so five refused unlocks show as 6 although only
// five calls were made. This line appears for a named lock too, unlike those of a successful
// release.
TEST_F(ReleaseTest, AByteNotHeldIsNotFoundAfterFiveAttempts) {
  Load({{"TraceLocks", 4}});
  EXPECT_EQ(ReleaseLock(lock_, kProbeLocks, 1007), Status(KST_NOT_FOUND));
  EXPECT_EQ(UnlockCalls(), 5);
  EXPECT_EQ(Traced(), UnlockRetries(6, 1007));
}

TEST_F(ReleaseTest, AnotherHandlesLockIsNotReleased) {
  Load({});
  platform::FileHandle other = Open();
  ASSERT_EQ(TakeLock(other, kProbeLocks, 1000), kOk);
  EXPECT_EQ(ReleaseLock(lock_, kProbeLocks, 1000), Status(KST_NOT_FOUND));
  // The failed release must leave the other handle's lock in place, which this refused take
  // confirms.
  EXPECT_EQ(TakeLock(lock_, kProbeLocks, 1000), Status(KST_BUSY));
  Close(&other);
}

// Four refusals are the most that can still end in success, since the fifth attempt is the last.
// The retry line belongs to bit 4, so the last case, with bit 1 alone, traces nothing.
TEST_F(ReleaseTest, RetriesAreCountedAndTraced) {
  const struct {
    int refused;
    int32_t trace_locks;
    std::string expected;
  } cases[] = {
      {0, 6, kReleased + kClear},
      {1, 6, UnlockRetries(2, 0) + kReleased + kClear},
      {4, 4, UnlockRetries(5, 0) + kReleased},
      {4, 1, ""},
  };
  for (const auto& c : cases) {
    env_.Reset();
    SetUp();
    Load({{"TraceLocks", c.trace_locks}});
    ASSERT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
    env_.ClearTrace();
    // The rule is added after the take because the climb unlocks byte 1 on its way down, and that
    // call would otherwise use up a refusal.
    FailUnlocks(0, c.refused);
    EXPECT_EQ(ReleaseLock(lock_, kProbeLocks, kMapLockOffset), kOk) << c.refused;
    EXPECT_EQ(Traced(), c.expected) << c.refused;
  }
}

// The released and clear lines are written whether or not the byte was freed, so only the returned
// status and the retry line tell a failure.
TEST_F(ReleaseTest, TheMapLockReleaseLinesFollowEvenAFailure) {
  Load({{"TraceLocks", 6}});
  EXPECT_EQ(ReleaseLock(lock_, kProbeLocks, kMapLockOffset), Status(KST_NOT_FOUND));
  EXPECT_EQ(Traced(), UnlockRetries(6, 0) + kReleased + kClear);
}

TEST_F(ReleaseTest, TheRemainingErrorIsTranslated) {
  const struct {
    WinError error;
    int status;
  } cases[] = {
      {platform::kErrInvalidFunction, KST_DOS_ERROR},
      {platform::kErrInvalidHandle, KST_BAD_DATASET_NUMBER},
      {platform::kErrLockViolation, KST_NOT_FOUND},
      {platform::kErrSharingBufferExceeded, KST_DOS_ERROR},
      {platform::kErrAccessDenied, 5},
      {platform::kErrGeneralFailure, 31},
  };
  Load({});
  for (const auto& c : cases) {
    env_.Reset();
    FailUnlocks(0, -1, c.error);
    EXPECT_EQ(ReleaseLock(lock_, kProbeLocks, 1000), Status(c.status)) << c.error;
  }
}

}  // namespace
}  // namespace kdx::test
