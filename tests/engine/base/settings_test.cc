/*
 * Checks how profile values become the engine's settings. A value is read when the library loads,
 * so each test first sets the profile and then calls Reload before it looks at Library().settings.
 * Out-of-range values are corrected during that load, and with tracing on, the load also writes
 * the resulting settings to the channel of the build.
 */
#include <gtest/gtest.h>

#include "engine/base/settings.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

using SettingsTest = EngineTest;

TEST_F(SettingsTest, DefaultsWhenNothingIsSet) {
  const Settings& s = Library().settings;
  EXPECT_EQ(s.trace_locks, 0);
  EXPECT_EQ(s.time_delay, 0);
  EXPECT_EQ(s.min_delay, 3);
  EXPECT_EQ(s.tree_depth, 2);
  EXPECT_EQ(s.lock_retries, 8000);
  EXPECT_EQ(env_.trace_window() + env_.debug_output(), "");
}

// The value is cut to 16 bits before its range is checked: 65541 becomes 5, and -1 becomes 65535,
// which is then capped at 20. Zero falls back to the default of 2.
TEST_F(SettingsTest, TreeDepthIsCorrectedAtLoad) {
  const struct {
    int32_t value;
    uint16_t depth;
  } cases[] = {{0, 2}, {1, 1}, {2, 2}, {20, 20}, {21, 20}, {25, 20}, {-1, 20}, {65536 + 5, 5}};
  for (const auto& c : cases) {
    env_.SetProfileValue("LockTreeDepth", c.value);
    Reload();
    EXPECT_EQ(Library().settings.tree_depth, c.depth) << c.value;
  }
}

// Unlike the tree depth, zero is kept as zero and a negative value becomes zero too. The upper
// bound is 1048576 KiB, and one more than that is capped to it.
TEST_F(SettingsTest, GroupCacheIsBoundedAtLoad) {
  EXPECT_EQ(Library().settings.group_cache_kib, 1024u);
  const struct {
    int32_t value;
    uint32_t kib;
  } cases[] = {{0, 0}, {8, 8}, {-1, 0}, {1 << 20, 1u << 20}, {(1 << 20) + 1, 1u << 20}};
  for (const auto& c : cases) {
    env_.SetProfileValue("GroupCache", c.value);
    Reload();
    EXPECT_EQ(Library().settings.group_cache_kib, c.kib) << c.value;
  }
}

// 100000 does not fit 16 bits and must survive, and -7 must keep its sign, while TraceLocks keeps
// its low 16 bits, so 0x10006 gives 6.
TEST_F(SettingsTest, ValuesAreReadWithTheirWidths) {
  env_.SetProfileValue("TimeDelay", 100000);
  env_.SetProfileValue("MinDelay", -7);
  env_.SetProfileValue("LockRetries", 0);
  env_.SetProfileValue("TraceLocks", 0x10006);
  Reload();
  const Settings& s = Library().settings;
  EXPECT_EQ(s.time_delay, 100000);
  EXPECT_EQ(s.min_delay, -7);
  EXPECT_EQ(s.lock_retries, 0);  // the climb treats it as 255
  EXPECT_EQ(s.trace_locks, 6);
}

TEST_F(SettingsTest, TracingWritesTheStartupLinesToThisBuildsChannel) {
  env_.SetProfileValue("TraceLocks", 1);
  env_.SetProfileValue("LockTreeDepth", 3);
  env_.SetProfileValue("LockRetries", 12);
  env_.SetProfileValue("TimeDelay", 40);
  // A frozen clock makes the LockTime line predictable. The trace is cleared before Reload so that
  // the comparison sees the lines of this load alone.
  env_.FreezeClock(123456);
  env_.ClearTrace();
  Reload();
  const std::string expected =
      "\r\nTree Depth = 3\r\nRetries    = 12\r\nTimeDelay  = 40\r\nMinDelay   = 3\r\n"
      "LockTime   = 123456\r\n";
  // The other channel must stay empty, so writing to both would fail as well. MinDelay was not set
  // and shows its default of 3.
  if constexpr (kBuild16) {
    EXPECT_EQ(env_.debug_output(), expected);
    EXPECT_EQ(env_.trace_window(), "");
  } else {
    EXPECT_EQ(env_.trace_window(), expected);
    EXPECT_EQ(env_.debug_output(), "");
  }
  EXPECT_EQ(Library().last_lock_tick, 123456u);
}

}  // namespace
}  // namespace kdx::test
