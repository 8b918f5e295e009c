// Storing and fetching single items of a store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kdx/strkit16.h"
#include "tests/strkit/host_vars.h"

namespace kdx::strkit::test {
namespace {

using namespace std::literals;

// Checks how single items are written to and read from a store, a host string that packs the items
// in format order. Numbers lie there as raw bytes, and a text is a 16-bit length, low byte first
// as Word builds it, followed by its bytes. An item's offset therefore depends on the texts before
// it. Expected stores are spelled out byte by byte, and the calls return 0 or a negative code,
// where 0 also covers items that don't exist.
std::string Word(uint16_t n) {
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
}

TEST(SsStoreItem, CreatesTheEmptyStoreFirst) {
  HostVar store;
  HostVar format("%,$,#");
  HostVar value("hello");
  const int16_t item = 2;
  const HSTR text = value.ref();
  const ArgsKept kept{&format, &value};
  // A text item needs no type, so that argument may be null. The value is the address of a string
  // reference.
  ASSERT_EQ(SS_STOREITEM(store.ptr(), format.ptr(), &item, nullptr, &text), 0);
  kept.Verify();
  // Two zero bytes for "%", a length word and "hello", then eight zero bytes for "#": 17 bytes.
  // Items that were not stored are zero.
  EXPECT_EQ(store.bytes(), "\0\0"s + Word(5) + "hello" + std::string(8, '\0'));
}

TEST(SsStoreItem, NumbersNeedTheirTypeAndStayInPlace) {
  // An empty text still takes its length word, so this store is 4 + 2 bytes.
  HostVar store(std::string(4, '\0') + Word(0));
  HostVar format("!,$");
  const HSTR before = store.ref();
  const int16_t item = 1;
  const float value = 1.5f;
  HostVar wrong("&");
  EXPECT_EQ(SS_STOREITEM(store.ptr(), format.ptr(), &item, wrong.ptr(), &value), -2);
  EXPECT_EQ(store.bytes(), std::string(4, '\0') + Word(0));
  HostVar empty_type;
  EXPECT_EQ(SS_STOREITEM(store.ptr(), format.ptr(), &item, empty_type.ptr(), &value), -2);
  HostVar right("!");
  EXPECT_EQ(SS_STOREITEM(store.ptr(), format.ptr(), &item, right.ptr(), &value), 0);
  // A number has a fixed size, so it is overwritten inside the existing string and the reference
  // stays the same.
  EXPECT_EQ(store.ref(), before);
  float back = 0;
  std::memcpy(&back, store.bytes().data(), 4);
  EXPECT_EQ(back, 1.5f);
  EXPECT_EQ(SS_STOREITEM(store.ptr(), format.ptr(), &item, right.ptr(), nullptr), -3);
}

TEST(SsStoreItem, SameLengthTextIsWrittenInPlaceOtherLengthsRebuild) {
  const struct {
    std::string_view value;
    bool in_place;
  } rows[] = {{"xyz", true}, {"longer", false}, {"a", false}, {"", false}};
  for (const auto& row : rows) {
    // The s suffix makes std::string literals that keep their zero bytes. The number 9 behind the
    // text shows whether the items after it move along when the length changes.
    HostVar store("\x07\x00"s + Word(3) + "abc" + "\x09\x00"s);
    HostVar format("%,$,%");
    HostVar value(row.value);
    const HSTR before = store.ref();
    const int16_t item = 2;
    const HSTR text = value.ref();
    ASSERT_EQ(SS_STOREITEM(store.ptr(), format.ptr(), &item, nullptr, &text), 0) << row.value;
    EXPECT_EQ(store.bytes(), "\x07\x00"s + Word(static_cast<uint16_t>(row.value.size())) +
                                 std::string(row.value) + "\x09\x00"s);
    EXPECT_EQ(store.ref() == before, row.in_place) << row.value;
    // A new length means a new string: the variable gets the new reference and the old one is
    // freed. Copies of the old reference held elsewhere are then invalid.
    EXPECT_EQ(HostStrIsValid(before) != 0, row.in_place) << "the old store is freed";
    EXPECT_EQ(value.bytes(), row.value);
  }
}

TEST(SsStoreItem, Codes) {
  // A format error gives -1 only while an empty store is being created; with an existing store the
  // format just ends there and a later item is ignored with 0. An item that starts at the end of
  // the store or beyond is ignored too, but one that starts inside and runs past it gives -3: in
  // "%,&" with 3 bytes, item 2 starts at 2 and needs 4. "R40000$" would need 80000 bytes of length
  // words, while "R32767$" needs 65534 and fits.
  const struct {
    std::string_view format;
    std::string store;
    int16_t item;
    std::string_view type;
    int16_t code;
    std::string after;
  } rows[] = {
      {"Q", "", 1, "%", -1, ""},  // format error while creating
      {",", "", 1, "%", -1, ""},  // no items: an empty store of 0 bytes
      {"", "", 1, "%", -1, ""},
      {"%Q%", "", 1, "%", -1, ""},
      {"R40000$", "", 1, "%", -3, ""},  // the empty store would exceed 65535 bytes
      {"R32767$", "", 0, "%", 0, std::string(65534, '\0')},  // created, nothing stored
      {"%Q%", "\1\0\2\0"s, 2, "%", 0, "\1\0\2\0"s},          // the format ends at Q
      {"%,&", "\1\0\2"s, 2, "&", -3, "\1\0\2"s},             // the store ends inside item 2
      {"%%", "\1\0"s, 2, "%", 0, "\1\0"s},                   // item 2 lies beyond the store
      {"R2%", "\1\0"s, 2, "%", 0, "\1\0"s},
      {"%,$", "\1\0\5\0ab"s, 2, "", -3, "\1\0\5\0ab"s},  // a text runs past the store
      {"%,$", "\1\0\1"s, 2, "", -3, "\1\0\1"s},          // half a length word
      {"%", "\1\0"s, 0, "%", 0, "\1\0"s},
      {"%", "\1\0"s, -1, "%", 0, "\1\0"s},
      {"%", "\1\0"s, 2, "%", 0, "\1\0"s},
      {"X%", "\1\0"s, 1, "%", 0, "\x2a\0"s},  // a key mark means nothing, even on a number
      {"X12%", "\1\0"s, 1, "%", 0, "\x2a\0"s},
      {"$*10,%", "\0\0\1\0"s, 2, "%", 0, "\0\0\x2a\0"s},  // the width is skipped
      {"r2A2%", std::string(8, '\0'), 4, "%", 0, std::string(6, '\0') + "\x2a\0"s},
      {"A2R2 %", std::string(8, '\0'), 4, "%", 0, std::string(8, '\0')},  // separator in counts
      {"%,", "\1\0"s, 1, "%", 0, "\x2a\0"s},
  };
  for (const auto& row : rows) {
    HostVar store(row.store);
    HostVar format(row.format);
    HostVar type(row.type);
    const uint64_t value = 42;  // wide enough to be read as any item
    EXPECT_EQ(SS_STOREITEM(store.ptr(), format.ptr(), &row.item, type.ptr(), &value), row.code)
        << row.format << " item " << row.item;
    EXPECT_EQ(store.bytes(), row.after) << row.format << " item " << row.item;
  }
}

TEST(SsStoreItem, RefusesAStoreItCannotAssign) {
  HostVar format("%");
  HostVar type("%");
  const int16_t item = 1;
  const int16_t value = 1;
  EXPECT_EQ(SS_STOREITEM(nullptr, format.ptr(), &item, type.ptr(), &value), -3);
  HostVar stale("\1\0"s);
  const HSTR ref = stale.ref();
  HostStrFree(ref);
  EXPECT_EQ(SS_STOREITEM(stale.ptr(), format.ptr(), &item, type.ptr(), &value), -3);
  // On refusal the stale reference stays in the variable; no new store is put in its place.
  EXPECT_EQ(stale.ref(), ref);
}

TEST(SsStoreItem, AStoreThatWouldGrowPastAHostStringIsKept) {
  HostVar store(Word(65000) + std::string(65000, 'a'));
  HostVar format("$");
  // With its length word this makes 65536 bytes, one too many, so the old store must survive. The
  // 65533-byte text below gives exactly 65535.
  HostVar value(std::string(65534, 'b'));
  const HSTR before = store.ref();
  const int16_t item = 1;
  const HSTR text = value.ref();
  EXPECT_EQ(SS_STOREITEM(store.ptr(), format.ptr(), &item, nullptr, &text), -3);
  EXPECT_EQ(store.ref(), before);
  EXPECT_EQ(store.bytes().size(), 65002u);
  HostVar fits(std::string(65533, 'c'));
  const HSTR fits_text = fits.ref();
  EXPECT_EQ(SS_STOREITEM(store.ptr(), format.ptr(), &item, nullptr, &fits_text), 0);
  EXPECT_EQ(store.bytes().size(), 65535u);
}

TEST(SsStoreItem, TheValueMayBeTheStoreItself) {
  HostVar store(Word(1) + "a");
  HostVar format("$");
  const int16_t item = 1;
  // Value and store are the same variable, so the old string must be read before it is freed. Its
  // three bytes, length word included, become the new text.
  ASSERT_EQ(SS_STOREITEM(store.ptr(), format.ptr(), &item, nullptr, store.ptr()), 0);
  EXPECT_EQ(store.bytes(), Word(3) + Word(1) + "a");
}

TEST(SsFetchItem, FetchesNumbersOfTheirTypeAndTexts) {
  // The items start at offsets 0, 2, 6 and 10. The text between the numbers means that item 3 is
  // found only by reading the length of item 2.
  HostVar store("\x34\x12"s + Word(2) + "hi" + "\x78\x56\x34\x12"s + Word(0));
  HostVar format("%,$,&,$");
  const ArgsKept kept{&store, &format};
  const struct {
    int16_t item;
    std::string_view type;
    int16_t code;
    uint32_t number;
  } numbers[] = {
      {1, "%", 0, 0xFFFF1234}, {1, "&", -2, 0xFFFFFFFF}, {3, "&abc", 0, 0x12345678},
      {3, "", -2, 0xFFFFFFFF}, {5, "%", 0, 0xFFFFFFFF},  {0, "%", 0, 0xFFFFFFFF},
  };
  for (const auto& row : numbers) {
    HostVar type(row.type);
    // Preset to all ones to show how many bytes are written: fetching "%" changes just the low two
    // and gives 0xFFFF1234. A wrong type or an item that doesn't exist leaves it untouched. Only
    // the first character of the type counts, so "&abc" works as "&".
    uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(SS_FETCHITEM(store.ptr(), format.ptr(), &row.item, type.ptr(), &value), row.code);
    EXPECT_EQ(value, row.number) << row.item;
  }
  HostVar text("old");
  const HSTR old = text.ref();
  const int16_t two = 2;
  ASSERT_EQ(SS_FETCHITEM(store.ptr(), format.ptr(), &two, nullptr, text.ptr()), 0);
  EXPECT_EQ(text.bytes(), "hi");
  // The fetch replaces the string in the variable and frees the old one, so the caller must not
  // keep using the earlier reference.
  EXPECT_EQ(HostStrIsValid(old), 0);
  const int16_t four = 4;
  ASSERT_EQ(SS_FETCHITEM(store.ptr(), format.ptr(), &four, nullptr, text.ptr()), 0);
  EXPECT_EQ(text.ref(), 0u) << "an empty text leaves the variable holding no string";
  kept.Verify();
}

TEST(SsFetchItem, Codes) {
  // Unlike storing, fetching from an empty store gives -3, as there is nothing to create. A format
  // that ends before the item gives 0, so a caller can't tell from the code alone that nothing was
  // fetched.
  const struct {
    std::string_view format;
    std::string store;
    int16_t item;
    int16_t code;
  } rows[] = {
      {"%,%,%", "", 1, -3},  {"%,%,%", "\1\0\2\0\3\0"s, 4, 0}, {"%,&", "\1\0\2"s, 2, -3},
      {"%%", "\1\0"s, 2, 0}, {"$", "\3\0ab"s, 1, -3},          {"Q", "\1\0"s, 1, 0},
      {"", "\1\0"s, 1, 0},
  };
  for (const auto& row : rows) {
    HostVar store(row.store);
    HostVar format(row.format);
    HostVar type("%");
    int16_t value = 77;
    EXPECT_EQ(SS_FETCHITEM(store.ptr(), format.ptr(), &row.item, type.ptr(), &value), row.code)
        << row.format << " item " << row.item;
    EXPECT_EQ(value, 77) << "value untouched";
  }
}

TEST(SsFetchItem, RefusesAValueItCannotAssign) {
  HostVar store(Word(2) + "hi");
  HostVar format("$");
  const int16_t item = 1;
  EXPECT_EQ(SS_FETCHITEM(store.ptr(), format.ptr(), &item, nullptr, nullptr), -3);
  HostVar stale("x");
  const HSTR ref = stale.ref();
  HostStrFree(ref);
  EXPECT_EQ(SS_FETCHITEM(store.ptr(), format.ptr(), &item, nullptr, stale.ptr()), -3);
  // The variable keeps its stale reference, so a failed fetch doesn't lose or replace what the
  // caller had.
  EXPECT_EQ(stale.ref(), ref);
  HostVar numeric_store("\1\0"s);
  HostVar numeric_format("%");
  HostVar type("%");
  EXPECT_EQ(SS_FETCHITEM(numeric_store.ptr(), numeric_format.ptr(), &item, type.ptr(), nullptr),
            -3);
}

TEST(SsFetchItem, TheValueMayBeTheStoreItself) {
  HostVar store(Word(3) + "abc");
  HostVar format("$");
  const int16_t item = 1;
  // The text has to be copied out before the variable's old string, the store itself, is freed.
  ASSERT_EQ(SS_FETCHITEM(store.ptr(), format.ptr(), &item, nullptr, store.ptr()), 0);
  EXPECT_EQ(store.bytes(), "abc");
}

}  // namespace
}  // namespace kdx::strkit::test
