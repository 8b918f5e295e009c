/*
 * Builds small datasets group by group and checks how a key search picks a group, finds an entry
 * in it and steps on from there. FindGroup leaves its choice in the context's current_group,
 * Locate returns the entry or null, and Next and Prev move from the position the previous call
 * left. Because those calls return only a pointer, last_group_error tells a plain end from a
 * failure. The searches run with and without a key cache and a first-key file, and must give the
 * same answers in each setup.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/keys/entry_search.h"
#include "engine/storage/group_image.h"
#include "tests/engine/keys/keys_fixture.h"

namespace kdx::test {
namespace {

// A negative cache value stands for the runs named NoCache; the other runs pass 8.
struct Setup {
  int16_t cache;
  bool first_key_file;
};

class FindGroupTest : public KeysTest, public ::testing::WithParamInterface<Setup> {
 protected:
  // Eight groups g1..g8 of three whole records each; group 7's first entry is "g7a".
  static std::vector<GroupSpec> EightGroups(bool g7a_in_pieces) {
    std::vector<GroupSpec> groups;
    for (int g = 1; g <= 8; ++g) {
      GroupSpec group;
      for (char x : {'a', 'b', 'c'}) {
        group.push_back({Primary("g" + std::to_string(g) + x), -1, "d"});
      }
      groups.push_back(group);
    }
    if (g7a_in_pieces) {
      // "g7a" begins as the last entry of group 6 and ends as the first of group 7.
      groups[5].push_back({Primary("g7a"), 1, "first"});
      // Piece -2 is the second and last one, so "g7a" now stands in both groups and only the entry
      // in group 6 begins the record.
      groups[6][0].piece = -2;
    }
    return groups;
  }
  uint16_t GroupFor(const std::string& text) {
    EXPECT_TRUE(FindGroup(ctx(), Primary(text)).ok()) << text;
    return ctx().current_group;
  }
};

TEST_P(FindGroupTest, ChoosesTheLastGroupWhoseFirstKeyIsNotGreater) {
  Make(EightGroups(false), 1024, "X$*20", GetParam().cache, GetParam().first_key_file);
  // Twice: the second round runs with whatever the key cache learnt in the first.
  for (int round = 0; round < 2; ++round) {
    for (int g = 1; g <= 8; ++g) {
      const std::string prefix = "g" + std::to_string(g);
      EXPECT_EQ(GroupFor(prefix + "a"), g);
      EXPECT_EQ(GroupFor(prefix + "b"), g);
      EXPECT_EQ(GroupFor(prefix + "bb"), g);
      // "g4" sorts before "g4a", so the last group with a first key not greater is 3. For "g1"
      // there is no earlier group, and the search settles on group 1.
      EXPECT_EQ(GroupFor(prefix), g == 1 ? 1 : g - 1) << "before the group's first key";
    }
    EXPECT_EQ(GroupFor("a"), 1) << "before every key";
    EXPECT_EQ(GroupFor("z"), 8) << "after every key";
  }
}

TEST_P(FindGroupTest, AKeyEqualToALaterPieceBelongsToTheGroupBefore) {
  Make(EightGroups(true), 1024, "X$*20", GetParam().cache, GetParam().first_key_file);
  for (int round = 0; round < 2; ++round) {
    // Comparing first keys alone would give 7, since group 7 begins with an equal key. That entry
    // is a later piece, so the search must go back to group 6, while "g7b" is greater and stays in
    // 7.
    EXPECT_EQ(GroupFor("g7a"), 6);
    EXPECT_EQ(GroupFor("g7b"), 7);
    EXPECT_EQ(GroupFor("g6c"), 6);
    const uint8_t* found = Locate(ctx(), Primary("g7a"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(EntryPiece(found), 1) << "the search stops at the first piece";
  }
}

TEST_P(FindGroupTest, AnOnlyEmptyGroupFindsNothingWithoutAnError) {
  Make({GroupSpec{}}, 1024, "X$*20", GetParam().cache, GetParam().first_key_file);
  EXPECT_TRUE(FindGroup(ctx(), Primary("any")).ok());
  EXPECT_EQ(ctx().current_group, 1);
  EXPECT_EQ(Locate(ctx(), Primary("any")), nullptr);
  // Locate's null alone does not say why; MissStatus turns it into "not found" here because no
  // group failed to load or check.
  EXPECT_EQ(MissStatus(ctx()).code(), KST_NOT_FOUND);
  EXPECT_EQ(Next(ctx()), nullptr);
  EXPECT_EQ(Prev(ctx()), nullptr);
  EXPECT_EQ(ctx().last_group_error, 0);
}

// A failed insert can leave an empty group anywhere in the map; searches pass over it.
TEST_P(FindGroupTest, EmptyGroupsInTheMiddleAreSteppedOver) {
  Make({{{Primary("a"), -1, ""}, {Primary("b"), -1, ""}},
        {},
        {},
        {{Primary("d"), -1, ""}},
        {},
        {{Primary("f"), -1, ""}, {Primary("g"), -1, ""}}},
       1024, "X$*20", GetParam().cache, GetParam().first_key_file);
  // The order jumps back and forth, so searches start from groups both before and after the one
  // they need.
  for (const char* key : {"a", "b", "d", "f", "g", "b", "a", "g", "d"}) {
    SCOPED_TRACE(key);
    const uint8_t* entry = Locate(ctx(), Primary(key));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(EntryKey(entry), Primary(key));
  }
  // "c" and "e" fall where the empty groups lie, "0" before the first key and "h" after the last.
  for (const char* key : {"c", "e", "h", "0"}) EXPECT_EQ(Locate(ctx(), Primary(key)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Setups, FindGroupTest,
                         ::testing::Values(Setup{-1, true}, Setup{-1, false}, Setup{8, true},
                                           Setup{8, false}),
                         [](const auto& info) {
                           // The suffix is built from both fields, so Setup{8, false} runs as
                           // CacheNoFirstKeys.
                           return std::string(info.param.cache < 0 ? "NoCache" : "Cache") +
                                  (info.param.first_key_file ? "FirstKeys" : "NoFirstKeys");
                         });

TEST_F(KeysTest, StepsWalkEveryEntryAcrossGroupsBothWays) {
  std::vector<GroupSpec> groups = {
      {{Primary("a"), -1, ""}, {Primary("b"), -1, ""}},
      {},  // an empty group in the middle is stepped over
      {{Primary("c"), -1, ""}},
      {{Primary("d"), -1, ""}, {Primary("e"), -1, ""}},
  };
  Make(groups);
  ASSERT_TRUE(GoFirst(ctx()).ok());
  std::string forward;
  for (const uint8_t* e = Next(ctx()); e != nullptr; e = Next(ctx())) {
    // The stored key has one character in front of the text given to Primary; substr(1) drops it.
    forward += EntryKey(e).substr(1);
  }
  EXPECT_EQ(forward, "abcde");
  EXPECT_EQ(ctx().last_group_error, 0);
  std::string backward;
  // No repositioning is needed: the Next that returned null left the position behind the last
  // entry, so the first Prev yields "e".
  for (const uint8_t* e = Prev(ctx()); e != nullptr; e = Prev(ctx())) {
    backward += EntryKey(e).substr(1);
  }
  EXPECT_EQ(backward, "edcba");
}

TEST_F(KeysTest, ABrokenOrderIsASequenceError) {
  Make({{{Primary("a"), -1, ""}, {Primary("c"), -1, ""}}, {{Primary("b"), -1, ""}}});
  ASSERT_TRUE(GoFirst(ctx()).ok());
  // "a" and "c" are in order within group 1. The fault shows only on the third step, from "c" to
  // the smaller "b" in group 2.
  ASSERT_NE(Next(ctx()), nullptr);
  ASSERT_NE(Next(ctx()), nullptr);
  const uint8_t* entry = nullptr;
  EXPECT_EQ(NextEntry(ctx(), &entry).code(), KST_SEQUENCE_ERROR);
  EXPECT_EQ(entry, nullptr);
  // The code is kept in the context too, so a caller of Next can tell this null from the end of
  // the data.
  EXPECT_EQ(ctx().last_group_error, KST_SEQUENCE_ERROR);
  EXPECT_FALSE(ctx().pending);
}

TEST_F(KeysTest, StepsWithoutAPosition) {
  Make({{{Primary("a"), -1, ""}}});
  // A zero cursor means there is no position, and each direction answers with its own status
  // instead of starting at an end.
  ctx().group_cursor = 0;
  const uint8_t* entry = nullptr;
  EXPECT_EQ(NextEntry(ctx(), &entry).code(), kNoPositionForward);
  EXPECT_EQ(ctx().last_group_error, kNoPositionForward);
  EXPECT_EQ(PrevEntry(ctx(), &entry).code(), kNoPositionBackward);
  EXPECT_EQ(ctx().last_group_error, kNoPositionBackward);
  // CurrentEntry is checked with no entry pending and no cursor, so it has nothing to return.
  ctx().pending = false;
  EXPECT_EQ(CurrentEntry(ctx(), &entry).code(), kNoPositionCurrent);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(ctx().last_group_error, kNoPositionCurrent);
}

}  // namespace
}  // namespace kdx::test
