// The progress bar appears on standard error when it is a terminal, and not with --quiet.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/tools/tool_fixture.h"
#include "tools/kdx/recent_pace.h"

namespace kdx::test {
namespace {

// Runs kdx with a terminal for its standard streams; what it wrote there.
std::string RunOnTerminal(const std::vector<std::string>& args) {
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> argv = {const_cast<char*>(KDX_TOOL_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(KDX_TOOL_PATH, argv.data());
    ::_exit(127);
  }
  std::string output;
  if (pid < 0) return output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the program has closed the terminal
    output.append(buffer, static_cast<size_t>(got));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return output;
}

TEST_F(ToolTest, ProgressBarOnlyOnATerminal) {
  ASSERT_TRUE(
      Succeeded(Kdx({"load", Path("p"), "-", "--create", "--descriptor", "$", "--key-length", "4"},
                    "key,f1\na,1\nb,2\nc,3\n")));
  const std::string shown = RunOnTerminal({"dump", Path("p"), "-o", Path("out.csv")});
  EXPECT_NE(shown.find("1/3 records"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/s"), std::string::npos) << shown;
  EXPECT_EQ(RunOnTerminal({"dump", Path("p"), "-o", Path("out.csv"), "--quiet"}), "");
  // Not a terminal: nothing on standard error.
  EXPECT_EQ(Kdx({"dump", Path("p"), "-o", Path("out.csv")}).err, "");
}

// The bar is cleared before the summary, which stands on a line of its own.
TEST_F(ToolTest, ProgressBarClearedBeforeTheSummary) {
  WriteWholeFile(Path("in.csv"), "key,f1\na,1\nb,2\nc,3\n");
  const std::string shown = RunOnTerminal(
      {"load", Path("p"), Path("in.csv"), "--create", "--descriptor", "$", "--key-length", "4"});
  const size_t summary = shown.find("3 records stored");
  ASSERT_NE(summary, std::string::npos) << shown;
  const std::string bar = shown.substr(0, summary);
  ASSERT_NE(bar.find(" records  "), std::string::npos) << shown;
  EXPECT_EQ(bar.rfind("\r\033[K") + 4, summary) << shown;
}

// A load that starts fast and then slows: the rate and the time left follow the last ten
// seconds, not the start (whose pace would promise an end far too soon).
TEST(RecentPaceTest, FollowsTheLastTenSeconds) {
  tool::RecentPace pace(10);
  pace.Add(0, 0, 0);
  pace.Add(1, 10000, 0.10);
  for (int s = 2; s <= 40; ++s) pace.Add(s, 10000 + 100 * (s - 1), 0.10 + 0.001 * (s - 1));
  EXPECT_DOUBLE_EQ(pace.rate(), 100);
  EXPECT_NEAR(pace.seconds_left(), (1 - 0.139) / 0.001, 1e-6);
}

TEST(RecentPaceTest, UnknownUntilThereIsAPace) {
  const struct {
    const char* what;
    std::vector<std::array<double, 3>> samples;  // seconds, done, fraction
    double rate;
    bool time_known;
  } cases[] = {
      {"one sample", {{0, 0, 0}}, 0, false},
      {"no fraction (a pipe)", {{0, 0, -1}, {2, 50, -1}}, 25, false},
      {"no progress", {{0, 0, 0.5}, {2, 0, 0.5}}, 0, false},
      {"some progress", {{0, 0, 0}, {2, 10, 0.5}}, 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tool::RecentPace pace(10);
    for (const auto& [seconds, done, fraction] : c.samples) {
      pace.Add(seconds, static_cast<uint64_t>(done), fraction);
    }
    EXPECT_DOUBLE_EQ(pace.rate(), c.rate);
    EXPECT_EQ(pace.seconds_left() >= 0, c.time_known);
  }
}

}  // namespace
}  // namespace kdx::test
