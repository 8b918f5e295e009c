// The lock capability probe: levels, the high-offset flag, and volumes without locking.
#include "tests/engine/lock/lock_fixture.h"

namespace kdx::test {
namespace {

using platform::VolumeKind;

class ProbeTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    // Every test starts with the library loaded and lock_ open on the same file the probe opens
    // for itself, so a lock taken through lock_ conflicts with the probe.
    Load({});
  }
  uint16_t Probe() { return ProbeLocking(lock_name_); }
};

TEST_F(ProbeTest, ABytePassedThroughGivesLevelOne) {
  EXPECT_EQ(Probe(), kProbeLocks);
  // Everything it locked is given back.
  for (uint32_t byte : {kMapLockOffset, kProbeHighOffset1, kProbeHighOffset2}) {
    // These locks go through a different handle from the probe's, so one would be refused if the
    // probe had left its byte locked.
    EXPECT_EQ(env_.LockByte(lock_, byte), platform::kErrNone) << byte;
  }
}

TEST_F(ProbeTest, AFileThatCannotBeOpenedGivesLevelZero) {
  // The probe does not create a missing file; it reports the level at which locking is unusable.
  EXPECT_EQ(ProbeLevel(ProbeLocking(dir_.File("MISSING.ISM"))), kProbeUnusable);
}

TEST_F(ProbeTest, TheFileIsOpenedWithFullSharing) {
  platform::FileHandle writer = platform::kNoFile;
  // The writer stays open during the probe, so an open that did not share writing would fail and
  // give level 0 instead of 1.
  ASSERT_EQ(
      env_.OpenFile(lock_name_, platform::Access::kReadWrite, platform::Share::kReadWrite, &writer),
      platform::kErrNone);
  EXPECT_EQ(Probe(), kProbeLocks);
  Close(&writer);
}

TEST_F(ProbeTest, AMapByteHeldElsewhereGivesLevelTwo) {
  ASSERT_EQ(env_.LockByte(lock_, kMapLockOffset), platform::kErrNone);
  // The exact comparison also shows that the flag stays clear: the two high bytes were free, and
  // only byte 0 was refused.
  EXPECT_EQ(Probe(), kProbeHeld);
}

TEST_F(ProbeTest, AMapByteHeldByAnotherProcessGivesLevelTwo) {
  ByteHolder holder(lock_name_, kMapLockOffset);
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(Probe(), kProbeHeld);
}

// The flag and the level are found separately. The first two calls decide the flag, so one refusal
// among them changes nothing and two set it; the third call, on byte 0, decides between level 1
// and level 2.
TEST_F(ProbeTest, TheHighOffsetFlagNeedsBothHighBytesRefused) {
  const struct {
    int refused;  // lock calls refused, in the probe's order: 2^31+1, 2^31+2, 0
    uint16_t probe;
  } cases[] = {
      {0, kProbeLocks},
      {1, kProbeLocks},
      {2, kProbeLocks | kProbeHighOffsetFlag},
      {3, kProbeHeld | kProbeHighOffsetFlag},
  };
  for (const auto& c : cases) {
    // Reset removes the previous case's rule, so that its refusals cannot add to this one's.
    env_.Reset();
    FailLocks(0, c.refused);
    EXPECT_EQ(Probe(), c.probe) << c.refused;
  }
  EXPECT_TRUE(HasHighOffsetFlag(kProbeLocks | kProbeHighOffsetFlag));
  EXPECT_EQ(ProbeLevel(kProbeHeld | kProbeHighOffsetFlag), kProbeHeld);
}

TEST_F(ProbeTest, WithoutLockingTheVolumeDecides) {
  // The 32-bit build counts removable and RAM volumes with network ones ("drive type bit 2");
  // the 16-bit build asks only whether the drive is remote.
  const struct {
    VolumeKind kind;
    uint16_t level32;
    uint16_t level16;
  } cases[] = {
      {VolumeKind::kLocal, kProbeNoLocking, kProbeNoLocking},
      {VolumeKind::kNetwork, kProbeUnusable, kProbeUnusable},
      {VolumeKind::kRemovableOrRam, kProbeUnusable, kProbeNoLocking},
  };
  for (const auto& c : cases) {
    env_.SetLockingUnsupported(true);
    env_.SetVolumeKind(c.kind);
    const uint16_t probe = Probe();
    EXPECT_EQ(ProbeLevel(probe), kBuild16 ? c.level16 : c.level32) << static_cast<int>(c.kind);
    // Where locking is missing the high bytes are refused too, so the flag is set whatever the
    // volume. That is why the level is compared through ProbeLevel above.
    EXPECT_TRUE(HasHighOffsetFlag(probe));
  }
}

TEST_F(ProbeTest, AVolumeThatCannotBeQueriedCountsAsLocal) {
  env_.SetLockingUnsupported(true);
  // When the volume query itself fails, the answer is the one for a local volume, level 3, and not
  // the refusal of level 0.
  env_.AddRule({.op = platform::Op::kQueryVolume, .times = -1});
  EXPECT_EQ(ProbeLevel(Probe()), kProbeNoLocking);
}

TEST_F(ProbeTest, LevelThreeMakesTakeAndReleaseFail) {
  env_.SetLockingUnsupported(true);
  env_.SetVolumeKind(VolumeKind::kLocal);
  // Take and release expect the bare level, so the flag that comes with missing locking is
  // stripped first.
  const uint16_t level = ProbeLevel(Probe());
  ASSERT_EQ(level, kProbeNoLocking);
  EXPECT_EQ(TakeLock(lock_, level, kMapLockOffset), Status(KST_DOS_ERROR));
  EXPECT_EQ(ReleaseLock(lock_, level, kMapLockOffset), Status(KST_DOS_ERROR));
  EXPECT_EQ(TakeLock(lock_, level, 1000), Status(KST_DOS_ERROR));
}

TEST_F(ProbeTest, WithoutLockingAClimbAtLevelOneFailsWithDosError) {
  // What a dataset would see if the volume lost its locks after the probe.
  Load({{"LockRetries", 1}});
  env_.SetLockingUnsupported(true);
  EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), Status(KST_DOS_ERROR));
  // The release reports the platform's failure as KST_DOS_ERROR; KST_NOT_FOUND is kept for a byte
  // that was not locked.
  EXPECT_EQ(ReleaseLock(lock_, kProbeLocks, kMapLockOffset), Status(KST_DOS_ERROR));
}

}  // namespace
}  // namespace kdx::test
