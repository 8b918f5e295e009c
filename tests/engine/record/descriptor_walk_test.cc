/*
 * Checks the tokenizer for descriptor texts at its three levels: single items from Next, whole
 * field runs from NextRun, and the helpers that size a run or judge its key. Items turns a walk
 * into one line of text, so a table can state the complete result, including the place of an
 * error. Counts and marks are items of their own and also act on the run that follows them. The
 * walker checks syntax, while limits and key validity are left to its callers.
 */
#include "engine/record/descriptor_walk.h"

#include <gtest/gtest.h>

#include <string>

namespace kdx::test {
namespace {

// The items of a text in a compact form: a run as its type, "*width" when fixed, "x" and its
// count, "k" and the mark count when keyed; "#n" a count, "Xn" a key mark, "Mn" a skip mark, "_" a
// separator; "." the end and "!@offset" a format error (which must then repeat).
std::string Items(std::string_view text, WalkOptions options = {}) {
  DescriptorWalker walker(text, options);
  DescriptorItem item;
  std::string out;
  for (;;) {
    if (!out.empty()) out += ' ';
    // Taken before the call, because an error yields no item whose offset could be used.
    const size_t at = walker.position();
    const WalkStep step = walker.Next(&item);
    if (step == WalkStep::kEnd) return out + ".";
    if (step == WalkStep::kFormatError) {
      out += "!@" + std::to_string(at);
      // Repeats the call to prove that the error sticks and the walker does not step over the bad
      // character.
      if (walker.Next(&item) != WalkStep::kFormatError) out += " (not repeated)";
      return out;
    }
    switch (item.kind) {
      case ItemKind::kRun: {
        const DescriptorRun& r = item.run;
        out += r.type;
        if (r.fixed_width) out += "*" + std::to_string(r.width);
        out += "x" + std::to_string(r.count);
        // The mark's own number is shown even when it is 0, so X$ and X0$ read alike.
        if (r.keyed) out += "k" + std::to_string(r.mark_count);
        break;
      }
      case ItemKind::kCount:
        out += "#" + std::to_string(item.number);
        break;
      case ItemKind::kKeyMark:
        out += "X" + std::to_string(item.number);
        break;
      case ItemKind::kSkipMark:
        out += "M" + std::to_string(item.number);
        break;
      case ItemKind::kSeparator:
        out += "_";
        break;
    }
  }
}

TEST(DescriptorWalkTest, ReadsItemsByTheCommonRules) {
  // One R count and one A count multiply, in either order: R2A3$ is a run of 6. The product can
  // exceed 32 bits, as 65536 * 65536 = 4294967296 shows. A pending count must be followed by its
  // type, so a separator after it is an error at the separator's offset, even with a mark in
  // between as in R2X,$.
  const struct {
    std::string_view text;
    const char* items;
  } cases[] = {
      {"X$*51,$", "X0 $*51x1k0 _ $x1 ."},
      {"%!&#@", "%x1 !x1 &x1 #x1 @x1 ."},
      {"R2A3$", "#2 #3 $x6 ."},
      {"A3R2%", "#3 #2 %x6 ."},
      {"r2a3%", "#2 #3 %x6 ."},
      {"A3X$*10", "#3 X0 $*10x3k0 ."},
      {"XA3$*10", "X0 #3 $*10x3k0 ."},
      {"x20$", "X20 $x1k20 ."},
      {"X5, $", "X5 _ _ $x1k5 ."},  // a separator keeps the mark
      {"X%$", "X0 %x1k0 $x1 ."},    // a type character clears it
      {"R0%", "#0 %x1 ."},          // a count of 0 counts as 1
      {"RA%", "#0 #0 %x1 ."},
      {"R3R2%", "#3 #2 %x2 ."},  // a later count replaces a pending one
      {"$*", "$*0x1 ."},
      {"$*007", "$*7x1 ."},
      {"$*10,A3", "$*10x1 _ #3 ."},  // a pending count at the end is ignored
      {"$X9", "$x1 X9 ."},
      {"", "."},
      {" ,", "_ _ ."},
      {"R99999999999%", "#4294967295 %x4294967295 ."},
      {"R65536A65536%", "#65536 #65536 %x4294967296 ."},
      {"R2 %", "#2 !@2"},
      {"A3,$", "#3 !@2"},
      {"R2X,$", "#2 X0 !@3"},
      {"$10", "$x1 !@1"},
      {"%*2", "%x1 !@1"},
      {"M5$", "!@0"},
      {"Q", "!@0"},
      {std::string_view("$\0", 2), "$x1 !@1"},
      {"$\xff", "$x1 !@1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Items(c.text), c.items) << c.text;
}

TEST(DescriptorWalkTest, SkipMarkOnlyWhenAccepted) {
  const WalkOptions accept{.accept_skip_mark = true};
  EXPECT_EQ(Items("M5$", accept), "M5 $x1 .");
  EXPECT_EQ(Items("XM5$", accept), "X0 M5 $x1k0 .");  // it neither marks nor clears a mark
  EXPECT_EQ(Items("m%", accept), "M0 %x1 .");
  EXPECT_EQ(Items("M5$"), "!@0");
}

TEST(DescriptorWalkTest, ItemsKnowWhereTheyStart) {
  DescriptorWalker walker(" X12 $*7");
  DescriptorItem item;
  // A blank at 0, X12 at 1, a blank at 4 and $*7 at 5; the walk then stops at 8, the length of the
  // text.
  for (const size_t offset : {0u, 1u, 4u, 5u}) {
    ASSERT_EQ(walker.Next(&item), WalkStep::kItem);
    EXPECT_EQ(item.offset, offset);
  }
  EXPECT_EQ(walker.position(), 8u);
  EXPECT_EQ(walker.Next(&item), WalkStep::kEnd);
  // Asking again at the end is allowed and gives the same answer.
  EXPECT_EQ(walker.Next(&item), WalkStep::kEnd);
}

TEST(DescriptorWalkTest, NextRunPassesOverTheOtherItems) {
  DescriptorWalker walker("X5,R2$*3 %,");
  DescriptorRun run;
  ASSERT_EQ(walker.NextRun(&run), WalkStep::kItem);
  EXPECT_TRUE(run.is_string());
  EXPECT_TRUE(run.fixed_width);
  EXPECT_EQ(run.width, 3u);
  EXPECT_EQ(run.count, 2u);
  EXPECT_TRUE(run.keyed);
  // The walker reports a mark number together with a fixed width as it finds them; KeyedRunValid
  // is what rejects the pair.
  EXPECT_EQ(run.mark_count, 5u);
  ASSERT_EQ(walker.NextRun(&run), WalkStep::kItem);
  EXPECT_EQ(run.type, '%');
  // The mark was used up by the string run before.
  EXPECT_FALSE(run.keyed);
  // The trailing separator is passed over and is no error.
  EXPECT_EQ(walker.NextRun(&run), WalkStep::kEnd);

  // The blank after R1 is the error; NextRun hands it on instead of skipping ahead to the string.
  DescriptorWalker broken("%,R1 $");
  ASSERT_EQ(broken.NextRun(&run), WalkStep::kItem);
  EXPECT_EQ(broken.NextRun(&run), WalkStep::kFormatError);
}

TEST(DescriptorWalkTest, FieldSizesAndKeyRules) {
  // The empty size is what one field takes with no data; for a string that is its 2-byte length.
  // X5$*10 has a key length of 10 although its key is invalid, so a nonzero length does not prove
  // a valid key and both functions are needed.
  const struct {
    std::string_view text;
    uint32_t empty_size;
    bool valid_key;
    uint32_t key_length;
  } cases[] = {
      {"%", 2, false, 0},    {"!", 4, false, 0},     {"&", 4, false, 0},
      {"#", 8, false, 0},    {"@", 8, false, 0},     {"$", 2, false, 0},
      {"X20$", 2, true, 20}, {"X$*10", 2, true, 10}, {"X5$*10", 2, false, 10},
      {"X$*0", 2, false, 0}, {"X$*", 2, false, 0},   {"X0$", 2, false, 0},
  };
  for (const auto& c : cases) {
    DescriptorWalker walker(c.text);
    DescriptorRun run;
    ASSERT_EQ(walker.NextRun(&run), WalkStep::kItem) << c.text;
    EXPECT_EQ(EmptyFieldSize(run), c.empty_size) << c.text;
    EXPECT_EQ(KeyedRunValid(run), c.valid_key) << c.text;
    EXPECT_EQ(RunKeyLength(run), c.key_length) << c.text;
  }
}

TEST(DescriptorWalkTest, ReadDecimalSaturates) {
  // Without a digit the value is 0 and the position stays, which is how a caller can tell "no
  // number" from 0. Past 4294967295 the value sticks there, but the remaining digits are still
  // consumed: 23 of them move the position to 23.
  const struct {
    std::string_view text;
    size_t start;
    uint32_t value;
    size_t end;
  } cases[] = {
      {"13,X$", 0, 13, 2},
      {",", 0, 0, 0},
      {"", 0, 0, 0},
      {"R4294967295", 1, 4294967295u, 11},
      {"99999999999999999999999,", 0, 4294967295u, 23},
      {"$*12a", 2, 12, 4},
  };
  for (const auto& c : cases) {
    // Both input and output: it starts at the first digit and ends just behind the last.
    size_t position = c.start;
    EXPECT_EQ(ReadDecimal(c.text, &position), c.value) << c.text;
    EXPECT_EQ(position, c.end) << c.text;
  }
}

}  // namespace
}  // namespace kdx::test
