#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/group_cache.h"

namespace kdx::test {
namespace {

std::vector<uint8_t> Image(uint16_t size, uint8_t fill) {
  return std::vector<uint8_t>(size, fill);
}

TEST(GroupCache, HoldsWhatWasPutUntilForgottenOrPushedOut) {
  constexpr uint16_t kSize = 32768;  // the budget holds 32 such groups
  GroupCache cache;
  std::vector<uint8_t> out(kSize);
  EXPECT_FALSE(cache.Get(1, out.data(), kSize));
  for (uint32_t p = 1; p <= 32; ++p)
    cache.Put(p, Image(kSize, static_cast<uint8_t>(p)).data(), kSize);
  ASSERT_TRUE(cache.Get(1, out.data(), kSize));  // 1 is now the most recent
  EXPECT_EQ(out, Image(kSize, 1));
  cache.Put(33, Image(kSize, 33).data(), kSize);  // pushes out the oldest: 2
  EXPECT_FALSE(cache.Get(2, out.data(), kSize));
  EXPECT_TRUE(cache.Get(1, out.data(), kSize));
  EXPECT_TRUE(cache.Get(33, out.data(), kSize));
  cache.Put(33, Image(kSize, 99).data(), kSize);  // a rewrite replaces the copy
  ASSERT_TRUE(cache.Get(33, out.data(), kSize));
  EXPECT_EQ(out, Image(kSize, 99));
  cache.Forget(33);
  EXPECT_FALSE(cache.Get(33, out.data(), kSize));
  EXPECT_FALSE(cache.Get(1, out.data(), 1024)) << "another group size holds nothing";
  cache.Clear();
  EXPECT_FALSE(cache.Get(1, out.data(), kSize));
}

TEST(GroupCache, TheBudgetBoundsWhatItHolds) {
  constexpr uint16_t kSize = 8192;
  std::vector<uint8_t> out(kSize);
  const struct {
    size_t budget;
    uint32_t held;  // of groups 1..4, the most recent this many
  } cases[] = {{0, 0}, {kSize - 1, 0}, {kSize, 1}, {3 * kSize + 100, 3}, {size_t{1} << 20, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "budget " << c.budget);
    GroupCache cache;
    cache.SetBudget(c.budget);
    for (uint32_t p = 1; p <= 4; ++p)
      cache.Put(p, Image(kSize, static_cast<uint8_t>(p)).data(), kSize);
    for (uint32_t p = 1; p <= 4; ++p)
      EXPECT_EQ(cache.Get(p, out.data(), kSize), p > 4 - c.held) << p;
  }
}

}  // namespace
}  // namespace kdx::test
