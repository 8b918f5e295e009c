// Share modes: which second open of a file succeeds while a first one is open, in this process
// and across processes, with the expected answers worked out from the Windows rule.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kdx::platform {
namespace {

using test::ChildProcess;
using test::TempDir;

struct OpenMode {
  const char* name;
  Access access;
  Share share;
};

// The engine's combinations first, then two that exercise each deny byte on its own.
constexpr OpenMode kModes[] = {
    {"ReadShareRead", Access::kRead, Share::kRead},                // read-only dataset
    {"ReadWriteExclusive", Access::kReadWrite, Share::kNone},      // exclusive update
    {"ReadShareAll", Access::kRead, Share::kReadWrite},            // shared read, probe
    {"ReadWriteShareAll", Access::kReadWrite, Share::kReadWrite},  // shared update, create
    {"ReadExclusive", Access::kRead, Share::kNone},                // lock file, exclusive
    {"WriteShareWrite", Access::kWrite, Share::kWrite},
    {"ReadWriteShareRead", Access::kReadWrite, Share::kRead},
};
constexpr OpenMode kCreateMode = {"Create", Access::kReadWrite, Share::kReadWrite};

bool Reads(const OpenMode& m) {
  return m.access != Access::kWrite;
}
bool Writes(const OpenMode& m) {
  return m.access != Access::kRead;
}
bool LetsOthersRead(const OpenMode& m) {
  return m.share == Share::kRead || m.share == Share::kReadWrite;
}
bool LetsOthersWrite(const OpenMode& m) {
  return m.share == Share::kWrite || m.share == Share::kReadWrite;
}

// Windows: each open's access must be allowed by the other's share mode, both ways.
bool WindowsAllows(const OpenMode& first, const OpenMode& second) {
  return (!Reads(second) || LetsOthersRead(first)) && (!Writes(second) || LetsOthersWrite(first)) &&
         (!Reads(first) || LetsOthersRead(second)) && (!Writes(first) || LetsOthersWrite(second));
}

WinError Open(const std::string& path, const OpenMode& mode, FileHandle* file) {
  return Env::Default()->OpenFile(path, mode.access, mode.share, file);
}

// Opens with `mode` and reports the error; the handle stays open until the process ends.
int OpenAndHold(const std::string& path, const OpenMode& mode) {
  FileHandle file = kNoFile;
  return static_cast<int>(Open(path, mode, &file));
}

class ShareMatrixTest : public ::testing::TestWithParam<std::tuple<OpenMode, OpenMode>> {
 protected:
  void SetUp() override { test::WriteWholeFile(path_, "content"); }

  const OpenMode& first() const { return std::get<0>(GetParam()); }
  const OpenMode& second() const { return std::get<1>(GetParam()); }
  WinError expected() const {
    return WindowsAllows(first(), second()) ? kErrNone : kErrSharingViolation;
  }

  TempDir folder_;
  std::string path_ = folder_.File("shared.dat");
};

TEST_P(ShareMatrixTest, SecondOpenInTheSameProcess) {
  FileHandle a = kNoFile;
  FileHandle b = 7;
  ASSERT_EQ(Open(path_, first(), &a), kErrNone);
  EXPECT_EQ(Open(path_, second(), &b), expected());
  if (b != kNoFile) {
    EXPECT_EQ(Env::Default()->CloseFile(b), kErrNone);
  }
  EXPECT_EQ(b == kNoFile, expected() != kErrNone);
  EXPECT_EQ(Env::Default()->CloseFile(a), kErrNone);
}

TEST_P(ShareMatrixTest, SecondOpenFromAnotherProcessEitherWay) {
  {
    FileHandle a = kNoFile;
    ASSERT_EQ(Open(path_, first(), &a), kErrNone);
    ChildProcess child([&] { return OpenAndHold(path_, second()); });
    EXPECT_EQ(child.Result(), static_cast<int>(expected())) << "parent holds, child opens";
    EXPECT_EQ(Env::Default()->CloseFile(a), kErrNone);
  }
  ChildProcess child([&] { return OpenAndHold(path_, first()); });
  ASSERT_EQ(child.Result(), 0);
  FileHandle b = kNoFile;
  EXPECT_EQ(Open(path_, second(), &b), expected()) << "child holds, parent opens";
  if (b != kNoFile) {
    EXPECT_EQ(Env::Default()->CloseFile(b), kErrNone);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPairs, ShareMatrixTest,
                         ::testing::Combine(::testing::ValuesIn(kModes),
                                            ::testing::ValuesIn(kModes)),
                         [](const ::testing::TestParamInfo<std::tuple<OpenMode, OpenMode>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_Then_" +
                                  std::get<1>(info.param).name;
                         });

class ShareLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteWholeFile(path_, "content"); }

  TempDir folder_;
  std::string path_ = folder_.File("shared.dat");
  const OpenMode& exclusive_ = kModes[1];
  const OpenMode& shared_read_ = kModes[2];
};

