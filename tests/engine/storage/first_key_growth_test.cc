// The first-key copy follows the file when a split grows it, instead of being read again: after
// any number of growths it must still hold exactly what the file holds.
#include <gtest/gtest.h>

#include <string>

#include "engine/dataset/datasets.h"
#include "engine/storage/group_layer.h"
#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

class FirstKeyGrowthTest : public CallsTest {};

TEST_F(FirstKeyGrowthTest, TheCopyGrowsWithTheFileAndStaysWhatItHolds) {
  for (const int16_t mode : {int16_t{1}, int16_t{3}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    if (handle_ != 0) ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
    if (FileExistsAt(Path("ADDR.ISD"))) ASSERT_EQ(Kill(name_), KST_OK);
    MakeDataset("$", 1);
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    ASSERT_EQ(Open(name_, mode, &handle_), KST_OK);  // no key cache: every search reads the copy
    auto put = [&](int i) {
      return PutRaw("K" + std::to_string(1000 + (i * 7919) % 1000), std::string(90, 'r'));
    };
    for (int i = 0; i < 50; ++i) ASSERT_EQ(put(i), KST_OK) << i;  // the copy is loaded now
    ASSERT_EQ(api::Flush(&handle_), KST_OK);
    // From here on a read of the first-key file fails the put: the copy must serve every search
    // and every original the journal needs, through every growth.
    env_.AddRule({.op = platform::Op::kRead,
                  .path_contains = ".ISF",
                  .times = -1,
                  .error = platform::kErrAccessDenied});
    for (int i = 50; i < 300; ++i) ASSERT_EQ(put(i), KST_OK) << i;
    env_.Reset();
    env_.UseProfileTable(true);
    ASSERT_EQ(api::Flush(&handle_), KST_OK);
    DatasetRef dataset(&handle_);
    DatasetContext& c = *dataset.get();
    const uint32_t groups = uint32_t{c.header.groups_in_use} + c.header.spare_groups;
    ASSERT_GT(c.header.groups_in_use, 10u) << "the puts grew the files";
    const std::string file = ReadWholeFile(Path("ADDR.ISF"));
    ASSERT_EQ(file.size(), size_t{groups} * c.header.key_size);
    for (uint32_t physical = 1; physical <= groups; ++physical) {
      const uint8_t* record =
          c.first_keys.Find(platform::kNoFile, c.header.key_size, groups, physical, false);
      ASSERT_NE(record, nullptr) << "the copy was dropped on the way";
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), c.header.key_size),
                file.substr(size_t{physical - 1} * c.header.key_size, c.header.key_size))
          << "group " << physical;
    }
  }
}

}  // namespace
}  // namespace kdx::test
