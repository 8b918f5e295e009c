/*
 * Runs the file-access calls on a real ten-byte file while env_ injects errors into chosen
 * operations and counts the calls made. Tests arm a rule, call one function, then compare its
 * result, the bytes or the call count with what the retry policy allows. A rule is spent after its
 * set number of failures, or lasts until Reset when times is -1. Expectations that depend on
 * kBuild16 mark where the two builds differ on purpose.
 */
#include <gtest/gtest.h>

#include "engine/files/file_access.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

using platform::Op;
using platform::Origin;

class FileAccessTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteWholeFile(file_, "0123456789");
  }
  const std::string file_ = Path("f.bin");
};

TEST_F(FileAccessTest, ConflictsAreRetriedFiveTimesOtherErrorsNot) {
  const struct {
    platform::WinError error;
    // Opens in a row that are made to fail; attempts is how many opens the call should then make.
    // Four sharing violations leave the fifth open to succeed, while a fifth violation uses up the
    // last try, so both rows count five opens.
    int failures;
    bool opens;
    int attempts;
  } cases[] = {
      {platform::kErrSharingViolation, 4, true, 5},
      {platform::kErrSharingViolation, 5, false, 5},
      {platform::kErrLockViolation, 2, true, 3},
      {platform::kErrDiskFull, 1, true, 2},  // any error of 32 or more
      {platform::kErrAccessDenied, 1, false, 1},
      {platform::kErrFileNotFound, 1, false, 1},
  };
  for (const auto& c : cases) {
    // The count below is compared as an absolute number, so each row has to start from zero calls
    // and no leftover rule.
    env_.Reset();
    env_.AddRule({.op = Op::kOpen, .times = c.failures, .error = c.error});
    FileHandle file = kNoFile;
    const WinError error = OpenExisting(file_, kReadShareAll, &file);
    EXPECT_EQ(error == platform::kErrNone, c.opens) << c.error << " x" << c.failures;
    EXPECT_EQ(env_.Calls(Op::kOpen), c.attempts) << c.error << " x" << c.failures;
    if (!c.opens) {
      EXPECT_EQ(Library().last_error, c.error);
    }
    if (file != kNoFile) {
      ASSERT_EQ(CloseFile(file), platform::kErrNone);
    }
  }
}

TEST_F(FileAccessTest, ARetriedReadStartsAgainWhereItBegan) {
  FileHandle file = kNoFile;
  ASSERT_EQ(OpenExisting(file_, kReadShareAll, &file), platform::kErrNone);
  // Starting at 3 tells a restored position from a rewind to the beginning of the file, which
  // would read "0123".
  ASSERT_EQ(Seek(file, 3, Origin::kBegin), platform::kErrNone);
  // The first attempt fails; the retry reads from where the call began.
  env_.AddRule({.op = Op::kRead, .error = platform::kErrLockViolation});
  char bytes[4] = {};
  EXPECT_TRUE(ReadFile(file, bytes, 4).Whole(4));
  EXPECT_EQ(std::string(bytes, 4), "3456");
  ASSERT_EQ(CloseFile(file), platform::kErrNone);
}

TEST_F(FileAccessTest, TransfersReportTheirCountOrFailure) {
  FileHandle file = kNoFile;
  ASSERT_EQ(OpenExisting(file_, kReadWriteShareAll, &file), platform::kErrNone);
  char bytes[20] = {};
  const Transferred short_read = ReadFile(file, bytes, 20);
  EXPECT_EQ(short_read.error, platform::kErrNone) << "a short read is a count, not a failure";
  EXPECT_EQ(short_read.done, 10);
  // One failure is enough here, because access denied is not retried.
  env_.AddRule({.op = Op::kWrite, .error = platform::kErrAccessDenied});
  EXPECT_EQ(WriteFile(file, "ab", 2).error, platform::kErrAccessDenied);
  env_.AddRule({.op = Op::kRead, .times = -1, .error = platform::kErrSharingViolation});
  ASSERT_EQ(Seek(file, 0, Origin::kBegin), platform::kErrNone);
  // The short read above is already in the count, so only the difference belongs to the failing
  // call.
  const int before = env_.Calls(Op::kRead);
  EXPECT_EQ(ReadFile(file, bytes, 2).error, platform::kErrSharingViolation);
  // The 16-bit build keeps retrying what the system calls a retryable error.
  EXPECT_EQ(env_.Calls(Op::kRead) - before, kBuild16 ? 255 : 5);
  env_.Reset();
  ASSERT_EQ(CloseFile(file), platform::kErrNone);
}

