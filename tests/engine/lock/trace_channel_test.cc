// The lock trace through the real channels: the 32-bit trace window keeps its last 16384
// characters, the 16-bit debug channel keeps everything, and no channel fails a call.
#include <cstdlib>
#include <optional>

#include "tests/engine/lock/lock_fixture.h"

namespace kdx::test {
namespace {

// Sets an environment variable for one test and restores what it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TraceChannelTest : public LockTest {
 protected:
  void SetUp() override {
    LockTest::SetUp();
    env_.CaptureTrace(false);  // through to the POSIX Env
  }
  void TakeAndRelease() {
    ASSERT_EQ(TakeLock(lock_, kProbeLocks, kMapLockOffset), kOk);
    ASSERT_EQ(ReleaseLock(lock_, kProbeLocks, kMapLockOffset), kOk);
  }
};

TEST_F(TraceChannelTest, TheWindowKeepsItsLast16384Characters) {
  const std::string channel = dir_.File("trace.txt");
  WriteWholeFile(channel, "");
  ScopedVariable variable(kBuild16 ? "KDX_DEBUG_OUTPUT" : "KDX_TRACE_WINDOW", channel);
  Load({{"TraceLocks", 6}});
  WriteWholeFile(channel, "");  // without the start-up lines
  const std::string round =
      Separator() + kEnter + SetLock(1) + SetLock(0) + UnLock(1) + kExit + kReleased + kClear;
  std::string all;
  while (all.size() <= 16384 + round.size()) {
    TakeAndRelease();
    all += round;
  }
  const std::string window = ReadWholeFile(channel);
  if constexpr (kBuild16) {
    EXPECT_EQ(window, all);
  } else {
    EXPECT_EQ(window, all.substr(all.size() - 16384)) << "the oldest text is dropped";
  }
}

TEST_F(TraceChannelTest, AChannelThatCannotBeWrittenDropsTheTextAndFailsNothing) {
  const std::string missing = dir_.File("no-such-folder");
  ScopedVariable window("KDX_TRACE_WINDOW", missing + "/window.txt");
  ScopedVariable debug("KDX_DEBUG_OUTPUT", missing + "/debug.txt");
  Load({{"TraceLocks", 15}});
  TakeAndRelease();
  EXPECT_FALSE(FileExistsAt(missing));
}

}  // namespace
}  // namespace kdx::test
