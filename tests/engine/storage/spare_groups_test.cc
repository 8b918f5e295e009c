/*
 * Exercises how a dataset takes and gives back groups, checking the counts in the open header
 * against the three files on disk. Each test builds a dataset with chosen numbers of used and
 * spare groups, loads the group at some map position, then calls TakeNewGroup or ReleaseGroup,
 * which work on that current group. Map positions and physical numbers both start at 1 but differ
 * after a split or a move, so the tests check the map file and the data file separately. The tests
 * of the largest map set counts in memory by hand and must put them back before the fixture closes
 * the dataset.
 */
#include <gtest/gtest.h>

#include "engine/storage/group_image.h"
#include "engine/storage/group_layer.h"
#include "engine/storage/spare_groups.h"
#include "tests/engine/keys/keys_fixture.h"

namespace kdx::test {
namespace {

class SpareGroupsTest : public KeysTest {
 protected:
  // `count` groups in map order, group g holding the one record "g<g>".
  static std::vector<GroupSpec> Groups(int count) {
    // From ten groups on the map order is not the key order, since "g10" sorts before "g2";
    // address these groups by position rather than by a key search.
    std::vector<GroupSpec> groups;
    for (int g = 1; g <= count; ++g)
      groups.push_back({{Primary("g" + std::to_string(g)), -1, "x"}});
    return groups;
  }
  // Creates with `initial` groups (and `growth` in the 16-bit build), then writes the image.
  void MakeSized(int in_use, uint16_t spare, int16_t initial, int16_t growth = 0,
                 int16_t cache = 8) {
    // The image replaces what the create wrote, and the open comes last so that the header and map
    // in memory describe the image. `initial` survives only as the created size, which later
    // decides whether a release cuts the files.
    ASSERT_EQ(Create(name_, 10, 1024, initial, growth, "$"), KST_OK);
    WriteDatasetImage(base_, Groups(in_use), spare);
    ASSERT_EQ(Open(name_, 1, &handle_, cache), KST_OK);
    ref_ = std::make_unique<DatasetRef>(&handle_);
  }
  // Empties the current group as a delete would.
  void EmptyCurrentGroup() {
    // The bytes are changed directly in the buffer, so both flags have to be raised by hand: the
    // group differs from the file, and its first key is gone.
    uint8_t* g = ctx().group.writable();
    std::fill(g, g + ctx().header.group_size, 0);
    le::Put16(g + kUsedLengthOffset, kEmptyGroupUsed);
    ctx().group_dirty = true;
    ctx().first_entry_changed = true;
  }
  size_t FileSize(const char* extension) { return ReadWholeFile(base_ + extension).size(); }
  // The map entries as the file holds them: index i is map position i + 1, the value is the
  // physical group there, and spare groups follow the used ones as 0.
  std::vector<uint32_t> MapOnDisk() {
    const std::string map = ReadWholeFile(base_ + ".ISM");
    std::vector<uint32_t> entries;
    for (size_t at = kHeaderSize; at + 4 <= map.size(); at += 4) {
      entries.push_back(le::Get32(reinterpret_cast<const uint8_t*>(map.data()) + at));
    }
    return entries;
  }
  // Physical numbers start at 1, so group 2 begins at byte 1024, the group size MakeSized creates
  // with. The first byte of the stored key is its tag and is dropped, which leaves "g3" for group
  // 3.
  std::string FirstKeyOfPhysical(uint32_t physical) {
    const std::string data = ReadWholeFile(base_ + ".ISD");
    const auto* group = reinterpret_cast<const uint8_t*>(data.data()) + (physical - 1) * 1024;
    return std::string(EntryKey(FirstEntry(group)).substr(1));
  }
};

TEST_F(SpareGroupsTest, SplitsUseTheSpareThenGrowTheFiles) {
  MakeSized(10, 1, 1);
  const uint16_t key_size = ctx().header.key_size;
  // The loaded position decides where the new group goes: physical 11, the spare, enters the map
  // right after position 5 and the later groups move up one.
  ASSERT_TRUE(LoadGroup(ctx(), 5).ok());
  bool extended = true;
  ASSERT_TRUE(TakeNewGroup(ctx(), &extended).ok());
  ASSERT_TRUE(WriteHeaderAndMap(ctx()).ok());  // as the split does once the group is filled
  EXPECT_FALSE(extended);
  EXPECT_EQ(ctx().header.groups_in_use, 11);
  EXPECT_EQ(ctx().header.spare_groups, 0);
  EXPECT_EQ(MapOnDisk(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 11, 6, 7, 8, 9, 10}));

