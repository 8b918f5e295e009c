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
      // Past a word of equal bytes: the first difference still decides, folded.
      {"000001A34F", "000001a34f", 0},
      {"Abcdefgh-Ijklmnop", "abcdefgh-ijklmnoq", -1},
      {"abcdefghZ", "ABCDEFGHa", 1},
      {"abcdefgh_", "ABCDEFGHa", -1},
      {"abcdefghijklmnop", "abcdefghijklmno", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareKeys(c.a, c.b)), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(CompareKeys(c.b, c.a)), -c.order) << c.b << " vs " << c.a;
  }
}

// A zero-padded field orders as the text up to its first zero byte (or its end) would.
TEST(KeyOrder, CompareKeyFieldOrdersAsItsText) {
  const struct {
    std::string field;  // width: its size
    std::string key;
  } cases[] = {
      {std::string("SMITH\0\0\0", 8), "smith"},
      {std::string("SMITH\0\0\0", 8), "smit"},
      {std::string("SMITH\0\0\0", 8), "smithy"},
      {std::string("SMITH\0\0\0", 8), "SMITH\0x"},
      {std::string("SMITH\0xy", 8), "smith"},  // bytes after the zero do not count
      {"SMITHSON", "smithson"},                // full: no zero at all
      {"SMITHSON", "smithsons"},
      {"SMITHSON", "smiths"},
      {std::string("\0\0\0\0", 4), ""},
      {std::string("\0\0\0\0", 4), "a"},
      {"abcd", ""},
      {std::string("ab\0\0", 4), std::string("ab\0", 3)},
      {std::string("ab\0\0", 4), "a["},
      {std::string("ab\0\0", 4), "aB"},
      {"", "a"},
  };
  for (const auto& c : cases) {
    const auto* field = reinterpret_cast<const uint8_t*>(c.field.data());
    const std::string text = c.field.substr(0, c.field.find('\0'));
    EXPECT_EQ(Sign(CompareKeyField(field, c.field.size(), c.key)), Sign(CompareKeys(text, c.key)))
        << c.field.size() << " bytes: " << text << " vs " << c.key;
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
