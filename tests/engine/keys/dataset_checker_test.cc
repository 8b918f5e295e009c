// The consistency checker that fault and crash tests rely on: silent on a sound dataset, and a
// finding of the right kind (never a hang) for each way a dataset can be damaged.
#include "tests/support/dataset_checker.h"

#include <gtest/gtest.h>

#include "tests/engine/keys/keys_fixture.h"

namespace kdx::test {
namespace {

class DatasetCheckerTest : public KeysTest {};

TEST_F(DatasetCheckerTest, ASoundDatasetHasNoFindings) {
  const std::string big(1200, 'p');  // three pieces in 1024-byte groups
  // Record B is cut at bytes 490 and 980 and lies across groups 2 and 3 as pieces 1, 2 and -3. The
  // minus sign marks the last piece, so -1 is a record held whole in one entry. C has an empty
  // first string and no secondary entry, which the checker must accept as sound.
  Make({{{Secondary(1, "Bern", "A"), -1, ""},
         {Secondary(1, "Oslo", "B"), -1, ""},
         {Primary("A"), -1, StringRecord({"Bern"})}},
        {{Primary("B"), 1, StringRecord({"Oslo", big}).substr(0, 490)}},
        {{Primary("B"), 2, StringRecord({"Oslo", big}).substr(490, 490)},
         {Primary("B"), -3, StringRecord({"Oslo", big}).substr(980)},
         {Primary("C"), -1, StringRecord({""})}}},
       1024, "X$*20,$");
  const DatasetCheck check = CheckDataset(handle_);
  EXPECT_TRUE(check.sound()) << check.Report();
  // The two secondary entries do not count as records, and the three pieces of B count as one.
  EXPECT_EQ(check.records.size(), 3u);
  EXPECT_EQ(check.records.at("B"), StringRecord({"Oslo", big}));
}

struct DamageCase {
  const char* name;
  std::vector<GroupSpec> groups;
  Finding expected;
  std::string key;  // the record the finding names
};

TEST_F(DatasetCheckerTest, EachDamageIsFoundAndNamed) {
  const std::string bern = StringRecord({"Bern"});
  // The key is that of the record at fault: with B in group 1 and A in group 2, A is the one out
  // of order. An entry pointing at the absent record Z is reported under Z; A holds an empty value
  // there, so it needs no entry itself.
  const std::vector<DamageCase> cases = {
      {"keys out of order",
       {{{Primary("B"), -1, bern}}, {{Primary("A"), -1, bern}}},
       Finding::kOrder,
       "A"},
      {"a key twice", {{{Primary("A"), -1, bern}, {Primary("A"), -1, bern}}}, Finding::kOrder, "A"},
      {"the last piece missing",
       {{{Primary("A"), 1, "xx"}, {Primary("A"), 2, "yy"}}, {{Primary("B"), -1, bern}}},
       Finding::kChain,
       "A"},
      {"a piece left behind by a delete",
       {{{Primary("A"), -1, bern}}, {{Primary("B"), -3, "zz"}, {Primary("C"), -1, bern}}},
       Finding::kChain,
       "B"},
      {"a secondary entry without its record",
       {{{Secondary(1, "Bern", "Z"), -1, ""}, {Primary("A"), -1, StringRecord({""})}}},
       Finding::kSecondary,
       "Z"},
      {"a value without its entry", {{{Primary("A"), -1, bern}}}, Finding::kSecondary, "A"},
      {"an entry with another value",
       {{{Secondary(1, "Oslo", "A"), -1, ""}, {Primary("A"), -1, bern}}},
       Finding::kSecondary,
       "A"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.groups, 1024, "X$*20");
    const DatasetCheck check = CheckDataset(handle_);
    // Searches all findings instead of expecting exactly one, because a case may raise others:
    // "keys out of order" also stores "Bern" without secondary entries, which is damage of its
    // own.
    const bool found = std::any_of(check.faults.begin(), check.faults.end(), [&](const Fault& f) {
      return f.kind == c.expected && f.key == c.key;
    });
    EXPECT_TRUE(found) << check.Report();
    // Excusing a key that no case uses must not hide the damage.
    EXPECT_FALSE(check.SoundExceptFor({"unrelated"}));
    // The next case builds its dataset under the same name, so this one is closed and removed
    // first.
    CloseDataset();
    ASSERT_EQ(Kill(name_), KST_OK);
  }
}

TEST_F(DatasetCheckerTest, CountsAndMapAreHeldToTheFiles) {
  Make({{{Primary("A"), -1, ""}}, {{Primary("B"), -1, ""}}}, 1024, "$");
  CloseDataset();
  // The map names group 1 twice and the header claims one record more than there is.
  std::string map = ReadWholeFile(base_ + ".ISM");
  map[kHeaderSize + 4] = 1;
  map[1064] = 3;
  WriteWholeFile(base_ + ".ISM", map);
  ASSERT_EQ(Open(name_, 0, &handle_), KST_OK);
  ref_ = std::make_unique<DatasetRef>(&handle_);
  const DatasetCheck check = CheckDataset(handle_);
  // The record count is wrong as well, yet the bad map is the only finding.
  ASSERT_EQ(check.faults.size(), 1u) << check.Report();
  EXPECT_EQ(check.faults[0].kind, Finding::kFiles);

  // With the map naming group 2 again, what remains is the header's count of 3 against two
  // records.
  map[kHeaderSize + 4] = 2;
  CloseDataset();
  WriteWholeFile(base_ + ".ISM", map);
  ASSERT_EQ(Open(name_, 0, &handle_), KST_OK);
  const DatasetCheck counted = CheckDataset(handle_);
  ASSERT_EQ(counted.faults.size(), 1u) << counted.Report();
  EXPECT_EQ(counted.faults[0].kind, Finding::kCount);
  // A wrong count is tolerated even when no key is excused.
  EXPECT_TRUE(counted.SoundExceptFor({}));
}

}  // namespace
}  // namespace kdx::test