  ASSERT_TRUE(LoadGroup(ctx(), 6).ok());
  // No spare is left, so this take lengthens the files; physical 12 lands after position 6, where
  // 11 now sits.
  ASSERT_TRUE(TakeNewGroup(ctx(), &extended).ok());
  ASSERT_TRUE(WriteHeaderAndMap(ctx()).ok());
  EXPECT_TRUE(extended);
  EXPECT_EQ(ctx().header.groups_in_use, 12);
  EXPECT_EQ(ctx().header.spare_groups, 0);
  EXPECT_EQ(MapOnDisk(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 11, 12, 6, 7, 8, 9, 10}));
  EXPECT_EQ(FileSize(".ISF"), 12u * key_size) << "one zero first-key record appended";
  EXPECT_EQ(FileSize(".ISD"), 11u * 1024) << "the new group is written by the split";

  // Fill the new group 12 (map position 7) as the split would: the file grows without a reopen.
  ctx().current_group = 7;
  ctx().current_map_entry = 12;
  EmptyCurrentGroup();
  ASSERT_TRUE(WriteGroup(ctx(), false).ok());
  EXPECT_EQ(FileSize(".ISD"), 12u * 1024);
}

TEST_F(SpareGroupsTest, ReleasingTheMiddleOfThreeMovesTheLastGroupIntoItsSlot) {
  MakeSized(3, 0, 1);
  ASSERT_TRUE(LoadGroup(ctx(), 3).ok());  // the cache learns group 3
  ASSERT_TRUE(LoadGroup(ctx(), 2).ok());
  EmptyCurrentGroup();
  // Position 2 leaves the map, and physical 3 is copied into the freed slot so that the used
  // groups stay contiguous: {1, 2, 3} becomes {1, 2} and a spare 0.
  ASSERT_TRUE(ReleaseGroup(ctx()).ok());
  EXPECT_EQ(ctx().header.groups_in_use, 2);
  EXPECT_EQ(ctx().header.spare_groups, 1);
  EXPECT_EQ(MapOnDisk(), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(FirstKeyOfPhysical(2), "g3") << "physical 3's contents now sit in slot 2";
  // The key noted for position 3 must survive the release and follow its group down to position 2.
  bool cached = false;
  for (size_t i = 0; i < ctx().key_cache.count(); ++i) {
    if (ctx().key_cache.key(i) == Primary("g3")) {
      cached = true;
      EXPECT_EQ(ctx().key_cache.position(i), 2u);
    }
  }
  EXPECT_TRUE(cached);
  ASSERT_TRUE(LoadGroup(ctx(), 2).ok());
  EXPECT_EQ(EntryKey(FirstEntry(ctx().group.get())), Primary("g3"));
}

TEST_F(SpareGroupsTest, SpareGroupsGoBackOnceTheDatasetIsAsLargeAsCreated) {
  // Created with 4 groups: shrinking from 3 in use to 2 keeps every spare.
  MakeSized(3, 2, 4);
  ASSERT_TRUE(LoadGroup(ctx(), 3).ok());
  EmptyCurrentGroup();
  ASSERT_TRUE(ReleaseGroup(ctx()).ok());
  EXPECT_EQ(ctx().header.groups_in_use, 2);
  EXPECT_EQ(ctx().header.spare_groups, 3);
  EXPECT_EQ(FileSize(".ISD"), 5u * 1024) << "nothing was cut";
}

TEST_F(SpareGroupsTest, ShrinkingFromFourToThreeGivesOneBack) {
  MakeSized(4, 1, 4);
  const uint16_t key_size = ctx().header.key_size;
  ASSERT_TRUE(LoadGroup(ctx(), 2).ok());
  EmptyCurrentGroup();
  // The release makes 3 used and 2 spare, five in all; one spare is cut from the end of every
  // file, back to the 4 groups of the create.
  ASSERT_TRUE(ReleaseGroup(ctx()).ok());
  EXPECT_EQ(ctx().header.groups_in_use, 3);
  EXPECT_EQ(ctx().header.spare_groups, 1);
  EXPECT_EQ(FileSize(".ISD"), 4u * 1024);
  EXPECT_EQ(FileSize(".ISF"), 4u * key_size);
  EXPECT_EQ(FileSize(".ISM"), kHeaderSize + 4u * 4);
  // Map position 3 (g4) now names physical 2, where group 4's contents moved.
  EXPECT_EQ(MapOnDisk(), (std::vector<uint32_t>{1, 3, 2, 0}));
  EXPECT_EQ(FirstKeyOfPhysical(2), "g4");
}

TEST_F(SpareGroupsTest, TheOnlyGroupStaysEmpty) {
  MakeSized(1, 0, 1);
  ASSERT_TRUE(LoadGroup(ctx(), 1).ok());
  EmptyCurrentGroup();
  // A dataset keeps at least one group, so nothing becomes spare here; only the cached key goes,
  // as an empty group has none.
  ASSERT_TRUE(ReleaseGroup(ctx()).ok());
  EXPECT_EQ(ctx().header.groups_in_use, 1);
  EXPECT_EQ(ctx().header.spare_groups, 0);
  EXPECT_EQ(ctx().key_cache.count(), 0u);
  EXPECT_EQ(FileSize(".ISD"), 1024u);
}

TEST_F(SpareGroupsTest, GrowthStepsPerBuild) {
  MakeSized(2, 0, 1, /*growth=*/4);
  const Header& h = ctx().header;
  const uint16_t k = kBuild16 ? 4 : 1;
  EXPECT_EQ(GrowthStep(ctx()), k);
  // Each added group costs its data, a first-key record and a 4-byte map entry, and five group
  // sizes must remain free on top. With 1024-byte groups and a step of 1 that is 6148 bytes plus
  // the key size.
  const uint64_t need = (uint64_t{h.group_size} + h.key_size + 4) * k + 5ull * h.group_size;
  ASSERT_TRUE(LoadGroup(ctx(), 1).ok());
  env_.SetFreeBytes(need - 1);
  bool extended = false;
  // One byte short is refused, and the counts checked below show that the refused take changed
  // nothing.
  EXPECT_EQ(TakeNewGroup(ctx(), &extended).code(), KST_DISK_FULL);
  env_.SetFreeBytes(need);
  ASSERT_TRUE(TakeNewGroup(ctx(), &extended).ok());
  EXPECT_TRUE(extended);
  // One group of the step is used at once and the rest become spare: a step of 4 leaves 3, a step
  // of 1 leaves none.
  EXPECT_EQ(h.spare_groups, k - 1);
  EXPECT_EQ(h.groups_in_use, 3);
}

TEST_F(SpareGroupsTest, A16BitGrowthOfZeroCountsAsOne) {
  MakeSized(1, 0, 1);
  ctx().header.header_flags = 0;  // as a 32-bit create leaves it
  EXPECT_EQ(GrowthStep(ctx()), 1);
}

TEST_F(SpareGroupsTest, TheMapHoldsAtMost16380Groups) {
  MakeSized(1, 0, 1);
  ctx().header.groups_in_use = 16379;
  // Every added entry names physical 1, the one group that exists, so the large count needs no
  // large files.
  ctx().group_map.resize(16379, 1);
  ASSERT_TRUE(LoadGroup(ctx(), 1).ok());
  bool extended = false;
  EXPECT_EQ(TakeNewGroup(ctx(), &extended).code(), KST_DISK_FULL);
  ctx().header.groups_in_use = 1;  // leave the files as they were
  ctx().group_map.resize(1);
  ctx().header_dirty = false;
}

}  // namespace
}  // namespace kdx::test

