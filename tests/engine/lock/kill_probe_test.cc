// Kill probes locking on the lock file first and refuses volumes where locking is unusable.
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

using platform::VolumeKind;

class KillProbeTest : public EngineTest {
 protected:
  // The tests name the dataset in lower case, while its files are expected in upper case, so
  // "addr" gives ADDR.ISD.
  std::string File(const char* extension) const { return Path(std::string("ADDR.") + extension); }
  void WithoutLocking(VolumeKind kind) {
    env_.SetLockingUnsupported(true);
    env_.SetVolumeKind(kind);
  }
};

// The probe must refuse before anything is removed: if it came later, a refused kill would leave a
// dataset with some of its files gone.
TEST_F(KillProbeTest, ALevelZeroVolumeRefusesAndKeepsTheDataset) {
  ASSERT_EQ(Create(Path("addr"), 10), KST_OK);
  WithoutLocking(VolumeKind::kNetwork);
  EXPECT_EQ(Kill(Path("addr")), KST_ACCESS_DENIED);
  for (const char* e : {"ISD", "ISM", "ISF", "ISL"}) EXPECT_TRUE(FileExistsAt(File(e))) << e;
}

// With no dataset there is no lock file either, so kill creates one to probe and must delete it
// again when it refuses. A lock file that was there before stays, as the test above checks.
TEST_F(KillProbeTest, ALevelZeroVolumeRemovesTheLockFileThisCallCreated) {
  WithoutLocking(VolumeKind::kNetwork);
  EXPECT_EQ(Kill(Path("addr")), KST_ACCESS_DENIED);
  EXPECT_FALSE(FileExistsAt(File("ISL")));
}

TEST_F(KillProbeTest, ALockFileThatCannotBeCreatedIsRefused) {
  // The rule fails every create, so kill has no file on which to probe locking.
  env_.AddRule({.op = platform::Op::kCreate, .times = -1, .error = platform::kErrAccessDenied});
  EXPECT_EQ(Kill(Path("addr")), KST_ACCESS_DENIED);
}

TEST_F(KillProbeTest, TheVolumeKindDecidesWhereLockingIsMissing) {
  const struct {
    VolumeKind kind;
    bool refused32;
    bool refused16;
  } cases[] = {
      {VolumeKind::kLocal, false, false},  // level 3: kill needs no lock
      {VolumeKind::kNetwork, true, true},
      {VolumeKind::kRemovableOrRam, true, false},
  };
  for (const auto& c : cases) {
    env_.Reset();
    ASSERT_EQ(Create(Path("addr"), 10), KST_OK);
    WithoutLocking(c.kind);
    const bool refused = kBuild16 ? c.refused16 : c.refused32;
    EXPECT_EQ(Kill(Path("addr")), refused ? KST_ACCESS_DENIED : KST_OK) << int(c.kind);
    EXPECT_EQ(FileExistsAt(File("ISD")), refused) << int(c.kind);
    // Reset brings locking back, so a dataset that survived a refusal can now be killed and the
    // next case can create it anew.
    env_.Reset();
    if (refused) ASSERT_EQ(Kill(Path("addr")), KST_OK);
  }
}

}  // namespace
}  // namespace kdx::test
