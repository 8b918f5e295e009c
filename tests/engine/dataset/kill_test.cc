/*
 * Checks that a kill removes the files of a dataset, and when it must refuse. The lock file
 * decides: a kill needs it for itself, and if that fails, no data file may be touched. Once past
 * the lock, a kill tries each file and reports a failure at the end. The builds differ on a file
 * that is not there: the 16-bit one reports it, the 32-bit one does not.
 */
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

using platform::Access;
using platform::FileHandle;
using platform::Op;
using platform::Share;

class KillTest : public EngineTest {
 protected:
  std::string File(const char* extension) const { return Path(std::string("ADDR.") + extension); }
  // Includes the lock file, which a kill may have created itself and then has to remove again.
  bool AnyFileLeft() const {
    for (const char* e : {"ISD", "ISF", "ISM", "ISL"}) {
      if (FileExistsAt(File(e))) return true;
    }
    return false;
  }
};

// Created as "addr" and killed as "ADDR": both spellings lead to the same files.
TEST_F(KillTest, RemovesTheWholeSetWhateverTheCase) {
  ASSERT_EQ(Create(Path("addr"), 10), KST_OK);
  EXPECT_EQ(Kill(Path("ADDR")), KST_OK);
  EXPECT_FALSE(AnyFileLeft());
}

TEST_F(KillTest, ANameNeverCreated) {
  EXPECT_EQ(Kill(Path("addr")), kBuild16 ? KST_DOS_ERROR : KST_OK);
  EXPECT_FALSE(AnyFileLeft()) << "the lock file this call made is gone again";
}

TEST_F(KillTest, NoNameOrAnEmptyName) {
  EXPECT_EQ(api::Kill(nullptr), KST_DOS_ERROR);
  HostString none;
  EXPECT_EQ(api::Kill(none.cptr()), KST_DOS_ERROR);
  EXPECT_EQ(Kill(""), KST_DOS_ERROR);
  EXPECT_EQ(Kill(std::string(256, 'x')), KST_DOS_ERROR);
}

// The holder shares the file for reading and writing, yet the kill is still refused, because it
// asks for sole use. The data and map files must both survive the refusal.
TEST_F(KillTest, RefusedWhileAnotherOpenHoldsTheLockFile) {
  ASSERT_EQ(Create(Path("addr"), 10), KST_OK);
  FileHandle held = platform::kNoFile;
  ASSERT_EQ(env_.OpenFile(File("ISL"), Access::kRead, Share::kReadWrite, &held),
            platform::kErrNone);
  EXPECT_EQ(Kill(Path("addr")), KST_ACCESS_DENIED);
  EXPECT_TRUE(FileExistsAt(File("ISD")));
  EXPECT_TRUE(FileExistsAt(File("ISM")));
  ASSERT_EQ(env_.CloseFile(held), platform::kErrNone);
  EXPECT_EQ(Kill(Path("addr")), KST_OK);
}

TEST_F(KillTest, RefusedWhileAnotherProcessHoldsTheLockFile) {
  ASSERT_EQ(Create(Path("addr"), 10), KST_OK);
  // Runs in the child, which opens the file through the default environment. Its result arrives
  // while the child still holds the file, and Release lets it go.
  ChildProcess other([&] {
    FileHandle held = platform::kNoFile;
    return platform::Env::Default()->OpenFile(File("ISL"), Access::kRead, Share::kReadWrite,
                                              &held) == platform::kErrNone
               ? 0
               : 1;
  });
  ASSERT_EQ(other.Result(), 0);
  EXPECT_EQ(Kill(Path("addr")), KST_ACCESS_DENIED);
  EXPECT_TRUE(FileExistsAt(File("ISD")));
  other.Release();
  EXPECT_EQ(Kill(Path("addr")), KST_OK);
}

// A failed delete does not stop the kill: the data and map files go, the first-key file stays, and
// the status tells the caller that the set was not fully removed.
TEST_F(KillTest, AFileThatCannotBeDeletedFailsTheKill) {
  ASSERT_EQ(Create(Path("addr"), 10), KST_OK);
  env_.AddRule({.op = Op::kDelete, .path_contains = ".ISF", .error = platform::kErrAccessDenied});
  EXPECT_EQ(Kill(Path("addr")), KST_DOS_ERROR);
  EXPECT_FALSE(FileExistsAt(File("ISD")));
  EXPECT_TRUE(FileExistsAt(File("ISF")));
  EXPECT_FALSE(FileExistsAt(File("ISM"))) << "the other files are still deleted";
}

// The remaining files are deleted in both builds, even where the missing one turns the status into
// an error.
TEST_F(KillTest, AMissingMemberFileCountsOnlyIn16Bit) {
  ASSERT_EQ(Create(Path("addr"), 10), KST_OK);
  ASSERT_EQ(::unlink(File("ISM").c_str()), 0);
  EXPECT_EQ(Kill(Path("addr")), kBuild16 ? KST_DOS_ERROR : KST_OK);
  EXPECT_FALSE(AnyFileLeft());
}

TEST_F(KillTest, OutOfFileHandles) {
  ASSERT_EQ(Create(Path("addr"), 10), KST_OK);
  // The fault lasts, so repeated attempts do not get past it, and the specific code for running
  // out of handles must reach the caller.
  env_.AddRule({.op = Op::kOpen,
                .path_contains = ".ISL",
                .times = -1,
                .error = platform::kErrTooManyOpenFiles});
  EXPECT_EQ(Kill(Path("addr")), KST_OUT_OF_FILE_HANDLES);
  EXPECT_TRUE(FileExistsAt(File("ISD")));
}

}  // namespace
}  // namespace kdx::test
