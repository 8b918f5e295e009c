/*
 * Checks a cache of group images that is bounded by a byte budget and gives up its least recently
 * used image first. An image is either clean, put there as a copy of what the file holds, or
 * parked, meaning its write is still to come. Clean images may be pushed out for room, while
 * parked ones stay until they are written, even past the budget. A call can be bracketed so that
 * an undo brings back the parked images it began with.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/group_cache.h"

namespace kdx::test {
namespace {

// One fill byte marks which version of a group comes back. The callers pass a temporary's data,
// gone after the statement, so a later Get must find the cache's own copy.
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
  // Group 1 is still held at 32768 bytes here, so this miss comes from the size alone.
  EXPECT_FALSE(cache.Get(1, out.data(), 1024)) << "another group size holds nothing";
  cache.Clear();
  EXPECT_FALSE(cache.Get(1, out.data(), kSize));
}

TEST(GroupCache, TheBudgetBoundsWhatItHolds) {
  constexpr uint16_t kSize = 8192;
  std::vector<uint8_t> out(kSize);
  const struct {
    size_t budget;
    // A part of a group does not count: 3 * 8192 + 100 bytes hold three, so groups 2 to 4 are
    // found and 1 is not.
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

TEST(GroupCache, AParkedImageIsNeverPushedOutAndWaitsForItsWrite) {
  constexpr uint16_t kSize = 1024;
  GroupCache cache;
  cache.SetBudget(2 * kSize);
  std::vector<uint8_t> out(kSize);
  ASSERT_TRUE(cache.Park(5, Image(kSize, 5).data(), kSize));
  // Peek answers only for images the file also holds, whereas Get returns parked ones too.
  EXPECT_EQ(cache.Peek(5, kSize), nullptr) << "the file does not hold a parked image";
  cache.Put(1, Image(kSize, 1).data(), kSize);
  EXPECT_EQ(cache.ParkedVictim(), 5u) << "full: the oldest is parked and must be written first";
  cache.Put(2, Image(kSize, 2).data(), kSize);  // pushes out the clean 1, not the parked 5
  EXPECT_FALSE(cache.Get(1, out.data(), kSize));
  ASSERT_TRUE(cache.Get(5, out.data(), kSize));
  EXPECT_EQ(out, Image(kSize, 5));
  ASSERT_TRUE(cache.Park(3, Image(kSize, 3).data(), kSize));  // pushes out the clean 2
  ASSERT_TRUE(cache.Park(4, Image(kSize, 4).data(), kSize));  // no clean one left: grows
  // The list goes by group number, not by the order of parking, which was 5, 3, 4. Three images
  // are now held on a budget of two.
  EXPECT_EQ(cache.Parked(), (std::vector<uint32_t>{3, 4, 5}));
  // Writing makes the image clean but keeps it: Peek finds it afterwards and ParkedImage no longer
  // does.
  cache.Written(4);
  EXPECT_EQ(cache.Parked(), (std::vector<uint32_t>{3, 5}));
  ASSERT_NE(cache.Peek(4, kSize), nullptr);
  EXPECT_EQ(cache.ParkedImage(4), nullptr);
  cache.Put(3, Image(kSize, 33).data(), kSize);  // written through: clean now
  EXPECT_EQ(cache.Parked(), (std::vector<uint32_t>{5}));
  EXPECT_FALSE(GroupCache().Park(1, Image(kSize, 1).data(), 0));
  GroupCache none;
  none.SetBudget(kSize - 1);
  EXPECT_FALSE(none.Park(1, Image(kSize, 1).data(), kSize)) << "no budget: written through";
}

TEST(GroupCache, AnUndoneCallLeavesTheParkedImagesAsItFoundThem) {
  constexpr uint16_t kSize = 1024;
  GroupCache cache;
  // Room for four groups means nothing is pushed out here, so the misses on 3 and 4 below come
  // from the undo.
  cache.SetBudget(4 * kSize);
  std::vector<uint8_t> out(kSize);
  ASSERT_TRUE(cache.Park(1, Image(kSize, 1).data(), kSize));
  ASSERT_TRUE(cache.Park(2, Image(kSize, 2).data(), kSize));
  cache.Put(3, Image(kSize, 3).data(), kSize);
  cache.BeginCall();
  ASSERT_TRUE(cache.Park(1, Image(kSize, 11).data(), kSize));  // changed again
  // Group 2 has left the cache altogether when the undo comes, yet it must return with its old
  // bytes and be parked again.
  cache.Written(2);                                            // written to make room
  cache.Forget(2);
  ASSERT_TRUE(cache.Park(4, Image(kSize, 4).data(), kSize));  // parked by the call
  ASSERT_TRUE(cache.UndoCall());
  EXPECT_EQ(cache.Parked(), (std::vector<uint32_t>{1, 2}));
  ASSERT_TRUE(cache.Get(1, out.data(), kSize));
  EXPECT_EQ(out, Image(kSize, 1));
  ASSERT_TRUE(cache.Get(2, out.data(), kSize));
  EXPECT_EQ(out, Image(kSize, 2));
  EXPECT_FALSE(cache.Get(3, out.data(), kSize)) << "clean images may be stale after an undo";
  EXPECT_FALSE(cache.Get(4, out.data(), kSize));

  cache.BeginCall();
  ASSERT_TRUE(cache.Park(1, Image(kSize, 21).data(), kSize));
  cache.EndCall();  // kept
  ASSERT_TRUE(cache.UndoCall());
  ASSERT_TRUE(cache.Get(1, out.data(), kSize));
  EXPECT_EQ(out, Image(kSize, 21)) << "an undo outside a call puts nothing back";
}

}  // namespace
}  // namespace kdx::test
