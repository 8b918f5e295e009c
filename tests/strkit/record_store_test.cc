// Packing host structures into stores and back. Structures live in host blocks of exactly
// their size, so a member past the end would leave the block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kdx/strkit16.h"
#include "tests/strkit/host_vars.h"

namespace kdx::strkit::test {
namespace {

using namespace std::literals;

// Spells a 16-bit number as a store holds it, low byte first: Word(5) is the bytes 05 00. The
// length in front of each stored text has this form.
std::string Word(uint16_t n) {
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
}

// A host block holding one packed structure.
class Block {
 public:
  explicit Block(size_t size) : data_(static_cast<char*>(HostBlockAlloc(size))) {}
  // A copy would share the block, and both destructors would free it.
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { HostBlockFree(data_); }

  char* data() const { return data_; }
  template <typename T>
  void Put(size_t offset, T value) const {
    // Copying bytes makes no demand on alignment, so a member can sit at whatever offset the
    // packed format gives it.
    std::memcpy(data_ + offset, &value, sizeof value);
  }
  void PutText(size_t offset, std::string_view text) const {
    std::memcpy(data_ + offset, text.data(), text.size());
  }
  template <typename T>
  T Get(size_t offset) const {
    T value;
    std::memcpy(&value, data_ + offset, sizeof value);
    return value;
  }
  std::string Text(size_t offset, size_t length) const {
    return std::string(data_ + offset, length);
  }

