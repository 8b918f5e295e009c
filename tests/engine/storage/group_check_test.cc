/*
 * Builds small group images by hand and checks the code the group check gives each, then has real
 * loads meet damaged reads. The check returns 0 for a sound group and records a failure in the
 * dataset's context, where an earlier error is kept. LoadGroup builds on it: after a failed check
 * it reads the group once more, and a second failure makes the load fail.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/little_endian.h"
#include "engine/dataset/context.h"
#include "engine/storage/group_layer.h"
#include "tests/engine/keys/keys_fixture.h"

namespace kdx::test {
namespace {

// A group image of `size` bytes built entry by entry.
class Image {
 public:
  explicit Image(uint16_t size) : bytes_(size, 0) {}
  // Writes only the length, key length and first key byte, as the rest may stay zero. The length
  // goes in without a bounds test, so `end_` must leave two bytes in the image.
  Image& Entry(uint16_t length, uint8_t key_length, uint8_t tag = 0xFE) {
    le::Put16(&bytes_[end_], length);
    if (end_ + 5 < bytes_.size()) {
      bytes_[end_ + 4] = key_length;
      bytes_[end_ + 5] = tag;
    }
    end_ += length;
    return *this;
  }
  Image& Used(uint16_t used) {
    le::Put16(&bytes_[2], used);
    return *this;
  }
  // The used length counts six bytes beyond the last entry, so an image without entries gets 4 + 6
  // = 10.
  Image& Sealed() { return Used(static_cast<uint16_t>(end_ + 6)); }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t end_ = 4;
};

TEST(GroupCheck, FailureCodes) {
  const struct {
    const char* what;
    Image image;
    int code;
  } cases[] = {
      {"empty", Image(1024).Used(10), 0},
      {"empty, used 9", Image(1024).Used(9), 5},
      {"empty, used 11", Image(1024).Used(11), 5},
      {"two entries", Image(1024).Entry(20, 10).Entry(12, 3).Sealed(), 0},
      {"entry of length 5", Image(1024).Entry(5, 1).Sealed(), 1},
      {"entry longer than half a group", Image(1024).Entry(508, 10).Sealed(), 1},
      {"longest entry", Image(1024).Entry(507, 10).Sealed(), 0},
      {"key length 0", Image(1024).Entry(20, 0).Sealed(), 2},
      {"key longer than its entry", Image(1024).Entry(10, 6).Sealed(), 1},
      {"key filling its entry", Image(1024).Entry(10, 5).Sealed(), 0},
      {"past the end", Image(1024).Entry(500, 9).Entry(500, 9).Entry(30, 9).Sealed(), 3},
  };
  for (const auto& c : cases) {
    // Each case needs its own context, because the first recorded error would hide the later ones.
    DatasetContext context;
    context.header.group_size = 1024;
    EXPECT_EQ(CheckGroup(context, c.image.data()), c.code) << c.what;
    EXPECT_EQ(context.last_group_error, c.code == 0 ? 0 : kGroupCheckBase + c.code) << c.what;
  }
}

TEST(GroupCheck, KeepsAnEarlierError) {
  DatasetContext context;
  context.header.group_size = 1024;
  context.last_group_error = 2003;
  // The return value still tells this failure; only the recorded error stays.
  EXPECT_EQ(CheckGroup(context, Image(1024).Used(9).data()), 5);
  EXPECT_EQ(context.last_group_error, 2003);
}

TEST(GroupCheck, EntriesFillingTheGroupToItsLastBytes) {
  // 4 + 507 + 507 = 1018: the end mark fits at 1018, used length 1024.
  DatasetContext context;
  context.header.group_size = 1024;
  EXPECT_EQ(CheckGroup(context, Image(1024).Entry(507, 9).Entry(507, 9).Sealed().data()), 0);
  // Six bytes short of room for the end mark.
  EXPECT_EQ(CheckGroup(context, Image(1024).Entry(507, 9).Entry(507, 9).Entry(6, 1).data()), 5);
}

}  // namespace
}  // namespace kdx::test

namespace kdx::test {
namespace {

using platform::Op;

// A reader meets a group another program is rewriting: the check fails, one re-read is made.
class TornGroupTest : public KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    // With group 1 current, loading group 2 has to read the data file.
    Make({{{Primary("a"), -1, "x"}}, {{Primary("b"), -1, "y"}}});
    ASSERT_TRUE(LoadGroup(ctx(), 1).ok());
  }
  // The next `times` reads of the data file come back with their used length damaged.
  void TearReads(int times) {
    // The read itself succeeds. Byte 2 is the low byte of the used length: 18 for these one-entry
    // groups (4 + 8 + 6) comes back as 237.
    env_.AddRule({.op = Op::kRead,
                  .path_contains = ".ISD",
                  .times = times,
                  .error = platform::kErrNone,
                  .flip_byte = 2});
  }
};

TEST_F(TornGroupTest, AGroupThatReadsBackSoundLoads) {
  TearReads(1);
  EXPECT_TRUE(LoadGroup(ctx(), 2).ok());
  EXPECT_EQ(ctx().current_group, 2);
  // The re-read was sound, so the first failure leaves no error behind.
  EXPECT_EQ(ctx().last_group_error, 0);
}

TEST_F(TornGroupTest, TwoFailedChecksAreADataValidityError) {
  TearReads(2);
  EXPECT_EQ(LoadGroup(ctx(), 2).code(), KST_DATA_VALIDITY_CHECK);
  EXPECT_EQ(ctx().last_group_error, kGroupCheckBase + 5) << "the first failure's code";
  // No group counts as loaded after the failure, so the damaged buffer is not taken for group 1 or
  // 2.
  EXPECT_EQ(ctx().current_group, 0);
  EXPECT_TRUE(LoadGroup(ctx(), 2).ok()) << "the next access reads again";
}

}  // namespace
}  // namespace kdx::test
