/*
 * Checks the store of named notes at two levels: the byte layout in the header's note area, and
 * the host's calls on a dataset with real files. The first group builds a header in memory, writes
 * through the engine's functions and compares the whole area byte for byte, damaged and random
 * areas included. The second group goes through the host interface, which normalises names and
 * keeps the descriptor's reserved note out of reach. Its tests reopen the dataset or read the
 * header file to see what was stored. The last ones check that the header's two counters keep
 * several shared opens in step, even after a write that failed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "engine/dataset/datasets.h"
#include "engine/files/header.h"
#include "engine/files/notes.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

// The bytes one entry takes in the note area.
std::string Entry(const std::string& name, const std::string& value) {
  // An entry is a length byte, the name, a second length byte and the value, so it costs two bytes
  // more than its text: "A" with "1" takes 4. One byte per length is also why 255 is the longest
  // name or value.
  return static_cast<char>(name.size()) + name + static_cast<char>(value.size()) + value;
}

// Works on a context that has a header but no files, so a test can set the area, its used and end
// marks and the dirty flag directly. WriteNote refuses a context that is not writable, hence the
// flag set in the constructor.
class NoteAreaTest : public ::testing::Test {
 protected:
  NoteAreaTest() {
    c_.header = NewHeader(1024, 10, 1, 0);
    c_.writable = true;
  }

  int16_t Write(const std::string& name, const std::string& value) {
    return WriteNote(c_, name, value).code();
  }
  // The value starts as a marker text, so a read that reports success without storing a result
  // shows up, for instance when the list of names is empty. On failure the text is dropped, and
  // cases compare against a fixed pair.
  std::pair<int16_t, std::string> Read(const std::string& name) const {
    std::string value = "untouched";
    const int16_t code = ReadNote(c_, name, &value).code();
    return {code, code == KST_OK ? value : std::string()};
  }
  // The whole area, so a comparison also sees the bytes after the terminating zero.
  std::string Area() const { return std::string(c_.header.notes.begin(), c_.header.notes.end()); }
  // The entries must not be longer than the area: the subtraction is unsigned and would wrap to a
  // huge count.
  static std::string Padded(const std::string& entries) {
    return entries + std::string(kNoteAreaSize - entries.size(), '\0');
  }
  // The used count includes the terminating zero, so a fresh area counts 1 and has 1012 - 1 = 1011
  // bytes free. The result is signed and goes negative when a test sets the end below the used
  // count.
  int Free() const { return c_.header.note_end - c_.header.note_used; }
  // The terminator inside the area and nothing but zeros after it.
  void ExpectSound() const {
    // These bounds come before the comparison because a used count of 0 would wrap the start
    // position below and make substr throw. A failed ASSERT leaves only this helper; the calling
    // test goes on.
    ASSERT_GE(c_.header.note_used, 1);
    ASSERT_LE(c_.header.note_used, kNoteAreaSize);
    // The terminator is at index used - 1, so the tail to compare holds 1012 - used + 1 bytes.
    // With nothing stored, used is 1 and that is the whole area.
    EXPECT_EQ(Area().substr(c_.header.note_used - 1),
              std::string(kNoteAreaSize - c_.header.note_used + 1, '\0'));
  }

  DatasetContext c_;
};

// Leading and trailing blanks go and a run of blanks inside becomes one. A tab is kept as it is,
// and so is the case of the letters, since ignoring case is left to the lookup.
TEST(NoteNames, AreNormalised) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  Sales   Region ", "Sales Region"},
      {"Sales Region", "Sales Region"},
      {"", ""},
      {"     ", ""},
      {" a  b   c ", "a b c"},
      {"x\t y", "x\t y"},  // blanks only
      {"CaSe", "CaSe"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeNoteName(c.in), c.out) << "[" << c.in << "]";
}

TEST_F(NoteAreaTest, StoresTheEntryAndReadsItIgnoringCase) {
  ASSERT_EQ(Write(NormalizeNoteName("  Sales   Region "), "North"), KST_OK);
  EXPECT_TRUE(c_.header_dirty);
  EXPECT_EQ(Area(), Padded(Entry("Sales Region", "North")));
  // The terminator, 12 bytes of name, 5 of value and the two length bytes make 20.
  EXPECT_EQ(c_.header.note_used, 1 + 12 + 5 + 2);
  EXPECT_EQ(Read("SALES REGION"), std::make_pair(int16_t{KST_OK}, std::string("North")));
  EXPECT_EQ(Read("sales region"), std::make_pair(int16_t{KST_OK}, std::string("North")));
}

// A read walks the entries in stored order and takes the first whose name begins the name asked
// for, ignoring case. A write must match the full name instead: had the second write matched by
// prefix, it would have replaced "North" and the first case would read "South".
TEST_F(NoteAreaTest, ReadsTheFirstNoteWhoseNameIsAPrefix) {
  ASSERT_EQ(Write("Sales Region", "North"), KST_OK);
  ASSERT_EQ(Write("Sales Region 2", "South"), KST_OK);
  const struct {
    std::string name;
    int16_t code;
    std::string value;
  } cases[] = {
      {"Sales Region 2", KST_OK, "North"},  // the earlier note's name is a prefix
      {"SALES REGION 22", KST_OK, "North"},
      {"Sales Regio", KST_NOT_FOUND, ""},  // a stored name longer than the given one
      {"Sales", KST_NOT_FOUND, ""},
      {"Other", KST_NOT_FOUND, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.name), std::make_pair(c.code, c.value)) << c.name;
  }
}

TEST_F(NoteAreaTest, RewritesKeepThePlaceTheNameAndTheOtherNotes) {
  // One value of the same length, one longer and one shorter, so the entry after the changed one
  // stays put, moves up and moves down.
  for (const std::string value : {"bbb", "a longer value", "s"}) {
    SCOPED_TRACE(value);
    c_.header = NewHeader(1024, 10, 1, 0);
    ASSERT_EQ(Write("A", "first"), KST_OK);
    ASSERT_EQ(Write("Bee", "bbb"), KST_OK);
    ASSERT_EQ(Write("C", "third"), KST_OK);
    const int free_before = Free();
    c_.header_dirty = false;

    ASSERT_EQ(Write("BEE", value), KST_OK);
    EXPECT_TRUE(c_.header_dirty);
    // The stored name stays "Bee" although the rewrite spelled it "BEE", and the entry keeps its
    // place between its neighbours.
    EXPECT_EQ(Area(), Padded(Entry("A", "first") + Entry("Bee", value) + Entry("C", "third")));
    // Only the difference to the old 3-byte value is charged: 14 bytes cost 11 more, and 1 byte
    // gives 2 back.
    EXPECT_EQ(Free(), free_before - (static_cast<int>(value.size()) - 3));
    EXPECT_EQ(Read("Bee").second, value);
  }
}

TEST_F(NoteAreaTest, AnEmptyValueRemovesTheNote) {
  ASSERT_EQ(Write("A", "first"), KST_OK);
  ASSERT_EQ(Write("B", "second"), KST_OK);
  ASSERT_EQ(Write("C", "third"), KST_OK);
  const int free_before = Free();

  ASSERT_EQ(Write("b", ""), KST_OK);
  EXPECT_EQ(Area(), Padded(Entry("A", "first") + Entry("C", "third")));
  // The entry gives back its name, its value and both length bytes: 1 + 6 + 2 = 9.
  EXPECT_EQ(Free(), free_before + 9);
  EXPECT_EQ(Read("B").first, KST_NOT_FOUND);

  const std::string before = Area();
  // The flag is cleared so that the check below sees this call alone. Removing a note that is not
  // there must leave the header unmarked.
  c_.header_dirty = false;
  EXPECT_EQ(Write("B", ""), KST_NOT_FOUND);
  EXPECT_EQ(Area(), before);
  EXPECT_FALSE(c_.header_dirty);
}

TEST_F(NoteAreaTest, AnEmptyNameListsTheNamesInOrder) {
  // At this level an empty list is a success with an empty text; the host's call reports it as not
  // found.
  EXPECT_EQ(Read(""), std::make_pair(int16_t{KST_OK}, std::string()));
  ASSERT_EQ(Write("A", "1"), KST_OK);
  ASSERT_EQ(Write("B", "2"), KST_OK);
  EXPECT_EQ(Read(""), std::make_pair(int16_t{KST_OK}, std::string("A,B")));
  ASSERT_EQ(Write("Long name", "3"), KST_OK);
  ASSERT_EQ(Write("A", ""), KST_OK);
  EXPECT_EQ(Read(""), std::make_pair(int16_t{KST_OK}, std::string("B,Long name")));
}

// The engine's own functions give the reserved name no special treatment, because the engine keeps
// the descriptor under it. Hiding it is the work of the host's calls.
TEST_F(NoteAreaTest, TheReservedNameIsAnOrdinaryNameInside) {
  ASSERT_EQ(Write(std::string(kReservedNoteName), "13,$"), KST_OK);
  ASSERT_EQ(Write("A", "1"), KST_OK);
  EXPECT_EQ(Read(std::string(kReservedNoteName)).second, "13,$");
  EXPECT_EQ(Read("").second, std::string(kReservedNoteName) + ",A");
}

// A fresh area has 1011 bytes free: a 512-byte note leaves 499.
TEST_F(NoteAreaTest, ANoteNeedingExactlyTheFreeSpaceFitsOneByteMoreDoesNot) {
  const struct {
    size_t extra;
    int16_t code;
  } cases[] = {{0, KST_OK}, {1, KST_NO_ROOM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    c_.header = NewHeader(1024, 10, 1, 0);
    ASSERT_EQ(Write(std::string(255, 'n'), std::string(255, 'v')), KST_OK);
    ASSERT_EQ(Free(), 499);
    const std::string before = Area();
    const uint16_t used_before = c_.header.note_used;
    c_.header_dirty = false;

    // The entry costs 244 + 253 + 2 = 499 bytes, exactly what is left. One more byte of value
    // makes it 500, and the refusal must leave the area, the used count and the dirty flag alone.
    EXPECT_EQ(Write(std::string(244, 'm'), std::string(253 + c.extra, 'w')), c.code);
    if (c.code == KST_OK) {
      EXPECT_EQ(c_.header.note_used, 1012);
      EXPECT_EQ(Free(), 0);
      // In a full area the terminator takes the very last byte, index 1011.
      EXPECT_EQ(c_.header.notes[kNoteAreaSize - 1], 0);
      EXPECT_EQ(Read(std::string(244, 'M')).second, std::string(253, 'w'));
    } else {
      EXPECT_EQ(Area(), before);
      EXPECT_EQ(c_.header.note_used, used_before);
      EXPECT_FALSE(c_.header_dirty);
    }
  }
}

TEST_F(NoteAreaTest, ALongerValueMustFitTheFreeSpace) {
  const struct {
    size_t growth;
    int16_t code;
  } cases[] = {{10, KST_OK}, {11, KST_NO_ROOM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.growth);
    c_.header = NewHeader(1024, 10, 1, 0);
    // A lower end mark makes a small area, so the limit under test is the header's mark and not
    // the size of the array.
    c_.header.note_end = 40;
    ASSERT_EQ(Write("A", "1234"), KST_OK);
    ASSERT_EQ(Write("B", "12345678"), KST_OK);  // used 1 + 7 + 11 = 19
    ASSERT_EQ(Free(), 21);
    ASSERT_EQ(Write("Z", std::string(8, 'z')), KST_OK);  // used 30, 10 free
    const std::string before = Area();

    // Only the growth has to fit. With 10 bytes free, a value 10 bytes longer succeeds, although
    // the complete new entry takes 1 + 14 + 2 = 17; 11 bytes more are refused.
    EXPECT_EQ(Write("A", std::string(4 + c.growth, 'x')), c.code);
    if (c.code == KST_OK) {
      EXPECT_EQ(Free(), 0);
      EXPECT_EQ(Read("").second, "A,B,Z");
    } else {
      EXPECT_EQ(Area(), before);
    }
  }
}

TEST_F(NoteAreaTest, RefusesNamesAndValuesOutOfRange) {
  const struct {
    std::string name, value;
    int16_t code;
  } cases[] = {
      {"", "v", KST_BAD_PARAMETER_VALUE},
      {std::string(256, 'n'), "v", KST_BAD_PARAMETER_VALUE},
      {"n", std::string(256, 'v'), KST_BAD_PARAMETER_VALUE},
      {std::string(255, 'n'), std::string(255, 'v'), KST_OK},
  };
  for (const auto& c : cases) {
    // Each case needs an empty area, so that a refusal can only come from the lengths and the used
    // count of 1 shows that nothing was stored.
    c_.header = NewHeader(1024, 10, 1, 0);
    EXPECT_EQ(Write(c.name, c.value), c.code) << c.name.size() << " " << c.value.size();
    if (c.code != KST_OK) EXPECT_EQ(c_.header.note_used, 1);
  }
}

TEST_F(NoteAreaTest, ADatasetNotOpenForWritingKeepsItsNotes) {
  ASSERT_EQ(Write("A", "1"), KST_OK);
  const std::string before = Area();
  c_.writable = false;
  c_.header_dirty = false;
  // Access is checked before the name is looked up: an empty value for "New" is denied too, where
  // a writable dataset would answer that there is no such note.
  for (const char* value : {"2", "", "longer"}) {
    EXPECT_EQ(Write("A", value), KST_ACCESS_DENIED) << value;
    EXPECT_EQ(Write("New", value), KST_ACCESS_DENIED) << value;
  }
  EXPECT_EQ(Area(), before);
  EXPECT_FALSE(c_.header_dirty);
  EXPECT_EQ(Read("A").second, "1");
}

// Bytes past the terminator stay zero whatever shrinks or goes: a later note must not pick up
// stale bytes.
TEST_F(NoteAreaTest, BytesAfterTheTerminatorStayZero) {
  ASSERT_EQ(Write("A", std::string(200, 'a')), KST_OK);
  ASSERT_EQ(Write("B", std::string(100, 'b')), KST_OK);
  // The value shrinks from 200 bytes to 5, so the entry for "B" moves down by 195. The bytes it
  // leaves at its old end must be cleared, which the comparison of the whole area checks.
  ASSERT_EQ(Write("A", "short"), KST_OK);
  EXPECT_EQ(Area(), Padded(Entry("A", "short") + Entry("B", std::string(100, 'b'))));
  ASSERT_EQ(Write("A", ""), KST_OK);
  EXPECT_EQ(Area(), Padded(Entry("B", std::string(100, 'b'))));
  ASSERT_EQ(Write("B", ""), KST_OK);
  EXPECT_EQ(Area(), Padded(""));
  EXPECT_EQ(c_.header.note_used, 1);
}

// An area that older versions grew past 1012 bytes, or one damaged on disk, is walked and
// changed without leaving the 1012 bytes.
TEST_F(NoteAreaTest, FreeSpaceNeverReachesPastTheArea) {
  ASSERT_EQ(Write("A", std::string(255, 'a')), KST_OK);
  ASSERT_EQ(Write("B", std::string(255, 'b')), KST_OK);
  ASSERT_EQ(Write("C", std::string(255, 'c')), KST_OK);  // used 1 + 3 * 258 = 775
  // The end mark now lies beyond the array. Free space must be counted to the smaller of the mark
  // and 1012, which leaves 1012 - 775 = 237 bytes: a 234-byte value for "D" needs just that.
  c_.header.note_end = 2000;
  ASSERT_EQ(Write("D", std::string(235, 'd')), KST_NO_ROOM);  // 238 needed, 1012 - 775 free
  ASSERT_EQ(Write("D", std::string(234, 'd')), KST_OK);
  EXPECT_EQ(c_.header.note_used, 1012);
  EXPECT_EQ(Write("E", "e"), KST_NO_ROOM);
  EXPECT_EQ(Write("A", std::string(254, 'a')), KST_OK);  // shrinking still works
  EXPECT_EQ(Read("").second, "A,B,C,D");
}

// Only the length bytes of an entry at `index`; its name and value stay as they are.
void PutLengths(Header& h, size_t index, uint8_t name_length, uint8_t value_length) {
  // The second length is placed by the new name length, so the caller must choose an index where
  // index + 1 + name_length is still inside the area.
  h.notes[index] = name_length;
  h.notes[index + 1 + name_length] = value_length;
}

TEST_F(NoteAreaTest, ADamagedAreaIsWalkedWithinItsBounds) {
  // The damaged entries claim 255 name bytes where the area holds only zeros, so the list shows
  // names made of 255 zero bytes.
  const std::string blank_name(255, '\0');
  const struct {
    const char* what;
    std::function<void(Header&)> damage;
    // No value means that the list is not compared, for damage that overwrites "A" and "B"
    // themselves. The wrong used and end marks all expect the full "A,B": a walk must follow the
    // entries, not the marks.
    std::optional<std::string> list;  // what the walk still finds
  } cases[] = {
      {"used beyond end",
       [](Header& h) {
         h.note_used = 1012;
         h.note_end = 5;
       },
       "A,B"},
      {"used zero", [](Header& h) { h.note_used = 0; }, "A,B"},
      {"used far beyond the area", [](Header& h) { h.note_used = 60000; }, "A,B"},
      {"end zero", [](Header& h) { h.note_end = 0; }, "A,B"},
      {"end far beyond the area", [](Header& h) { h.note_end = 60000; }, "A,B"},
      {"an entry running past the end",
       [](Header& h) {
         // This entry takes 1 + 255 + 1 + 255 = 512 bytes, from index 9 to 521, and is listed. The
         // next claims as much and would pass 1012, so the walk stops before it.
         PutLengths(h, 9, 255, 255);    // ends at 521
         PutLengths(h, 521, 255, 255);  // would end at 1033
       },
       "A,B," + blank_name},
      {"entries filling the area with no terminator",
       [](Header& h) {
         PutLengths(h, 9, 255, 255);
         // This one takes 1 + 255 + 1 + 233 = 490 bytes and ends just before index 1011. The 9
         // stored there stands where the terminator belongs and announces a name that cannot fit,
         // so the walk has to end by the bounds.
         PutLengths(h, 521, 255, 233);  // ends at the last byte
         h.notes[kNoteAreaSize - 1] = 9;
       },
       "A,B," + blank_name + "," + blank_name},
      {"every byte 0xFF",
       [](Header& h) {
         h.notes.fill(0xFF);
         h.note_used = 0xFFFF;
         h.note_end = 0xFFFF;
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c_.header = NewHeader(1024, 10, 1, 0);
    ASSERT_EQ(Write("A", "1"), KST_OK);
    ASSERT_EQ(Write("B", "22"), KST_OK);  // entries end at index 9
    c.damage(c_.header);
    const auto listed = Read("");
    EXPECT_EQ(listed.first, KST_OK);
    if (c.list) {
      EXPECT_EQ(listed.second, *c.list);
      EXPECT_EQ(Read("b").second, "22");
    }
    // A growing rewrite, a removal, a new note and the removal of a 255-byte name, which is what
    // the first entry of the all-0xFF area is called. They run one after another on the same area,
    // so each meets what the earlier ones left.
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"A", "longer"},
                                      {"B", ""},
                                      {"New", "x"},
                                      {std::string(255, '\xFF'), ""}}) {
      const int16_t code = Write(name, value);
      EXPECT_TRUE(code == KST_OK || code == KST_NO_ROOM || code == KST_NOT_FOUND) << code;
      // A refused write may leave the damage as it was. One that succeeds must also have put the
      // used count right and cleared the tail, whatever the marks said before.
      if (code == KST_OK) ExpectSound();
    }
  }
}

// Random areas: every call returns, and a successful change leaves a sound area behind.
TEST_F(NoteAreaTest, RandomAreasNeverLeaveTheirBounds) {
  // The fixed seed makes a rerun of the same build meet the same areas, so a failing round can be
  // repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    // Every third round uses bytes 0 to 7 only, which gives many short entries and early
    // terminators; the others use all byte values and mostly long entries. The names below are
    // made of the same small bytes, so they can match stored ones.
    for (uint8_t& b : c_.header.notes) b = static_cast<uint8_t>(random() % (round % 3 ? 256 : 8));
    c_.header.note_used = static_cast<uint16_t>(random());
    // The end mark goes up to 1099, so some rounds put it past the 1012 bytes.
    c_.header.note_end = static_cast<uint16_t>(random() % 1100);
    for (int op = 0; op < 6; ++op) {
      const std::string name(1 + random() % 6, static_cast<char>(random() % 8));
      // About one value in five is empty, which asks for a removal.
      const std::string value(random() % 300 < 60 ? 0 : random() % 255, 'v');
      (void)Read(name);
      (void)Read("");
      if (Write(name, value) == KST_OK) {
        ExpectSound();
        // Only the code is compared, because an earlier note whose name is a prefix of this one
        // may answer the read with its own value.
        if (!value.empty()) EXPECT_EQ(Read(name).first, KST_OK);
      }
    }
  }
}

// The note calls on a real dataset, created with the descriptor "$" (its note is the only one).
class NoteCallTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Create(name_, 10), KST_OK);
  }
  // The dataset is closed before the base class tears down, and a failed close counts as a test
  // failure.
  void TearDown() override {
    if (handle_ != 0) EXPECT_EQ(api::Close(&handle_), KST_OK);
    EngineTest::TearDown();
  }
  // Closes the current open first, so that what the test reads next comes from the files and not
  // from the memory of the earlier open. Modes 1 and 3 can write, exclusive and shared; 0 and 2
  // cannot.
  void OpenAs(int16_t mode) {
    if (handle_ != 0) ASSERT_EQ(api::Close(&handle_), KST_OK);
    ASSERT_EQ(Open(name_, mode, &handle_), KST_OK) << mode;
  }
  // The reserved note as the engine itself reads it.
  std::string Descriptor() const {
    // Goes past the host's calls, which refuse the reserved name, to the dataset behind the
    // handle. The reference is tested before it is dereferenced.
    DatasetRef dataset(&handle_);
    std::string value;
    EXPECT_TRUE(dataset);
    if (dataset) EXPECT_EQ(kdx::ReadNote(*dataset.get(), kReservedNoteName, &value).code(), KST_OK);
    return value;
  }
  // Decodes the header from the file itself, so a change that an open still holds in memory does
  // not show. A file shorter than a header leaves the remaining bytes zero.
  Header FileHeader() const {
    const std::string bytes = ReadWholeFile(Path("ADDR.ISM"));
    HeaderBytes raw{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), kHeaderSize), raw.begin());
    return DecodeHeader(raw);
  }
  // The text that the handle form of ReadNote gives for a failed call, so one string comparison
  // covers both the code and the value.
  static std::string Failed(int16_t code) { return "#" + std::to_string(code); }

  const std::string name_ = Path("addr");
  HostHandle handle_ = 0;
};

TEST_F(NoteCallTest, WritesAndReadsInBothWritingModes) {
  for (int16_t mode : {1, 3}) {
    SCOPED_TRACE(mode);
    OpenAs(mode);
    ASSERT_EQ(WriteNote(handle_, "  Sales   Region ", "North"), KST_OK);
    EXPECT_EQ(ReadNote(handle_, "SALES REGION"), "North");
    EXPECT_EQ(ReadNote(handle_, "  sales region  "), "North");
    EXPECT_EQ(ReadNote(handle_, "Sales Region 2"), "North");
    EXPECT_EQ(ReadNote(handle_, "Sales"), Failed(KST_NOT_FOUND));
    OpenAs(0);
    EXPECT_EQ(ReadNote(handle_, "Sales Region"), "North") << "the note reached the file";
    OpenAs(mode);
    // Removing the note leaves the dataset as the next mode of the loop expects to find it; the
    // second removal shows that it is really gone.
    ASSERT_EQ(WriteNote(handle_, "Sales Region", ""), KST_OK);
    EXPECT_EQ(WriteNote(handle_, "Sales Region", ""), KST_NOT_FOUND);
  }
}

TEST_F(NoteCallTest, ListingsHideTheReservedNote) {
  OpenAs(1);
  EXPECT_EQ(ReadNote(handle_, ""), Failed(KST_NOT_FOUND)) << "only the descriptor's note";
  ASSERT_EQ(WriteNote(handle_, "A", "1"), KST_OK);
  ASSERT_EQ(WriteNote(handle_, "B", "2"), KST_OK);
  EXPECT_EQ(ReadNote(handle_, ""), "A,B");
  EXPECT_EQ(ReadNote(handle_, "   "), "A,B") << "a blank name normalises to the list";
  ASSERT_EQ(WriteNote(handle_, "A", ""), KST_OK);
  ASSERT_EQ(WriteNote(handle_, "B", ""), KST_OK);
  EXPECT_EQ(ReadNote(handle_, ""), Failed(KST_NOT_FOUND));
}

// Blanks around the reserved bytes, or more bytes after them, would otherwise reach the
// descriptor's note through normalisation or the prefix read.
TEST_F(NoteCallTest, TheReservedNoteIsOutOfTheHostsReach) {
  OpenAs(1);
  const std::string descriptor = Descriptor();
  ASSERT_FALSE(descriptor.empty());
  const std::string reserved(kReservedNoteName);
  for (const std::string& name : {reserved, " " + reserved + "  ", reserved + "x"}) {
    EXPECT_EQ(WriteNote(handle_, name, "9,X"), KST_BAD_PARAMETER_VALUE);
    EXPECT_EQ(ReadNote(handle_, name), Failed(KST_NOT_FOUND));
  }
  EXPECT_EQ(WriteNote(handle_, "x" + reserved, "ok"), KST_OK) << "only a leading one is kept out";
  EXPECT_EQ(ReadNote(handle_, "x" + reserved), "ok");
  EXPECT_EQ(Descriptor(), descriptor);
  // The descriptor is read again after a reopen, since the refused writes must not have reached
  // the file either.
  OpenAs(1);
  EXPECT_EQ(Descriptor(), descriptor);
}

TEST_F(NoteCallTest, ModesWithoutWritingRefuseWritesAndStillRead) {
  OpenAs(1);
  ASSERT_EQ(WriteNote(handle_, "A", "1"), KST_OK);
  for (int16_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    OpenAs(mode);
    EXPECT_EQ(WriteNote(handle_, "A", "2"), KST_ACCESS_DENIED);
    EXPECT_EQ(WriteNote(handle_, "A", ""), KST_ACCESS_DENIED);
    EXPECT_EQ(WriteNote(handle_, "", "1"), KST_ACCESS_DENIED) << "refused before the arguments";
    EXPECT_EQ(ReadNote(handle_, "a"), "1");
  }
}

TEST_F(NoteCallTest, RefusedArguments) {
  OpenAs(1);
  const struct {
    std::string name, value;
    int16_t code;
  } writes[] = {
      {"", "v", KST_BAD_PARAMETER_VALUE},
      {"   ", "v", KST_BAD_PARAMETER_VALUE},
      {std::string(256, 'n'), "v", KST_BAD_PARAMETER_VALUE},
      {"n", std::string(256, 'v'), KST_BAD_PARAMETER_VALUE},
      {std::string(255, 'n'), std::string(255, 'v'), KST_OK},
      {std::string(255, 'm'), std::string(255, 'v'), KST_NO_ROOM},
  };
  // The order counts, as the cases share one dataset: the accepted note takes 255 + 255 + 2 = 512
  // bytes, and with the descriptor's note also stored fewer than 499 are left for the next one of
  // the same size.
  for (const auto& w : writes) {
    EXPECT_EQ(WriteNote(handle_, w.name, w.value), w.code)
        << w.name.size() << " " << w.value.size();
  }
  HostString name("n"), none;
  // A null value is refused and not taken for the empty value that removes a note.
  EXPECT_EQ(api::WriteNote(&handle_, name.cptr(), nullptr), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::WriteNote(&handle_, nullptr, name.cptr()), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::WriteNote(&handle_, none.cptr(), name.cptr()), KST_BAD_PARAMETER_VALUE);

  // The length must be checked before the lookup: the stored name of 255 "n" is a prefix of this
  // one, so a search would find it.
  EXPECT_EQ(ReadNote(handle_, std::string(256, 'n')), Failed(KST_BAD_PARAMETER_VALUE));
  HostString found(std::string(255, 'n'));
  // The note exists, so the refusal comes from the missing result string alone.
  EXPECT_EQ(api::ReadNote(&handle_, found.cptr(), nullptr), KST_BAD_PARAMETER_VALUE);
  HostString missing("missing"), kept("kept");
  EXPECT_EQ(api::ReadNote(&handle_, missing.cptr(), kept.ptr()), KST_NOT_FOUND);
  // A failed read leaves the host's string as it was.
  EXPECT_EQ(kept.text(), "kept");
}

TEST_F(NoteCallTest, RefusedHandles) {
  HostHandle none = 0;
  HostString name("n"), value("v"), out;
  EXPECT_EQ(api::WriteNote(&none, name.cptr(), value.cptr()), KST_BAD_DATASET_NUMBER);
  EXPECT_EQ(api::ReadNote(&none, name.cptr(), out.ptr()), KST_BAD_DATASET_NUMBER);
  EXPECT_EQ(api::WriteNote(nullptr, name.cptr(), value.cptr()), KST_BAD_DATASET_NUMBER);
  EXPECT_EQ(api::ReadNote(nullptr, name.cptr(), out.ptr()), KST_BAD_DATASET_NUMBER);
}

// Every note write moves both counters, even one that fails in the note area, when the journal
// is off; with it, the failed write is undone (and the header waits for the flush, write-back).
// A refused argument moves nothing.
TEST_F(NoteCallTest, WritesMoveTheCounters) {
  for (const bool journal : {false, true}) {
    SCOPED_TRACE(journal ? "journal" : "no journal");
    if (handle_ != 0) ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
    // Set while the dataset is closed, so it is in place for the open that follows.
    UseSetting("Journal", journal ? 1 : 0);
    OpenAs(1);
    // Taken after the open, so the differences below count the note writes alone. In the second
    // pass "A" and "B" already hold these values, and rewriting them still moves the counters.
    const Header before = FileHeader();
    EXPECT_EQ(WriteNote(handle_, "", "v"), KST_BAD_PARAMETER_VALUE);
    ASSERT_EQ(WriteNote(handle_, "A", "1"), KST_OK);
    if (journal) ASSERT_EQ(api::Flush(&handle_), KST_OK);
    // A step of exactly one also shows that the refused empty name before it moved nothing.
    EXPECT_EQ(FileHeader().map_counter, before.map_counter + 1);
    EXPECT_EQ(FileHeader().update_counter, before.update_counter + 1);
    EXPECT_EQ(WriteNote(handle_, "Missing", ""), KST_NOT_FOUND);
    ASSERT_EQ(WriteNote(handle_, "B", "2"), KST_OK);
    if (journal) ASSERT_EQ(api::Flush(&handle_), KST_OK);
    // The writes of "A" and "B" count in both cases. The failed removal adds a third step only
    // without the journal, which would have undone it.
    const uint32_t moves = journal ? 2 : 3;
    EXPECT_EQ(FileHeader().map_counter, before.map_counter + moves);
    EXPECT_EQ(FileHeader().update_counter, before.update_counter + moves);
  }
}

TEST_F(NoteCallTest, SharedWritersSeeEachOthersNotes) {
  OpenAs(3);
  HostHandle other = 0;
  ASSERT_EQ(Open(name_, 3, &other), KST_OK);
  ASSERT_EQ(WriteNote(handle_, "Owner", "Ann"), KST_OK);
  // Neither open is closed or reopened in between: each must notice the other's change to the file
  // and renew its own copy of the header.
  EXPECT_EQ(ReadNote(other, "owner"), "Ann");
  ASSERT_EQ(WriteNote(other, "Owner", "Bob"), KST_OK);
  ASSERT_EQ(WriteNote(other, "Place", "Here"), KST_OK);
  EXPECT_EQ(ReadNote(handle_, ""), "Owner,Place");
  EXPECT_EQ(ReadNote(handle_, "Owner"), "Bob");
  EXPECT_EQ(api::Close(&other), KST_OK);
}

// A note write that fails in the note area has moved this open's counters too: they must reach
// the file or be undone. Left ahead of the file's, another program's next change that moves both
// (a note, or a put that splits) brought the file's to the same values, this open took its copies
// for current, and its next put wrote them back over that change (found by fuzz_call_sequences:
// a split's records lost).
TEST_F(NoteCallTest, AFailedWriteKeepsASharedOpenInStepWithTheFile) {
  const struct {
    const char* what;
    std::string name, value;
    int16_t code;
  } refusals[] = {
      {"a missing note removed", "Missing", "", KST_NOT_FOUND},
      {"no room", std::string(255, 'm'), std::string(255, 'v'), KST_NO_ROOM},
  };
  const auto put = [&](const std::string& key) {
    HostString k(key), record(key + " record");
    const int16_t raw = 0x4000;
    return api::Put(&handle_, k.cptr(), record.ptr(), &raw);
  };
  for (const bool journal : {false, true}) {
    for (const auto& refusal : refusals) {
      SCOPED_TRACE(std::string(refusal.what) + (journal ? ", journal" : ", no journal"));
      if (handle_ != 0) ASSERT_EQ(api::Close(&handle_), KST_OK);
      handle_ = 0;
      UseSetting("Journal", journal ? 1 : 0);
      // Every combination starts from a new dataset, since the one before filled most of the note
      // area and left records behind.
      ASSERT_EQ(Kill(name_), KST_OK);
      ASSERT_EQ(Create(name_, 10), KST_OK);
      OpenAs(3);
      // Leaves too little room for the second refusal, another 512-byte entry, while the other
      // program's "Owner" note, 5 + 3 + 2 = 10 bytes, still fits.
      ASSERT_EQ(WriteNote(handle_, std::string(255, 'n'), std::string(255, 'v')), KST_OK);
      ASSERT_EQ(put("K1"), KST_OK);
      ASSERT_EQ(WriteNote(handle_, refusal.name, refusal.value), refusal.code);
      // The other program makes its own open and one change that moves both counters, between the
      // failed write and the next put of this open.
      ChildProcess other([&] {
        HostHandle mine = 0;
        const bool ok = Open(name_, 3, &mine) == KST_OK &&
                        WriteNote(mine, "Owner", "Kim") == KST_OK && api::Close(&mine) == KST_OK;
        return ok ? 0 : 1;
      });
      ASSERT_EQ(other.Result(), 0);
      // This put has to take in the other program's header before it writes its own. If the
      // counters looked equal here, the note "Owner" would be overwritten.
      ASSERT_EQ(put("K2"), KST_OK);
      EXPECT_EQ(ReadNote(handle_, "Owner"), "Kim");
      HostHandle reader = 0;
      // A second, shared open that only reads can stand beside the writer. It shows what the file
      // holds, where the check before it shows only what the writer sees.
      ASSERT_EQ(Open(name_, 2, &reader), KST_OK);
      EXPECT_EQ(ReadNote(reader, "Owner"), "Kim") << "in the file";
      EXPECT_EQ(api::Close(&reader), KST_OK);
    }
  }
}

}  // namespace
}  // namespace kdx::test
