// Decoding records into host structures, through KdxDecode and the engine's own entry.
#include <gtest/gtest.h>

#include <string>

#include "engine/api/api.h"
#include "engine/base/build.h"
#include "engine/record/record_codec.h"
#include "engine/record/record_codes.h"
#include "tests/engine/record/codec_test_support.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

// Runs packed records through the decoder and compares the resulting structure byte for byte with
// what the format should have written. This helper copies record and format into host strings for
// the exported call, while one test also calls the engine's decode directly to compare the two
// statuses. Blocks start filled with a marker byte, so bytes the decode left alone stay
// recognisable. String members must hold a known reference before a decode, because it releases
// the old string, and the test frees the strings the decode makes.
int16_t Decode(std::string_view record, std::string_view format, void* structure) {
  HostString host_record(record);
  HostString host_format(format);
  return api::Decode(host_record.cptr(), host_format.cptr(), structure);
}

// Appended to the expected bytes, this stands for the part of a new block that the decode must not
// write.
std::string Untouched(size_t size) {
  return std::string(size, static_cast<char>(kUntouched));
}

// A record that ends between two format items is a success. "abcd" under "%,%,%" fills two 2-byte
// members and leaves the third alone. A stored "xy" under "$*4" takes four record bytes, two of
// them the length, and is padded to "xy  ".
TEST(RecordDecodeTest, FillsMembersUpToTheRecordsEnd) {
  const struct {
    std::string_view format;
    std::string record;
    std::string structure;  // the 8-byte structure afterwards
  } cases[] = {
      {"%,%,%", "abcd", "abcd" + Untouched(4)},
      {"%,%,%", "abcdef", "abcdef" + Untouched(2)},
      {"%,%,%,Q", "ab", "ab" + Untouched(6)},  // the walk stops before the bad character
      {"$*4,%", Stored("xy"), "xy  " + Untouched(4)},
      {"$*4,%", Stored(""), "    " + Untouched(4)},
      {"$*4,%,%", Stored("wxyz") + "12", "wxyz12" + Untouched(2)},
      {"%", "", Untouched(8)},
  };
  for (const auto& c : cases) {
    HostBlock block(8);
    EXPECT_EQ(Decode(c.record, c.format, block.data()), KST_OK) << c.format;
    EXPECT_EQ(block.bytes(), c.structure) << c.format;
  }
}

