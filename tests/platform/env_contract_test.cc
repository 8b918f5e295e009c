// The Env contract, run against the POSIX Env and against a FaultEnv without rules in front of
// it: both must behave the same.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/fault_env.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kdx::platform {
namespace {

using test::TempDir;

// Selects which Env a test body runs against: Env::Default(), or the fixture's own FaultEnv, to
// which these tests add no rules.
enum class EnvKind { kPosix, kPassThroughFault };

// GoogleTest builds a new fixture for each test and each parameter, so every run starts with its
// own folder and its own FaultEnv. Env::Default() is shared by the whole process, so a handle or
// lock left open under kPosix would outlive its test.
class EnvContractTest : public ::testing::TestWithParam<EnvKind> {
 protected:
  Env* env() { return GetParam() == EnvKind::kPosix ? Env::Default() : &fault_; }

  // A failed create is reported but does not stop the test, because the helper must return a
  // value. The caller then goes on with whatever handle the call left.
  FileHandle Create(const std::string& name) {
    FileHandle file = kNoFile;
    EXPECT_EQ(env()->CreateFile(folder_.File(name), &file), kErrNone);
    return file;
  }

  // The ASSERT macros return from the enclosing function, which must therefore return void. A
  // failure here leaves this helper only; the calling test carries on.
  void WriteString(FileHandle file, const std::string& text) {
    uint32_t done = 0;
    ASSERT_EQ(env()->Write(file, text.data(), static_cast<uint32_t>(text.size()), &done), kErrNone);
    ASSERT_EQ(done, text.size());
  }

  // The result is cut to the count the Env reports, so a short read shows up as a shorter string
  // and a read at the end of the file as an empty one.
  std::string ReadString(FileHandle file, uint32_t count) {
    std::string text(count, '\0');
    uint32_t done = 0;
    EXPECT_EQ(env()->Read(file, text.data(), count, &done), kErrNone);
    text.resize(done);
    return text;
  }

  uint64_t SeekTo(FileHandle file, int64_t offset, Origin origin) {
    // Starts at a value no test expects, so a Seek that succeeds without storing a position fails
    // the caller's comparison.
    uint64_t position = UINT64_MAX;
    EXPECT_EQ(env()->Seek(file, offset, origin, &position), kErrNone);
    return position;
  }

