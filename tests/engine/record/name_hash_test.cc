// The name hash and lock names, and KdxHash on open datasets and on handles of none.
#include <gtest/gtest.h>

#include <string>

#include "engine/record/name_hash.h"
#include "tests/engine/record/named_lock_fixture.h"

namespace kdx::test {
namespace {

using platform::Op;

// The 32-bit build reads bytes as signed, the 16-bit build as unsigned.
constexpr uint32_t kHashC9 = kBuild16 ? 1160u : 4294967200u;
constexpr uint32_t kHashC9High = kBuild16 ? 1160u : 4294967200u & 0x7FFFFFFFu;

TEST(NameHash, KnownValues) {
  const struct {
    std::string name;
    bool high_offset;
    uint32_t hash;
  } cases[] = {
      {"", false, 1000},
      {"", true, 1000},
      {"A", false, 1024},  // 24 is below 1000
      {"A", true, 1024},
      {"AB", false, 1913},
      {"AB", true, 1913},
      {"ABC DEF", false, 3229800934u},
      {"ABC DEF", true, 1082317286u},
      {"\xC9", false, kHashC9},
      {"\xC9", true, kHashC9High},
      {std::string(1, '\0'), false, 4294967255u},  // 0 - 41 wraps
      {std::string(1, '\0'), true, 2147483607u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameHash(c.name, c.high_offset), c.hash) << c.name.size() << " " << c.high_offset;
  }
}

TEST(NameHash, NeverBelow1000AndBelow2To31WithTheFlag) {
  std::string name;
  for (int i = 0; i < 2000; ++i) {
    name.push_back(static_cast<char>(i * 131 + 7));
    EXPECT_GE(NameHash(name, false), 1000u);
    EXPECT_GE(NameHash(name, true), 1000u);
    EXPECT_LT(NameHash(name, true), 0x80000000u);
  }
}

TEST(LockNames, AreNormalisedAndUpperCased) {
  const struct {
    std::string in, out;
  } cases[] = {
      {" abc  def ", "ABC DEF"},
      {"ABC DEF", "ABC DEF"},
      {"   ", ""},
      {"", ""},
      {"a\tb", "A\tB"},      // only the byte 0x20 is a blank
      {"x\xE9y", "X\xE9Y"},  // only ASCII letters change case
      {std::string("a\0b", 3), std::string("A\0B", 3)},
      {std::string(300, 'q'), std::string(255, 'Q')},  // cut, never overrun
  };
  for (const auto& c : cases) EXPECT_EQ(LockName(c.in).view(), c.out) << c.in;
}

using KdxHashTest = NamedLockTest;

TEST_F(KdxHashTest, HashesTheNormalisedNameWithTheDatasetsFlag) {
  HostHandle flagged = 0;
  // The probe's two high-offset bytes refused: the open sets the flag.
  env_.AddRule({.op = Op::kLock, .path_contains = kBuild16 ? ".ISL" : ".ISM", .times = 2});
  ASSERT_EQ(Open(name_, 3, &flagged), KST_OK);
  const HostHandle none = 0, unknown = 77;
  const struct {
    const HostHandle* handle;
    std::string name;
    uint32_t hash;
  } cases[] = {
      {&handle_, "A", 1024},
      {&handle_, "AB", 1913},
      {&handle_, "ABC DEF", 3229800934u},
      {&handle_, " abc  def ", 3229800934u},
      {&flagged, "ABC DEF", 1082317286u},
      {&flagged, "abc def", 1082317286u},
      {&handle_, "\xC9", kHashC9},
      {&flagged, "\xC9", kHashC9High},
      {&handle_, "", 1000},
      {&handle_, "    ", 1000},
      {nullptr, "ABC DEF", 3229800934u},  // no dataset: the flag counts as clear
      {&none, "ABC DEF", 3229800934u},
      {&unknown, "ABC DEF", 3229800934u},
      {&handle_, std::string(255, 'x'), NameHash(std::string(255, 'X'), false)},
      {&handle_, std::string(256, 'x'), 0},
      {&flagged, std::string(256, ' '), 0},  // the length counts before normalising
  };
  for (const auto& c : cases) {
    HostString n(c.name);
    EXPECT_EQ(static_cast<uint32_t>(api::Hash(c.handle, n.cptr())), c.hash)
        << c.name.substr(0, 10) << " " << (c.handle == &flagged);
  }
  EXPECT_EQ(api::Close(&flagged), KST_OK);
  EXPECT_EQ(Hash(flagged, "ABC DEF"), 3229800934u) << "a closed handle has no flag";
}

TEST_F(KdxHashTest, NameArguments) {
  const HSTR no_string = 0;
  HSTR freed = HostStrAlloc("ABC", 3);
  HostStrFree(freed);
  EXPECT_EQ(api::Hash(&handle_, nullptr), 0) << "missing argument";
  EXPECT_EQ(api::Hash(&handle_, &freed), 0) << "not a valid string";
  EXPECT_EQ(api::Hash(&handle_, &no_string), 1000) << "the empty name";
}

}  // namespace
}  // namespace kdx::test
