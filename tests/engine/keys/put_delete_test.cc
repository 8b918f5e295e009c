/*
 * Drives puts and deletes through the public calls and checks the outcome from inside the engine.
 * Each test starts on a newly created dataset, so the groups it inspects were built by its own
 * puts. Results are read three ways: the whole index walked in entry order as one string, a record
 * fetched by its primary key, and the counters in the open dataset's header. The cases run from
 * put modes and refused input, through group filling and records split into pieces, to the
 * secondary entries that must follow their record.
 */
#include <gtest/gtest.h>

#include "engine/keys/entry_search.h"
#include "engine/keys/read_record.h"
#include "engine/keys/secondary_keys.h"
#include "engine/storage/group_image.h"
#include "engine/storage/group_layer.h"
#include "engine/storage/keys.h"
#include "tests/engine/keys/keys_fixture.h"

namespace kdx::test {
namespace {

// Combined with the put mode in every PutRaw call.
constexpr int16_t kRaw = 0x4000;

class PutDeleteTest : public KeysTest {
 protected:
  // Unlike Make, this writes no group image. An ASSERT that fails here returns from the helper
  // only, not from the test that called it.
  void MakeEmpty(uint16_t group_size = 1024, std::string_view descriptor = "$", int16_t mode = 1) {
    // A group size of 32768 does not fit int16_t and reaches Create as -32768, the same sixteen
    // bits.
    ASSERT_EQ(Create(name_, 10, static_cast<int16_t>(group_size), 1, 0, descriptor), KST_OK);
    ASSERT_EQ(Open(name_, mode, &handle_), KST_OK);
    ref_ = std::make_unique<DatasetRef>(&handle_);
  }
  // The caller gives only the low mode value. The call takes the mode by address, hence the local
  // copy.
  int16_t PutRaw(std::string_view key, std::string_view record, int16_t mode = 0) {
    HostString k(key), r(record);
    const int16_t m = static_cast<int16_t>(mode | kRaw);
    return api::Put(&handle_, k.cptr(), r.ptr(), &m);
  }
  int16_t Delete(std::string_view key) {
    HostString k(key);
    return api::Delete(&handle_, k.cptr());
  }
  // A failure comes back as "#" and the status code, so a test can compare either outcome as a
  // string.
  std::string Read(std::string_view key) {
    std::string record;
    const Status s = ReadRecord(ctx(), Primary(std::string(key)), &record);
    return s.ok() ? record : "#" + std::to_string(s.code());
  }
  // Every index key of the dataset in entry order, pieces included, "|"-separated.
  std::string Entries() {
    std::string all;
    EXPECT_TRUE(GoFirst(ctx()).ok());
    // GoFirst leaves the position ahead of the first entry, so the first Next yields that entry
    // rather than the second.
    for (const uint8_t* e = Next(ctx()); e != nullptr; e = Next(ctx())) {
      std::string key(EntryKey(e));
      for (char& ch : key) {
        if (ch == '\x01') ch = '/';
      }
      if (!all.empty()) all += "|";
      // The leading tag byte is 0xFE for a primary key, which prints without a prefix. Otherwise
      // it is 0x60 plus the secondary key's number, so 0x61 prints as "1:".
      all += key[0] == '\xFE' ? key.substr(1) : std::to_string(key[0] - 0x60) + ":" + key.substr(1);
      // -1 marks a record stored whole. Pieces count up from 1 and the last is negative, as in
      // B#1, B#2, B#-3.
      if (EntryPiece(e) != -1) all += "#" + std::to_string(EntryPiece(e));
    }
    // Next returns null at the end and on a failure alike; only the last group error tells a
    // complete walk from one cut short.
    EXPECT_EQ(ctx().last_group_error, 0);
    return all;
  }
  const Header& header() { return ctx().header; }
};

TEST_F(PutDeleteTest, PutModesAndCounts) {
  MakeEmpty();
  EXPECT_EQ(PutRaw("B", "b1"), KST_OK);
  EXPECT_EQ(header().record_count, 1u);
  EXPECT_EQ(PutRaw("B", "b2"), KST_OK) << "mode 0 replaces";
  EXPECT_EQ(header().record_count, 1u);
  EXPECT_EQ(header().entry_count, 1u);
  EXPECT_EQ(Read("B"), "b2");
  EXPECT_EQ(PutRaw("A", "a", 4), KST_OK) << "mode 4 is mode 0";
  // Mode 1 accepts only a new key and mode 2 only an existing one, so each is tried both ways.
  EXPECT_EQ(PutRaw("A", "x", 1), KST_UPDATE_VIOLATION);
  EXPECT_EQ(PutRaw("C", "c", 1), KST_OK);
  EXPECT_EQ(PutRaw("D", "d", 2), KST_UPDATE_VIOLATION);
  EXPECT_EQ(PutRaw("C", "c2", 2), KST_OK);
  for (int16_t refused : {3, 5, 6, 7})
    EXPECT_EQ(PutRaw("E", "e", refused), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(Entries(), "A|B|C");
  EXPECT_EQ(Read("A"), "a");
  EXPECT_EQ(Read("C"), "c2");
  EXPECT_EQ(header().record_count, 3u);
  EXPECT_EQ(header().entry_count, 3u);
  // Two deletes follow but the counter may move by one only: the delete that finds nothing is not
  // an update.
  const uint32_t updates = header().update_counter;
  EXPECT_EQ(Delete("b"), KST_OK) << "keys ignore letter case";
  EXPECT_EQ(Delete("B"), KST_NOT_FOUND);
  EXPECT_EQ(header().record_count, 2u);
  EXPECT_EQ(header().entry_count, 2u);
  EXPECT_EQ(header().update_counter, updates + 1);
  EXPECT_EQ(Entries(), "A|C");
}

TEST_F(PutDeleteTest, KeysThatAreRefused) {
  MakeEmpty();
  // 0x01 separates the parts of a secondary index key, so it may not occur within a key. The
  // literal is split because "\x01b" would be read as a single hex escape.
  EXPECT_EQ(PutRaw("a\x01"
                   "b",
                   "x"),
            KST_INVALID_KEY);
  EXPECT_EQ(PutRaw("    ", "x"), KST_INVALID_KEY);
  EXPECT_EQ(PutRaw("", "x"), KST_INVALID_KEY);
  EXPECT_EQ(PutRaw("ABCDEFGHIJK", "x"), KST_INVALID_KEY) << "longer than 10";
  EXPECT_EQ(PutRaw(std::string(256, 'k'), "x"), KST_INVALID_KEY);
  EXPECT_EQ(PutRaw("  A   B  ", "x"), KST_OK) << "normalized to 'A B'";
  EXPECT_EQ(Entries(), "A B");
  EXPECT_EQ(PutRaw("K", std::string(65536, 'r')), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(Delete("a\x01"), KST_INVALID_KEY);
  HostString k("K");
  const int16_t mode = kRaw;
  EXPECT_EQ(api::Put(&handle_, k.cptr(), nullptr, &mode), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::Put(&handle_, k.cptr(), k.ptr(), nullptr), KST_BAD_PARAMETER_VALUE);
  const HostHandle stranger = 999;
  EXPECT_EQ(api::Put(&stranger, k.cptr(), k.ptr(), &mode), KST_BAD_DATASET_NUMBER);
  EXPECT_EQ(api::Delete(&stranger, k.cptr()), KST_BAD_DATASET_NUMBER);
}

TEST_F(PutDeleteTest, ReadOnlyAndBusyDatasetsAreRefused) {
  MakeEmpty(1024, "$", 0);
  EXPECT_EQ(PutRaw("A", "a"), KST_ACCESS_DENIED);
  EXPECT_EQ(Delete("A"), KST_ACCESS_DENIED);
  // The dataset is still open read-only here, so the busy status also shows that this check comes
  // before the one for access.
  ctx().cancel_cell = 1;  // as during a relative move
  EXPECT_EQ(PutRaw("A", "a"), KST_BUSY);
  EXPECT_EQ(Delete("A"), KST_BUSY);
  ctx().cancel_cell = 0;
}

TEST_F(PutDeleteTest, AscendingRecordsFillEveryGroupToItsLastEntry) {
  MakeEmpty(1024);
  // Entries of 5 + 7 (tag and key) + 40 (record) = 52 bytes: 19 fit a group (10 + 19 * 52 = 998),
  // a 20th would not (1050).
  for (int i = 0; i < 100; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "K%05d", i);
    ASSERT_EQ(PutRaw(key, std::string(40, 'r')), KST_OK) << i;
  }
  EXPECT_EQ(header().groups_in_use, 6);  // 5 full groups and 5 records in the last
  // The last group is left out because it holds only the remaining 5 of 100 records. The others
  // must reach 998 bytes, which a split into halves would not leave behind.
  for (uint32_t g = 1; g < header().groups_in_use; ++g) {
    ASSERT_TRUE(LoadGroup(ctx(), g).ok());
    EXPECT_EQ(UsedLength(ctx().group.get()), 10 + 19 * 52) << "group " << g;
  }
  EXPECT_EQ(header().record_count, 100u);
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  ref_.reset();
  // Reopening makes the reads start from what was stored, not from the context that wrote it.
  ASSERT_EQ(Open(name_, 0, &handle_), KST_OK);
  ref_ = std::make_unique<DatasetRef>(&handle_);
  EXPECT_EQ(Read("K00099"), std::string(40, 'r'));
  EXPECT_EQ(Read("K00000"), std::string(40, 'r'));
}

TEST_F(PutDeleteTest, DeletingTheOnlyRecordLeavesAnEmptyGroup) {
  MakeEmpty();
  ASSERT_EQ(PutRaw("A", "a"), KST_OK);
  ASSERT_EQ(Delete("A"), KST_OK);
  EXPECT_EQ(header().groups_in_use, 1);
  EXPECT_EQ(header().record_count, 0u);
  EXPECT_EQ(Entries(), "");
  ASSERT_EQ(api::Flush(&handle_), KST_OK);
  // The file keeps its one group of 1024 bytes even though no entry is left in it.
  EXPECT_EQ(ReadWholeFile(base_ + ".ISD").size(), 1024u);
}

TEST_F(PutDeleteTest, ARecordInPiecesIsStoredAndDeletedWhole) {
  MakeEmpty(1024);
  // Pieces carry (1024 - 10) / 2 - 5 - 2 = 500 bytes under the 2-byte index key.
  std::string big(1300, 'x');
  // The pattern repeats every 26 bytes, which does not divide 500, so the pieces start with
  // different letters (a, g, m) and a swapped or repeated piece shows.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(PutRaw("A", "a"), KST_OK);
  ASSERT_EQ(PutRaw("B", big), KST_OK);
  ASSERT_EQ(PutRaw("C", "c"), KST_OK);
  // 1300 bytes make pieces of 500, 500 and 300.
  EXPECT_EQ(Entries(), "A|B#1|B#2|B#-3|C");
  EXPECT_EQ(Read("B"), big);
  EXPECT_EQ(header().record_count, 3u);
  // The three pieces of B count as one entry, not three.
  EXPECT_EQ(header().entry_count, 3u);
  EXPECT_GE(header().groups_in_use, 2);
  ASSERT_EQ(Delete("B"), KST_OK);
  EXPECT_EQ(Entries(), "A|C");
  EXPECT_EQ(Read("B"), "#" + std::to_string(KST_NOT_FOUND));
  EXPECT_EQ(header().record_count, 2u);
}

// A record a read could not take back is refused before anything changes, a new key or an
// existing one; the longest that reads back is stored.
TEST_F(PutDeleteTest, ARecordTooLongToReadBackIsRefused) {
  MakeEmpty(32768);
  ASSERT_EQ(PutRaw("K", "old"), KST_OK);
  const uint32_t updates = header().update_counter;
  // 65500 is the shortest length refused, one above the 65499 stored below. K tries a replacement
  // and L a new key.
  for (const size_t length : {size_t{65500}, size_t{65510}, size_t{0xFFFF}}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(PutRaw("K", std::string(length, 'z')), KST_BAD_PARAMETER_VALUE);
    EXPECT_EQ(PutRaw("L", std::string(length, 'z')), KST_BAD_PARAMETER_VALUE);
  }
  EXPECT_EQ(Entries(), "K");
  EXPECT_EQ(Read("K"), "old");
  EXPECT_EQ(header().update_counter, updates);
  EXPECT_EQ(header().record_count, 1u);
  ASSERT_EQ(PutRaw("K", std::string(65499, 'z')), KST_OK);
  EXPECT_EQ(Read("K").size(), 65499u);
}

TEST_F(PutDeleteTest, SecondaryEntriesFollowPutsAndDeletes) {
  MakeEmpty(1024, "X$*20,$");
  ASSERT_EQ(PutRaw("P2", StringRecord({"red", "two"})), KST_OK);
  ASSERT_EQ(PutRaw("P1", StringRecord({"red", "one"})), KST_OK);
  ASSERT_EQ(PutRaw("P3", StringRecord({"  ", "three"})), KST_OK) << "an empty value has no entry";
  ASSERT_EQ(PutRaw("P4", StringRecord({"  Big   Blue ", "four"})), KST_OK);
  // Secondary entries sort ahead of primary ones because their tag is the lower byte. The value is
  // normalized as a primary key is, so "  Big   Blue " is indexed as "Big Blue".
  EXPECT_EQ(Entries(), "1:Big Blue/P4|1:red/P1|1:red/P2|P1|P2|P3|P4");
  // Four primary entries and three secondary ones, P3 having none.
  EXPECT_EQ(header().entry_count, 7u);
  EXPECT_EQ(header().record_count, 4u);

  // Replacing the record must also take out the entry for its old value, or red/P2 would remain
  // beside green/P2.
  ASSERT_EQ(PutRaw("P2", StringRecord({"green", "two"})), KST_OK);
  EXPECT_EQ(Entries(), "1:Big Blue/P4|1:green/P2|1:red/P1|P1|P2|P3|P4");
  ASSERT_EQ(PutRaw("P1", StringRecord({"RED", "one"})), KST_OK);
  // A change of letter case only is a change for the 32-bit build alone.
  EXPECT_EQ(Entries(), kBuild16 ? "1:Big Blue/P4|1:green/P2|1:red/P1|P1|P2|P3|P4"
                                : "1:Big Blue/P4|1:green/P2|1:RED/P1|P1|P2|P3|P4");
  ASSERT_EQ(Delete("P4"), KST_OK);
  EXPECT_EQ(Entries(), kBuild16 ? "1:green/P2|1:red/P1|P1|P2|P3" : "1:green/P2|1:RED/P1|P1|P2|P3");
  EXPECT_EQ(header().entry_count, 5u);
  EXPECT_EQ(header().record_count, 3u);
}

TEST_F(PutDeleteTest, SecondaryValuesThatAreRefused) {
  MakeEmpty(1024, "X30$,$");
  EXPECT_EQ(PutRaw("P", StringRecord({std::string(31, 'v'), "x"})), KST_INVALID_SECONDARY_KEY);
  EXPECT_EQ(PutRaw("P", StringRecord({"a\x01"
                                      "b",
                                      "x"})),
            KST_INVALID_SECONDARY_KEY);
  // The first two bytes announce a string of 5 but only two bytes follow. The explicit size 4 is
  // needed because the literal contains a zero byte, where the string would otherwise end.
  EXPECT_EQ(PutRaw("P", std::string("\x05\x00"
                                    "ab",
                                    4)),
            kRecordShort);
  EXPECT_EQ(Entries(), "") << "nothing was written";
  // Exactly 30 characters is the longest value "X30$" takes.
  EXPECT_EQ(PutRaw("P", StringRecord({std::string(30, 'v'), "x"})), KST_OK);
}

TEST_F(PutDeleteTest, ARecordWithoutDataCanBeDeleted) {
  MakeEmpty(1024, "X$*20,$");
  // An empty record is accepted although a truncated one is not; it gets a primary entry alone,
  // and the delete must cope with there being no secondary value to look up.
  ASSERT_EQ(PutRaw("E", ""), KST_OK);
  EXPECT_EQ(Entries(), "E");
  EXPECT_EQ(Delete("E"), KST_OK);
  EXPECT_EQ(Entries(), "");
}

}  // namespace
}  // namespace kdx::test