  TempDir folder_;
  FaultEnv fault_;
};

TEST_P(EnvContractTest, WrittenBytesReadBackWithShortReadAtEnd) {
  FileHandle file = Create("data.bin");
  WriteString(file, "hello world");
  EXPECT_EQ(SeekTo(file, 0, Origin::kBegin), 0u);
  EXPECT_EQ(ReadString(file, 5), "hello");
  // The first read left the position at 5; one more skips the space, and 6 is where "world"
  // starts.
  EXPECT_EQ(SeekTo(file, 1, Origin::kCurrent), 6u);
  EXPECT_EQ(ReadString(file, 100), "world");
  // Reading at the end is a success with zero bytes, not an error.
  EXPECT_EQ(ReadString(file, 100), "");
  // The file is 11 bytes long, so five back from the end is again 6.
  EXPECT_EQ(SeekTo(file, -5, Origin::kEnd), 6u);
  // A null position pointer is allowed when the caller does not want the new position.
  EXPECT_EQ(env()->Seek(file, 0, Origin::kBegin, nullptr), kErrNone);
  EXPECT_EQ(ReadString(file, 4), "hell");
  EXPECT_EQ(env()->CloseFile(file), kErrNone);
}

// The query of a lock byte sees a holder (another handle, or the asking one) and takes nothing.
TEST_P(EnvContractTest, TestByteSeesEveryHolderAndTakesNothing) {
  FileHandle a = Create("locks");
  FileHandle b = kNoFile;
  // Locks belong to a handle, not to the process: b is opened separately on the same file, so for
  // b a lock taken through a is somebody else's.
  ASSERT_EQ(env()->OpenFile(folder_.File("locks"), Access::kReadWrite, Share::kReadWrite, &b),
            kErrNone);
  // Set to the opposite of the expected answer, so the query has to store its result for the check
  // to pass.
  bool held = true;
  EXPECT_EQ(env()->TestByte(b, 0, &held), kErrNone);
  EXPECT_FALSE(held);
  // If the query through b had taken the byte, this lock through a would be refused.
  EXPECT_EQ(env()->LockByte(a, 0), kErrNone) << "the query left the byte free";
  for (const FileHandle asking : {a, b}) {
    held = false;
    EXPECT_EQ(env()->TestByte(asking, 0, &held), kErrNone);
    EXPECT_TRUE(held) << (asking == a ? "the holder" : "another handle");
  }
  // The unlock works only if asking through the holder itself has not dropped its lock.
  EXPECT_EQ(env()->UnlockByte(a, 0), kErrNone) << "the holder still holds it";
  EXPECT_EQ(env()->TestByte(b, 0, &held), kErrNone);
  EXPECT_FALSE(held);
  EXPECT_EQ(env()->CloseFile(a), kErrNone);
  EXPECT_EQ(env()->CloseFile(b), kErrNone);
}

TEST_P(EnvContractTest, PositionedTransfersLeaveThePositionAlone) {
  FileHandle file = Create("positioned.bin");
  WriteString(file, "0123456789");
  // Position 2 is the marker: the positioned calls below work at 12, 6 and 100, and none of them
  // may move it.
  EXPECT_EQ(SeekTo(file, 2, Origin::kBegin), 2u);
  uint32_t done = 0;
  // Writing at 12 in a 10-byte file leaves a gap at bytes 10 and 11, which must read as zeros, and
  // makes the file 14 bytes long.
  EXPECT_EQ(env()->WriteAt(file, 12, "ab", 2, &done), kErrNone);
  EXPECT_EQ(done, 2u);
  char bytes[8] = {};
  EXPECT_EQ(env()->ReadAt(file, 6, bytes, 8, &done), kErrNone);
  // Bytes 6 to 13 are the four digits, the two gap zeros and "ab". The explicit length of 8 is
  // needed because a plain C string would end at the first zero.
  EXPECT_EQ(std::string(bytes, done), std::string("6789\0\0ab", 8));
  EXPECT_EQ(env()->ReadAt(file, 100, bytes, 8, &done), kErrNone);
  EXPECT_EQ(done, 0u) << "past the end: a short transfer";
  // Moving by zero from the current place reports the position without changing it.
  EXPECT_EQ(SeekTo(file, 0, Origin::kCurrent), 2u);
  EXPECT_EQ(ReadString(file, 3), "234");
  EXPECT_EQ(env()->CloseFile(file), kErrNone);
}

TEST_P(EnvContractTest, SetFileLengthKeepsThePosition) {
  FileHandle file = Create("length.bin");
  WriteString(file, "0123456789");
  // The cut to 4 bytes leaves the position at 10, now beyond the end of the file.
  EXPECT_EQ(env()->SetFileLength(file, 4), kErrNone);
  EXPECT_EQ(SeekTo(file, 0, Origin::kCurrent), 10u);
  EXPECT_EQ(SeekTo(file, 0, Origin::kEnd), 4u);
  // Growing the file again must not bring the old "4567" back: the four new bytes read as zeros.
  EXPECT_EQ(env()->SetFileLength(file, 8), kErrNone);
  EXPECT_EQ(SeekTo(file, 0, Origin::kBegin), 0u);
  EXPECT_EQ(ReadString(file, 100), std::string("0123") + std::string(4, '\0'));
  EXPECT_EQ(env()->CloseFile(file), kErrNone);
}

TEST_P(EnvContractTest, LengthsByHandleAndByNameAndSync) {
  FileHandle file = Create("sized.bin");
  WriteString(file, "0123456789");
  uint64_t length = 0;
  EXPECT_EQ(env()->FileLength(file, &length), kErrNone);
  EXPECT_EQ(length, 10u);
  // The length by name is asked while the handle is still open, so the written bytes must already
  // count without a close or a sync.
  EXPECT_EQ(env()->PathLength(folder_.File("sized.bin"), &length), kErrNone);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(env()->SyncFile(file), kErrNone);
  EXPECT_EQ(env()->CloseFile(file), kErrNone);
  EXPECT_EQ(env()->PathLength(folder_.File("missing.bin"), &length), kErrFileNotFound);
  // The variable still holds the number of the closed handle, and both calls must refuse it.
  EXPECT_EQ(env()->FileLength(file, &length), kErrInvalidHandle);
  EXPECT_EQ(env()->SyncFile(file), kErrInvalidHandle);
}

TEST_P(EnvContractTest, CreateEmptiesAnExistingFile) {
  test::WriteWholeFile(folder_.File("old.bin"), "old content");
  FileHandle file = Create("old.bin");
  // The old content was 11 bytes long; an end at 0 shows that the create emptied the file instead
  // of writing over it.
  EXPECT_EQ(SeekTo(file, 0, Origin::kEnd), 0u);
  EXPECT_EQ(env()->CloseFile(file), kErrNone);
}

TEST_P(EnvContractTest, OpenFindsWhatCreateLeft) {
  FileHandle file = Create("kept.bin");
  WriteString(file, "kept");
  ASSERT_EQ(env()->CloseFile(file), kErrNone);
  ASSERT_EQ(env()->OpenFile(folder_.File("kept.bin"), Access::kRead, Share::kRead, &file),
            kErrNone);
  EXPECT_EQ(ReadString(file, 10), "kept");
  EXPECT_EQ(env()->CloseFile(file), kErrNone);
}

TEST_P(EnvContractTest, MissingNamesAreReportedByWhatIsMissing) {
  test::WriteWholeFile(folder_.File("plain"), "x");
  // Each name is tried with an open and a delete, and both must give the same error. A missing
  // last part is file-not-found; a missing or unusable folder before it is path-not-found.
  struct Case {
    const char* name;
    WinError expected;
  };
  const Case cases[] = {
      {"absent.bin", kErrFileNotFound},
      {"no-folder/absent.bin", kErrPathNotFound},
      {"plain/absent.bin", kErrPathNotFound},  // a file where a folder should be
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Any value other than kNoFile would do here: a failed open must overwrite it, so that a
    // caller cannot go on to use a stale handle.
    FileHandle file = 7;
    EXPECT_EQ(env()->OpenFile(folder_.File(c.name), Access::kRead, Share::kReadWrite, &file),
              c.expected);
    EXPECT_EQ(file, kNoFile);
    EXPECT_EQ(env()->DeleteFile(folder_.File(c.name)), c.expected);
  }
  FileHandle file = 7;
  EXPECT_EQ(env()->CreateFile(folder_.File("no-folder/new.bin"), &file), kErrPathNotFound);
  EXPECT_EQ(file, kNoFile);
  // An empty name is path-not-found, not file-not-found.
  EXPECT_EQ(env()->OpenFile("", Access::kRead, Share::kReadWrite, &file), kErrPathNotFound);
  // The name has seven characters with a zero after "plain". Handed on as a C string it would end
  // there and open the existing file "plain", so the Env has to refuse it.
  EXPECT_EQ(env()->OpenFile(folder_.File(std::string("plain\0x", 7)), Access::kRead,
                            Share::kReadWrite, &file),
            kErrPathNotFound);
}

TEST_P(EnvContractTest, HandlesDoOnlyWhatTheirAccessAllows) {
  test::WriteWholeFile(folder_.File("access.bin"), "abc");
  // One row for each access mode, with the result expected from the three operations that depend
  // on it. Changing the length needs write access, just as Write does.
  struct Case {
    Access access;
    WinError read, write, set_length;
  };
  const Case cases[] = {
      {Access::kRead, kErrNone, kErrAccessDenied, kErrAccessDenied},
      {Access::kWrite, kErrAccessDenied, kErrNone, kErrNone},
      {Access::kReadWrite, kErrNone, kErrNone, kErrNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.access));
    FileHandle file = kNoFile;
    ASSERT_EQ(env()->OpenFile(folder_.File("access.bin"), c.access, Share::kReadWrite, &file),
              kErrNone);
    char buffer[3] = {'a', 'b', 'c'};
    // Starts at neither expected count: a read that is refused must still set it to 0.
    uint32_t done = 99;
    EXPECT_EQ(env()->Read(file, buffer, 3, &done), c.read);
    EXPECT_EQ(done, c.read == kErrNone ? 3u : 0u);
    // Seeking is allowed with every access mode. It also rewinds after the read, so that the write
    // lands on the same three bytes.
    EXPECT_EQ(env()->Seek(file, 0, Origin::kBegin, nullptr), kErrNone);
    EXPECT_EQ(env()->Write(file, buffer, 3, &done), c.write);
    EXPECT_EQ(env()->SetFileLength(file, 3), c.set_length);
    EXPECT_EQ(env()->CloseFile(file), kErrNone);
  }
  // The buffer holds "abc" whether or not the read was allowed, and the length is set to the
  // present 3, so no row changes the file for the next one.
  EXPECT_EQ(test::ReadWholeFile(folder_.File("access.bin")), "abc");
}

