// Named locks between real processes: a name another program holds, and the byte as another
// program sees it while a name is held and after the dataset is closed.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/engine/record/named_lock_fixture.h"

namespace kdx::test {
namespace {

// Runs `body` in a child process and returns its result (0 to 255), or -1 when the child did
// not end normally.
int InChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Another program's lock attempt on one byte of a file, through its own handle: the platform
// error (0: the byte was free).
int LockInAnotherProgram(const std::string& path, uint32_t offset) {
  return InChild([&] {
    platform::Env* env = platform::Env::Default();
    platform::FileHandle file = platform::kNoFile;
    if (env->OpenFile(path, platform::Access::kRead, platform::Share::kReadWrite, &file) !=
        platform::kErrNone) {
      return 255;
    }
    return static_cast<int>(env->LockByte(file, offset));
  });
}

// A child process that opens the dataset in shared update and holds a name until the object
// goes; the status of its KdxLock is in `status()`.
class NameHolder {
 public:
  NameHolder(const std::string& dataset, const std::string& name) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      HostString host_dataset(dataset), host_name(name);
      const int16_t cache = 0, mode = 3;
      HostHandle handle = 0;
      int16_t status = api::Open(host_dataset.cptr(), &cache, &mode, &handle);
      if (status == KST_OK) status = api::Lock(&handle, host_name.cptr());
      (void)!::write(ready[1], &status, sizeof status);
      char ignored;
      (void)!::read(done_[0], &ignored, 1);
      _exit(0);
    }
    if (child_ < 0 || ::read(ready[0], &status_, sizeof status_) != sizeof status_) status_ = -1;
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~NameHolder() {
    if (child_ > 0) {
      (void)!::write(done_[1], "x", 1);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(done_[0]);
    ::close(done_[1]);
  }
  NameHolder(const NameHolder&) = delete;
  NameHolder& operator=(const NameHolder&) = delete;

  int16_t status() const { return status_; }

 private:
  int done_[2] = {-1, -1};
  pid_t child_ = -1;
  int16_t status_ = -1;
};

using NamedLockProcessTest = NamedLockTest;

TEST_F(NamedLockProcessTest, ANameAnotherProgramHoldsIsRefusedAtOnce) {
  {
    NameHolder holder(name_, "Customer 42");
    ASSERT_EQ(holder.status(), KST_OK);
    const int locks = LockCalls();
    EXPECT_EQ(Lock("CUSTOMER 42"), KST_ACCESS_DENIED);
    EXPECT_EQ(LockCalls(), locks + 1) << "one attempt, no retries";
    EXPECT_EQ(Unlock("CUSTOMER 42"), KST_NOT_FOUND) << "nothing was taken";
    EXPECT_EQ(Lock("CUSTOMER 43"), KST_OK) << "other names are free";
  }
  EXPECT_EQ(Lock("CUSTOMER 42"), KST_OK) << "the other program has ended";
}

TEST_F(NamedLockProcessTest, AnotherProgramSeesTheByteUntilTheDatasetCloses) {
  const std::string names[] = {"ACME", "ABC DEF"};
  for (const std::string& name : names) {
    ASSERT_EQ(Lock(name), KST_OK);
    EXPECT_EQ(LockInAnotherProgram(lock_name_, Hash(name)), platform::kErrLockViolation) << name;
  }
  ASSERT_EQ(Unlock("ACME"), KST_OK);
  EXPECT_EQ(LockInAnotherProgram(lock_name_, Hash("ACME")), platform::kErrNone);
  const uint32_t still_held = Hash("ABC DEF");
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  EXPECT_EQ(LockInAnotherProgram(lock_name_, still_held), platform::kErrNone);
}

}  // namespace
}  // namespace kdx::test
