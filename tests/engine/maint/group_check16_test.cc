// The 16-bit validation's own group check, on images built byte by byte.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/little_endian.h"
#include "engine/maint/group_check16.h"
#include "tests/support/dataset_image.h"

namespace kdx::test {
namespace {

// An image whose entries have the lengths given (key length 1 each), then `used` at offset 2.
std::vector<uint8_t> Entries(std::initializer_list<uint16_t> lengths, uint16_t used) {
  std::vector<uint8_t> image(1024, 0);
  // Entries begin at byte 4, each with its length in the first two bytes and its key length in the
  // fifth. The writes are not bounded here, so an entry's start plus 4 must stay below 1024: with
  // {507, 507, 507} the third starts at 1018 and its key length lands on 1022.
  size_t at = 4;
  for (uint16_t length : lengths) {
    le::Put16(&image[at], length);
    image[at + 4] = 1;
    at += length;
  }
  le::Put16(&image[2], used);
  return image;
}

TEST(GroupCheck16Test, FindingsOfTheWalkAndOfTheUsedLength) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int expected;
  };
  std::vector<uint8_t> key_zero = Entries({20}, 30);
  key_zero[8] = 0;
  std::vector<uint8_t> marked = Entries({20}, 30);
  marked[0] = 1;
  std::vector<uint8_t> marked_and_wrong = Entries({20}, 31);
  marked_and_wrong[0] = 1;
  // The used length that agrees with the entries is the offset just past the last one plus 6: {20,
  // 30} ends at 54 and gives 60, no entries end at 4 and give 10. {507, 507, 6} ends at 1024, the
  // group's own end.
  const Case cases[] = {
      {"empty group", BuildGroup(1024, {}), 0},
      {"two entries", Entries({20, 30}, 60), 0},
      {"used length 9", Entries({}, 9), 5},
      {"entry of 5 bytes", Entries({5}, 15), 1},
      {"entry above (1024 - 10) / 2", Entries({508}, 518), 1},
      {"key length 0", key_zero, 2},
      {"entry past the end", Entries({507, 507, 507}, 1000), 3},
      {"word at offset 0", marked, 4},
      {"later finding replaces the earlier", marked_and_wrong, 5},
      {"entries to the last byte, used length past the group", Entries({507, 507, 6}, 1030), 6},
      {"entries to the last byte, used length wrong", Entries({507, 507, 6}, 1024), 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckGroup16(c.image.data(), 1024), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace kdx::test