TEST_F(FileAccessTest, TheLargestTransferIsToldFromAFailure) {
  // 65535 is the highest 16-bit count and has the same bits as a 16-bit -1. A full transfer of
  // this size must therefore be told from a failure by the separate error field, not by the count.
  constexpr uint16_t kLargest = 0xFFFF;
  const std::string bytes(kLargest, 'x');
  FileHandle file = kNoFile;
  ASSERT_EQ(CreateNew(Path("large.bin"), &file), platform::kErrNone);
  EXPECT_TRUE(WriteFileAt(file, 0, bytes.data(), kLargest).Whole(kLargest));
  // Disk full is retried, so the rule must outlast every attempt for the write to fail.
  env_.AddRule({.op = Op::kWrite, .times = -1, .error = platform::kErrDiskFull});
  const Transferred failed = WriteFileAt(file, 0, bytes.data(), kLargest);
  EXPECT_FALSE(failed.Whole(kLargest));
  EXPECT_EQ(failed.error, platform::kErrDiskFull);
  env_.Reset();
  ASSERT_EQ(CloseFile(file), platform::kErrNone);
}

TEST_F(FileAccessTest, TheSixteenBitBuildNeverHandsOutHandleOne) {
  FileHandle file = kNoFile;
  // Forces the next handle to be 1. The 16-bit build must come back with another one, the other
  // build passes 1 on. Opening and creating are each tried.
  env_.ReturnHandleOneNext();
  ASSERT_EQ(OpenExisting(file_, kReadShareAll, &file), platform::kErrNone);
  EXPECT_EQ(file == 1, !kBuild16);
  ASSERT_EQ(CloseFile(file), platform::kErrNone);
  env_.ReturnHandleOneNext();
  ASSERT_EQ(CreateNew(Path("g.bin"), &file), platform::kErrNone);
  EXPECT_EQ(file == 1, !kBuild16);
  ASSERT_EQ(CloseFile(file), platform::kErrNone);
}

TEST_F(FileAccessTest, ExistsCountsFilesOthersHold) {
  EXPECT_TRUE(FileExists(file_));
  EXPECT_FALSE(FileExists(Path("missing")));
  EXPECT_FALSE(FileExists(Path("no-folder/missing")));
  for (WinError held :
       {platform::kErrAccessDenied, platform::kErrSharingViolation, platform::kErrLockViolation,
        platform::kErrSharingBufferExceeded, platform::kErrNetworkAccessDenied,
        platform::kErrRequestNotAccepted, platform::kErrFileExists}) {
    // The path does not exist and the rule fails a single open, so true can only come from that
    // first error. A retry after a sharing violation would find nothing and answer false.
    env_.AddRule({.op = Op::kOpen, .error = held});
    EXPECT_TRUE(FileExists(Path("missing"))) << held;
  }
  // An error outside the list above counts as absent, even though this file is there.
  env_.AddRule({.op = Op::kOpen, .error = platform::kErrGeneralFailure});
  EXPECT_FALSE(FileExists(file_));
}

TEST_F(FileAccessTest, DeleteNeedsAFileNobodyHasOpen) {
  FileHandle held = kNoFile;
  ASSERT_EQ(OpenExisting(file_, kReadShareAll, &held), platform::kErrNone);
  // A handle opened with kReadShareAll still blocks the delete, even when the same program holds
  // it.
  EXPECT_EQ(DeleteFile(file_), platform::kErrSharingViolation);
  EXPECT_TRUE(FileExistsAt(file_));
  ASSERT_EQ(CloseFile(held), platform::kErrNone);
  EXPECT_EQ(DeleteFile(file_), platform::kErrNone);
  EXPECT_FALSE(FileExistsAt(file_));
  EXPECT_EQ(DeleteFile(file_), platform::kErrFileNotFound);
}

TEST_F(FileAccessTest, VolumeFacts) {
  env_.SetClusterSize(8192);
  env_.SetFreeBytes(12345);
  EXPECT_EQ(ClusterSize(file_), 8192u);
  EXPECT_EQ(FreeSpace(file_), 12345u);
  // A network volume reports unlimited space whatever the free bytes set above.
  env_.SetVolumeKind(platform::VolumeKind::kNetwork);
  EXPECT_EQ(FreeSpace(file_), platform::kUnlimitedSpace);
  // Two failures, one for each query below. The volume is still a network one, so the failed
  // query's 0 takes precedence over the unlimited answer.
  env_.AddRule({.op = Op::kQueryVolume, .times = 2, .error = platform::kErrPathNotFound});
  EXPECT_EQ(FreeSpace(file_), 0u);
  EXPECT_EQ(ClusterSize(file_), 0u);
}

}  // namespace
}  // namespace kdx::test
