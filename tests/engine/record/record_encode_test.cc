// Encoding host structures into records, through KdxEncode and the engine's own entry.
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

// KdxEncode of `block` by `format` into a record variable that held "old"; the record's bytes,
// or "#<status>" (the variable must then still hold "old").
std::string Encode(void* structure, std::string_view format) {
  HostString host_format(format);
  HostString record("old");
  // The reference is compared as well as the text, so a failed encode that swapped in an equal
  // copy would still be caught.
  const HSTR before = *record.ptr();
  const int16_t status = api::Encode(structure, host_format.cptr(), record.ptr());
  if (status == KST_OK) return record.text();
  EXPECT_EQ(*record.ptr(), before);
  EXPECT_EQ(record.text(), "old");
  return "#" + std::to_string(status);
}

// Only blanks at the end are dropped, and the length word tells how many bytes remain: "ab" and
// eight blanks become a length of 2 and "ab". A tab or a zero byte ends the trimming, and leading
// blanks stay.
TEST(RecordEncodeTest, FixedWidthMembersLoseTheirTrailingBlanksOnly) {
  const struct {
    std::string_view member;
    std::string_view stored;
  } cases[] = {
      {"ab        ", "ab"},
      {"          ", ""},
      {" a b      ", " a b"},
      {"abcdefghij", "abcdefghij"},
      {"ab\t       ", "ab\t"},
      {std::string_view("ab\0\0\0\0\0\0\0\0", 10), std::string_view("ab\0\0\0\0\0\0\0\0", 10)},
  };
  for (const auto& c : cases) {
    HostBlock block(10);
    block.Fill(0, c.member);
    EXPECT_EQ(Encode(block.data(), "$*10"), Stored(c.stored)) << c.member;
  }
}

// The number 7 behind the 4-byte reference shows that the walk goes on at the right offset after a
// string, whether it was absent, empty or filled.
TEST(RecordEncodeTest, StringMembersStoreTheirHostStrings) {
  HostString text("hello");
  HostString empty("");
  const HSTR freed = HostStrAlloc("gone", 4);
  HostStrFree(freed);
  const struct {
    HSTR member;
    std::string want;
  } cases[] = {
      {0, Stored("") + Le16(7)},
      {*text.ptr(), Stored("hello") + Le16(7)},
      {*empty.ptr(), Stored("") + Le16(7)},
      // Refused, not stored as an empty text.
      {freed, "#5"},
      {0xDEADBEEF, "#5"},
  };
  for (const auto& c : cases) {
    HostBlock block(6);
    block.SetString(0, c.member);
    block.Fill(4, Le16(7));
    EXPECT_EQ(Encode(block.data(), "$,%"), c.want) << std::hex << c.member;
  }
}

