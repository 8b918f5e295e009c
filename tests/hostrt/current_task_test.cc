// HostCurrentTask: one value per thread, and a forked child is a task of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "kdx/hostrt.h"

namespace {

TEST(CurrentTask, IsNonZeroAndStableWithinAThread) {
  const uint32_t task = HostCurrentTask();
  EXPECT_NE(task, 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(HostCurrentTask(), task);
}

// The locals are written by the other thread and read only after join, which orders the accesses.
TEST(CurrentTask, DiffersOnAnotherThread) {
  const uint32_t mine = HostCurrentTask();
  uint32_t first = 0;
  uint32_t again = 0;
  std::thread([&] {
    first = HostCurrentTask();
    again = HostCurrentTask();
  }).join();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, mine);
  EXPECT_EQ(HostCurrentTask(), mine);
}

// A failed expectation in the child would be lost with its copy of the memory, so the child only
// sends its value through the pipe and the parent does the checking.
TEST(CurrentTask, ForkedChildReportsItsOwn) {
  const uint32_t parent = HostCurrentTask();  // asked first, so a cached value would be inherited
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const uint32_t task = HostCurrentTask();
    const bool written = ::write(pipe_ends[1], &task, sizeof task) == sizeof task;
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  // With the parent's write end closed, the read returns 0 if the child ends without writing,
  // instead of blocking forever.
  uint32_t reported = 0;
  const ssize_t got = ::read(pipe_ends[0], &reported, sizeof reported);
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof reported));
  EXPECT_NE(reported, 0u);
  EXPECT_NE(reported, parent);
  // The fork must not have changed the parent's own value.
  EXPECT_EQ(HostCurrentTask(), parent);
}

}  // namespace
