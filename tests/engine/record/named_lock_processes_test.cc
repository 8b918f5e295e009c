// Named locks between real processes: a name another program holds, and the byte as another
// program sees it while a name is held and after the dataset is closed.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/record/named_lock_fixture.h"
#include "tests/support/child_process.h"

namespace kdx::test {
namespace {

// Another program's lock attempt on one byte of a file, through its own handle: the platform
// error (kErrNone: the byte was free; 255: the file would not open). The other program ends before
// the answer is returned.
platform::WinError LockInAnotherProgram(const std::string& path, uint32_t offset) {
  ChildProcess other([&] {
    platform::Env* env = platform::Env::Default();
    platform::FileHandle file = platform::kNoFile;
    if (env->OpenFile(path, platform::Access::kRead, platform::Share::kReadWrite, &file) !=
        platform::kErrNone) {
      return 255;
    }
    return static_cast<int>(env->LockByte(file, offset));
  });
  return static_cast<platform::WinError>(other.Result());
}

// A child process that opens the dataset in shared update and holds a name until the object
// goes; the status of its KdxLock is in `status()`.
class NameHolder {
 public:
  NameHolder(const std::string& dataset, const std::string& name)
      : child_([&] {
          HostString host_dataset(dataset), host_name(name);
          const int16_t cache = 0, mode = 3;
          HostHandle handle = 0;
          int16_t status = api::Open(host_dataset.cptr(), &cache, &mode, &handle);
          if (status == KST_OK) status = api::Lock(&handle, host_name.cptr());
          return static_cast<int>(status);
        }) {}

  int16_t status() { return static_cast<int16_t>(child_.Result()); }

 private:
  ChildProcess child_;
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
