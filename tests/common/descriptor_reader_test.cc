// The rules a caller picks; the language itself is tested through the engine's walker
// (tests/engine/record/descriptor_walk_test.cc) and the toolkit's item functions.
#include "common/descriptor_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace kdx::descriptor {
namespace {

// The runs of a text as "type*width:repeat x array", then "." at the end or "!" at a format error.
std::string Runs(std::string_view text, Rules rules) {
  Reader reader(text, rules);
  Run run;
  std::string out;
  for (;;) {
    switch (reader.NextRun(&run)) {
      case Step::kEnd:
        return out + ".";
      case Step::kFormatError:
        return out + "!";
      case Step::kItem:
        out += run.type;
        if (run.fixed_width) out += "*" + std::to_string(run.width);
        out += ":" + std::to_string(run.repeat) + "x" + std::to_string(run.array) + " ";
        break;
    }
  }
}

TEST(DescriptorReaderTest, TheLargestCountBoundsCountsAndWidthsOnly) {
  constexpr Rules kBounded{.largest_count = 65535};
  const struct {
    std::string_view text;
    const char* unbounded;
    const char* bounded;
  } cases[] = {
      {"R65535A2%", "%:65535x2 .", "%:65535x2 ."},
      {"R65536%", "%:65536x1 .", "!"},
      {"A70000$", "$:1x70000 .", "!"},
      {"%$*65536", "%:1x1 $*65536:1x1 .", "%:1x1 !"},
      {"R99999999999%", "%:4294967295x1 .", "!"},
      // A key mark's digits are no count: the bound leaves them alone.
      {"X99999$", "$:1x1 .", "$:1x1 ."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Runs(c.text, {}), c.unbounded) << c.text;
    EXPECT_EQ(Runs(c.text, kBounded), c.bounded) << c.text;
  }
}

TEST(DescriptorReaderTest, TheSkipMarkIsReadOnlyWhereTheRulesAcceptIt) {
  EXPECT_EQ(Runs("M3%", {}), "!");
  EXPECT_EQ(Runs("M3%", {.accept_skip_mark = true}), "%:1x1 .");
}

}  // namespace
}  // namespace kdx::descriptor