TEST(RecordEncodeTest, FormatsAndTheirItems) {
  HostBlock block(16);
  // Distinct letters make the output show which offsets were read. In "r2a2%" the counts multiply
  // to four 2-byte members, "abcdefgh". A zero-width field stores a bare length word and takes no
  // room in the structure, so "$*0,%" still reads "ab" from the start.
  block.Fill(0, "abcdefghijklmnop");
  const struct {
    std::string_view format;
    std::string want32;
    std::string want16;
  } cases[] = {
      {"%", "ab", "ab"},
      {"r2a2%", "abcdefgh", "abcdefgh"},
      {"X12%,x$*4", "ab" + Stored("cdef"), "ab" + Stored("cdef")},
      {"%M5,%", "abcd", "#5"},  // M n only in the 32-bit encode
      {"%,m,%", "abcd", "#5"},
      {"$*", Stored(""), Stored("")},
      {"$*0,%", Stored("") + "ab", Stored("") + "ab"},
      {"$*10,A3", Stored("abcdefghij"), Stored("abcdefghij")},  // a trailing count is ignored
      {"R2 %", "#5", "#5"},
      {"$10", "#5", "#5"},
      {"%*2", "#5", "#5"},
      {"%Q", "#5", "#5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(block.data(), c.format), kBuild16 ? c.want16 : c.want32) << c.format;
  }
}

TEST(RecordEncodeTest, FormatsWithoutFieldsLeaveTheRecordAsItWas) {
  HostBlock block(4);
  for (std::string_view format : {",", " , ,", "X5", "R3", "X,A2"}) {
    // The exported call is made directly because the Encode helper does not compare the reference
    // after a success, which is the point here.
    HostString host_format(format);
    HostString record("old");
    const HSTR before = *record.ptr();
    EXPECT_EQ(api::Encode(block.data(), host_format.cptr(), record.ptr()), KST_OK) << format;
    EXPECT_EQ(*record.ptr(), before) << format;
    // The engine's own entry empties its output where the exported call keeps the old record; the
    // starting text makes that visible.
    std::string bytes = "kept";
    EXPECT_EQ(EncodeRecord(block.data(), format, &bytes), kOk) << format;
    EXPECT_TRUE(bytes.empty()) << format;
  }
}

TEST(RecordEncodeTest, FormatArgumentIsOneTo255Bytes) {
  HostBlock block(2);
  block.Fill(0, "ab");
  // 254 blanks and the "%" reach the limit of 255 bytes. Blanks count towards the length although
  // they add nothing to the record.
  const std::string longest = std::string(254, ' ') + "%";
  EXPECT_EQ(Encode(block.data(), longest), "ab");
  EXPECT_EQ(Encode(block.data(), " " + longest), "#5");
  EXPECT_EQ(Encode(block.data(), ""), "#5");
  HostString record("old");
  EXPECT_EQ(api::Encode(block.data(), nullptr, record.ptr()), KST_BAD_FORMAT);
  HostString no_string;
  EXPECT_EQ(api::Encode(block.data(), no_string.cptr(), record.ptr()), KST_BAD_FORMAT);
  EXPECT_EQ(record.text(), "old");
}

TEST(RecordEncodeTest, RecordsUpTo65500Bytes) {
  // One byte is enough, since zero-width fields read nothing from the structure. Each stores a
  // 2-byte length, so 32750 of them give exactly 65500 bytes and 32751 would give 65502.
  HostBlock block(1);
  HostString most("R32750$*0");
  HostString record;
  ASSERT_EQ(api::Encode(block.data(), most.cptr(), record.ptr()), KST_OK);
  EXPECT_EQ(record.text(), std::string(65500, '\0'));
  EXPECT_EQ(Encode(block.data(), "R32751$*0"), "#5");
  // However many fields a count declares, the walk stops at the limit.
  EXPECT_EQ(Encode(block.data(), "R4000000000A4000000000$*0"), "#5");
  // Large enough that the refusals below come from the record limit and not from the block's end:
  // 16376 members of 4 bytes need 65504 bytes, and two fields of 40000 fill the block exactly.
  HostBlock wide(80000);
  EXPECT_EQ(Encode(wide.data(), "R16375&"), wide.bytes().substr(0, 65500));
  EXPECT_EQ(Encode(wide.data(), "R16376&"), "#5");
  EXPECT_EQ(Encode(wide.data(), "R2$*40000"), "#5");
}

TEST(RecordEncodeTest, TheStructureMustLieInAKnownBlock) {
  const int16_t missing = kNoStructureBlock;
  EXPECT_EQ(Encode(nullptr, "%"), "#" + std::to_string(missing));
  EXPECT_EQ(Encode(reinterpret_cast<void*>(uintptr_t{16}), "%"), "#" + std::to_string(missing));
  std::string record;
  // The structure is checked even when the format has no fields; with a known block, "," succeeds.
  EXPECT_EQ(EncodeRecord(nullptr, ",", &record), Status(kNoStructureBlock));
}

// Two 4-byte members fill the 8 bytes exactly and pass. A third would end at 12, and "&,R2$*3"
// would end at 4 + 6 = 10, so both are refused.
TEST(RecordEncodeTest, MembersPastTheStructuresBlockAreRefused) {
  HostBlock block(8);
  EXPECT_EQ(Encode(block.data(), "R2&"), block.bytes());
  EXPECT_EQ(Encode(block.data(), "R3&"), "#5");
  EXPECT_EQ(Encode(block.data(), "&,R2$*3"), "#5");
  EXPECT_EQ(Encode(block.data(), "A4000000000R4000000000#"), "#5");
  // Each format item must begin inside the block, so nothing may follow its last byte.
  EXPECT_EQ(Encode(block.data(), "R2&,"), "#5");
}

TEST(RecordEncodeTest, NoRecordVariable) {
  // Structure and format are both valid, which leaves the null record pointer as the sole cause of
  // the status. The builds report it with different codes.
  HostBlock block(2);
  HostString format("%");
  EXPECT_EQ(api::Encode(block.data(), format.cptr(), nullptr),
            kBuild16 ? kNoRecordReference : int16_t{KST_BAD_PARAMETER_VALUE});
}

}  // namespace
}  // namespace kdx::test
