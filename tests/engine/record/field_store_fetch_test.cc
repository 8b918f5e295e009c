// KdxStoreField and KdxFetchField: one field of a record host string, by a dataset's descriptor
// or a caller's format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/api/api.h"
#include "engine/record/record_codes.h"
#include "tests/engine/record/codec_test_support.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

// Nine string fields, so the empty record is 9 * 2 = 18 zero bytes.
constexpr std::string_view kDemo = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";

// An empty string field is a bare zero length, so 7 of them make 14 bytes.
std::string EmptyStrings(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += Le16(0);
  return bytes;
}

// Wraps the texts in host strings that live until the call returns. The field number goes by
// address, as the interface takes it, and an empty format stands for none.
int16_t Fetch(const HostHandle* handle, std::string_view format, const HSTR* record, int16_t field,
              std::string_view type, void* value) {
  HostString host_format(format), host_type(type);
  return api::FetchField(handle, host_format.cptr(), record, &field, host_type.cptr(), value);
}

// The record goes in as a changeable variable, because a store may replace its string with
// another.
int16_t Store(const HostHandle* handle, std::string_view format, HSTR* record, int16_t field,
              std::string_view type, void* value) {
  HostString host_format(format), host_type(type);
  return api::StoreField(handle, host_format.cptr(), record, &field, host_type.cptr(), value);
}

// Gives each test an open dataset with the demo descriptor, so the same layout is available
// through handle_ or as a format.
class FieldStoreFetchTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Create(Path("demo"), 10, 1024, 1, 0, kDemo), KST_OK);
    ASSERT_EQ(Open(Path("demo"), 0, &handle_), KST_OK);
  }

  HostHandle handle_ = 0;
  // The value 0 means that no dataset is given, just like a null handle pointer.
  HostHandle none_ = 0;
};

// The layout comes either from a nonzero handle or from a nonempty format. Both or neither is a
// parameter error, decided before the handle is looked up: the unknown handle gets its own status
// when it is the sole source.
TEST_F(FieldStoreFetchTest, ExactlyOneLayoutSource) {
  const HostHandle unknown = 0x3A5C;
  const struct {
    const HostHandle* handle;
    std::string_view format;
    int16_t status;
  } cases[] = {
      {&handle_, "%", KST_BAD_PARAMETER_VALUE},
      {&none_, "", KST_BAD_PARAMETER_VALUE},
      {nullptr, "", KST_BAD_PARAMETER_VALUE},
      {&unknown, "%", KST_BAD_PARAMETER_VALUE},
      {&unknown, "", KST_BAD_DATASET_NUMBER},
      {&handle_, "", KST_OK},
      {&none_, "%", KST_OK},
      {nullptr, "%", KST_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.handle ? *c.handle : -1) << " '" << c.format << "'");
    // Field 1 ends the record both as a "%" and as the descriptor's first string.
    HostString record(Le16(0));
    int16_t value = 0;
    // Field 5 lies past the end of this 2-byte record, so an accepted call succeeds without moving
    // data.
    EXPECT_EQ(Fetch(c.handle, c.format, record.cptr(), 5, "%", &value), c.status);
    EXPECT_EQ(Store(c.handle, c.format, record.ptr(), 5, "%", &value), c.status);
    EXPECT_EQ(record.text(), Le16(0));
  }
}

