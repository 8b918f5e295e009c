// Where the members of a host structure lie, in each build: the 32-bit "room" rule and the
// 16-bit packed layout, with structures placed at the exact bounds of their memory blocks.
#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "engine/api/api.h"
#include "engine/base/build.h"
#include "engine/record/record_codec.h"
#include "tests/engine/record/codec_test_support.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

enum class Kind { kNumber, kFixed, kString };

struct Member {
  Kind kind;
  size_t size;
};

constexpr Member N(size_t size) {
  return {Kind::kNumber, size};
}
constexpr Member F(size_t width) {
  return {Kind::kFixed, width};
}
constexpr Member S() {
  return {Kind::kString, 4};
}

struct LayoutCase {
  std::string_view format;
  std::vector<Member> members;
  std::vector<size_t> offsets32;
  std::vector<size_t> offsets16;
};

const LayoutCase kLayouts[] = {
    {"%,&", {N(2), N(4)}, {0, 4}, {0, 2}},
    {"$*5,%", {F(5), N(2)}, {0, 5}, {0, 5}},
    {"%,#", {N(2), N(8)}, {0, 4}, {0, 2}},
    {"%,%,&", {N(2), N(2), N(4)}, {0, 2, 4}, {0, 2, 4}},
    {"$*1,&", {F(1), N(4)}, {0, 4}, {0, 1}},
    {"$*3,%", {F(3), N(2)}, {0, 4}, {0, 3}},
    {"%,$*3,%", {N(2), F(3), N(2)}, {0, 2, 5}, {0, 2, 5}},
    {"&,%,!", {N(4), N(2), N(4)}, {0, 4, 8}, {0, 4, 6}},
    {"#,$*2,@", {N(8), F(2), N(8)}, {0, 8, 12}, {0, 8, 10}},
    // A run is placed as one block: the room after it counts the whole block.
    {"R3%,&", {N(2), N(2), N(2), N(4)}, {0, 2, 4, 8}, {0, 2, 4, 6}},
    {"A2$*3,&", {F(3), F(3), N(4)}, {0, 3, 8}, {0, 3, 6}},
    {"%,$", {N(2), S()}, {0, 4}, {0, 2}},
    {"$*3,$,%", {F(3), S(), N(2)}, {0, 4, 8}, {0, 3, 7}},
    {"$,%,R2$", {S(), N(2), S(), S()}, {0, 4, 8, 12}, {0, 4, 6, 10}},
    {"!,x$*2,R2%", {N(4), F(2), N(2), N(2)}, {0, 4, 6, 8}, {0, 4, 6, 8}},
};

const std::vector<size_t>& Offsets(const LayoutCase& c) {
  return kBuild16 ? c.offsets16 : c.offsets32;
}

size_t StructureSize(const LayoutCase& c) {
  return Offsets(c).back() + c.members.back().size;
}

// Fills every member with bytes of its own (strings: host strings "s0", "s1", ...) and returns
// the record the structure encodes to.
std::string FillMembers(const LayoutCase& c, HostBlock& block, size_t at,
                        std::deque<HostString>& strings) {
  std::string record;
  for (size_t i = 0; i < c.members.size(); ++i) {
    const Member& m = c.members[i];
    const size_t offset = at + Offsets(c)[i];
    if (m.kind == Kind::kString) {
      strings.emplace_back("s" + std::to_string(i));
      block.SetString(offset, *strings.back().ptr());
      record += Stored("s" + std::to_string(i));
      continue;
    }
    std::string bytes;
    for (size_t k = 0; k < m.size; ++k) {
      bytes += static_cast<char>(m.kind == Kind::kFixed ? 'a' + i : 0x10 * (i + 1) + k);
    }
    block.Fill(offset, bytes);
    record += m.kind == Kind::kFixed ? Stored(bytes) : bytes;
  }
  return record;
}

