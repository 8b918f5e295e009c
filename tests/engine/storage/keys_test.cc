#include <gtest/gtest.h>

#include "engine/storage/keys.h"

namespace kdx::test {
namespace {

int Sign(int v) {
  return (v > 0) - (v < 0);
}

TEST(KeyOrder, CompareKeys) {
  const struct {
    std::string a, b;
    int order;
  } cases[] = {
      {"SMITH", "smith", 0},
      {"Smith", "SMITH", 0},
      {"key", "key_", -1},   // the bare key first
      {"key_", "keya", -1},  // 0x5F before a letter of either case
      {"key_", "keyA", -1},
      {"key{", "keyz", 1},  // 0x7B after every letter
      {"[", "a", -1},
      {"z", "\x80", -1},  // bytes above 0x7F after ASCII, unfolded
      {"\xC9", "\xE9", -1},
      {"", "a", -1},
      {"abc", "ab", 1},
      {"\x61"
       "zz",
       "\x65"
       "aa",
       -1},  // secondary stretches in tag order
      {"\x65"
       "zz",
       "\xFE"
       "aa",
       -1},  // and before every primary entry
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareKeys(c.a, c.b)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(CompareKeys(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(KeyOrder, NormalizeKey) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  two   words  ", "two words"},
      {"    ", ""},
      {"", ""},
      {"a", "a"},
      {" a  b   c ", "a b c"},
      {"tab\t\tstays", "tab\t\tstays"},
      {"\t lead", "\t lead"},
  };
  for (const auto& c : cases) {
    std::string key = c.in;
    NormalizeKey(&key);
    EXPECT_EQ(key, c.out) << "[" << c.in << "]";
  }
}

TEST(KeyOrder, PieceCapacity) {
  EXPECT_EQ((2048 - 10) / 2, 1019);  // the largest entry
  EXPECT_EQ(PieceCapacity(2048, 10), 1004u);
  EXPECT_EQ(PieceCapacity(1024, 255), 247u);
}

}  // namespace
}  // namespace kdx::test
