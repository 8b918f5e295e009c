#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/key_cache.h"

namespace kdx::test {
namespace {

std::vector<uint32_t> Positions(const KeyCache& cache) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < cache.count(); ++i) out.push_back(cache.position(i));
  return out;
}

// Setting 1 (1 KB) with key size 255: entries of 262 bytes, capacity 3.
KeyCache FullCacheOf102030() {
  KeyCache cache;
  cache.Configure(1, 255);
  EXPECT_EQ(cache.capacity(), 3u);
  for (uint32_t p : {30u, 10u, 20u}) cache.Note(p, 1, "k" + std::to_string(p), false);
  EXPECT_EQ(Positions(cache), (std::vector<uint32_t>{10, 20, 30}));
  return cache;
}

TEST(KeyCache, AFullCacheReplacesTheNearerNeighbourAndTheFollowingOneOnATie) {
  const struct {
    uint32_t noted;
    std::vector<uint32_t> after;
  } cases[] = {
      {24, {10, 24, 30}},  // nearer to 20
      {25, {10, 20, 25}},  // a tie: the following entry goes
      {35, {10, 20, 35}},  // after the last: the last goes
      {5, {5, 20, 30}},    // before the first: the first goes
      {20, {10, 20, 30}},  // already there: overwritten in place
  };
  for (const auto& c : cases) {
    KeyCache cache = FullCacheOf102030();
    cache.Note(c.noted, 7, "new", false);
    EXPECT_EQ(Positions(cache), c.after) << c.noted;
  }
}

TEST(KeyCache, EntriesKeepPieceAndKey) {
  KeyCache cache;
  cache.Configure(4, 20);
  cache.Note(3, -2,
             std::string("\xFE"
                         "ABC",
                         4),
             false);
  cache.Note(9, 1, std::string(40, 'x'), false);  // longer than the key size: cut to it
  ASSERT_EQ(cache.count(), 2u);
  EXPECT_EQ(cache.piece(0), -2);
  EXPECT_EQ(cache.key(0),
            "\xFE"
            "ABC");
  EXPECT_EQ(cache.key(1), std::string(20, 'x'));
  cache.Note(5, 1, "", false);  // an empty group has nothing to note
  EXPECT_EQ(cache.count(), 2u);
}

TEST(KeyCache, ShiftsForgetsAndDrops) {
  KeyCache cache;
  cache.Configure(8, 10);
  for (uint32_t p : {2u, 4u, 6u, 8u}) cache.Note(p, 1, "k", false);
  cache.Note(4, 1, "k", true);  // a group was inserted after 4
  EXPECT_EQ(Positions(cache), (std::vector<uint32_t>{2, 4, 7, 9}));
  cache.ShiftDown(7);
  EXPECT_EQ(Positions(cache), (std::vector<uint32_t>{2, 4, 6, 8}));
  cache.Forget(4);
  cache.Forget(5);
  EXPECT_EQ(Positions(cache), (std::vector<uint32_t>{2, 6, 8}));
  cache.Drop();
  EXPECT_EQ(cache.count(), 0u);
  cache.Note(1, 1, "again", false);
  EXPECT_EQ(cache.count(), 1u);
}

// A split at a group's first entry leaves the group empty: nothing is noted for it, but the
// groups after it still move up one position.
TEST(KeyCache, AShiftWithNothingToNoteStillMovesTheGroupsAfter) {
  for (const std::string& key : {std::string(), std::string("\0k", 2)}) {
    KeyCache cache;
    cache.Configure(8, 10);
    for (uint32_t p : {2u, 4u, 6u, 8u}) cache.Note(p, 1, "k", false);
    cache.Note(4, 0, key, true);
    EXPECT_EQ(Positions(cache), (std::vector<uint32_t>{2, 7, 9}));
  }
}

TEST(KeyCache, BudgetsPerBuild) {
  EXPECT_EQ(KeyCache::Budget(0), 0u);
  EXPECT_EQ(KeyCache::Budget(2), 2048u);
  EXPECT_EQ(KeyCache::Budget(64), kBuild16 ? 65500u : 65400u);
  if constexpr (kBuild16) {
    EXPECT_EQ(KeyCache::Budget(kCacheSettingSmall), 8192u);
    EXPECT_EQ(KeyCache::Budget(kCacheSettingLargest), 65500u);
  }
  KeyCache none;
  none.Configure(0, 13);
  none.Note(1, 1, "k", false);
  EXPECT_EQ(none.count(), 0u);
}

}  // namespace
}  // namespace kdx::test
