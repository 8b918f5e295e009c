/*
 * Checks keyed reads on a small dataset in which index 0 orders records by primary key and index 1
 * by the first field. A test sets the position of an index with a seek, Bof or Eof, then steps
 * from it, so the order of calls within a test matters: a step starts where the call before it
 * stopped. The rest covers refused arguments, conditions on the key reached, what misses leave in
 * the outputs, and raw data in both builds.
 */
#include <gtest/gtest.h>

#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

constexpr int16_t kKeysNext = 0x2002;
constexpr int16_t kKeysPrev = 0x2004;
constexpr int16_t kKeysSeek = 0x2000;
constexpr int16_t kKeysCurrent = 0x2008;

class GetTest : public CallsTest {
 protected:
  void SetUp() override {
    CallsTest::SetUp();
    MakeDataset("X$*20,$");
    // Two fields, of which the first is keyed. Its names mix letter case on purpose: smalley sorts
    // between Jones and Smith, which holds only if case is ignored.
    for (const auto& [key, name] :
         std::vector<std::pair<std::string, std::string>>{{"P1", "Smith"},
                                                          {"P2", "Smythe"},
                                                          {"P3", "Jones"},
                                                          {"P4", "smalley"},
                                                          {"P5", "Taylor"}}) {
      ASSERT_EQ(PutRaw(key, StringRecord({name, "note " + key})), KST_OK);
    }
  }
};

TEST_F(GetTest, ModesThatAreRefused) {
  // 0x0003 and 0x0006 each set two step bits, and 0x6004 asks for keys only (0x2000) and raw data
  // (0x4000) at once.
  for (int16_t mode : {0x1021, 0x6004, 0x3000, 0x0030, 0x0003, 0x0006, 0x1010 | 0x0020, 0x7002}) {
    EXPECT_EQ(Get(0, mode, "P1").status, KST_BAD_PARAMETER_VALUE) << std::hex << mode;
  }
  // 2 is the second field, which exists but has no key; 3 lies beyond the two fields.
  for (int16_t index : {3, 256, -1, 2}) {
    EXPECT_EQ(Get(index, kKeysNext).status, KST_BAD_PARAMETER_VALUE) << index;
  }
  EXPECT_EQ(Get(1, kKeysNext).status, KST_OK) << "field 1 is keyed";
  const HostHandle stranger = 4242;
  int16_t index = 0, mode = kKeysNext;
  EXPECT_EQ(api::Get(&stranger, &index, &mode, nullptr, nullptr, nullptr, nullptr),
            KST_BAD_DATASET_NUMBER);
  EXPECT_EQ(Get(0, kKeysSeek, std::string(256, 'k')).status, KST_INVALID_KEY);
}

TEST_F(GetTest, BeginsWithStopsAtTheFirstKeyThatDoesNot) {
  // Field values in key order: Jones, smalley, Smith, Smythe, Taylor.
  ASSERT_EQ(Get(1, kKeysSeek, "smalley").status, KST_OK);
  // 0x2042 is next (2) with the begins-with bit 0x40. The step leaves smalley before it compares,
  // so the first answer is Smith although smalley also begins with "sm".
  const GetResult smith = Get(1, 0x2042, "Sm");
  EXPECT_EQ(smith.status, KST_OK);
  EXPECT_EQ(smith.key, "Smith");
  EXPECT_EQ(smith.primary, "P1");
  EXPECT_EQ(Get(1, 0x2042, "Sm").key, "Smythe");
  const GetResult taylor = Get(1, 0x2042, "Sm");
  EXPECT_EQ(taylor.status, KST_NOT_FOUND);
  EXPECT_EQ(taylor.key, "Taylor") << "key out holds the key reached";
  EXPECT_EQ(taylor.primary, "") << "primary out is not set";
}

TEST_F(GetTest, ConditionsCompareTheKeyReached) {
  const struct {
    int16_t condition;
    std::string wanted;
    bool holds;  // for the step from Jones to smalley
  } cases[] = {
      {0x020, "SMALLEY", true}, {0x020, "small", false}, {0x080, "smalley", false},
      {0x100, "sn", true},      {0x200, "sn", false},    {0x400, "smalley", true},
      {0x800, "smalley", true}, {0x800, "z", false},
  };
  for (const auto& c : cases) {
    // Seek anew for each case, because a step whose condition fails has still moved to smalley.
    ASSERT_EQ(Get(1, kKeysSeek, "Jones").status, KST_OK);
    const GetResult r = Get(1, static_cast<int16_t>(0x2002 | c.condition), c.wanted);
    EXPECT_EQ(r.status == KST_OK, c.holds) << std::hex << c.condition << " " << c.wanted;
    EXPECT_EQ(r.key, "smalley");
  }
}

