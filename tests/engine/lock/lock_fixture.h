// The lock tests' fixture: the library loaded over a fault double with a frozen clock, settings
// from its table, the trace captured, and a lock file opened as a dataset's would be. Also the
// trace texts the tests expect.
#ifndef KDX_TESTS_ENGINE_LOCK_LOCK_FIXTURE_H_
#define KDX_TESTS_ENGINE_LOCK_LOCK_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/library.h"
#include "engine/dataset/library_load.h"
#include "engine/lock/lock_file.h"
#include "platform/fault_env.h"
#include "tests/support/child_process.h"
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
  std::string lock_name_ = dir_.File("ADDR.ISL");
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

}  // namespace kdx::test

#endif  // KDX_TESTS_ENGINE_LOCK_LOCK_FIXTURE_H_
