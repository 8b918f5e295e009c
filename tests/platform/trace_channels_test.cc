// The trace window file and the debug output channel.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "tests/platform/platform_test_util.h"
#include "tests/support/temp_dir.h"

namespace kdx::platform {
namespace {

using test::FileExistsAt;
using test::TempDir;
using testing::ScopedVariable;

// Points each output channel at a file through an environment variable, sends text through Env and
// compares the whole file with the expected bytes. The two channels differ when their file is
// missing: the trace window drops the text, while debug output creates the file. The window tests
// also expect at most this many characters to remain, the newest ones.
constexpr size_t kWindowLimit = 16384;

// Cycles through 23 letters, 'a' to 'w' or 'A' to 'W', so old and new text can be told apart and a
// tail cut a few characters off does not match.
std::string Pattern(size_t length, char first) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

class TraceWindowTest : public ::testing::Test {
 protected:
  TempDir folder_;
  // Initialised from folder_, which must therefore be declared first.
  std::string window_ = folder_.File("window.txt");
};

TEST_F(TraceWindowTest, TextIsAppendedToAnExistingWindow) {
  test::WriteWholeFile(window_, "start|");
  ScopedVariable variable("KDX_TRACE_WINDOW", window_);
  Env::Default()->AppendTraceWindow("[--Enter 'SET' Map Lock--]\r\n");
  Env::Default()->AppendTraceWindow("done");
  EXPECT_EQ(test::ReadWholeFile(window_), "start|[--Enter 'SET' Map Lock--]\r\ndone");
}

TEST_F(TraceWindowTest, WindowKeepsItsLastCharacters) {
  struct Case {
    const char* name;
    size_t before;
    size_t appended;
  };
  // The first row totals exactly 16384 and loses nothing. The second totals 17000 and loses its
  // oldest 616 characters; the third loses the first 3616 of its own text.
  const Case cases[] = {
      {"exactly full", kWindowLimit - 10, 10},
      {"overflows", 16000, 1000},
      {"one append larger than the window", 0, 20000},
  };
  ScopedVariable variable("KDX_TRACE_WINDOW", window_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Pattern(c.before, 'a');
    const std::string appended = Pattern(c.appended, 'A');
    test::WriteWholeFile(window_, before);
    Env::Default()->AppendTraceWindow(appended);
    std::string all = before + appended;
    EXPECT_EQ(test::ReadWholeFile(window_),
              all.size() > kWindowLimit ? all.substr(all.size() - kWindowLimit) : all);
  }
}

TEST_F(TraceWindowTest, TextIsDroppedWithoutAWindow) {
  {
    // The inner scope restores the variable before the second half sets it to a missing file.
    ScopedVariable variable("KDX_TRACE_WINDOW", std::nullopt);
    test::WriteWholeFile(window_, "");
    Env::Default()->AppendTraceWindow("lost");
    EXPECT_EQ(test::ReadWholeFile(window_), "");
  }
  ScopedVariable variable("KDX_TRACE_WINDOW", folder_.File("absent.txt"));
  Env::Default()->AppendTraceWindow("lost");
  EXPECT_FALSE(FileExistsAt(folder_.File("absent.txt"))) << "no window is made";
}

TEST(DebugOutputTest, NamedFileIsCreatedAndAppended) {
  TempDir folder;
  ScopedVariable variable("KDX_DEBUG_OUTPUT", folder.File("debug.txt"));
  Env::Default()->WriteDebugOutput("first ");
  Env::Default()->WriteDebugOutput("second");
  EXPECT_EQ(test::ReadWholeFile(folder.File("debug.txt")), "first second");
}

TEST(DebugOutputTest, StandardErrorWithoutAName) {
  TempDir folder;
  ScopedVariable variable("KDX_DEBUG_OUTPUT", std::nullopt);
  const std::string captured = folder.File("stderr.txt");
  int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  // Keeps the real standard error for restoring later. Both assertions come before the
  // redirection, so a failure there returns with the stream intact.
  int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ::dup2(file, STDERR_FILENO);
  // Only this call runs while redirected, since any other output to standard error would end up in
  // the file and break the exact comparison.
  Env::Default()->WriteDebugOutput("to standard error");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  EXPECT_EQ(test::ReadWholeFile(captured), "to standard error");
}

}  // namespace
}  // namespace kdx::platform