TEST_F(GetTest, BofAndEofPlaceTheSlot) {
  ASSERT_EQ(Bof(0), KST_OK);
  EXPECT_EQ(Get(0, kKeysNext).key, "P1");
  ASSERT_EQ(Eof(0), KST_OK);
  EXPECT_EQ(Get(0, kKeysPrev).key, "P5");
  // Eof stands behind the last key: previous gives P5, next finds nothing.
  ASSERT_EQ(Eof(0), KST_OK);
  EXPECT_EQ(Get(0, kKeysNext).status, KST_NOT_FOUND);
  ASSERT_EQ(Bof(1), KST_OK);
  EXPECT_EQ(Get(1, kKeysNext).key, "Jones");
  ASSERT_EQ(Eof(1), KST_OK);
  EXPECT_EQ(Get(1, kKeysPrev).key, "Taylor");
  EXPECT_EQ(Bof(3), KST_BAD_PARAMETER_VALUE);
}

// A seek that misses leaves the position before the nearest key, so that next reads the first
// key not below the one sought; what it leaves in the key outputs is documented in the
// reference.
TEST_F(GetTest, ASeekMissThenNext) {
  const struct {
    int16_t index;
    const char* sought;
    const char* next_key;  // empty: the end of the keys
    const char* next_primary;
  } cases[] = {
      {1, "Lee", "smalley", "P4"},
      {0, "P25", "P3", "P3"},
      {0, "P0", "P1", "P1"},
      {1, "Zz", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sought);
    // The outputs start with known text, so a miss that wrote to them would show.
    HostString in(c.sought), key_out("old key"), primary_out("old primary");
    int16_t index = c.index, mode = kKeysSeek;
    EXPECT_EQ(
        api::Get(&handle_, &index, &mode, in.ptr(), key_out.ptr(), primary_out.ptr(), nullptr),
        KST_NOT_FOUND);
    EXPECT_EQ(key_out.text(), "old key");
    EXPECT_EQ(primary_out.text(), "old primary");
    const GetResult next = Get(c.index, kKeysNext);
    // "Lee" falls between Jones and smalley, so next gives smalley. "Zz" is above every name, so
    // next runs off the end and clears both key outputs.
    EXPECT_EQ(next.status, *c.next_key == 0 ? KST_NOT_FOUND : KST_OK);
    EXPECT_EQ(next.key, c.next_key);
    EXPECT_EQ(next.primary, c.next_primary);
  }
}

TEST_F(GetTest, SeekReturnsTheNormalizedKeyIn) {
  // The key out is the sought text without its blanks but in its own letter case, p3, while the
  // primary out has the stored spelling, P3.
  const GetResult r = Get(0, kKeysSeek, "  p3 ");
  EXPECT_EQ(r.status, KST_OK);
  EXPECT_EQ(r.key, "p3");
  EXPECT_EQ(r.primary, "P3");
  // The same variable as key in and key out.
  HostString both("  P2  "), primary;
  int16_t index = 0, mode = kKeysSeek;
  ASSERT_EQ(api::Get(&handle_, &index, &mode, both.ptr(), both.ptr(), primary.ptr(), nullptr),
            KST_OK);
  EXPECT_EQ(both.text(), "P2");
}

TEST_F(GetTest, RawReadsPerBuild) {
  const std::string record = StringRecord({"Jones", "note P3"});
  // Longer than the record, to tell the builds apart: the 16-bit call shortens the string to the
  // record, the 32-bit call overwrites its front and keeps length and tail.
  HostString data(std::string(500, '.'));
  ASSERT_EQ(Get(0, 0x4000, "P3", data.ptr()).status, KST_OK);
  if constexpr (kBuild16) {
    EXPECT_EQ(data.text(), record);
  } else {
    EXPECT_EQ(data.text().size(), 500u);
    EXPECT_EQ(data.text().substr(0, record.size()), record);
    EXPECT_EQ(data.text().substr(record.size()), std::string(500 - record.size(), '.'));
  }
  HostString small("x");
  ASSERT_EQ(Get(0, 0x4000, "P3", small.ptr()).status, KST_OK);
  EXPECT_EQ(small.text(), record) << "a shorter string is replaced";
  HostString none;
  ASSERT_EQ(Get(0, 0x4000, "P3", none.ptr()).status, KST_OK);
  EXPECT_EQ(none.text(), record);
}

TEST_F(GetTest, RecordsWithoutDataAndMissingRecords) {
  ASSERT_EQ(PutRaw("P0", ""), KST_OK);
  HostString data;
  // The raw read reports 765 for an entry without data, yet the key itself is there for a
  // keys-only seek.
  EXPECT_EQ(Get(0, 0x4000, "P0", data.ptr()).status, 765);
  EXPECT_EQ(Get(0, kKeysSeek, "P0").status, KST_OK);
}

}  // namespace
}  // namespace kdx::test
