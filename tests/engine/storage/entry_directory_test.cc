// The entry directory against the entry-by-entry walk it replaces, on groups of every shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/storage/entry_directory.h"
#include "engine/storage/group_image.h"
#include "engine/storage/keys.h"
#include "tests/engine/storage/directory_listing.h"
#include "tests/support/dataset_image.h"

namespace kdx::test {
namespace {

// The directory and the walk need only agree on the sign of the order, so 7 and 1 count as the
// same answer.
int Sign(int v) {
  return (v > 0) - (v < 0);
}

// The walks the directory stands in for.
std::vector<uint16_t> WalkedOffsets(const uint8_t* group) {
  // An empty group lists nothing, because its end mark lies at the first entry's offset. A zero
  // entry length would keep the loop in place, so damaged images must not come through here.
  std::vector<uint16_t> offsets;
  for (uint16_t at = kFirstEntryOffset; at < EndMarkOffset(group);
       at = static_cast<uint16_t>(at + EntryLength(group + at))) {
    offsets.push_back(at);
  }
  return offsets;
}
// With equal keys in a row the answer is the first of them, and `order` keeps that entry's
// comparison. When every key is smaller, or the group is empty, it is the end mark with an order
// of -1.
uint16_t WalkedFirstNotSmaller(const uint8_t* group, std::string_view key, int* order) {
  for (uint16_t at : WalkedOffsets(group)) {
    *order = CompareEntry(group + at, key);
    if (*order >= 0) return at;
  }
  *order = -1;
  return EndMarkOffset(group);
}
// Stops at the entry whose end reaches the cursor. With 9-byte entries at 4, 13 and 22 and the
// cursor at 22, the entry at 4 ends at 13 and is passed; the one at 13 ends at 22 and is the
// answer.
uint16_t WalkedBefore(const uint8_t* group, uint16_t cursor) {
  uint16_t at = kFirstEntryOffset;
  while (at < EndMarkOffset(group) && at + EntryLength(group + at) < cursor) {
    at = static_cast<uint16_t>(at + EntryLength(group + at));
  }
  return at;
}

// Keys around every entry's: the key itself, a shorter one, a longer one, and the extremes.
std::vector<std::string> Probes(const GroupSpec& entries) {
  std::vector<std::string> probes = {"", "\x01", "\xFE", "\xFF"};
  for (const EntrySpec& e : entries) {
    probes.push_back(e.key);
    probes.push_back(e.key.substr(0, e.key.size() - 1));
    probes.push_back(e.key + "0");
  }
  return probes;
}

struct Shape {
  const char* what;
  uint16_t group_size;
  GroupSpec entries;
};

// Writes `n` in base 26, padded on the left with A: 27 at width 3 gives ABB. The fixed width makes
// the texts sort as their numbers do.
std::string Text(int n, int width) {
  std::string text(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, n /= 26)
    text[static_cast<size_t>(i)] = static_cast<char>('A' + n % 26);
  return text;
}

// As many shortest-but-distinct entries as `group_size` holds.
GroupSpec Full(uint16_t group_size, int width, size_t data) {
  GroupSpec entries;
  // Five bytes precede the key, which has one byte besides its text; `used` starts at an empty
  // group's 10. With 20 data bytes an entry takes 29, so 1024 bytes hold 34: 10 + 34 * 29 = 996,
  // and one more would need 1025.
  const size_t length = 5 + 1 + static_cast<size_t>(width) + data;
  for (size_t used = 10; used + length <= group_size; used += length) {
    entries.push_back(
        {Primary(Text(static_cast<int>(entries.size()), width)), -1, std::string(data, 'd')});
  }
  return entries;
}

std::vector<Shape> Shapes() {
  GroupSpec lengths;  // keys of 4 to 12 bytes, records of 0 to 299
  for (int i = 0; i < 24; ++i) {
    lengths.push_back({Primary(Text(i, 3) + std::string(static_cast<size_t>(i % 9), 'k')), -1,
                       std::string(static_cast<size_t>(i * i % 300), 'x')});
  }
  return {
      {"empty", 1024, {}},
      {"one entry", 1024, {{Primary("m"), -1, "data"}}},
      {"a record in pieces among others",
       1024,
       {{Primary("b"), -1, "b"},
        {Primary("d"), 1, "d1"},
        {Primary("d"), 2, "d2"},
        {Primary("d"), -3, "d3"},
        {Primary("f"), -1, "f"}}},
      {"secondary stretches before the records",
       1024,
       {{Secondary(1, "Oslo", "k1"), -1, ""},
        {Secondary(1, "oslo", "k2"), -1, ""},
        {Secondary(2, "1000", "k1"), -1, ""},
        {Primary("k1"), -1, "r1"},
        {Primary("k2"), -1, "r2"}}},
      {"entries of many lengths", 8192, lengths},
      {"a full group of 1024 bytes", 1024, Full(1024, 3, 20)},
      {"a full group of 32768 bytes, shortest entries", 32768, Full(32768, 3, 0)},
  };
}

// `image` and `entries` must describe the same group: the expected offsets come from one, the
// probes from the other.
void ExpectLikeTheWalk(const EntryDirectory& directory, const std::vector<uint8_t>& image,
                       const GroupSpec& entries, const char* what) {
  const uint8_t* group = image.data();
  const std::vector<uint16_t> walked = WalkedOffsets(group);
  ASSERT_EQ(walked.size(), entries.size()) << what;
  EXPECT_EQ(Listed(directory), walked) << what;
  // Last() answers 0 for an empty group, which is also what ends the loop in Listed().
  EXPECT_EQ(directory.Last(), walked.empty() ? 0 : walked.back()) << what;
  for (const std::string& key : Probes(entries)) {
    int order = 0, walked_order = 0;
    EXPECT_EQ(directory.FirstNotSmaller(group, key, &order),
              WalkedFirstNotSmaller(group, key, &walked_order))
        << what << ": " << key;
    EXPECT_EQ(Sign(order), Sign(walked_order)) << what << ": " << key;
  }
  std::vector<uint16_t> cursors = walked;
  // From the end mark, Before() must give the last entry.
  cursors.push_back(EndMarkOffset(group));
  for (uint16_t cursor : cursors) {
    if (cursor == kFirstEntryOffset) continue;  // the steps go to the group before from there
    EXPECT_EQ(directory.Before(cursor), WalkedBefore(group, cursor)) << what << " at " << cursor;
  }
}

TEST(EntryDirectory, FindsWhatTheWalkFinds) {
  for (const Shape& shape : Shapes()) {
    const std::vector<uint8_t> image = BuildGroup(shape.group_size, shape.entries);
    EntryDirectory directory;
    directory.Build(image.data(), image.size());
    ExpectLikeTheWalk(directory, image, shape.entries, shape.what);
  }
}

// Inserting or removing one entry anywhere gives the directory of the changed image.
TEST(EntryDirectory, FollowsAnInsertOrADeleteAnywhere) {
  for (const Shape& shape : Shapes()) {
    const std::vector<uint8_t> image = BuildGroup(shape.group_size, shape.entries);
    const std::vector<uint16_t> offsets = WalkedOffsets(image.data());
    const size_t n = shape.entries.size();
    // Place p is the index a new entry would take, n being behind the last. Groups under 8 entries
    // try every place; the 24-entry group tries 0, 12 and 24.
    std::vector<size_t> places = {0, n / 2, n};
    if (n < 8) {
      places.clear();
      for (size_t p = 0; p <= n; ++p) places.push_back(p);
    }
    for (size_t p : places) {
      const std::string what = std::string(shape.what) + ", place " + std::to_string(p);
      const uint16_t at = p < n ? offsets[p] : EndMarkOffset(image.data());
      // Between its neighbours in key order, not inside a record's pieces, if it fits.
      const std::string key = p == 0 ? std::string("\x01") : shape.entries[p - 1].key + "\x01";
      // Data of 0, 7 or 14 bytes varies how far later entries shift. At place 1 of the one-entry
      // group the length is 5 + 3 + 7 = 15.
      const EntrySpec added{key, -1, std::string(p % 3 * 7, 'n')};
      const auto length = static_cast<uint16_t>(5 + added.key.size() + added.data.size());
      const bool among_pieces = p > 0 && p < n && shape.entries[p].key == shape.entries[p - 1].key;
      // The full 32768-byte group already uses 10 + 3639 * 9 = 32761 bytes, so only the 6-byte
      // entry for place 0 fits there.
      if (!among_pieces && UsedLength(image.data()) + length <= shape.group_size) {
        GroupSpec grown = shape.entries;
        grown.insert(grown.begin() + static_cast<std::ptrdiff_t>(p), added);
        // A new directory for each change keeps the changes from adding up. It is built from the
        // old image and then told only an offset and a length.
        EntryDirectory directory;
        directory.Build(image.data(), image.size());
        ASSERT_TRUE(directory.Inserted(at, length)) << what;
        ExpectLikeTheWalk(directory, BuildGroup(shape.group_size, grown), grown, what.c_str());
      }
      if (p == n) continue;
      GroupSpec shrunk = shape.entries;
      shrunk.erase(shrunk.begin() + static_cast<std::ptrdiff_t>(p));
      EntryDirectory directory;
      directory.Build(image.data(), image.size());
      ASSERT_TRUE(directory.Removed(at, EntryLength(image.data() + at)));
      ExpectLikeTheWalk(directory, BuildGroup(shape.group_size, shrunk), shrunk, what.c_str());
    }
  }
}

TEST(EntryDirectory, RefusesAChangeAtAPlaceThatIsNoEntry) {
  const GroupSpec entries = {{Primary("a"), -1, "aa"}, {Primary("b"), -1, "bb"}};
  const std::vector<uint8_t> image = BuildGroup(1024, entries);
  EntryDirectory directory;
  directory.Build(image.data(), image.size());
  // The entries lie at 4 and 13 and the end mark at 22, so 5 is inside an entry and 30 is past the
  // end mark. The list is kept to show that a refused change leaves the directory as it was.
  const std::vector<uint16_t> before = Listed(directory);
  EXPECT_FALSE(directory.Inserted(kFirstEntryOffset + 1, 8));
  EXPECT_FALSE(directory.Inserted(EndMarkOffset(image.data()) + 8, 8));
  EXPECT_FALSE(directory.Removed(kFirstEntryOffset + 1, 8));
  EXPECT_FALSE(directory.Removed(EndMarkOffset(image.data()), 8)) << "the end mark is no entry";
  EXPECT_EQ(Listed(directory), before);
}

// A damaged image (the group check would refuse it) gives a directory that stays inside the
// buffer and lists only the sound entries before the damage.
TEST(EntryDirectory, StaysInsideADamagedImage) {
  const GroupSpec entries = {
      {Primary("a"), -1, "aa"}, {Primary("b"), -1, "bb"}, {Primary("c"), -1, "cc"}};
  const struct {
    const char* what;
    // Entries of 9 bytes lie at 4, 13 and 22, so 4 + 9 is the second one's length field and 4 + 9
    // + 4 its key length. The low byte is stored first: 0xFEC8 sets the key length to 200 and puts
    // FE on the first key byte.
    uint16_t at;  // the byte pair overwritten
    uint16_t value;
    size_t listed;
  } cases[] = {
      {"a zero entry length", 4 + 9, 0, 1},
      {"an entry length too short to advance", 4 + 9, 3, 1},
      {"an entry reaching past the end mark", 4 + 9, 600, 1},
      {"a key longer than its entry", 4 + 9 + 4, 0xFEC8, 1},
      {"a used length past the buffer", kUsedLengthOffset, 0xFFF0, 3},
      {"a used length below an empty group's", kUsedLengthOffset, 3, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> image = BuildGroup(64, entries);
    le::Put16(&image[c.at], c.value);
    EntryDirectory directory;
    directory.Build(image.data(), image.size());
    const std::vector<uint16_t> listed = Listed(directory);
    EXPECT_EQ(listed.size(), c.listed) << c.what;
    for (const std::string& key : Probes(entries)) {
      int order = 0;
      const uint16_t found = directory.FirstNotSmaller(image.data(), key, &order);
      // A two-byte length must be readable at the answer, so in this 64-byte image it may be 62 at
      // most.
      EXPECT_LE(found + 2u, image.size()) << c.what;
    }
  }
}

// Keys out of order (the group check does not look at the order): every answer is one of the
// entries or the end mark.
TEST(EntryDirectory, AnswersInsideAGroupOutOfOrder) {
  const GroupSpec entries = {{Primary("d"), -1, ""},
                             {Primary("b"), -1, ""},
                             {Primary("e"), -1, ""},
                             {Primary("a"), -1, ""},
                             {Primary("c"), -1, ""}};
  const std::vector<uint8_t> image = BuildGroup(1024, entries);
  EntryDirectory directory;
  directory.Build(image.data(), image.size());
  // Which entry comes back is left open for unsorted keys. Entries of 7 bytes put the allowed
  // answers at 4, 11, 18, 25 and 32, with the end mark at 39.
  std::vector<uint16_t> places = WalkedOffsets(image.data());
  places.push_back(EndMarkOffset(image.data()));
  for (const std::string& key : Probes(entries)) {
    int order = 0;
    const uint16_t found = directory.FirstNotSmaller(image.data(), key, &order);
    EXPECT_NE(std::find(places.begin(), places.end(), found), places.end()) << key;
  }
}

}  // namespace
}  // namespace kdx::test
