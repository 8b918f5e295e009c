// The lock tests' fixture: the library loaded over a fault double with a frozen clock, settings
// from its table, the trace captured, and a lock file opened as a dataset's would be. Also the
// trace texts the tests expect, and a child process that holds a byte of a file.
#ifndef KDX_TESTS_ENGINE_LOCK_LOCK_FIXTURE_H_
#define KDX_TESTS_ENGINE_LOCK_LOCK_FIXTURE_H_

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/library.h"
#include "engine/dataset/library_load.h"
#include "engine/lock/lock_file.h"
#include "platform/fault_env.h"
#include "tests/support/temp_dir.h"

namespace kdx::test {

// The fault double, also logging the sleeps asked of it, showing a fixed time of day and, when
// asked, moving the frozen clock at every reading.
class LockEnv : public platform::FaultEnv {
 public:
  void SleepMilliseconds(uint32_t milliseconds) override {
    sleeps.push_back(milliseconds);
    FaultEnv::SleepMilliseconds(milliseconds);
  }
  platform::TimeOfDay LocalTimeOfDay() override { return time_of_day; }
  // Each reading of the frozen clock finds it `clock_step` ms later than the last.
  uint32_t TickCount() override {
    const uint32_t now = FaultEnv::TickCount();
    AdvanceTicks(clock_step);
    return now;
  }

  std::vector<uint32_t> sleeps;
  uint32_t clock_step = 0;
  platform::TimeOfDay time_of_day{13, 5, 9};
};

inline constexpr uint32_t kFrozenTicks = 1234;

class LockTest : public ::testing::Test {
 protected:
  using Setting = std::pair<const char*, int32_t>;

  void SetUp() override {
    env_.UseProfileTable(true);
    env_.CaptureTrace(true);
    env_.FreezeClock(kFrozenTicks);
    WriteWholeFile(lock_name_, "");
  }
  void TearDown() override {
    Close(&lock_);
    if (loaded_) UnloadLibrary();
  }

  // Loads the library with these settings and opens the lock file; the start-up lines, sleeps
  // and calls so far are forgotten.
  void Load(std::initializer_list<Setting> settings) {
    for (const Setting& s : settings) env_.SetProfileValue(s.first, s.second);
    if (loaded_) UnloadLibrary();
    LoadLibrary(&env_);
    loaded_ = true;
    Close(&lock_);
    lock_ = Open();
    ASSERT_NE(lock_, platform::kNoFile);
    Forget();
  }
  void Forget() {
    env_.ClearTrace();
    env_.sleeps.clear();
    calls_at_forget_lock_ = env_.Calls(platform::Op::kLock);
    calls_at_forget_unlock_ = env_.Calls(platform::Op::kUnlock);
  }

  // Another handle on the lock file, as another program's open would be.
  platform::FileHandle Open() {
    platform::FileHandle file = platform::kNoFile;
    EXPECT_EQ(
        env_.OpenFile(lock_name_, platform::Access::kRead, platform::Share::kReadWrite, &file),
        platform::kErrNone);
    return file;
  }
  void Close(platform::FileHandle* file) {
    if (*file != platform::kNoFile) EXPECT_EQ(env_.CloseFile(*file), platform::kErrNone);
    *file = platform::kNoFile;
  }

  // Lock and unlock calls since the last Forget.
  int LockCalls() const { return env_.Calls(platform::Op::kLock) - calls_at_forget_lock_; }
  int UnlockCalls() const { return env_.Calls(platform::Op::kUnlock) - calls_at_forget_unlock_; }

  // What this build's trace channel received.
  std::string Traced() const { return kBuild16 ? env_.debug_output() : env_.trace_window(); }

  void FailLocks(int skip, int times, platform::WinError error = platform::kErrLockViolation) {
    env_.AddRule({.op = platform::Op::kLock, .skip = skip, .times = times, .error = error});
  }
  void FailUnlocks(int skip, int times, platform::WinError error = platform::kErrLockViolation) {
    env_.AddRule({.op = platform::Op::kUnlock, .skip = skip, .times = times, .error = error});
  }

  LockEnv env_;
  TempDir dir_;
  std::string lock_name_ = dir_ / "ADDR.ISL";
  platform::FileHandle lock_ = platform::kNoFile;
  bool loaded_ = false;
  int calls_at_forget_lock_ = 0;
  int calls_at_forget_unlock_ = 0;
};

// The trace texts.
inline std::string Separator() {
  return std::string(50, '-') + " " + "\r\n";
}
inline const std::string kEnter = "[--Enter 'SET' Map Lock--]\r\n";
inline const std::string kExit = "[--Exit   'Set' Map Lock--]\r\n";
inline const std::string kReleased = "          --  Un_Lock @ 0 --\r\n";
inline const std::string kClear = "[--    'CLEAR' Map Lock--]\r\n";
inline std::string SetLock(int offset) {
  return "          -- Set_Lock @ " + std::to_string(offset) + " --\r\n";
}
inline std::string UnLock(int offset) {
  return "          --  Un_Lock @ " + std::to_string(offset) + " --\r\n";
}
inline std::string Retry(int offset, int failures) {
  return "          ** Retry @ " + std::to_string(offset) + " (" + std::to_string(failures) +
         ") **\r\n";
}
inline std::string LockFailed(int offset) {
  return "  !!!!!   -- LOCK_FAILED @ " + std::to_string(offset) + " --   !!!!!\r\n";
}
inline std::string UnlockRetries(int attempts, int offset) {
  return "  $$$$$ ULOCK FAIL RETRYS " + std::to_string(attempts) + " @ " + std::to_string(offset) +
         " $$$$$\r\n";
}

// A child process that opens `path` through its own POSIX Env handle and holds one byte of it
// until the object goes.
class ByteHolder {
 public:
  ByteHolder(const std::string& path, uint32_t offset) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      platform::Env* env = platform::Env::Default();
      platform::FileHandle file = platform::kNoFile;
      const char ok = env->OpenFile(path, platform::Access::kRead, platform::Share::kReadWrite,
                                    &file) == platform::kErrNone &&
                      env->LockByte(file, offset) == platform::kErrNone;
      (void)!::write(ready[1], &ok, 1);
      char ignored;
      (void)!::read(done_[0], &ignored, 1);
      _exit(0);
    }
    char ok = 0;
    holding_ = child_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok;
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~ByteHolder() {
    if (child_ > 0) {
      (void)!::write(done_[1], "x", 1);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(done_[0]);
    ::close(done_[1]);
  }
  ByteHolder(const ByteHolder&) = delete;
  ByteHolder& operator=(const ByteHolder&) = delete;

  bool holding() const { return holding_; }

 private:
  int done_[2] = {-1, -1};
  pid_t child_ = -1;
  bool holding_ = false;
};

}  // namespace kdx::test

#endif  // KDX_TESTS_ENGINE_LOCK_LOCK_FIXTURE_H_
