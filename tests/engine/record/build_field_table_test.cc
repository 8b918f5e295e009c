/*
 * Drives BuildFieldTable with note values of the form "key size,descriptor" and checks the table
 * it fills. The number before the comma less 3 is the length of the primary key in slot 0, so 13
 * gives 10; each keyed field adds a slot after it, in field order. ExpectSlots compares a table
 * with a list of expected secondary slots, while the refusal test looks at the status alone. The
 * last test generates notes and checks ranges and cross-references instead of exact values.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/record/descriptor.h"

namespace kdx::test {
namespace {

constexpr std::string_view kDemo = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";

// One expected secondary slot. Entry i of a list describes slot i + 1, because slot 0 is the
// primary key and is checked apart.
struct SlotWant {
  uint16_t field;
  uint16_t key_length;
  // '*' for a key of fixed width, as in X$*10, and ' ' for one whose length stands in the mark, as
  // in X20$.
  char kind;
};

bool Untouched(const SlotKey& key) {
  // Starts at 1 because byte 0 holds the slot's tag, which ExpectSlots compares separately.
  for (size_t i = 1; i < key.size(); ++i) {
    if (key[i] != 0) return false;
  }
  return true;
}

// Checks the slots, their tags and the key map against the expected secondary slots.
void ExpectSlots(const FieldTable& t, uint16_t primary_length, const std::vector<SlotWant>& want) {
  // Fatal because the loop below reads want[i - 1], which would run past the list if the table had
  // more slots than expected. It leaves this helper, not the calling test.
  ASSERT_EQ(t.slot_count(), want.size() + 1);
  const KeySlot& primary = t.slots[0];
  EXPECT_EQ(primary.field_number, 0);
  EXPECT_EQ(primary.key_length, primary_length);
  EXPECT_EQ(primary.kind, ' ');
  std::array<uint8_t, 256> map;
  map.fill(kNoSlot);
  map[0] = 0;
  for (size_t i = 0; i < t.slots.size(); ++i) {
    const KeySlot& s = t.slots[i];
    // A secondary tag is 0x60 plus the field number, not the slot number: field 5 in slot 2 gets
    // 0x65.
    const uint8_t tag = i == 0 ? kPrimaryTag : static_cast<uint8_t>(0x60 + want[i - 1].field);
    EXPECT_EQ(s.cursor_key[0], tag) << i;
    EXPECT_EQ(s.old_key[0], tag) << i;
    EXPECT_EQ(s.new_key[0], tag) << i;
    EXPECT_TRUE(Untouched(s.cursor_key) && Untouched(s.old_key) && Untouched(s.new_key)) << i;
    EXPECT_EQ(s.cursor_state, 0) << i;
    if (i == 0) continue;
    EXPECT_EQ(s.field_number, want[i - 1].field) << i;
    EXPECT_EQ(s.key_length, want[i - 1].key_length) << i;
    EXPECT_EQ(s.kind, want[i - 1].kind) << i;
    map[want[i - 1].field] = static_cast<uint8_t>(i);
  }
  EXPECT_EQ(t.key_map, map);
}

TEST(BuildFieldTableTest, DemoDescriptor) {
  FieldTable t;
  ASSERT_EQ(BuildFieldTable("13," + std::string(kDemo), &t), kOk);
  EXPECT_EQ(t.descriptor, kDemo);
  // Nine string fields, each an empty 2-byte length: 9 * 2 = 18.
  EXPECT_EQ(t.empty_record_size, 18);
  ExpectSlots(t, 10, {{1, 51, '*'}, {5, 30, '*'}, {6, 2, '*'}, {7, 10, '*'}, {8, 20, '*'}});
  EXPECT_EQ(t.slots[1].cursor_key[0], 0x61);
  EXPECT_EQ(t.slots[5].new_key[0], 0x68);
}

TEST(BuildFieldTableTest, SlotsPerDescriptor) {
  // The copy is the descriptor in upper case without the number. The sizes follow from the field
  // counts: R2A3% multiplies to 6 fields of 2 bytes, hence 12, and R156%,X$*5 has 157 fields,
  // hence 314.
  const struct {
    std::string_view note;
    std::string_view copy;
    uint16_t empty_size;
    uint16_t primary_length;
    std::vector<SlotWant> slots;
  } cases[] = {
      {"13,R2A3%", "R2A3%", 12, 10, {}},
      {"13,a3x$*10", "A3X$*10", 6, 10, {{1, 10, '*'}, {2, 10, '*'}, {3, 10, '*'}}},
      {"13,XA3$*10", "XA3$*10", 6, 10, {{1, 10, '*'}, {2, 10, '*'}, {3, 10, '*'}}},
      {"13,x20$", "X20$", 2, 10, {{1, 20, ' '}}},
      {"13,X%", "X%", 2, 10, {}},  // the mark is dropped
      {"13,X%$", "X%$", 4, 10, {}},
      {"13,%X7,$", "%X7,$", 4, 10, {{2, 7, ' '}}},  // a separator keeps the mark
      {"13,$*10,A3", "$*10,A3", 2, 10, {}},
      {"13,$*0", "$*0", 2, 10, {}},
      {"4,$", "$", 2, 1, {}},
      {"013,$", "$", 2, 10, {}},
      {"255,X$*1", "X$*1", 2, 252, {{1, 1, '*'}}},  // composite 258
      {"13,X$*243", "X$*243", 2, 10, {{1, 243, '*'}}},
      {"13,R156%,X$*5", "R156%,X$*5", 314, 10, {{157, 5, '*'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    FieldTable t;
    ASSERT_EQ(BuildFieldTable(c.note, &t), kOk);
    EXPECT_EQ(t.descriptor, c.copy);
    EXPECT_EQ(t.empty_record_size, c.empty_size);
    ExpectSlots(t, c.primary_length, c.slots);
  }
}

TEST(BuildFieldTableTest, LimitsOfTheDefinitionHold) {
  FieldTable t;
  // 80 secondary keys are the maximum, which with the primary makes 81 slots.
  ASSERT_EQ(BuildFieldTable("13,R80X$*1", &t), kOk);
  EXPECT_EQ(t.slot_count(), 81);
  EXPECT_EQ(t.key_map[80], 80);
  EXPECT_EQ(t.key_map[81], kNoSlot);
  // Built into the same table on purpose: the 80 secondary slots of the previous build must be
  // gone. The record size is 16384 * 2.
  ASSERT_EQ(BuildFieldTable("13,R16384%", &t), kOk);
  EXPECT_EQ(t.slot_count(), 1);
  EXPECT_EQ(t.empty_record_size, 32768);
  EXPECT_EQ(BuildFieldTable("13,R81X$*1", &t), Status(KST_BAD_FORMAT));
  EXPECT_EQ(BuildFieldTable("13,R16385%", &t), Status(KST_BAD_FORMAT));
}

// A damaged note must be refused, never read past the key map nor yield a key longer than a slot
// holds. The open turns these into KST_BAD_FILE.
TEST(BuildFieldTableTest, RefusesDamagedNotes) {
  // One byte more than the 255 a descriptor may have.
  const std::string long_copy = "13," + std::string(256, '%');
  // Several values would pass if arithmetic were cut short. 65549 is 13 in 16 bits, 4294967295 +
  // 13 + 2 is 14 in 32 bits, and 4294967295 * 4294967295 is 1 in 32 bits. R8188# gives 65504
  // bytes, above the 65500 limit.
  const std::string_view cases[] = {
      "",
      "13",
      "13,",
      "13;$",
      ",$",
      "$",
      "abc,$",
      "-13,$",
      " 13,$",
      "0,$",
      "3,$",
      "256,$",
      "65549,$",
      "99999999999999999999,$",
      "13,X$",
      "13,X0$",
      "13,X5$*10",
      "13,X$*0",
      "13,R2 %",
      "13,$10",
      "13,Q",
      "13,R157%,X$*5",  // field 158: its tag would be the primary's
      "13,R159%,X$*5",  // field 160: its tag would wrap
      "13,R254%,X$*5",  // field 255, the key map's last entry
      "13,R255%,X$*5",  // field 256, outside the key map
      "13,R1000%X$*5",
      "13,R2X$*5,R300%,X$*5",
      "13,X$*244",
      "13,X244$",
      "13,$X244",
      "255,X$*2",
      "13,X4294967295$",
      "13,R32751%",
      "13,R8188#",
      "13,R4294967295A4294967295X$*1",
      long_copy,
  };
  for (const std::string_view note : cases) {
    FieldTable t;
    EXPECT_EQ(BuildFieldTable(note, &t), Status(KST_BAD_FORMAT)) << note.substr(0, 40);
  }
}

TEST(BuildFieldTableTest, FailureLeavesTheTableAsItWas) {
  FieldTable t;
  ASSERT_EQ(BuildFieldTable("13," + std::string(kDemo), &t), kOk);
  ASSERT_EQ(BuildFieldTable("13,R2 %", &t), Status(KST_BAD_FORMAT));
  // Well-formed text that fails on a limit: the key is on field 301, past the last field that can
  // carry one, 157.
  ASSERT_EQ(BuildFieldTable("13,R300%X$*5", &t), Status(KST_BAD_FORMAT));
  EXPECT_EQ(t.descriptor, kDemo);
  EXPECT_EQ(t.empty_record_size, 18);
  ExpectSlots(t, 10, {{1, 51, '*'}, {5, 30, '*'}, {6, 2, '*'}, {7, 10, '*'}, {8, 20, '*'}});
}

// Random note values from the descriptor alphabet: whatever a damaged file holds, the build either
// refuses it or yields a table that stays inside its own bounds.
TEST(BuildFieldTableTest, RandomNotesNeverEscapeTheTable) {
  static constexpr char kChars[] = "0123456789RAXMrax$*%!&#@ ,;\0\xff";
  // The explicit length keeps the zero byte inside the alphabet and drops just the literal's
  // terminator.
  constexpr std::string_view kAlphabet(kChars, sizeof(kChars) - 1);
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::uniform_int_distribution<size_t> length(0, 300);
  int built = 0;
  for (int round = 0; round < 4000; ++round) {
    // Even rounds start with a number from 0 to 299, so they cover usable key sizes, 4 to 255, as
    // well as refused ones. Odd rounds have to produce their own number.
    std::string note = round % 2 == 0 ? std::to_string(random() % 300) + "," : "";
    // Every third round may reach 300 characters, beyond the descriptor limit. The others stay at
    // 15 or fewer, where a valid text is far more likely.
    for (size_t n = length(random) / (round % 3 == 0 ? 1 : 20); n > 0; --n) {
      note += kAlphabet[pick(random)];
    }
    FieldTable t;
    if (!BuildFieldTable(note, &t).ok()) continue;
    ++built;
    ASSERT_LE(t.descriptor.size(), 255u) << note;
    ASSERT_GE(t.slot_count(), 1) << note;
    ASSERT_LE(t.slot_count(), 81) << note;
    ASSERT_GE(t.empty_record_size, 1) << note;
    ASSERT_LE(t.empty_record_size, 65500) << note;
    EXPECT_EQ(t.key_map[0], 0) << note;
    for (size_t i = 1; i < t.slots.size(); ++i) {
      const KeySlot& s = t.slots[i];
      ASSERT_GE(s.field_number, 1) << note;
      ASSERT_LE(s.field_number, 157) << note;
      ASSERT_GE(s.key_length, 1) << note;
      ASSERT_LE(s.key_length, 255) << note;
      // The map and the slots have to agree in both directions, since a field number is turned
      // into a slot through the map.
      EXPECT_EQ(t.key_map[s.field_number], i) << note;
      EXPECT_EQ(s.new_key[0], 0x60 + s.field_number) << note;
    }
  }
  // Without this the test would also pass if each note were refused and no table were ever
  // checked.
  EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace kdx::test
