// Byte locks with the Windows rules: nobody, the holder included, takes a held byte again, and
// only the holder releases it.
#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kdx::platform {
namespace {

using test::ChildProcess;
using test::TempDir;

// Takes and releases single-byte locks at the offset given by the test parameter and checks the
// error of each attempt. Contenders are two handles in one process or a child process against its
// parent, each opened on the same empty file with full sharing. Lock state belongs to the open
// handle, so tests rely on closing a handle, or ending its process, to let go of a byte. The last
// test stands apart from the fixture and combines a lock with an exclusive open.
class ByteLockTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  // The file stays empty, so even offset 0 lies past its end; a lock needs no byte to be there.
  void SetUp() override { test::WriteWholeFile(path_, ""); }

  // Opened as the engine's lock probe opens a file: for reading, with full sharing.
  FileHandle OpenForLocking() {
    FileHandle file = kNoFile;
    EXPECT_EQ(env_->OpenFile(path_, Access::kRead, Share::kReadWrite, &file), kErrNone);
    return file;
  }

  uint32_t offset() const { return GetParam(); }

  Env* env_ = Env::Default();
  TempDir folder_;
  // Built from folder_, so it must stay declared after it.
  std::string path_ = folder_.File("locks.isl");
};

TEST_P(ByteLockTest, WindowsRulesBetweenTwoHandles) {
  FileHandle a = OpenForLocking();
  FileHandle b = OpenForLocking();
  EXPECT_EQ(env_->UnlockByte(a, offset()), kErrLockViolation) << "never locked";
  EXPECT_EQ(env_->LockByte(a, offset()), kErrNone);
  EXPECT_EQ(env_->LockByte(a, offset()), kErrLockViolation) << "the holder itself";
  EXPECT_EQ(env_->LockByte(b, offset()), kErrLockViolation) << "another handle";
  EXPECT_EQ(env_->UnlockByte(b, offset()), kErrLockViolation) << "not the holder";
  EXPECT_EQ(env_->UnlockByte(a, offset()), kErrNone);
  EXPECT_EQ(env_->UnlockByte(a, offset()), kErrLockViolation) << "already released";
  EXPECT_EQ(env_->LockByte(b, offset()), kErrNone);
  EXPECT_EQ(env_->LockByte(a, offset()), kErrLockViolation);
  // Closes b while it holds the byte, with no unlock first; the next line shows that a can then
  // take it.
  ASSERT_EQ(env_->CloseFile(b), kErrNone);
  EXPECT_EQ(env_->LockByte(a, offset()), kErrNone) << "closing released the lock";
  EXPECT_EQ(env_->CloseFile(a), kErrNone);
}

TEST_P(ByteLockTest, LockOfAnotherProcessHoldsUntilItExits) {
  // The child leaves its handle open and reports the lock error as its result, 0 for success. The
  // lock thus lasts until the child is let go.
  ChildProcess child([&] {
    FileHandle file = OpenForLocking();
    return static_cast<int>(env_->LockByte(file, offset()));
  });
  // Comes before the parent's own attempt, so the byte is known to be held when the parent tries
  // it.
  ASSERT_EQ(child.Result(), 0);
  FileHandle file = OpenForLocking();
  EXPECT_EQ(env_->LockByte(file, offset()), kErrLockViolation);
  child.Release();
  EXPECT_EQ(env_->LockByte(file, offset()), kErrNone);
  EXPECT_EQ(env_->CloseFile(file), kErrNone);
}

TEST_P(ByteLockTest, NeighbouringBytesAreFree) {
  FileHandle a = OpenForLocking();
  FileHandle b = OpenForLocking();
  ASSERT_EQ(env_->LockByte(a, offset()), kErrNone);
  // At offset 0 there is no byte below; subtracting would wrap round to UINT32_MAX.
  if (offset() > 0) {
    EXPECT_EQ(env_->LockByte(b, offset() - 1), kErrNone);
  }
  // Likewise the highest offset has no neighbour above, and adding one would wrap to 0.
  if (offset() < UINT32_MAX) {
    EXPECT_EQ(env_->LockByte(b, offset() + 1), kErrNone);
  }
  EXPECT_EQ(env_->CloseFile(a), kErrNone);
  EXPECT_EQ(env_->CloseFile(b), kErrNone);
}

// The map lock, a named lock, a probe byte and the highest offset there is.
INSTANTIATE_TEST_SUITE_P(Offsets, ByteLockTest,
                         ::testing::Values(0u, 1000u, (1u << 31) + 1, UINT32_MAX));

TEST(ByteLockShareModeTest, LocksAndShareModesDoNotMeet) {
  TempDir folder;
  const std::string path = folder.File("both.isl");
  test::WriteWholeFile(path, "");
  Env* env = Env::Default();
  FileHandle exclusive = kNoFile;
  ASSERT_EQ(env->OpenFile(path, Access::kReadWrite, Share::kNone, &exclusive), kErrNone);
  // Locks the highest offset on a file opened without sharing, to show that the exclusive open
  // does not occupy that byte.
  EXPECT_EQ(env->LockByte(exclusive, UINT32_MAX), kErrNone);
  EXPECT_EQ(env->UnlockByte(exclusive, UINT32_MAX), kErrNone);
  FileHandle other = kNoFile;
  // The open must still be refused after the unlock: giving up a byte lock must not give up the
  // share mode.
  EXPECT_EQ(env->OpenFile(path, Access::kRead, Share::kReadWrite, &other), kErrSharingViolation);
  EXPECT_EQ(env->CloseFile(exclusive), kErrNone);
}

}  // namespace
}  // namespace kdx::platform