TEST_F(FieldStoreFetchTest, MissingArguments) {
  HostString record("ab"), no_record;
  int16_t value = 0;
  EXPECT_EQ(Fetch(&none_, "%", record.cptr(), 1, "%", nullptr), KST_BAD_PARAMETER_VALUE);
  // Fetch treats a missing record as one cut short, while Store needs a variable to write to and
  // refuses the call.
  EXPECT_EQ(Fetch(&none_, "%", nullptr, 1, "%", &value), kRecordCut);
  EXPECT_EQ(Fetch(&none_, "%", no_record.cptr(), 1, "%", &value), kRecordCut);
  EXPECT_EQ(Store(&none_, "%", nullptr, 1, "%", &value), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(Store(&none_, "%", record.ptr(), 1, "%", nullptr), KST_BAD_PARAMETER_VALUE);
  HostString format("%"), type("%");
  // Called directly because the helpers pass the address of a field number each time.
  EXPECT_EQ(api::FetchField(&none_, format.cptr(), record.cptr(), nullptr, type.cptr(), &value),
            KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::StoreField(&none_, format.cptr(), record.ptr(), nullptr, type.cptr(), &value),
            KST_BAD_PARAMETER_VALUE);
  // Missing references come before the handle's check.
  const HostHandle unknown = 0x3A5C;
  EXPECT_EQ(Fetch(&unknown, "", record.cptr(), 1, "%", nullptr), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(Store(&unknown, "", record.ptr(), 1, "%", nullptr), KST_BAD_PARAMETER_VALUE);
  // For Fetch a missing record is not a missing reference, so here the handle's check comes first.
  EXPECT_EQ(Fetch(&unknown, "", nullptr, 1, "%", &value), KST_BAD_DATASET_NUMBER);
  EXPECT_EQ(record.text(), "ab");
}

TEST_F(FieldStoreFetchTest, StoringIntoAnEmptyRecordCreatesTheEmptyRecordFirst) {
  for (const bool by_handle : {true, false}) {
    // A variable without a string and one with a string of length 0 must behave alike.
    for (const bool no_string : {true, false}) {
      SCOPED_TRACE(testing::Message() << by_handle << no_string);
      const HostHandle* handle = by_handle ? &handle_ : &none_;
      const std::string_view format = by_handle ? "" : kDemo;
      HostString record;
      if (!no_string) *record.ptr() = HostStrAlloc("", 0);
      HostString value("abcde");
      ASSERT_EQ(Store(handle, format, record.ptr(), 2, "", value.ptr()), KST_OK);
      // 2 bytes for field 1, 2 + 5 for the stored text and 7 * 2 for the rest make 23.
      EXPECT_EQ(record.text(), Le16(0) + Stored("abcde") + EmptyStrings(7));
      EXPECT_EQ(record.text().size(), 23u);

      HostString fetched;
      ASSERT_EQ(Fetch(handle, format, record.cptr(), 2, "", fetched.ptr()), KST_OK);
      EXPECT_EQ(fetched.text(), "abcde");
    }
  }
  // A field number the record does not reach still leaves the empty record.
  HostString record, value("x");
  // Field 10 is one past the descriptor's last. The call succeeds and the value goes nowhere.
  ASSERT_EQ(Store(&handle_, "", record.ptr(), 10, "", value.ptr()), KST_OK);
  EXPECT_EQ(record.text(), EmptyStrings(9));
}

TEST_F(FieldStoreFetchTest, NoEmptyRecordFromABadFormat) {
  // Building an empty record needs the whole format, so a fault anywhere in it counts. R32751% is
  // well formed but needs 65502 bytes, over the limit of 65500.
  for (std::string_view format : {"Q", "R2 %", ",", "R32751%"}) {
    HostString record;
    int16_t value = 0;
    EXPECT_EQ(Store(&none_, format, record.ptr(), 1, "%", &value), KST_BAD_PARAMETER_VALUE)
        << format;
    // The variable still has no string; no half-built record is left in it.
    EXPECT_EQ(*record.ptr(), 0u);
  }
}

TEST_F(FieldStoreFetchTest, NumericFieldsByTheirTypeCharacter) {
  const std::string bytes = "abcdefghijklmn";  // "ab", "cdef", "ghijklmn"
  // The type has to match by character and not by size: "!" and "&" are both 4 bytes wide, yet one
  // is refused for the other. Characters after the first are ignored, as in "%extra".
  const struct {
    int16_t field;
    std::string_view type;
    int16_t status;
    std::string_view fetched;  // the 8-byte value afterwards
  } cases[] = {
      {1, "%", KST_OK, "ab......"},
      {1, "%extra", KST_OK, "ab......"},
      {1, "&", KST_BAD_PARAMETER_VALUE, "........"},
      {2, "!", KST_OK, "cdef...."},
      {2, "&", KST_BAD_PARAMETER_VALUE, "........"},
      {3, "#", KST_OK, "ghijklmn"},
      {3, "@", KST_BAD_PARAMETER_VALUE, "........"},
      {3, "", KST_BAD_PARAMETER_VALUE, "........"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field << " " << c.type);
    HostString record(bytes);
    char value[8];
    // The dots show how many bytes a fetch wrote and that a refused one wrote none.
    std::memset(value, '.', sizeof value);
    EXPECT_EQ(Fetch(&none_, "%,!,#", record.cptr(), c.field, c.type, value), c.status);
    EXPECT_EQ(std::string_view(value, 8), c.fetched);

    // Stored in place: the record string stays the same.
    const HSTR before = *record.ptr();
    std::memset(value, 'Z', sizeof value);
    EXPECT_EQ(Store(&none_, "%,!,#", record.ptr(), c.field, c.type, value), c.status);
    EXPECT_EQ(*record.ptr(), before);
    std::string want = bytes;
    if (c.status == KST_OK) {
      // Field 1 is 2 bytes at 0, field 2 is 4 bytes at 2 and field 3 is 8 bytes at 6, which fills
      // the 14-byte record.
      const size_t offset = c.field == 1 ? 0 : c.field == 2 ? 2 : 6;
      const size_t size = c.field == 1 ? 2 : c.field == 2 ? 4 : 8;
      want.replace(offset, size, size, 'Z');
    }
    EXPECT_EQ(record.text(), want);
  }
  // Strings need no type string.
  HostString record(Stored("abc")), format("$"), value;
  const int16_t first = 1;
  // Called directly to pass a null type, since the helper wraps even an empty one in a host
  // string.
  EXPECT_EQ(api::FetchField(&none_, format.cptr(), record.cptr(), &first, nullptr, value.ptr()),
            KST_OK);
  EXPECT_EQ(value.text(), "abc");
}

TEST_F(FieldStoreFetchTest, FieldNumbersTheRecordDoesNotReach) {
  HostString record(Le16(0) + Stored("abcde") + EmptyStrings(7));
  const std::string before_bytes = record.text();
  const HSTR before = *record.ptr();
  // Zero and negative numbers are handled like numbers past the last field: success, with neither
  // variable touched.
  for (int16_t field : {10, 0, -1, 32767, -32768}) {
    SCOPED_TRACE(field);
    HostString value("keep");
    const HSTR kept = *value.ptr();
    EXPECT_EQ(Fetch(&handle_, "", record.cptr(), field, "", value.ptr()), KST_OK);
    // Comparing the string handle also catches a replacement by a string with equal text.
    EXPECT_EQ(*value.ptr(), kept);
    EXPECT_EQ(Store(&handle_, "", record.ptr(), field, "", value.ptr()), KST_OK);
    EXPECT_EQ(*record.ptr(), before);
    EXPECT_EQ(record.text(), before_bytes);
  }
}

TEST_F(FieldStoreFetchTest, RecordsCutInsideAField) {
  // With the format "%,$,&,%" the first record leaves 2 bytes for the 4-byte field 3. The second
  // promises 5 bytes of text and has 2, the third has half a length word, and the last has half of
  // field 1.
  const struct {
    std::string record;
    int16_t first_failing;  // fields before it succeed, it and later ones give 502
  } cases[] = {
      {"ab" + Stored("xyz") + "cd", 3},
      {"ab" + Le16(5) + "xy", 2},
      {"ab" + Le16(0).substr(0, 1), 2},
      {"a", 1},
  };
  for (const auto& c : cases) {
    for (int16_t field = 1; field <= 4; ++field) {
      SCOPED_TRACE(testing::Message() << c.record.size() << " bytes, field " << field);
      HostString record(c.record);
      // A cut also fails the fields behind it, because their offsets follow from the sizes of
      // those before.
      const int16_t want = field < c.first_failing ? int16_t{KST_OK} : kRecordCut;
      HostString text("xyz");  // stored back unchanged where the field is whole
      int32_t number = 0;
      void* value = field == 2 ? static_cast<void*>(text.ptr()) : &number;
      // Field 4 is really a "%", but each of these records is cut before it, so its type is never
      // compared. The string in field 2 needs no type.
      const char* type = field == 1 ? "%" : "&";
      // The fetch comes first so that number holds the field's own bytes; the store then writes
      // them back and the record stays equal.
      EXPECT_EQ(Fetch(&none_, "%,$,&,%", record.cptr(), field, type, value), want);
      EXPECT_EQ(Store(&none_, "%,$,&,%", record.ptr(), field, type, value), want);
      EXPECT_EQ(record.text(), c.record);
    }
  }
  // A record that ends between fields: the later fields are not reached.
  HostString record("ab");
  int32_t number = 0;
  // Ending exactly on a field boundary is no cut, so this succeeds without a value, unlike the
  // records above.
  EXPECT_EQ(Fetch(&none_, "%,$,&", record.cptr(), 3, "&", &number), KST_OK);
}

TEST_F(FieldStoreFetchTest, FormatErrorsMetOnTheWay) {
  HostString record("abcd");
  int16_t value = 0;
  // An error shows up when the walk reaches it: field 2 lies behind the Q, whereas field 1 is
  // found before it and works.
  EXPECT_EQ(Fetch(&none_, "%,Q,%", record.cptr(), 2, "%", &value), KST_BAD_FORMAT);
  EXPECT_EQ(Store(&none_, "%,Q,%", record.ptr(), 2, "%", &value), KST_BAD_FORMAT);
  EXPECT_EQ(Fetch(&none_, "%,Q,%", record.cptr(), 1, "%", &value), KST_OK);
  EXPECT_EQ(Fetch(&none_, "R2 %", record.cptr(), 1, "%", &value), KST_BAD_FORMAT);
  // "$*n" widths are skipped: a stored string may be longer than its width.
  HostString wide(Stored("longer than three") + "zz");
  // The text takes 17 bytes where the width says 3. The offset of field 2 must come from the
  // stored length, or the fetch would read out of the middle of the text.
  EXPECT_EQ(Fetch(&none_, "$*3,%", wide.cptr(), 2, "%", &value), KST_OK);
  EXPECT_EQ(std::memcmp(&value, "zz", 2), 0);
}

TEST_F(FieldStoreFetchTest, StoringStrings) {
  // The two bytes behind the string must survive each change of its length.
  HostString record(Stored("abc") + "zz");
  const HSTR first = *record.ptr();
  HostString same("xyz");
  ASSERT_EQ(Store(&none_, "$,%", record.ptr(), 1, "", same.ptr()), KST_OK);
  EXPECT_EQ(*record.ptr(), first);  // the same length: in place
  EXPECT_EQ(record.text(), Stored("xyz") + "zz");

  // The cases run in order on one record, and in_place depends on the length left by the case
  // before. The third stores length 0 over length 0 and so keeps the string, while the second
  // shrinks 11 bytes to 0 and gets a new one.
  const struct {
    std::string_view text;
    bool no_string;
    bool in_place;
  } cases[] = {
      {"longer text", false, false},
      {"", false, false},
      {"", true, true},  // no string stores as the empty string
      {"q", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HostString value;
    if (!c.no_string) {
      *value.ptr() = HostStrAlloc(c.text.data(), static_cast<uint32_t>(c.text.size()));
    }
    const HSTR before = *record.ptr();
    ASSERT_EQ(Store(&none_, "$,%", record.ptr(), 1, "", value.ptr()), KST_OK);
    EXPECT_EQ(record.text(), Stored(c.text) + "zz");
    EXPECT_EQ(*record.ptr() == before, c.in_place);
    // A replaced record string is released, so a caller must not go on using the old handle.
    EXPECT_EQ(HostStrIsValid(before) != 0, c.in_place);
  }
  // The length word holds at most 65535.
  HostString huge(std::string(65536, 'h'));
  const HSTR before = *record.ptr();
  EXPECT_EQ(Store(&none_, "$,%", record.ptr(), 1, "", huge.ptr()), KST_BAD_PARAMETER_VALUE);
  // The length is checked before the record is changed.
  EXPECT_EQ(*record.ptr(), before);
  // The longest text that fits, one byte shorter than the refused one.
  HostString most(std::string(65535, 'h'));
  EXPECT_EQ(Store(&none_, "$,%", record.ptr(), 1, "", most.ptr()), KST_OK);
  EXPECT_EQ(record.text(), Stored(most.text()) + "zz");
}

TEST_F(FieldStoreFetchTest, FetchingStrings) {
  HostString record(Stored("") + Stored("text"));
  HostString value("keep");
  const HSTR kept = *value.ptr();
  ASSERT_EQ(Fetch(&none_, "R2$", record.cptr(), 1, "", value.ptr()), KST_OK);
  EXPECT_EQ(*value.ptr(), kept);  // an empty field leaves the variable as it was
  ASSERT_EQ(Fetch(&none_, "R2$", record.cptr(), 2, "", value.ptr()), KST_OK);
  EXPECT_EQ(value.text(), "text");
  // The variable's previous string is released when the fetched one takes its place.
  EXPECT_FALSE(HostStrIsValid(kept));
}

TEST_F(FieldStoreFetchTest, TheRecordVariableAsTheValue) {
  HostString record(Stored("ab") + Stored("cd"));
  // Source and target are the same variable, so the field has to be copied out before the old
  // record string is released.
  ASSERT_EQ(Fetch(&none_, "R2$", record.cptr(), 2, "", record.ptr()), KST_OK);
  EXPECT_EQ(record.text(), "cd");
  HostString other(Stored("ab") + "zz");
  // Kept in a separate copy because the store replaces the string that holds these bytes.
  const std::string old_bytes = other.text();
  ASSERT_EQ(Store(&none_, "$,%", other.ptr(), 1, "", other.ptr()), KST_OK);
  // The 6 old bytes become the text of field 1, so the record grows to 2 + 6 + 2 = 10 bytes.
  EXPECT_EQ(other.text(), Stored(old_bytes) + "zz");
}

}  // namespace
}  // namespace kdx::test
