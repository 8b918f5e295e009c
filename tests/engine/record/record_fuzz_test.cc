// Random formats, records and structures through encode, decode, field store and fetch: every
// structure and value sits in a block of its exact size, so the sanitizer sees any access past
// it. Only the absence of crashes and stray accesses is checked, with the statuses the calls
// may give.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/api/api.h"
#include "engine/record/record_codes.h"
#include "tests/engine/record/codec_test_support.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

class Fuzzer {
 public:
  explicit Fuzzer(uint32_t seed) : random_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <size_t N>
  std::string_view Pick(const std::string_view (&from)[N]) {
    return from[Below(static_cast<int>(N))];
  }

  // Mostly well formed, so that the walks get past the first items; now and then a piece that
  // breaks a rule.
  std::string Format() {
    static constexpr std::string_view kCounts[] = {"",  "0",  "1",     "2",
                                                   "3", "17", "99999", "4294967296"};
    static constexpr std::string_view kTypes[] = {"%", "!",  "&",   "#",   "@",
                                                  "$", "$*", "$*0", "$*3", "$*12"};
    static constexpr std::string_view kPrefixes[] = {"", "", "", "R", "A", "X", "r", "M"};
    static constexpr std::string_view kJunk[] = {"Q", "*", "9", " ", "R2 ", "M", "x", "A"};
    std::string format;
    for (int n = Below(8); n > 0; --n) {
      if (Below(10) == 0) {
        format += Pick(kJunk);
        continue;
      }
      const std::string_view prefix = Pick(kPrefixes);
      format += prefix;
      if (!prefix.empty()) format += Below(2) == 0 ? kCounts[Below(4)] : Pick(kCounts);
      format += Pick(kTypes);
      if (Below(2) == 0) format += Below(2) == 0 ? "," : " ";
    }
    return format;
  }

  std::string Bytes(int most) {
    std::string bytes(Below(most + 1), '\0');
    for (char& c : bytes) c = static_cast<char>(Below(4) == 0 ? 0 : Below(256));
    return bytes;
  }

  // Random bytes, and now and then a live host string at some offset.
  void FillStructure(HostBlock& block, std::vector<HSTR>& strings) {
    for (size_t at = 0; at < block.size(); ++at)
      block.data()[at] = static_cast<uint8_t>(Below(256));
    for (size_t at = 0; at + 4 <= block.size(); at += 1 + Below(6)) {
      if (Below(3) != 0) continue;
      const HSTR s = Below(4) == 0 ? 0 : HostStrAlloc("text", static_cast<uint32_t>(Below(5)));
      if (s != 0) strings.push_back(s);
      block.SetString(at, s);
    }
  }

 private:
  std::mt19937 random_;
};

// Releases the strings a decode or fetch may have made, wherever they landed.
void ReleaseStrings(const HostBlock& block, std::vector<HSTR>& strings) {
  for (size_t at = 0; at + 4 <= block.size(); ++at) strings.push_back(block.String(at));
  for (HSTR s : strings) HostStrFree(s);
  strings.clear();
}

TEST(RecordFuzzTest, RandomInputsStayInsideTheirBlocks) {
  const std::set<int16_t> allowed = {
      KST_OK,          KST_BAD_FORMAT, KST_BAD_PARAMETER_VALUE, KST_OUT_OF_MEMORY,
      kRecordLeftOver, kRecordCut,     kNoLengthWord,           kStringPastEnd};
  Fuzzer fuzz(20240611);
  const HostHandle none = 0;
  for (int round = 0; round < 20000; ++round) {
    SCOPED_TRACE(round);
    std::vector<HSTR> strings;
    const std::string format = fuzz.Format();
    HostString host_format(format);
    HostBlock structure(fuzz.Below(40));
    fuzz.FillStructure(structure, strings);
    // Structures may begin inside their block.
    void* start = structure.size() == 0
                      ? structure.data()
                      : structure.data() + fuzz.Below(static_cast<int>(structure.size()));

    HostString record;
    const int16_t encoded = api::Encode(start, host_format.cptr(), record.ptr());
    ASSERT_TRUE(allowed.contains(encoded)) << encoded << " " << format;
    // Decode what came out, damaged now and then, or bytes of chance.
    std::string bytes = encoded == KST_OK && fuzz.Below(2) == 0 ? record.text() : fuzz.Bytes(48);
    if (!bytes.empty() && fuzz.Below(3) == 0)
      bytes.resize(fuzz.Below(static_cast<int>(bytes.size())));
    HostString to_decode(bytes);
    const int16_t decoded = api::Decode(to_decode.cptr(), host_format.cptr(), start);
    ASSERT_TRUE(allowed.contains(decoded)) << decoded << " " << format;

    const int16_t field = static_cast<int16_t>(fuzz.Below(12) - 2);
    const char type_char = "%!&#@$"[fuzz.Below(6)];
    HostString type(std::string_view(&type_char, 1));
    HostBlock value(8);
    value.SetString(0, fuzz.Below(2) == 0 ? 0 : HostStrAlloc("v", 1));
    strings.push_back(value.String(0));
    int16_t status = api::FetchField(&none, host_format.cptr(), to_decode.cptr(), &field,
                                     type.cptr(), value.data());
    ASSERT_TRUE(allowed.contains(status)) << status << " " << format;
    strings.push_back(value.String(0));
    if (fuzz.Below(2) == 0) value.SetString(0, 0);
    status = api::StoreField(&none, host_format.cptr(), to_decode.ptr(), &field, type.cptr(),
                             value.data());
    ASSERT_TRUE(allowed.contains(status)) << status << " " << format;

    ReleaseStrings(structure, strings);
  }
}

}  // namespace
}  // namespace kdx::test