TEST(RecordLayoutTest, MembersLieWhereTheBuildPlacesThem) {
  for (const LayoutCase& c : kLayouts) {
    // At the block's start, and one byte into a block: the structure's start counts as aligned.
    for (size_t at : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(testing::Message() << c.format << " at +" << at);
      const size_t size = StructureSize(c);
      HostBlock source(at + size);
      std::deque<HostString> strings;
      const std::string want = FillMembers(c, source, at, strings);

      std::string record;
      ASSERT_EQ(EncodeRecord(source.data() + at, c.format, &record), kOk);
      EXPECT_EQ(record, want);

      HostBlock target(at + size);
      for (size_t i = 0; i < c.members.size(); ++i) {
        if (c.members[i].kind == Kind::kString) target.SetString(at + Offsets(c)[i], 0);
      }
      ASSERT_EQ(DecodeRecord(record, c.format, target.data() + at), kOk);
      for (size_t i = 0; i < c.members.size(); ++i) {
        const size_t offset = at + Offsets(c)[i];
        if (c.members[i].kind != Kind::kString) continue;
        EXPECT_EQ(HostText(target.String(offset)), "s" + std::to_string(i)) << i;
        HostStrFree(target.String(offset));
        target.SetString(offset, source.String(offset));  // for the byte comparison below
      }
      // Every member matches and every padding byte is untouched.
      EXPECT_EQ(target.bytes(), source.bytes());
    }
  }
}

TEST(RecordLayoutTest, AStructureEndingOneByteEarlyIsRefused) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.format);
    const size_t size = StructureSize(c);
    HostBlock full(size);
    std::deque<HostString> strings;
    const std::string record = FillMembers(c, full, 0, strings);

    HostBlock short_block(size - 1);
    for (size_t i = 0; i < c.members.size(); ++i) {
      if (c.members[i].kind == Kind::kString && Offsets(c)[i] + 4 <= size - 1) {
        short_block.SetString(Offsets(c)[i], 0);
      }
    }
    std::string encoded = "kept";
    EXPECT_EQ(EncodeRecord(short_block.data(), c.format, &encoded), Status(KST_BAD_FORMAT));
    EXPECT_EQ(encoded, "kept");
    EXPECT_EQ(DecodeRecord(record, c.format, short_block.data()), Status(KST_BAD_FORMAT));
    // Members that fit are decoded before the one that does not.
    const Member& first = c.members.front();
    if (c.members.size() > 1 && first.kind == Kind::kNumber) {
      EXPECT_EQ(short_block.bytes().substr(0, first.size), record.substr(0, first.size));
    }
    for (size_t i = 0; i < c.members.size(); ++i) {
      if (c.members[i].kind == Kind::kString && Offsets(c)[i] + 4 <= size - 1) {
        HostStrFree(short_block.String(Offsets(c)[i]));
      }
    }
  }
}

// Host structures declared in C++ with the host's rules: natural alignment (32-bit), packed
// (16-bit). Such a structure on the stack is bounded by its mapped region.
struct Natural {
  int16_t count;
  int32_t total;
  double price;
  char code[3];
  int16_t flags;
};
#pragma pack(push, 1)
struct Packed {
  int16_t count;
  int32_t total;
  double price;
  char code[3];
  int16_t flags;
};
#pragma pack(pop)
static_assert(offsetof(Natural, total) == 4 && offsetof(Natural, price) == 8 &&
              offsetof(Natural, code) == 16 && offsetof(Natural, flags) == 20);
static_assert(offsetof(Packed, total) == 2 && offsetof(Packed, flags) == 17);

template <typename Host>
void RoundTrip() {
  Host in{7, -5, 2.5, {'a', 'b', ' '}, 0x1234};
  std::string record;
  ASSERT_EQ(EncodeRecord(&in, "%,&,#,$*3,%", &record), kOk);
  EXPECT_EQ(record.size(), 2u + 4 + 8 + 4 + 2);
  EXPECT_EQ(record.substr(14, 4), Stored("ab"));
  Host out{};
  ASSERT_EQ(DecodeRecord(record, "%,&,#,$*3,%", &out), kOk);
  // Copies: a packed member must not be bound to a reference.
  EXPECT_EQ(static_cast<int16_t>(out.count), 7);
  EXPECT_EQ(static_cast<int32_t>(out.total), -5);
  EXPECT_EQ(static_cast<double>(out.price), 2.5);
  EXPECT_EQ(std::string(out.code, 3), "ab ");
  EXPECT_EQ(static_cast<int16_t>(out.flags), 0x1234);
}

TEST(RecordLayoutTest, MatchesTheHostsOwnStructures) {
  if constexpr (kBuild16) {
    RoundTrip<Packed>();
  } else {
    RoundTrip<Natural>();
  }
}

}  // namespace
}  // namespace kdx::test
