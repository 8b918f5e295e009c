// The map lock between real processes: a holder that does not let go, and two programs taking
// and releasing it in a tight loop.
#include <fcntl.h>

#include <cstring>

#include "tests/engine/lock/lock_fixture.h"

namespace kdx::test {
namespace {

using ContentionTest = LockTest;

TEST_F(ContentionTest, AHolderOfTheMapByteMakesTheClimbGiveUpBelowTheTop) {
  const struct {
    int32_t retries;
    int failures;
  } cases[] = {{3, 4}, {0, 256}};
  for (const auto& c : cases) {
    Load({{"LockRetries", c.retries}});
    ByteHolder holder(lock_name_, kMapLockOffset);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), Status(KST_BUSY));
    EXPECT_EQ(LockCalls(), 1 + c.failures) << "byte 1, then byte 0 until the retries run out";
    EXPECT_EQ(env_.sleeps, std::vector<uint32_t>(c.failures - 1, 20));
    // The tree byte taken on the way is given back.
    EXPECT_EQ(LockByte(lock_, 1, false), platform::kErrNone);
    EXPECT_EQ(LockByte(lock_, 1, true), platform::kErrNone);
  }
}

TEST_F(ContentionTest, AQueuedWaiterMakesTheClimbGiveUpAtTheTop) {
  Load({{"LockRetries", 4}});
  ByteHolder waiter(lock_name_, 1);
  ASSERT_TRUE(waiter.holding());
  EXPECT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), Status(KST_BUSY));
  EXPECT_EQ(LockCalls(), 5);
  EXPECT_EQ(env_.sleeps, (std::vector<uint32_t>{3, 3, 3})) << "immediate first, then MinDelay";
}

// Takes and releases the map lock `rounds` times through a handle of its own. Holding it, the
// program adds one to the counter at the start of the log file, writes its name at the entry the
// counter reached, and keeps the lock a moment. Exit code 0 when every round went through, 1
// when a take said busy, 2 for anything else.
[[noreturn]] void TightLoop(char name, const std::string& lock_name, const std::string& log_name,
                            int go, int rounds) {
  platform::FileHandle mine = platform::kNoFile;
  if (Env().OpenFile(lock_name, platform::Access::kRead, platform::Share::kReadWrite, &mine) !=
      platform::kErrNone) {
    _exit(2);
  }
  const int log = ::open(log_name.c_str(), O_RDWR);
  char start;
  if (log < 0 || ::read(go, &start, 1) != 1) _exit(2);
  for (int i = 0; i < rounds; ++i) {
    const Status taken = TakeLock(mine, kProbeLocks, kMapLockOffset);
    if (taken == Status(KST_BUSY)) _exit(1);
    if (!taken.ok()) _exit(2);
    uint32_t counter = 0;
    if (::pread(log, &counter, sizeof counter, 0) != sizeof counter) _exit(2);
    if (::pwrite(log, &name, 1, sizeof counter + counter) != 1) _exit(2);
    ++counter;
    if (::pwrite(log, &counter, sizeof counter, 0) != sizeof counter) _exit(2);
    // Long enough for the other program to arrive and queue.
    Env().SleepMilliseconds(1);
    if (!ReleaseLock(mine, kProbeLocks, kMapLockOffset).ok()) _exit(2);
  }
  _exit(0);
}

TEST_F(ContentionTest, TwoProgramsInATightLoopBothProgressAndNeverSeeBusy) {
  constexpr int kRounds = 200;
  env_.Reset();  // the real clock: the programs really wait for each other
  Load({});
  const std::string log_name = dir_.File("log");
  WriteWholeFile(log_name, std::string(4, '\0'));
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t programs[2];
  for (int i = 0; i < 2; ++i) {
    programs[i] = ::fork();
    if (programs[i] == 0) TightLoop("AB"[i], lock_name_, log_name, go[0], kRounds);
    ASSERT_GT(programs[i], 0);
  }
  ASSERT_EQ(::write(go[1], "xx", 2), 2);
  for (pid_t program : programs) {
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a take was refused as busy";
  }
  const std::string log = ReadWholeFile(log_name);
  uint32_t counter = 0;
  ASSERT_EQ(log.size(), sizeof counter + 2 * kRounds);
  std::memcpy(&counter, log.data(), sizeof counter);
  EXPECT_EQ(counter, 2u * kRounds) << "every round ran under the lock, alone";
  const std::string first_half = log.substr(sizeof counter, kRounds);
  EXPECT_NE(first_half.find('A'), std::string::npos);
  EXPECT_NE(first_half.find('B'), std::string::npos) << "neither waited for the other to finish";
  ::close(go[0]);
  ::close(go[1]);
}

}  // namespace
}  // namespace kdx::test
