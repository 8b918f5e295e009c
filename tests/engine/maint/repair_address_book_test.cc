// An address book of a few thousand records with five keyed fields loses its group map and its
// first-key file; the repair brings back every record and every secondary key.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/maint/maint_fixture.h"

namespace kdx::test {
namespace {

// Fills a dataset from seeded random fields, records what every key index and every record
// returns, then destroys the group map and the first-key file and compares again after the repair.
// The sequences in `before` must be taken while the dataset is still intact and open, and it must
// be closed before the repair, which refuses an open one. The sequence of index 0 also serves as
// the list of primary keys by which the records are read, before and after.
constexpr int kRecords = 3000;
constexpr std::array<int16_t, 6> kKeys = {0, 1, 5,
                                          6, 7, 8};  // the primary key and the keyed fields

using KeySequence = std::vector<std::pair<std::string, std::string>>;

class RepairAddressBookTest : public MaintTest {
 protected:
  void Fill() {
    std::mt19937 random(20261225);
    const std::vector<std::string> names = {"Smith", "smith", "Jones", "Lee", "O'Brien", "Zhao"};
    const std::vector<std::string> cities = {"Oslo", "Bergen", "OSLO", "", "Tromso", "Bodo"};
    for (int i = 0; i < kRecords; ++i) {
      char primary[16];
      // 7919 shares no factor with 100000, so the keys of the 3000 records are all different. They
      // also arrive out of order: i = 1 gives P07919 and i = 13 gives P02947. The fixed width of
      // five digits makes text order equal to number order.
      std::snprintf(primary, sizeof primary, "P%05d", (i * 7919) % 100000);
      const std::string record = StringRecord(
          {names[random() % names.size()] + " " + std::to_string(i % 97),
           std::to_string(i) + " Main St", "", "", cities[random() % cities.size()],
           std::string(1, char('A' + random() % 5)) + char('a' + random() % 3),
           std::to_string(10000 + random() % 400), "555-" + std::to_string(1000 + random() % 500),
           "notes " + std::to_string(i)});
      ASSERT_EQ(PutRaw(primary, record), KST_OK) << primary;
    }
  }
  KeySequence Keys(int16_t index) {
    KeySequence keys;
    EXPECT_EQ(Bof(index), KST_OK);
    // Any status other than KST_OK ends the walk, an error as well as the end of the index, so a
    // walk cut short shows up as a shorter sequence in the comparison.
    for (GetResult r = Get(index, 0x2002); r.status == KST_OK; r = Get(index, 0x2002)) {
      keys.emplace_back(r.key, r.primary);
    }
    return keys;
  }
  std::vector<std::string> Records(const KeySequence& primaries) {
    std::vector<std::string> records;
    for (const auto& [key, primary] : primaries) {
      HostString data;
      EXPECT_EQ(Get(0, 0x4000, key, data.ptr()).status, KST_OK) << key;
      records.push_back(data.text());
    }
    return records;
  }
};

TEST_F(RepairAddressBookTest, LostMapAndFirstKeysAreRebuiltFromTheGroups) {
  MakeDataset(kAddressDescriptor, 1, 10, 2048);
  Fill();
  std::vector<KeySequence> before;
  for (int16_t index : kKeys) before.push_back(Keys(index));
  ASSERT_EQ(before[0].size(), size_t{kRecords});
  const std::vector<std::string> records = Records(before[0]);
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;

  const Header h = ReadDatasetHeader(Path("ADDR"));
  ASSERT_GT(h.groups_in_use, 100);
  std::mt19937 random(7);
  // One 4-byte entry for each group, in use or spare, so the patch covers the whole map and leaves
  // the header before it intact. The repair still needs that header.
  std::string garbage((size_t{h.groups_in_use} + h.spare_groups) * 4, '\0');
  for (char& byte : garbage) byte = static_cast<char>(random());
  PatchFile('M', kHeaderSize, garbage);
  ASSERT_EQ(std::remove(File('F').c_str()), 0);

  ASSERT_EQ(Fix(name_), KST_OK);
  const Validation v = Val(name_);
  EXPECT_EQ(v.status, KST_OK);
  EXPECT_EQ(v.report, "-EOF-,Groups Expected = " + std::to_string(h.groups_in_use) +
                          ",Groups Found    = " + std::to_string(h.groups_in_use + h.spare_groups) +
                          ",");

  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  for (size_t k = 0; k < kKeys.size(); ++k) {
    EXPECT_TRUE(Keys(kKeys[k]) == before[k]) << "key " << kKeys[k];
  }
  EXPECT_TRUE(Records(before[0]) == records);
}

}  // namespace
}  // namespace kdx::test