TEST_F(ShareLifetimeTest, ClaimEndsWhenTheHandleIsClosed) {
  FileHandle a = kNoFile;
  FileHandle b = kNoFile;
  ASSERT_EQ(Open(path_, exclusive_, &a), kErrNone);
  EXPECT_EQ(Open(path_, shared_read_, &b), kErrSharingViolation);
  ASSERT_EQ(Env::Default()->CloseFile(a), kErrNone);
  EXPECT_EQ(Open(path_, shared_read_, &b), kErrNone);
  EXPECT_EQ(Env::Default()->CloseFile(b), kErrNone);
}

TEST_F(ShareLifetimeTest, ClaimEndsWhenTheHoldingProcessExits) {
  ChildProcess child([&] { return OpenAndHold(path_, exclusive_); });
  ASSERT_EQ(child.Result(), 0);
  FileHandle file = kNoFile;
  EXPECT_EQ(Open(path_, shared_read_, &file), kErrSharingViolation);
  child.Release();
  EXPECT_EQ(Open(path_, shared_read_, &file), kErrNone);
  EXPECT_EQ(Env::Default()->CloseFile(file), kErrNone);
}

TEST_F(ShareLifetimeTest, RefusedOpenLeavesNoClaimBehind) {
  FileHandle reader = kNoFile;
  FileHandle file = kNoFile;
  ASSERT_EQ(Open(path_, shared_read_, &reader), kErrNone);
  ASSERT_EQ(Open(path_, exclusive_, &file), kErrSharingViolation);
  ASSERT_EQ(Env::Default()->CloseFile(reader), kErrNone);
  // Had the refused exclusive open kept its "deny read", this would fail.
  EXPECT_EQ(Open(path_, shared_read_, &file), kErrNone);
  EXPECT_EQ(Env::Default()->CloseFile(file), kErrNone);
}

TEST_F(ShareLifetimeTest, CreateOverAnOpenFileObeysItsShareMode) {
  for (const OpenMode& holder : kModes) {
    SCOPED_TRACE(holder.name);
    test::WriteWholeFile(path_, "content");
    FileHandle held = kNoFile;
    ASSERT_EQ(Open(path_, holder, &held), kErrNone);
    FileHandle created = 7;
    bool allowed = WindowsAllows(holder, kCreateMode);
    EXPECT_EQ(Env::Default()->CreateFile(path_, &created),
              allowed ? kErrNone : kErrSharingViolation);
    // A refused create must not have emptied the file first.
    EXPECT_EQ(test::ReadWholeFile(path_), allowed ? "" : "content");
    if (created != kNoFile) {
      EXPECT_EQ(Env::Default()->CloseFile(created), kErrNone);
    }
    EXPECT_EQ(Env::Default()->CloseFile(held), kErrNone);
  }
}

// A file that refuses writing opens read-only for a read handle; share modes still hold, byte
// locks report "not supported". Run as an unprivileged child, since root may write anything.
TEST(ReadOnlyFallbackTest, ReadOnlyFileOpensForReadingWithoutByteLocks) {
  TempDir folder;
  const std::string path = folder.File("read-only.dat");
  test::WriteWholeFile(path, "data");
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  constexpr int kNoUnprivilegedUser = 100;
  ChildProcess child([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      return kNoUnprivilegedUser;
    }
    Env* env = Env::Default();
    FileHandle file = kNoFile;
    FileHandle other = kNoFile;
    char text[8] = {};
    uint32_t done = 0;
    if (env->OpenFile(path, Access::kReadWrite, Share::kReadWrite, &file) != kErrAccessDenied) {
      return 1;
    }
    if (env->OpenFile(path, Access::kRead, Share::kRead, &file) != kErrNone) return 2;
    if (env->Read(file, text, sizeof text, &done) != kErrNone || done != 4) return 3;
    if (env->Write(file, text, 1, &done) != kErrAccessDenied) return 4;
    if (env->LockByte(file, 0) != kErrInvalidFunction) return 5;
    if (env->UnlockByte(file, 0) != kErrInvalidFunction) return 6;
    // Read-only against read-only: reading conflicts with the second open's "deny read".
    if (env->OpenFile(path, Access::kRead, Share::kNone, &other) != kErrSharingViolation) {
      return 7;
    }
    return 0;  // `file` stays open for the parent's check
  });
  if (child.Result() == kNoUnprivilegedUser) GTEST_SKIP() << "cannot drop to an unprivileged user";
  ASSERT_EQ(child.Result(), 0);
  // This process's open (writable when it is root) still sees the child's read-only claim.
  FileHandle file = kNoFile;
  EXPECT_EQ(Env::Default()->OpenFile(path, Access::kRead, Share::kNone, &file),
            kErrSharingViolation);
  child.Release();
  EXPECT_EQ(Env::Default()->OpenFile(path, Access::kRead, Share::kNone, &file), kErrNone);
  EXPECT_EQ(Env::Default()->CloseFile(file), kErrNone);
}

}  // namespace
}  // namespace kdx::platform