 private:
  char* data_;
};

// "%,$*10,$,&": 2 + 10 + 4 + 4 bytes.
constexpr std::string_view kFormat = "%,$*10,$,&";
// The members start at offsets 0, 2, 12 and 16, which are the offsets the tests below write and
// read.
constexpr size_t kSize = 20;

TEST(SsStoreAll, PacksAStructureAtTheEndOfItsBlock) {
  Block record(kSize);
  HostVar name("hello");
  record.Put<int16_t>(0, 0x1234);
  record.PutText(2, "ab        ");
  record.Put<HSTR>(12, name.ref());
  record.Put<int32_t>(16, 7);
  HostVar format(kFormat);
  HostVar store("old");
  // Keeps the store's first reference, so the test can see afterwards that assigning the result
  // released the old string.
  const HSTR old = store.ref();
  const ArgsKept kept{&format, &name};
  ASSERT_EQ(SS_STOREALL(record.data(), format.ptr(), store.ptr()), 0);
  kept.Verify();
  // Nothing marks where a member ends except the length words. The 20-byte record becomes 2 bytes
  // of number, 2 + 2 for the trimmed "ab", 2 + 5 for "hello" and 4 bytes of number, 17 in all.
  EXPECT_EQ(store.bytes(), "\x34\x12"s + Word(2) + "ab" + Word(5) + "hello" + "\7\0\0\0"s);
  EXPECT_EQ(HostStrIsValid(old), 0);
  // Packing copies the text of a string member; the record keeps its own reference.
  EXPECT_EQ(record.Get<HSTR>(12), name.ref());
}

TEST(SsStoreAll, TrimsOnlyTrailingBlanksOfFixedWidthMembers) {
  // Only blanks at the end go. Leading and inner blanks stay, and a tab or a zero byte stops the
  // trimming, so "ab", a zero byte and seven blanks are stored with length 3.
  const struct {
    std::string_view member;
    std::string stored;
  } rows[] = {
      {"ab        ", Word(2) + "ab"},       {"          ", Word(0)},
      {"  a b     ", Word(5) + "  a b"},    {"abcdefghij", Word(10) + "abcdefghij"},
      {"ab\0       "sv, Word(3) + "ab\0"s}, {"ab\t       ", Word(3) + "ab\t"},
  };
  for (const auto& row : rows) {
    Block record(10);
    record.PutText(0, row.member);
    HostVar format("$*10");
    HostVar store;
    ASSERT_EQ(SS_STOREALL(record.data(), format.ptr(), store.ptr()), 0);
    EXPECT_EQ(store.bytes(), row.stored);
  }
}

TEST(SsStoreAll, Codes) {
  // A malformed format and a member outside the block both give -1. Counts nest by multiplication:
  // "R2A3%" is 2 x 3 numbers of 2 bytes, so 12 bytes are enough and 11 are not. A format may have
  // 255 characters but not 256, and "$*" without a width takes one byte.
  const struct {
    std::string format;
    size_t block;
    int16_t code;
  } rows[] = {
      {std::string(kFormat), kSize, 0},
      {std::string(kFormat), kSize - 1, -1},  // the last member would leave the block
      {"%,$*10", 12, 0},                      // a fixed-width member ending at the block's end
      {"%,$*10", 11, -1},
      {"%,$*10,", 12, 0},  // a trailing separator touches nothing
      {"R2A3%", 12, 0},
      {"R2A3%", 11, -1},
      {"X%,X8$", 6, 0},  // key marks mean nothing
      {"%Q", kSize, -1},
      {"R2 %", kSize, -1},
      {"$10", kSize, -1},
      {"", kSize, -1},
      {std::string(256, ','), kSize, -1},
      {std::string(255, ','), kSize, 0},  // no items: the store is left alone
      {"%\0Q"s, kSize, 0},                // a zero byte ends the format
      {"R65536%", kSize, -1},
      {"$*", 1, 0},
  };
  for (const auto& row : rows) {
    Block record(row.block);
    HostVar format(row.format);
    HostVar store("kept");
    EXPECT_EQ(SS_STOREALL(record.data(), format.ptr(), store.ptr()), row.code)
        << row.format << " in " << row.block;
    if (row.code != 0) {
      // Some failing rows have good members before the bad one, so this also shows that no partly
      // packed result reaches the store.
      EXPECT_EQ(store.bytes(), "kept") << row.format;
    }
  }
}

TEST(SsStoreAll, RepeatedStringMembers) {
  // Two references at offsets 0 and 4, then two one-byte texts at 8 and 9. The null reference and
  // the lone blank both come out as a zero length word with no text.
  Block record(10);
  HostVar first("one");
  record.Put<HSTR>(0, first.ref());
  record.Put<HSTR>(4, 0);
  record.PutText(8, "x ");
  HostVar format("R2$,A2$*1");
  HostVar store;
  ASSERT_EQ(SS_STOREALL(record.data(), format.ptr(), store.ptr()), 0);
  EXPECT_EQ(store.bytes(), Word(3) + "one" + Word(0) + Word(1) + "x" + Word(0));
}

TEST(SsStoreAll, SeparatorsOnlyLeaveTheStoreAlone) {
  Block record(4);
  HostVar format(", ,");
  HostVar store("kept");
  // Compares references and not only bytes, because assigning an equal text would still show up as
  // a new string.
  const HSTR before = store.ref();
  EXPECT_EQ(SS_STOREALL(record.data(), format.ptr(), store.ptr()), 0);
  EXPECT_EQ(store.ref(), before);
}

TEST(SsStoreAll, RefusesWhatItCannotReadOrAssign) {
  Block record(4);
  HostVar format("$");
  HostVar store;
  HostVar stale("x");
  record.Put<HSTR>(0, stale.ref());
  // From here on the reference is dead, both as the record's member and as the store argument
  // passed further down.
  HostStrFree(stale.ref());
  EXPECT_EQ(SS_STOREALL(record.data(), format.ptr(), store.ptr()), -1) << "an invalid reference";
  // With the member valid again, the -3 results below can come only from the store or the record
  // argument.
  record.Put<HSTR>(0, 0);
  EXPECT_EQ(SS_STOREALL(record.data(), format.ptr(), nullptr), -3);
  EXPECT_EQ(SS_STOREALL(record.data(), format.ptr(), stale.ptr()), -3);
  EXPECT_EQ(SS_STOREALL(nullptr, format.ptr(), store.ptr()), -3);
  // A block of no bytes gets the same code as a null record, since not even the first member fits.
  Block nothing(0);
  EXPECT_EQ(SS_STOREALL(nothing.data(), format.ptr(), store.ptr()), -3);
  ASSERT_EQ(SS_STOREALL(record.data(), format.ptr(), store.ptr()), 0);
  EXPECT_EQ(store.bytes(), Word(0)) << "a null reference is an empty text";
}

TEST(SsStoreAll, AStoreLongerThanAHostStringIsRefused) {
  Block record(8);
  // Each text costs its length plus a 2-byte length word: 2 + 40000 + 2 + 25531 = 65535, the
  // longest result accepted. One more byte gives -3, and the store keeps its earlier 65535 bytes.
  HostVar first(std::string(40000, 'a'));
  HostVar second(std::string(25531, 'b'));
  record.Put<HSTR>(0, first.ref());
  record.Put<HSTR>(4, second.ref());
  HostVar format("$,$");
  HostVar store;
  ASSERT_EQ(SS_STOREALL(record.data(), format.ptr(), store.ptr()), 0);
  EXPECT_EQ(store.bytes().size(), 65535u);
  HostVar longer(std::string(25532, 'b'));
  record.Put<HSTR>(4, longer.ref());
  EXPECT_EQ(SS_STOREALL(record.data(), format.ptr(), store.ptr()), -3);
  EXPECT_EQ(store.bytes().size(), 65535u);
}

TEST(SsFetchAll, UnpacksAStructureAtTheEndOfItsBlock) {
  // These are the bytes the packing test above expects, so the two tests fix the same layout from
  // both sides.
  HostVar store("\x34\x12"s + Word(2) + "ab" + Word(5) + "hello" + "\7\0\0\0"s);
  HostVar format(kFormat);
  Block record(kSize);
  HostVar previous("previous");
  record.Put<HSTR>(12, previous.ref());
  const ArgsKept kept{&store, &format};
  ASSERT_EQ(SS_FETCHALL(store.ptr(), format.ptr(), record.data()), 0);
  kept.Verify();
  EXPECT_EQ(record.Get<int16_t>(0), 0x1234);
  // The stored text has only two characters; fetching fills the member up to its full width with
  // blanks.
  EXPECT_EQ(record.Text(2, 10), "ab        ");
  const HostVar name = HostVar::Holding(record.Get<HSTR>(12));
  EXPECT_EQ(name.bytes(), "hello");
  EXPECT_EQ(HostStrIsValid(previous.ref()), 0) << "the member's old string is released";
  EXPECT_EQ(record.Get<int32_t>(16), 7);
}

TEST(SsFetchAll, RoundTripsWhatStoreAllPacked) {
  Block record(kSize);
  HostVar name("round trip");
  record.Put<int16_t>(0, -5);
  record.PutText(2, "  x y     ");
  record.Put<HSTR>(12, name.ref());
  record.Put<int32_t>(16, -123456);
  HostVar format(kFormat);
  HostVar store;
  ASSERT_EQ(SS_STOREALL(record.data(), format.ptr(), store.ptr()), 0);
  Block copy(kSize);
  ASSERT_EQ(SS_FETCHALL(store.ptr(), format.ptr(), copy.data()), 0);
  EXPECT_EQ(copy.Get<int16_t>(0), -5);
  EXPECT_EQ(copy.Text(2, 10), "  x y     ");
  const HostVar fetched = HostVar::Holding(copy.Get<HSTR>(12));
  EXPECT_EQ(fetched.bytes(), "round trip");
  // The fetched member is a string of its own. Sharing the reference would let two records release
  // the same string.
  EXPECT_NE(fetched.ref(), name.ref());
  EXPECT_EQ(copy.Get<int32_t>(16), -123456);
}

TEST(SsFetchAll, Codes) {
  // Each row unpacks `store` into a block of `block` bytes pre-filled with 'z'; `record` is the
  // block afterwards (references are checked elsewhere, so these formats have no `$`).
  const struct {
    // A failure does not undo the members already written. With "%,&" in 5 bytes the first number
    // lands in bytes 0 and 1, the second would need bytes 2 to 5, and the call gives -1 with the
    // rest still 'z'. Data the store cuts short, or text too wide for its member, gives -2, and a
    // fixed-width member that fails this way is left blank. A store that ends exactly between
    // members is a success.
    std::string format;
    std::string store;
    size_t block;
    int16_t code;
    std::string record;
  } rows[] = {
      {"$*10", Word(12) + "abcdefghijkl", 10, -2, std::string(10, ' ')},  // text too wide
      {"$*10", Word(3) + "ab", 10, -2, std::string(10, ' ')},             // text past the store
      {"$*10", "\1"s, 10, -2, std::string(10, ' ')},                      // half a length word
      {"$*4", Word(4) + "abcd", 4, 0, "abcd"},                            // ends at the block's end
      {"$*4", Word(2) + "ab", 3, -1, "zzz"},
      {"A3$*4", Word(1) + "a" + Word(1) + "b" + Word(1) + "c", 10, -1, "a   b   zz"},  // per member
      {"%,%", "\1\0"s, 4, 0, "\1\0zz"s},            // the store ends: the rest is untouched
      {"R2%", "\1\0\2"s, 4, -2, "\1\0zz"s},         // a number the store cuts short
      {"%,&", "\1\0\2\0\0\0"s, 5, -1, "\1\0zzz"s},  // a member that leaves the block
      {"%,&,", "\1\0\2\0\0\0\3\0"s, 6, 0, "\1\0\2\0\0\0"s},  // a trailing separator
      {"%Q", "\1\0\2\0"s, 4, -1, "\1\0zz"s},
      {"%Q", "\1\0"s, 4, 0, "\1\0zz"s},  // the store ended before the Q
      {"", "\1\0"s, 4, -1, "zzzz"},
      {std::string(256, '%'), "\1\0"s, 4, -1, "zzzz"},
      {"%\0%"s, "\1\0\2\0"s, 4, 0, "\1\0zz"s},
      {"%", "", 4, 0, "zzzz"},
      {"$*2,$*", Word(1) + "a" + Word(0), 2, 0, "a "},
      {"$*2,$*", Word(1) + "a" + Word(1) + "b", 2, -2, "a "},
  };
  for (const auto& row : rows) {
    HostVar store(row.store);
    HostVar format(row.format);
    Block record(row.block);
    // The fill makes untouched bytes visible, so a row can tell a member that was blanked from one
    // that was never reached.
    std::memset(record.data(), 'z', row.block);
    EXPECT_EQ(SS_FETCHALL(store.ptr(), format.ptr(), record.data()), row.code) << row.format;
    EXPECT_EQ(record.Text(0, row.block), row.record) << row.format;
  }
}

TEST(SsFetchAll, StringMembers) {
  // A string member reports a bad length as -3, where a fixed-width one gives -2, and it keeps its
  // old string on failure. The release therefore has to wait until the new text is known to be
  // complete.
  const struct {
    std::string store;
    int16_t code;
    std::string text;  // the member's text afterwards; "" for none
  } rows[] = {
      {Word(0), 0, ""},  // a zero length releases the old string, leaving none
      {Word(3) + "abc", 0, "abc"},
      {Word(4) + "abc", -3, "old"},  // the text runs past the store
      {"\3"s, -3, "old"},
  };
  for (const auto& row : rows) {
    HostVar store(row.store);
    HostVar format("$");
    HostVar old("old");
    Block record(4);
    record.Put<HSTR>(0, old.ref());
    EXPECT_EQ(SS_FETCHALL(store.ptr(), format.ptr(), record.data()), row.code);
    const HSTR member = record.Get<HSTR>(0);
    EXPECT_EQ(BytesOf(member), row.text);
    if (row.text.empty()) {
      EXPECT_EQ(member, 0u);
    }
    // After a failure the member still holds the reference that `old` stands for, so only a string
    // made by the fetch is freed here.
    if (member != old.ref()) HostStrFree(member);
  }
}

TEST(SsFetchAll, AnInvalidReferenceIsClearedNotReleased) {
  HostVar store(Word(1) + "a" + Word(1) + "b");
  HostVar format("$,$");
  Block record(8);
  // The reference was never handed out by the host. The fetch must not release it, but it sets the
  // member to null, so a second fetch would not meet it again.
  record.Put<HSTR>(0, 0x00F00001);  // forged
  record.Put<HSTR>(4, 0);
  EXPECT_EQ(SS_FETCHALL(store.ptr(), format.ptr(), record.data()), -1);
  EXPECT_EQ(record.Get<HSTR>(0), 0u);
  EXPECT_EQ(record.Get<HSTR>(4), 0u) << "the walk stops at the failing member";
}

// Storing the new string releases the member's old one, which here is the store being read. The
// text still has to arrive whole, so it must be taken out of the store before that release.
TEST(SsFetchAll, TheRecordMayHoldTheStoreItself) {
  HostVar store(Word(3) + "abc");
  HostVar format("$");
  Block record(4);
  record.Put<HSTR>(0, store.ref());
  ASSERT_EQ(SS_FETCHALL(store.ptr(), format.ptr(), record.data()), 0);
  EXPECT_EQ(HostStrIsValid(store.ref()), 0) << "the member's string, the store, was released";
  const HostVar member = HostVar::Holding(record.Get<HSTR>(0));
  EXPECT_EQ(member.bytes(), "abc");
}

// The fetch has to know where the record's block ends before it writes. Null and an empty block
// leave no room for a member, and both give -3.
TEST(SsFetchAll, RefusesARecordItCannotBound) {
  HostVar store("\1\0"s);
  HostVar format("%");
  EXPECT_EQ(SS_FETCHALL(store.ptr(), format.ptr(), nullptr), -3);
  Block nothing(0);
  EXPECT_EQ(SS_FETCHALL(store.ptr(), format.ptr(), nothing.data()), -3);
}

}  // namespace
}  // namespace kdx::strkit::test
