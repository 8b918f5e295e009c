// A file-size limit (EFBIG) is a full disk: KST_DISK_FULL, in a real process under
// RLIMIT_FSIZE and through the fault double, and the failed call changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/engine/api/calls_fixture.h"
#include "tests/support/dataset_checker.h"

namespace kdx::test {
namespace {

using platform::Op;

class FileSizeLimitTest : public CallsTest, public ::testing::WithParamInterface<int16_t> {
 protected:
  // Puts records in pieces until a put fails; its status.
  int16_t PutUntilRefused() {
    for (int i = 0; i < 5000; ++i) {
      const int16_t status = PutRaw("K" + std::to_string(10000 + i), std::string(2500, 'q'));
      if (status != KST_OK) return status;
    }
    return KST_OK;
  }
  void ExpectSound() {
    ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
    const DatasetCheck check = CheckDataset(handle_);
    EXPECT_TRUE(check.sound()) << check.Report();
  }
};

TEST_P(FileSizeLimitTest, ALimitedProcessGetsDiskFull) {
  MakeDataset("$", GetParam());
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  const pid_t child = ::fork();
  if (child == 0) {
    // Without this the first write past the limit kills the process.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    if (Open(name_, GetParam(), &handle_) != KST_OK) _exit(3);
    const int16_t status = PutUntilRefused();
    (void)api::Close(&handle_);
    _exit(status == KST_DISK_FULL ? 0 : 10 + status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "the put that passed the limit answered " << WEXITSTATUS(status) - 10;
  ExpectSound();
}

TEST_P(FileSizeLimitTest, TheFaultDoublesFileTooLargeIsDiskFull) {
  MakeDataset("$", GetParam());
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  for (const char* file : {".ISD", ".ISJ", ".ISM"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(Open(name_, GetParam(), &handle_), KST_OK);
    // Every attempt of one transfer (a full disk is retried as a conflict is); the undo then
    // goes through.
    env_.AddRule({.op = Op::kWrite,
                  .path_contains = file,
                  .times = 5,
                  .error = platform::WinErrorFromErrno(EFBIG)});
    EXPECT_EQ(PutUntilRefused(), KST_DISK_FULL);
    env_.Reset();
    env_.UseProfileTable(true);
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    ExpectSound();
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FileSizeLimitTest, ::testing::Values(1, 3),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
}  // namespace kdx::test