namespace kdx::test {
namespace {

// A map of 16380 entries (65520 bytes) does not fit one transfer together with the header.
TEST_F(SpareGroupsTest, TheLargestMapIsWrittenAndReadBack) {
  MakeSized(1, 0, 1);
  const uint32_t entries = kMaxGroups;
  // The map has one entry for each used or spare group, so 1 used and 16379 spare account for all
  // 16380.
  ctx().header.spare_groups = static_cast<uint16_t>(entries - 1);
  ctx().group_map.resize(entries, 0);
  ctx().map_dirty = true;
  ASSERT_TRUE(WriteHeaderAndMap(ctx()).ok());
  EXPECT_EQ(FileSize(".ISM"), kHeaderSize + 4u * entries);
  CloseDataset();
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK) << "the map reads back";
  ref_ = std::make_unique<DatasetRef>(&handle_);
  EXPECT_EQ(ctx().group_map.size(), entries);
  // Leave the dataset as it was, or the fixture's close would write the large map again.
  ctx().header.spare_groups = 0;
  // The map shrinks together with the spare count, since the two must agree when they are written.
  ctx().group_map.resize(1);
  ctx().map_dirty = true;
  ASSERT_TRUE(WriteHeaderAndMap(ctx()).ok());
}

}  // namespace
}  // namespace kdx::test
