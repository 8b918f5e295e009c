/*
 * Reads records out of groups that the tests lay out by hand, so that the place of each piece is
 * known. Pieces cuts a record as a writer would, Make writes the groups and opens the dataset, and
 * ReadRecord has to join the pieces again. The same setup also gives broken chains and a record
 * just over the length limit.
 */
#include <gtest/gtest.h>

#include "engine/keys/entry_search.h"
#include "engine/keys/read_record.h"
#include "engine/storage/group_image.h"
#include "engine/storage/keys.h"
#include "tests/engine/keys/keys_fixture.h"

namespace kdx::test {
namespace {

// The bytes run through 251 different values, zero among them, before they repeat.
std::string Pattern(size_t length, int seed) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
  return bytes;
}

// Splits `record` into the pieces a writer makes for a group of `group_size` bytes.
std::vector<EntrySpec> Pieces(const std::string& key, const std::string& record,
                              uint16_t group_size) {
  // The key passed in is the whole index key with its tag byte, because that is what takes room in
  // each entry. For 10 bytes and 2048-byte groups this gives (2048 - 10) / 2 - 5 - 10 = 1004.
  const size_t d = PieceCapacity(group_size, static_cast<uint32_t>(key.size()));
  std::vector<EntrySpec> pieces;
  if (record.size() <= d) return {{key, -1, record}};
  const size_t n = (record.size() + d - 1) / d;
  for (size_t i = 0; i < n; ++i) {
    // Pieces count up from 1, and the last holds the negated total: three pieces get 1, 2 and -3.
    const auto number =
        static_cast<int16_t>(i + 1 == n ? -static_cast<int>(n) : static_cast<int>(i) + 1);
    pieces.push_back({key, number, record.substr(i * d, d)});
  }
  return pieces;
}

TEST_F(KeysTest, ARecordInThreePiecesAcrossGroupsReadsBackWhole) {
  // A 10-byte index key in groups of 2048 bytes: pieces carry 1004, 1004 and 992 bytes.
  const std::string key = Primary("ABCDEFGHI");
  const std::string record = Pattern(3000, 7);
  std::vector<EntrySpec> pieces = Pieces(key, record, 2048);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].data.size(), 1004u);
  EXPECT_EQ(pieces[1].data.size(), 1004u);
  EXPECT_EQ(pieces[2].data.size(), 992u);
  EXPECT_EQ(pieces[2].piece, -3);
  // The two full pieces fill their group exactly, 10 + 2 * (5 + 10 + 1004) = 2048, so the read
  // must go on into the next group for the third.
  Make({{{Primary("A"), -1, "a"}}, {pieces[0], pieces[1]}, {pieces[2], {Primary("Z"), -1, ""}}},
       2048);

  std::string read;
  ASSERT_TRUE(ReadRecord(ctx(), key, &read).ok());
  EXPECT_EQ(read, record);
  const uint8_t* entry = nullptr;
  ASSERT_TRUE(CurrentEntry(ctx(), &entry).ok());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(EntryPiece(entry), -3) << "the position ends on the last piece";
  ASSERT_TRUE(ReadRecord(ctx(), Primary("z"), &read).ok());
  EXPECT_EQ(read, "") << "a record without data";
  EXPECT_EQ(ReadRecord(ctx(), Primary("M"), &read).code(), KST_NOT_FOUND);
  EXPECT_EQ(ReadRecord(ctx(), "", &read).code(), KST_INVALID_KEY);
  EXPECT_EQ(ReadRecord(ctx(), std::string(256, 'x'), &read).code(), KST_INVALID_KEY);
}

TEST_F(KeysTest, BrokenPieceChains) {
  // A's first piece is followed by another key, while C's second piece is the last entry of all.
  // The two breaks have separate status codes.
  Make({{{Primary("A"), 1, "a"}, {Primary("B"), -1, "b"}},
        {{Primary("C"), 1, "c"}, {Primary("C"), 2, "c"}}});
  std::string read;
  EXPECT_EQ(ReadRecord(ctx(), Primary("A"), &read).code(), kPieceOutOfChain);
  EXPECT_EQ(ReadRecord(ctx(), Primary("C"), &read).code(), kPieceMissing);
}

TEST_F(KeysTest, ARecordReadBackMustStayBelow65500Bytes) {
  const std::string key = Primary("BIG");
  // A piece carries 16370 bytes here, so four hold 65480 and the fifth only the last 20.
  std::vector<EntrySpec> pieces = Pieces(key, Pattern(65500, 3), 32768);
  ASSERT_EQ(pieces.size(), 5u);
  Make({{pieces[0]}, {pieces[1]}, {pieces[2]}, {pieces[3], pieces[4]}}, 32768);
  std::string read;
  EXPECT_EQ(ReadRecord(ctx(), key, &read).code(), kRecordTooLong);
}

}  // namespace
}  // namespace kdx::test