// The files the libraries make are never reached through a link: a create refuses one (new or
// not), an open of their own files refuses it and anything that is not a regular file, and the
// link's target is left as it was.
TEST_P(EnvContractTest, OwnFilesAreNeverReachedThroughALink) {
  const std::string target = folder_.File("target.txt");
  const std::string link = folder_.File("planted");
  {
    FileHandle file = Create("target.txt");
    WriteString(file, "theirs");
    ASSERT_EQ(env()->CloseFile(file), kErrNone);
  }
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  FileHandle file = kNoFile;
  EXPECT_EQ(env()->CreateFile(link, &file), kErrStoppedOnLink);
  // CreateNewFile reports the taken name before it cares what the name is, so a link gives
  // file-exists here and stopped-on-link in the other two calls.
  EXPECT_EQ(env()->CreateNewFile(link, &file), kErrFileExists);
  EXPECT_EQ(env()->OpenOwnFile(link, Access::kReadWrite, Share::kReadWrite, &file),
            kErrStoppedOnLink);
  EXPECT_EQ(file, kNoFile);
  // On POSIX a plain blocking open of a FIFO for reading waits until a writer comes. The call
  // below must return an error instead of hanging.
  ASSERT_EQ(::mkfifo(folder_.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(env()->OpenOwnFile(folder_.File("fifo"), Access::kRead, Share::kReadWrite, &file),
            kErrAccessDenied);
  // A user's own link is followed by a plain open.
  ASSERT_EQ(env()->OpenFile(link, Access::kRead, Share::kReadWrite, &file), kErrNone);
  EXPECT_EQ(ReadString(file, 100), "theirs");
  ASSERT_EQ(env()->CloseFile(file), kErrNone);
  // The same target opened by its own name is accepted, so it was the link that was refused, not
  // the file.
  ASSERT_EQ(env()->OpenOwnFile(target, Access::kRead, Share::kReadWrite, &file), kErrNone);
  EXPECT_EQ(ReadString(file, 100), "theirs");
  ASSERT_EQ(env()->CloseFile(file), kErrNone);
}

TEST_P(EnvContractTest, CreateNewFileMakesOnlyANewFile) {
  FileHandle file = kNoFile;
  ASSERT_EQ(env()->CreateNewFile(folder_.File("new.bin"), &file), kErrNone);
  WriteString(file, "mine");
  ASSERT_EQ(env()->CloseFile(file), kErrNone);
  // Unlike CreateFile, this refuses an existing name, and the read of "mine" below shows that the
  // refused call did not empty the file.
  EXPECT_EQ(env()->CreateNewFile(folder_.File("new.bin"), &file), kErrFileExists);
  EXPECT_EQ(file, kNoFile);
  ASSERT_EQ(env()->OpenOwnFile(folder_.File("new.bin"), Access::kRead, Share::kReadWrite, &file),
            kErrNone);
  EXPECT_EQ(ReadString(file, 100), "mine");
  ASSERT_EQ(env()->CloseFile(file), kErrNone);
}

TEST_P(EnvContractTest, RandomNumbersDiffer) {
  // Two draws in a row must differ, which rules out a constant but tells nothing more about how
  // the numbers are spread.
  const uint64_t first = env()->RandomNumber();
  EXPECT_NE(env()->RandomNumber(), first);
}

TEST_P(EnvContractTest, DeleteRemovesTheName) {
  FileHandle file = Create("doomed.bin");
  ASSERT_EQ(env()->CloseFile(file), kErrNone);
  EXPECT_EQ(env()->DeleteFile(folder_.File("doomed.bin")), kErrNone);
  EXPECT_FALSE(test::FileExistsAt(folder_.File("doomed.bin")));
  // Deleting the name a second time is an error, not a silent success.
  EXPECT_EQ(env()->DeleteFile(folder_.File("doomed.bin")), kErrFileNotFound);
}

TEST_P(EnvContractTest, RenameReplacesTheTargetAndKeepsOpenHandles) {
  // This handle stays open across the rename, which takes its name away and gives it to another
  // file.
  FileHandle old_file = Create("target.bin");
  WriteString(old_file, "old");
  FileHandle new_file = Create("fresh.bin");
  WriteString(new_file, "new");
  ASSERT_EQ(env()->CloseFile(new_file), kErrNone);

  EXPECT_EQ(env()->RenameFile(folder_.File("fresh.bin"), folder_.File("target.bin")), kErrNone);
  EXPECT_FALSE(test::FileExistsAt(folder_.File("fresh.bin")));
  EXPECT_EQ(test::ReadWholeFile(folder_.File("target.bin")), "new");
  EXPECT_EQ(SeekTo(old_file, 0, Origin::kBegin), 0u);
  EXPECT_EQ(ReadString(old_file, 3), "old") << "a handle stays with the file it opened";
  EXPECT_EQ(env()->CloseFile(old_file), kErrNone);

  // The source name went away with the first rename, so the same source is now missing.
  EXPECT_EQ(env()->RenameFile(folder_.File("fresh.bin"), folder_.File("other.bin")),
            kErrFileNotFound);
  // A missing target folder is path-not-found. The source must survive this, as the last check of
  // the test shows.
  EXPECT_EQ(env()->RenameFile(folder_.File("target.bin"), folder_.File("no/such/other.bin")),
            kErrPathNotFound);
  EXPECT_EQ(env()->RenameFile("", folder_.File("other.bin")), kErrPathNotFound);
  EXPECT_EQ(test::ReadWholeFile(folder_.File("target.bin")), "new");
}

TEST_P(EnvContractTest, ClosedHandleIsRefusedEverywhere) {
  // The number is kept after the close and passed to each call below; every one must refuse it, a
  // second close included.
  FileHandle file = Create("closed.bin");
  ASSERT_EQ(env()->CloseFile(file), kErrNone);
  char byte = 0;
  uint32_t done = 0;
  EXPECT_EQ(env()->CloseFile(file), kErrInvalidHandle);
  EXPECT_EQ(env()->Read(file, &byte, 1, &done), kErrInvalidHandle);
  EXPECT_EQ(env()->Write(file, &byte, 1, &done), kErrInvalidHandle);
  EXPECT_EQ(env()->Seek(file, 0, Origin::kBegin, nullptr), kErrInvalidHandle);
  EXPECT_EQ(env()->SetFileLength(file, 0), kErrInvalidHandle);
  EXPECT_EQ(env()->LockByte(file, 0), kErrInvalidHandle);
  EXPECT_EQ(env()->UnlockByte(file, 0), kErrInvalidHandle);
}

TEST_P(EnvContractTest, ProcessIdIsTheCallersEvenInAForkedChild) {
  EXPECT_EQ(env()->ProcessId(), static_cast<uint32_t>(::getpid()));
  // The child compares its own pid: an id remembered from before the fork would be the parent's
  // and make the child return 1.
  test::ChildProcess child(
      [&] { return env()->ProcessId() == static_cast<uint32_t>(::getpid()) ? 0 : 1; });
  EXPECT_EQ(child.Result(), 0);
}

TEST_P(EnvContractTest, SleepLastsAtLeastTheTimeAskedOnTheTickClock) {
  uint32_t before = env()->TickCount();
  env()->SleepMilliseconds(20);
  // For example, from 0xFFFFFFF8 to 0x10 the subtraction gives 0x18, which is 24 ticks.
  uint32_t elapsed = env()->TickCount() - before;  // unsigned: correct across the wrap
  EXPECT_GE(elapsed, 20u);
}

TEST_P(EnvContractTest, MicrosecondSleepsLastAtLeastTheTimeAsked) {
  uint32_t before = env()->TickCount();
  // Eight sleeps of 2500 microseconds make 20 milliseconds. Cutting each to whole milliseconds
  // would give only 16 and could fail the check.
  for (int i = 0; i < 8; ++i) env()->SleepMicroseconds(2500);
  EXPECT_GE(env()->TickCount() - before, 20u);
}

TEST_P(EnvContractTest, WaitForByteTakesTheByteWhenAnotherProgramLetsGo) {
  FileHandle file = Create("wait.lck");
  // The child uses this pipe to say that it holds the byte, so the parent does not start its wait
  // before there is something to wait for.
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    // Exiting lets go of the byte.
    FileHandle mine = kNoFile;
    // The child opens a handle of its own, so the lock is the child's and goes away when it exits.
    // It uses Env::Default() under both parameters.
    const bool ok = Env::Default()->OpenFile(folder_.File("wait.lck"), Access::kRead,
                                             Share::kReadWrite, &mine) == kErrNone &&
                    Env::Default()->LockByte(mine, 3) == kErrNone;
    // A failure is reported too, so the parent stops at its check instead of waiting for an
    // answer.
    const char told = ok ? 'y' : 'n';
    (void)!::write(held[1], &told, 1);
    // Holds the byte a little longer, so that the parent's wait is likely to meet it taken.
    Env::Default()->SleepMilliseconds(30);
    // Leaves without running destructors or exit handlers, so the child does not tear down the
    // fixture it shares a copy of with the parent.
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  char told = 0;
  ASSERT_EQ(::read(held[0], &told, 1), 1);
  ASSERT_EQ(told, 'y');
  // The minute is only an upper limit; the call returns once it gets the byte.
  EXPECT_EQ(env()->WaitForByte(file, 3, 60000), kErrNone);
  int status = 0;
  EXPECT_EQ(::waitpid(holder, &status, 0), holder);
  // A second lock is refused even to the handle that holds the byte, which proves that the wait
  // took it and did not merely see it free.
  EXPECT_EQ(env()->LockByte(file, 3), kErrLockViolation) << "held by this handle now";
  EXPECT_EQ(env()->UnlockByte(file, 3), kErrNone);
  ::close(held[0]);
  ::close(held[1]);
  EXPECT_EQ(env()->CloseFile(file), kErrNone);
}

TEST_P(EnvContractTest, WaitForByteGivesUpWhenTheTimeIsUpOrAnotherErrorComes) {
  FileHandle holder = Create("held.lck");
  FileHandle waiter = kNoFile;
  ASSERT_EQ(env()->OpenFile(folder_.File("held.lck"), Access::kRead, Share::kReadWrite, &waiter),
            kErrNone);
  ASSERT_EQ(env()->LockByte(holder, 3), kErrNone);
  const uint32_t before = env()->TickCount();
  // The byte is never released during this wait, so it must last the full 15 ticks and end with
  // the error of the last refusal.
  EXPECT_EQ(env()->WaitForByte(waiter, 3, 15), kErrLockViolation);
  EXPECT_GE(env()->TickCount() - before, 15u);
  // A limit of zero gives the same answer for a held byte.
  EXPECT_EQ(env()->WaitForByte(waiter, 3, 0), kErrLockViolation);
  ASSERT_EQ(env()->CloseFile(waiter), kErrNone);
  // Only a lock violation is worth waiting for. A closed handle must come back as its own error,
  // not after the minute.
  EXPECT_EQ(env()->WaitForByte(waiter, 3, 60000), kErrInvalidHandle) << "returned at once";
  EXPECT_EQ(env()->CloseFile(holder), kErrNone);
}

// Runs every test of the suite once for each Env. The names come out like
// Envs/EnvContractTest.DeleteRemovesTheName/Posix, so a failure shows which Env broke the
// contract.
INSTANTIATE_TEST_SUITE_P(Envs, EnvContractTest,
                         ::testing::Values(EnvKind::kPosix, EnvKind::kPassThroughFault),
                         [](const ::testing::TestParamInfo<EnvKind>& info) {
                           return info.param == EnvKind::kPosix ? "Posix" : "PassThroughFault";
                         });

}  // namespace
}  // namespace kdx::platform