// Each row: the status of the engine's decode, the status KdxDecode returns, and the structure
// afterwards (members before the failing one filled, a failed fixed-width member blanked).
TEST(RecordDecodeTest, RecordsThatDoNotFitTheFormat) {
  // The exported call turns kRecordCut into KST_BAD_PARAMETER_VALUE and passes the other statuses
  // through. Ending inside a run is a cut: "abcd" under "%,R2%" lacks the run's second number, and
  // even the first is not written. Fixed-width runs go member by member, so "R2$*2" keeps "xy" and
  // blanks the second.
  const struct {
    std::string_view format;
    std::string record;
    int16_t engine, exported;
    std::string structure;
  } cases[] = {
      {"%", "abc", kRecordLeftOver, kRecordLeftOver, "ab" + Untouched(10)},
      {"%,%", "abcdef", kRecordLeftOver, kRecordLeftOver, "abcd" + Untouched(8)},
      {"&", "abc", kRecordCut, KST_BAD_PARAMETER_VALUE, Untouched(12)},
      {"%,R2%", "abcd", kRecordCut, KST_BAD_PARAMETER_VALUE, "ab" + Untouched(10)},
      {"$*10", Stored("twelve bytes"), kRecordCut, KST_BAD_PARAMETER_VALUE,
       std::string(10, ' ') + Untouched(2)},
      {"%,$*4", "ab" + Le16(3) + "xy", kRecordCut, KST_BAD_PARAMETER_VALUE,
       "ab    " + Untouched(6)},
      {"%,$*4", "abc", kRecordCut, KST_BAD_PARAMETER_VALUE, "ab    " + Untouched(6)},
      {"%,R2$*2", "ab" + Stored("xy"), kRecordCut, KST_BAD_PARAMETER_VALUE,
       "abxy  " + Untouched(6)},
      {"%,&,$", "abcdefg", kNoLengthWord, kNoLengthWord, ""},
      {"$", Le16(5) + "abc", kStringPastEnd, kStringPastEnd, ""},
      {"%M2,%", "abcd", KST_BAD_FORMAT, KST_BAD_FORMAT, "ab" + Untouched(10)},
      {"%,R2 %", "abcd", KST_BAD_FORMAT, KST_BAD_FORMAT, "ab" + Untouched(10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Separate blocks keep one decode's writes from hiding what the other failed to write.
    HostBlock engine_block(12), exported_block(12);
    EXPECT_EQ(DecodeRecord(c.record, c.format, engine_block.data()), Status(c.engine));
    EXPECT_EQ(Decode(c.record, c.format, exported_block.data()), c.exported);
    // An empty expectation means the bytes are not spelled out for that row; the two blocks must
    // still match.
    if (!c.structure.empty()) EXPECT_EQ(engine_block.bytes(), c.structure);
    EXPECT_EQ(exported_block.bytes(), engine_block.bytes());
  }
}

// "R3$" covers three 4-byte references, at offsets 0, 4 and 8, seeded with a text, an empty string
// and no string, so each kind of old value is replaced once.
TEST(RecordDecodeTest, StringMembersGetNewHostStrings) {
  const HSTR old_text = HostStrAlloc("old", 3);
  const HSTR old_empty = HostStrAlloc("", 0);
  HostBlock block(12);
  block.SetString(0, old_text);
  block.SetString(4, old_empty);
  block.SetString(8, 0);
  ASSERT_EQ(Decode(Stored("") + Stored("new") + Stored("x"), "R3$", block.data()), KST_OK);
  // A zero length releases the old string and leaves no string.
  EXPECT_EQ(block.String(0), 0u);
  EXPECT_FALSE(HostStrIsValid(old_text));
  EXPECT_EQ(HostText(block.String(4)), "new");
  EXPECT_FALSE(HostStrIsValid(old_empty));
  EXPECT_EQ(HostText(block.String(8)), "x");
  // The new strings belong to the caller now. Member 0 received none, so there is nothing to free
  // for it.
  HostStrFree(block.String(4));
  HostStrFree(block.String(8));
}

TEST(RecordDecodeTest, InvalidStringReferences) {
  const HSTR freed = HostStrAlloc("gone", 4);
  HostStrFree(freed);
  for (const HSTR invalid : {freed, HSTR{0xDEADBEEF}}) {
    HostBlock block(4);
    block.SetString(0, invalid);
    const int16_t status = Decode(Stored("new"), "$", block.data());
    // The 16-bit build refuses a reference it cannot release and leaves it in place; the 32-bit
    // build overwrites it with the new string.
    if constexpr (kBuild16) {
      EXPECT_EQ(status, KST_BAD_FORMAT);
      EXPECT_EQ(block.String(0), invalid);
    } else {
      EXPECT_EQ(status, KST_OK);
      EXPECT_EQ(HostText(block.String(0)), "new");
      HostStrFree(block.String(0));
    }
  }
}

// Storing "first" releases the very string the record is being read from, yet "second" must still
// come out right. The decode therefore cannot depend on its input strings staying alive once it
// starts filling members.
TEST(RecordDecodeTest, TheRecordOrFormatMayBeAMembersOwnString) {
  HostString record(Stored("first") + Stored("second"));
  HostString format("R2$");
  HostBlock block(8);
  block.SetString(0, *record.ptr());
  block.SetString(4, *format.ptr());
  // Called directly because the Decode helper would copy both inputs into strings of their own,
  // and nothing would be shared.
  ASSERT_EQ(api::Decode(record.cptr(), format.cptr(), block.data()), KST_OK);
  EXPECT_EQ(HostText(block.String(0)), "first");
  EXPECT_EQ(HostText(block.String(4)), "second");
  EXPECT_FALSE(HostStrIsValid(*record.ptr()));  // released by the decode, as the host asked
  HostStrFree(block.String(0));
  HostStrFree(block.String(4));
}

TEST(RecordDecodeTest, ArgumentsAndBlocks) {
  HostBlock block(4);
  HostString format("%");
  HostString record("ab");
  // 254 commas and the "%" make 255 bytes, the longest format accepted; one more comma is refused.
  const std::string longest = std::string(254, ',') + "%";
  EXPECT_EQ(Decode("ab", longest, block.data()), KST_OK);
  EXPECT_EQ(Decode("ab", "," + longest, block.data()), KST_BAD_FORMAT);
  EXPECT_EQ(Decode("ab", "", block.data()), KST_BAD_FORMAT);
  EXPECT_EQ(api::Decode(record.cptr(), nullptr, block.data()), KST_BAD_FORMAT);
  EXPECT_EQ(api::Decode(nullptr, format.cptr(), block.data()), KST_BAD_PARAMETER_VALUE);
  // A record variable without a string counts as a zero-length record and succeeds without
  // writing, unlike the null record pointer above, which is a bad parameter.
  HostString no_record;
  HostBlock untouched(4);
  EXPECT_EQ(api::Decode(no_record.cptr(), format.cptr(), untouched.data()), KST_OK);
  EXPECT_EQ(untouched.bytes(), Untouched(4));
  EXPECT_EQ(api::Decode(record.cptr(), format.cptr(), nullptr), kNoStructureBlock);
  EXPECT_EQ(Decode("ab", "%", reinterpret_cast<void*>(uintptr_t{16})), kNoStructureBlock);
}

}  // namespace
}  // namespace kdx::test
