// A few hundred generated address records: every key, stepped forward and backward, returns every
// record with a value exactly once, in the order of the key rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "engine/storage/keys.h"
#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

// Key numbers count fields from 1, while fields and kWidths count from 0, so key 5 is fields[4]
// and its width limit is kWidths[4], 30. Key 0 stands for the primary key and is added in the test
// itself.
constexpr int kFields = 9;
constexpr std::array<int, 5> kKeyedFields = {1, 5, 6, 7, 8};
constexpr std::array<size_t, kFields> kWidths = {51, 30, 20, 40, 30, 2, 10, 20, 60};

struct Address {
  std::string primary;
  std::array<std::string, kFields> fields;
};

// Takes its text by value because NormalizeKey changes the string in place; the record's own field
// must keep the raw spelling that is stored.
std::string Normalized(std::string text) {
  NormalizeKey(&text);
  return text;
}

// The fixed seed makes a failure repeatable with the same library. The value pools are far smaller
// than the record count, so most keys get long runs of equal values, where the primary key has to
// decide the order.
std::vector<Address> Generate(int count) {
  std::mt19937 random(20261222);
  const std::vector<std::string> names = {"Smith",   "smith", "Jones",         "  Lee ",
                                          "O'Brien", "Zhao",  "van  der Berg", "Ab_c",
                                          "ab",      "",      "M\xFCller",     "Young"};
  const std::vector<std::string> cities = {"Oslo", "Bergen", "OSLO", "", "  ", "Troms\xF8", "Bod"};
  std::vector<Address> out;
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  // Records are inserted in shuffled order, so the index has to do the sorting and cannot just
  // keep the order of arrival.
  std::shuffle(order.begin(), order.end(), random);
  for (int i : order) {
    Address a;
    char primary[16];
    // 7919 shares no factor with 10000, so the primary keys stay distinct for any count up to
    // 10000: i = 1 gives A7919X, i = 2 gives A5838X.
    std::snprintf(primary, sizeof primary, "A%04dX", (i * 7919) % 10000);
    a.primary = primary;
    a.fields[0] =
        names[random() % names.size()] + (random() % 3 ? "" : " " + std::to_string(i % 17));
    a.fields[1] = std::to_string(i) + " Main St";
    a.fields[4] = cities[random() % cities.size()];
    // About one record in five has no value here, and the rest share 15 two-letter values such as
    // "Ba".
    a.fields[5] =
        random() % 5 ? std::string(1, char('A' + random() % 5)) + char('a' + random() % 3) : "";
    a.fields[6] = std::to_string(10000 + (random() % 40) * 7);
    a.fields[7] = random() % 4 ? "555-" + std::to_string(1000 + random() % 50) : "";
    a.fields[8] = "notes " + std::to_string(i);
    out.push_back(a);
  }
  return out;
}

class TraversalTest : public CallsTest {};

TEST_F(TraversalTest, EveryKeyStepsOverEveryValueOnceInOrder) {
  MakeDataset(kAddressDescriptor, 1, 10, 1024);
  const std::vector<Address> records = Generate(300);
  for (const Address& a : records) {
    std::string record;
    for (int f = 0; f < kFields; ++f) {
      // Stops at the generator if a value outgrows its field, before a later mismatch has to be
      // traced back to it.
      ASSERT_LE(a.fields[f].size(), kWidths[f]);
      record += StringRecord({a.fields[f]});
    }
    ASSERT_EQ(PutRaw(a.primary, record), KST_OK) << a.primary;
  }

  std::vector<int> keys = {0};
  keys.insert(keys.end(), kKeyedFields.begin(), kKeyedFields.end());
  for (int field : keys) {
    // The expected sequence: (value, primary) by the order of the index keys.
    std::vector<std::pair<std::string, std::string>> expected;
    for (const Address& a : records) {
      const std::string value = field == 0 ? a.primary : Normalized(a.fields[field - 1]);
      // A record whose normalized value is empty has no entry under that key, so these walks
      // return fewer than 300 records.
      if (!value.empty()) expected.emplace_back(value, a.primary);
    }
    // Value, the byte 1 and the primary key are joined and compared as one composite key, so equal
    // values fall back to the order of their primary keys.
    std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) {
      return CompareKeys(x.first + '\x01' + x.second, y.first + '\x01' + y.second) < 0;
    });

    const auto index = static_cast<int16_t>(field);
    ASSERT_EQ(Bof(index), KST_OK);
    std::vector<std::pair<std::string, std::string>> forward;
    // The walk ends at the first status other than KST_OK, so an error halfway shows up as a
    // sequence that is too short.
    for (GetResult r = Get(index, 0x2002); r.status == KST_OK; r = Get(index, 0x2002)) {
      forward.emplace_back(r.key, r.primary);
    }
    EXPECT_EQ(forward, expected) << "field " << field;

    ASSERT_EQ(Eof(index), KST_OK);
    std::vector<std::pair<std::string, std::string>> backward;
    for (GetResult r = Get(index, 0x2004); r.status == KST_OK; r = Get(index, 0x2004)) {
      backward.emplace_back(r.key, r.primary);
    }
    // The backward walk must mirror the forward one exactly, including inside runs of equal
    // values, so reversing it has to give the same list.
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected) << "field " << field;
  }
}

}  // namespace
}  // namespace kdx::test
