// The fault double: rules that fail or shorten chosen calls, handle one, and the overrides of
// volume, locking, settings, clock and trace channels.
#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/fault_env.h"
#include "tests/platform/platform_test_util.h"
#include "tests/support/temp_dir.h"

namespace kdx::platform {
namespace {

using test::TempDir;
using testing::ScopedVariable;

// Each test gets a new FaultEnv without rules and a new folder. Where no rule or override applies,
// calls go through to real files, which the tests then inspect directly.
class FaultEnvTest : public ::testing::Test {
 protected:
  FileHandle Create(const std::string& name) {
    FileHandle file = kNoFile;
    EXPECT_EQ(env_.CreateFile(folder_.File(name), &file), kErrNone);
    return file;
  }

  // Hands the error and the count back instead of checking them, since many of the writes here are
  // meant to fail.
  WinError WriteString(FileHandle file, const std::string& text, uint32_t* done) {
    return env_.Write(file, text.data(), static_cast<uint32_t>(text.size()), done);
  }

  TempDir folder_;
  FaultEnv env_;
};

// The calls that make and open the libraries' own files meet the create and open rules, and
// the handles they give are the double's like any other.
TEST_F(FaultEnvTest, OwnFileCallsMeetTheOpenAndCreateRules) {
  const std::string name = folder_.File("own.bin");
  FileHandle file = kNoFile;
  // A rule that gives neither skip nor times fails the first matching call only, so the second
  // create goes through.
  env_.AddRule({.op = Op::kCreate, .path_contains = "own", .error = kErrDiskFull});
  EXPECT_EQ(env_.CreateNewFile(name, &file), kErrDiskFull);
  ASSERT_EQ(env_.CreateNewFile(name, &file), kErrNone);
  // Write is given a handle, not a name; the rule still matches because the double knows which
  // name the handle was made with.
  env_.AddRule({.op = Op::kWrite, .path_contains = "own", .error = kErrDiskFull});
  uint32_t done = 0;
  EXPECT_EQ(WriteString(file, "x", &done), kErrDiskFull);
  ASSERT_EQ(env_.CloseFile(file), kErrNone);
  env_.AddRule({.op = Op::kOpen, .path_contains = "own", .error = kErrSharingViolation});
  EXPECT_EQ(env_.OpenOwnFile(name, Access::kRead, Share::kReadWrite, &file), kErrSharingViolation);
  ASSERT_EQ(env_.OpenOwnFile(name, Access::kRead, Share::kReadWrite, &file), kErrNone);
  ASSERT_EQ(env_.CloseFile(file), kErrNone);
  // Both the failed and the successful call count, hence two creates and two opens.
  EXPECT_EQ(env_.Calls(Op::kCreate), 2);
  EXPECT_EQ(env_.Calls(Op::kOpen), 2);
}

TEST_F(FaultEnvTest, SkipAndTimesChooseTheFailingCalls) {
  // skip lets that many matching calls through first, and times is how many fail after that: -1
  // means no end, 0 means none. With skip 1 and times 3, call 0 passes, calls 1 to 3 fail, and
  // calls 4 and 5 pass.
  struct Case {
    int skip;
    int times;
    const char* pattern;  // one character per write: 'x' fails, '.' goes through
  };
  const Case cases[] = {
      {0, 1, "x....."},  {2, 1, "..x..."},  {1, 3, ".xxx.."},
      {3, -1, "...xxx"}, {0, -1, "xxxxxx"}, {0, 0, "......"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Drops the rule and the counters of the previous row; without it the old rule would still
    // apply and the count of 6 below would be wrong.
    env_.Reset();
    env_.AddRule({.op = Op::kWrite, .skip = c.skip, .times = c.times, .error = kErrDiskFull});
    FileHandle file = Create("rules.bin");
    std::string outcome;
    for (int i = 0; i < 6; ++i) {
      // A failed write must set this to 0; if the 99 stays, the outcome is '?' and matches no
      // pattern.
      uint32_t done = 99;
      WinError error = WriteString(file, "w", &done);
      outcome += error == kErrDiskFull && done == 0 ? 'x' : error == kErrNone ? '.' : '?';
    }
    EXPECT_EQ(outcome, c.pattern);
    // Calls that a rule fails are counted like those that go through.
    EXPECT_EQ(env_.Calls(Op::kWrite), 6);
    ASSERT_EQ(env_.CloseFile(file), kErrNone);
    // Failed writes never reached the file.
    EXPECT_EQ(test::ReadWholeFile(folder_.File("rules.bin")).size(),
              static_cast<size_t>(std::count(c.pattern, c.pattern + 6, '.')));
  }
}

TEST_F(FaultEnvTest, PathFilterFollowsTheHandleToItsName) {
  // The filter is a part of the path, so it matches ADDR.ISM and not ADDR.ISD. With times at -1,
  // only the name can be what lets the second write through.
  env_.AddRule({.op = Op::kWrite, .path_contains = ".ISM", .times = -1, .error = kErrDiskFull});
  FileHandle map = Create("ADDR.ISM");
  FileHandle data = Create("ADDR.ISD");
  uint32_t done = 0;
  EXPECT_EQ(WriteString(map, "m", &done), kErrDiskFull);
  EXPECT_EQ(WriteString(data, "d", &done), kErrNone);
  EXPECT_EQ(env_.CloseFile(map), kErrNone);
  EXPECT_EQ(env_.CloseFile(data), kErrNone);
}

TEST_F(FaultEnvTest, FirstRuleInItsWindowApplies) {
  // Each rule counts the calls it matches, whether or not it was the one applied.
  env_.AddRule({.op = Op::kSeek, .times = 1, .error = kErrAccessDenied});
  // The first seek matches both rules and the earlier one is applied, but it uses up one of this
  // rule's two calls as well. The second seek is this rule's last, and the third finds no rule
  // left.
  env_.AddRule({.op = Op::kSeek, .times = 2, .error = kErrSharingViolation});
  FileHandle file = Create("order.bin");
  EXPECT_EQ(env_.Seek(file, 0, Origin::kBegin, nullptr), kErrAccessDenied);
  EXPECT_EQ(env_.Seek(file, 0, Origin::kBegin, nullptr), kErrSharingViolation);
  EXPECT_EQ(env_.Seek(file, 0, Origin::kBegin, nullptr), kErrNone);
  EXPECT_EQ(env_.CloseFile(file), kErrNone);
}

TEST_F(FaultEnvTest, ShortTransfersReallyMoveFewerBytes) {
  FileHandle file = Create("short.bin");
  // With kErrNone and short_to, the call succeeds but moves at most that many bytes, which is how
  // a caller's handling of short transfers can be tested.
  env_.AddRule({.op = Op::kWrite, .error = kErrNone, .short_to = 3});
  env_.AddRule({.op = Op::kRead, .error = kErrNone, .short_to = 2});
  uint32_t done = 0;
  EXPECT_EQ(WriteString(file, "abcdef", &done), kErrNone);
  EXPECT_EQ(done, 3u);
  // Three of the six bytes are in the file: the count tells what was really written.
  EXPECT_EQ(test::ReadWholeFile(folder_.File("short.bin")), "abc");
  ASSERT_EQ(env_.Seek(file, 0, Origin::kBegin, nullptr), kErrNone);
  char buffer[10] = {};
  // The file holds "abc"; the rule cuts the ten bytes asked for to two.
  EXPECT_EQ(env_.Read(file, buffer, sizeof buffer, &done), kErrNone);
  EXPECT_EQ(std::string(buffer, done), "ab");
  // The read rule is used up, so this read goes on from position 2 and gets the one byte left. The
  // cut read moved the position only by what it delivered.
  EXPECT_EQ(env_.Read(file, buffer, sizeof buffer, &done), kErrNone);
  EXPECT_EQ(std::string(buffer, done), "c");
  EXPECT_EQ(env_.CloseFile(file), kErrNone);
}

TEST_F(FaultEnvTest, FailingRuleKeepsTheCallFromTheBase) {
  test::WriteWholeFile(folder_.File("kept.bin"), "kept");
  // Not kNoFile, so the failing create has to reset it.
  FileHandle file = 7;
  env_.AddRule({.op = Op::kCreate, .error = kErrTooManyOpenFiles});
  EXPECT_EQ(env_.CreateFile(folder_.File("new.bin"), &file), kErrTooManyOpenFiles);
  EXPECT_EQ(file, kNoFile);
  // The error is given instead of the real call, not after it, so no file appears.
  EXPECT_FALSE(test::FileExistsAt(folder_.File("new.bin")));

  env_.AddRule({.op = Op::kOpen, .error = kErrSharingViolation});
  file = 7;
  EXPECT_EQ(env_.OpenFile(folder_.File("kept.bin"), Access::kRead, Share::kRead, &file),
            kErrSharingViolation);
  EXPECT_EQ(file, kNoFile);

  env_.AddRule({.op = Op::kDelete, .error = kErrAccessDenied});
  EXPECT_EQ(env_.DeleteFile(folder_.File("kept.bin")), kErrAccessDenied);
  EXPECT_TRUE(test::FileExistsAt(folder_.File("kept.bin")));

  // Added before the create below, which it does not touch because it matches closes only.
  env_.AddRule({.op = Op::kClose, .error = kErrGeneralFailure});
  file = Create("open.bin");
  EXPECT_EQ(env_.CloseFile(file), kErrGeneralFailure);
  // A failed close never reached the real file, so the handle still works, and the next close,
  // with the rule used up, ends it.
  EXPECT_EQ(env_.Seek(file, 0, Origin::kEnd, nullptr), kErrNone) << "still open";
  EXPECT_EQ(env_.CloseFile(file), kErrNone);
}

TEST_F(FaultEnvTest, EveryOperationCanBeFailed) {
  test::WriteWholeFile(folder_.File("target.bin"), "data");
  FileHandle file = kNoFile;
  // Opened once, ahead of the loop, since an open handle outlives the Reset made for each row. The
  // name has "target" in it, which the rules look for.
  ASSERT_EQ(env_.OpenFile(folder_.File("target.bin"), Access::kReadWrite, Share::kReadWrite, &file),
            kErrNone);
  char byte = 0;
  uint32_t done = 0;
  std::string full;
  VolumeInfo volume;
  const std::string path = folder_.File("target.bin");
  // Pairs an operation with a call that performs it on the target, by path or through the open
  // handle. Several of these calls would close, delete, rename or empty the file if the rule let
  // them through, and later rows would then fail.
  struct Case {
    Op op;
    std::function<WinError()> call;
  };
  const Case cases[] = {
      {Op::kOpen,
       [&] {
         FileHandle f;
         return env_.OpenFile(path, Access::kRead, Share::kRead, &f);
       }},
      {Op::kCreate,
       [&] {
         FileHandle f;
         return env_.CreateFile(path, &f);
       }},
      {Op::kClose, [&] { return env_.CloseFile(file); }},
      {Op::kDelete, [&] { return env_.DeleteFile(path); }},
      {Op::kRename, [&] { return env_.RenameFile(path, path + ".moved"); }},
      {Op::kSeek, [&] { return env_.Seek(file, 0, Origin::kBegin, nullptr); }},
      {Op::kRead, [&] { return env_.Read(file, &byte, 1, &done); }},
      {Op::kWrite, [&] { return env_.Write(file, &byte, 1, &done); }},
      {Op::kSetLength, [&] { return env_.SetFileLength(file, 0); }},
      {Op::kLock, [&] { return env_.LockByte(file, 0); }},
      {Op::kUnlock, [&] { return env_.UnlockByte(file, 0); }},
      {Op::kFullPath, [&] { return env_.FullPath(path, 255, &full); }},
      {Op::kQueryVolume, [&] { return env_.QueryVolume(path, &volume); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    // Each row begins without old rules and with counters at zero, so that exactly one call is
    // expected.
    env_.Reset();
    env_.AddRule({.op = c.op, .path_contains = "target", .error = kErrRequestNotAccepted});
    EXPECT_EQ(c.call(), kErrRequestNotAccepted);
    EXPECT_EQ(env_.Calls(c.op), 1);
  }
  EXPECT_EQ(test::ReadWholeFile(path), "data") << "no failed call reached the file";
  // The close in the table was failed by its rule, so the handle is still open and must be closed
  // here.
  EXPECT_EQ(env_.CloseFile(file), kErrNone);
}

TEST_F(FaultEnvTest, HandleOneStandsForTheRealHandle) {
  // Applies to the next open or create only; the later create of two.ISD gets an ordinary handle.
  env_.ReturnHandleOneNext();
  FileHandle one = Create("one.ISD");
  ASSERT_EQ(one, 1);
  uint32_t done = 0;
  // Descriptor 1 is standard output on POSIX. The text is later found in the file, so the double
  // has to turn its handle 1 into the real one.
  EXPECT_EQ(WriteString(one, "via one", &done), kErrNone);
  // Locks go through the same translation from handle 1 to the real handle.
  EXPECT_EQ(env_.LockByte(one, 5), kErrNone);
  EXPECT_EQ(env_.UnlockByte(one, 5), kErrNone);
  env_.AddRule({.op = Op::kSeek, .path_contains = "one.ISD", .error = kErrInvalidHandle});
  EXPECT_EQ(env_.Seek(one, 0, Origin::kBegin, nullptr), kErrInvalidHandle) << "its path is known";
  EXPECT_EQ(env_.CloseFile(one), kErrNone);
  EXPECT_EQ(test::ReadWholeFile(folder_.File("one.ISD")), "via one");
  FileHandle next = Create("two.ISD");
  EXPECT_GT(next, 2) << "only the next open is handle one";
  EXPECT_EQ(env_.CloseFile(next), kErrNone);
}

TEST_F(FaultEnvTest, LockingCanBeUnsupported) {
  FileHandle file = Create("locks.isl");
  // Both lock calls now fail with kErrInvalidFunction, as distinct from kErrLockViolation, which
  // stands for a byte that is held.
  env_.SetLockingUnsupported(true);
  EXPECT_EQ(env_.LockByte(file, 0), kErrInvalidFunction);
  EXPECT_EQ(env_.UnlockByte(file, 0), kErrInvalidFunction);
  // Turning it off gives real locking back for a handle that is already open.
  env_.SetLockingUnsupported(false);
  EXPECT_EQ(env_.LockByte(file, 0), kErrNone);
  EXPECT_EQ(env_.UnlockByte(file, 0), kErrNone);
  EXPECT_EQ(env_.CloseFile(file), kErrNone);
}

TEST_F(FaultEnvTest, VolumeOverridesReplaceOneFieldEach) {
  // The volume's real values are read first, as the measure for the fields that are not overridden
  // and for the state after Reset.
  VolumeInfo real;
  ASSERT_EQ(env_.QueryVolume(folder_.path(), &real), kErrNone);
  env_.SetVolumeKind(VolumeKind::kNetwork);
  VolumeInfo info;
  ASSERT_EQ(env_.QueryVolume(folder_.path(), &info), kErrNone);
  EXPECT_EQ(info.kind, VolumeKind::kNetwork);
  EXPECT_NE(info.free_bytes, kUnlimitedSpace) << "the kind alone leaves the free space real";
  EXPECT_EQ(info.cluster_size, real.cluster_size);
  env_.SetFreeBytes(12345);
  env_.SetClusterSize(512);
  ASSERT_EQ(env_.QueryVolume(folder_.path(), &info), kErrNone);
  EXPECT_EQ(info.free_bytes, 12345u);
  EXPECT_EQ(info.cluster_size, 512u);
  env_.Reset();
  // Kind and cluster size are the real ones again. The free space is not compared, since other
  // programs can change it between two queries.
  ASSERT_EQ(env_.QueryVolume(folder_.path(), &info), kErrNone);
  EXPECT_EQ(info.kind, real.kind);
  EXPECT_EQ(info.cluster_size, real.cluster_size);
}

TEST_F(FaultEnvTest, ProfileTableAnswersWithoutCase) {
  // Points the settings lookup at this folder, so that the real path reads the file written below.
  ScopedVariable settings("KDX_SETTINGS_DIR", folder_.path());
  test::WriteWholeFile(folder_.File("kestrel.ini"), "[Options]\nTraceLocks=3\n");
  env_.UseProfileTable(true);
  // The table says 6 and the file says 3, so the value returned shows which of them answered.
  env_.SetProfileValue("TraceLocks", 6);
  EXPECT_EQ(env_.ProfileInt("kestrel.ini", "Options", "tracelocks", 0), 6);
  EXPECT_EQ(env_.ProfileInt("kestrel.ini", "Options", "TRACELOCKS", 0), 6);
  // A key missing from the table gives the caller's default.
  EXPECT_EQ(env_.ProfileInt("kestrel.ini", "Options", "LockRetries", 8000), 8000);
  env_.UseProfileTable(false);
  EXPECT_EQ(env_.ProfileInt("kestrel.ini", "Options", "TraceLocks", 0), 3) << "the file again";
}

TEST_F(FaultEnvTest, FrozenClockMovesOnlyWhenTold) {
  env_.FreezeClock(0xFFFFFFF0u);
  EXPECT_EQ(env_.TickCount(), 0xFFFFFFF0u);
  EXPECT_EQ(env_.TickCount(), 0xFFFFFFF0u);
  // 0xFFFFFFF0 plus 0x20 is 0x100000010; the lowest 32 bits are 0x10.
  env_.SleepMilliseconds(0x20);
  EXPECT_EQ(env_.TickCount(), 0x10u) << "sleeping advances it, wrapping at 32 bits";
  env_.AdvanceTicks(5);
  EXPECT_EQ(env_.TickCount(), 0x15u);
}

TEST_F(FaultEnvTest, OnAFrozenClockWaitForByteIsOneSleepWithoutATry) {
  FileHandle file = Create("frozen.lck");
  env_.FreezeClock(100);
  // Nobody holds the byte, and the wait still ends in a violation: with the clock frozen it adds
  // the whole 25 ticks, 100 to 125, and never tries the lock. A test that needs the byte taken has
  // to let the clock run.
  EXPECT_EQ(env_.WaitForByte(file, 0, 25), kErrLockViolation);
  EXPECT_EQ(env_.TickCount(), 125u);
  EXPECT_EQ(env_.Calls(Op::kLock), 0);
  // 600 microseconds are less than a tick and are carried over. The next 600 make 1200, one tick
  // with 200 left, and 2800 more make 3000, three ticks: 125, 126, 129.
  env_.SleepMicroseconds(600);
  EXPECT_EQ(env_.TickCount(), 125u);
  env_.SleepMicroseconds(600);
  EXPECT_EQ(env_.TickCount(), 126u) << "microsecond sleeps add up to whole ticks";
  env_.SleepMicroseconds(2800);
  EXPECT_EQ(env_.TickCount(), 129u);
  EXPECT_EQ(env_.CloseFile(file), kErrNone);
}

TEST_F(FaultEnvTest, OnARunningClockWaitForBytesTriesAreCountedAndFollowTheRules) {
  FileHandle file = Create("running.lck");
  // The byte is free, so the three violations come from the rule alone, and each try inside the
  // wait uses up one of them.
  env_.AddRule({.op = Op::kLock, .times = 3, .error = kErrLockViolation});
  EXPECT_EQ(env_.WaitForByte(file, 0, 60000), kErrNone) << "the fourth try gets it";
  EXPECT_EQ(env_.Calls(Op::kLock), 4);
  // The first rule has run out by now. This one gives a different error, and the count going from
  // 4 to just 5 shows that it was not retried.
  env_.AddRule({.op = Op::kLock, .times = 1, .error = kErrInvalidFunction});
  EXPECT_EQ(env_.WaitForByte(file, 1, 60000), kErrInvalidFunction)
      << "only a lock violation is waited out";
  EXPECT_EQ(env_.Calls(Op::kLock), 5);
  EXPECT_EQ(env_.CloseFile(file), kErrNone);
}

TEST_F(FaultEnvTest, CapturedTraceReachesNoChannel) {
  const std::string window = folder_.File("window.txt");
  const std::string debug = folder_.File("debug.txt");
  // The window file exists and is empty beforehand, while the debug file is not made at all, so
  // anything leaking into either would show.
  test::WriteWholeFile(window, "");
  ScopedVariable window_variable("KDX_TRACE_WINDOW", window);
  ScopedVariable debug_variable("KDX_DEBUG_OUTPUT", debug);
  env_.CaptureTrace(true);
  env_.AppendTraceWindow("set ");
  env_.AppendTraceWindow("lock");
  env_.WriteDebugOutput("debug");
  EXPECT_EQ(env_.trace_window(), "set lock");
  EXPECT_EQ(env_.debug_output(), "debug");
  EXPECT_EQ(test::ReadWholeFile(window), "");
  EXPECT_FALSE(test::FileExistsAt(debug));
  // The captured window keeps what the real one keeps.
  env_.AppendTraceWindow(std::string(20000, 'z'));
  // The end is kept, not the beginning: of "set lock" and the 20000 letters only the last 16384
  // characters remain, and the old text has dropped out.
  EXPECT_EQ(env_.trace_window(), std::string(16384, 'z'));
  env_.ClearTrace();
  EXPECT_EQ(env_.trace_window(), "");
  EXPECT_EQ(env_.debug_output(), "");
  // With capturing off, the next text goes to the file named by KDX_TRACE_WINDOW again.
  env_.CaptureTrace(false);
  env_.AppendTraceWindow("real");
  EXPECT_EQ(test::ReadWholeFile(window), "real");
}

TEST_F(FaultEnvTest, ResetDropsRulesOverridesAndCounters) {
  FileHandle file = Create("reset.bin");
  // This rule would fail every write and the switch below every lock, so the successes after Reset
  // show that both are gone.
  env_.AddRule({.op = Op::kWrite, .times = -1, .error = kErrDiskFull});
  env_.SetLockingUnsupported(true);
  env_.FreezeClock(7);
  env_.Reset();
  // The create at the top of the test had been counted; Reset puts the counter back to zero.
  EXPECT_EQ(env_.Calls(Op::kCreate), 0);
  uint32_t done = 0;
  EXPECT_EQ(WriteString(file, "w", &done), kErrNone);
  EXPECT_EQ(env_.LockByte(file, 0), kErrNone);
  EXPECT_EQ(env_.Calls(Op::kWrite), 1);
  EXPECT_EQ(env_.CloseFile(file), kErrNone) << "open handles survive a reset";
}

}  // namespace
}  // namespace kdx::platform
