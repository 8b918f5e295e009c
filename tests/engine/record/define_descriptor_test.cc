/*
 * Checks that defining a descriptor on a new dataset raises the key size, stores the text in the
 * reserved note, replaces the first-key file with zeroed records and installs the field table. The
 * fixture builds the dataset context by hand, and each test changes that context or injects file
 * faults, calls the definition and compares those four results. A refused descriptor must leave
 * them all as they were, while a fault in the first-key file comes too late for that and leaves
 * just the note and the fields undone. Tests that need a second definition call Fresh again,
 * because a dataset takes one.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/dataset/context.h"
#include "engine/files/file_access.h"
#include "engine/files/header.h"
#include "engine/files/notes.h"
#include "engine/record/descriptor.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

using platform::FaultRule;
using platform::Op;

// Nine string fields, with key marks on fields 1, 5, 6, 7 and 8. The widest key is the 51 of field
// 1.
constexpr std::string_view kDemo = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";
constexpr uint16_t kGroups = 3;
// What the first-key file holds before the definition, so a re-creation shows.
constexpr char kOldRecordByte = 'U';

// A freshly created dataset as the exclusive open leaves it: the header of the create, writable,
// the first-key file open. The 16-bit header's flags are the growth increment, 1 at create.
class DefineDescriptorTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Fresh(10);
  }
  void TearDown() override {
    CloseFirstKeyFile();
    EngineTest::TearDown();
  }

  // The first-key file holds one record of the key size per group. Key length 10 gives key size
  // 13, so three groups start with 39 old bytes. The previous handle is closed first, because
  // replacing the context would lose it.
  void Fresh(uint16_t key_length, uint16_t groups = kGroups, uint16_t flags = kBuild16 ? 1 : 0) {
    CloseFirstKeyFile();
    context_ = std::make_unique<DatasetContext>();
    context_->header = NewHeader(1024, key_length, groups, flags);
    context_->writable = true;
    context_->first_key_name = first_key_name_;
    old_first_keys_ = std::string(size_t{context_->header.key_size} * groups, kOldRecordByte);
    WriteWholeFile(first_key_name_, old_first_keys_);
    ASSERT_EQ(OpenExisting(first_key_name_, kReadWriteExclusive, &context_->first_key_file),
              platform::kErrNone);
  }
  void CloseFirstKeyFile() {
    // There is no context before the first Fresh, and no open file after a definition that failed
    // to create one. Resetting the handle below prevents a second close.
    if (context_ && context_->first_key_file != kNoFile) {
      EXPECT_EQ(CloseFile(context_->first_key_file), platform::kErrNone);
      context_->first_key_file = kNoFile;
    }
  }
  Status Define(std::string_view text) { return DefineDescriptor(*context_, text); }
  // The reserved note's value, or "#<status>".
  std::string DescriptorNote() const {
    std::string value;
    const Status s = kdx::ReadNote(*context_, kReservedNoteName, &value);
    return s.ok() ? value : "#" + std::to_string(s.code());
  }
  // Nothing of the definition happened.
  void ExpectUnchanged(uint16_t key_size) {
    EXPECT_EQ(context_->header.key_size, key_size);
    EXPECT_FALSE(context_->header_dirty);
    // "#1" stands for a note that is not there, so this fails if the descriptor was stored before
    // the refusal.
    EXPECT_EQ(DescriptorNote(), "#1");
    EXPECT_FALSE(context_->fields_installed);
    EXPECT_EQ(ReadWholeFile(first_key_name_), old_first_keys_);
  }

  const std::string first_key_name_ = Path("ADDR.ISF");
  std::unique_ptr<DatasetContext> context_;
  std::string old_first_keys_;
};

TEST_F(DefineDescriptorTest, DemoDescriptor) {
  ASSERT_EQ(Define(kDemo), kOk);
  EXPECT_EQ(context_->header.key_size, 66);  // 51 + 13 + 2
  EXPECT_TRUE(context_->header_dirty);
  EXPECT_EQ(DescriptorNote(), "13," + std::string(kDemo));
  EXPECT_EQ(ReadWholeFile(first_key_name_), std::string(kGroups * 66, '\0'));

  ASSERT_TRUE(context_->fields_installed);
  const FieldTable& t = context_->fields;
  EXPECT_EQ(t.descriptor, kDemo);
  // Each of the nine empty strings still takes its two length bytes, 9 * 2 = 18.
  EXPECT_EQ(t.empty_record_size, 18);
  // Slot 0 is the primary key and slots 1 to 5 are the marked fields in order, so the last slot is
  // field 8 and the key map leads back from 8 to 5.
  ASSERT_EQ(t.slot_count(), 6);
  EXPECT_EQ(t.slots[0].key_length, 10);
  EXPECT_EQ(t.slots[5].field_number, 8);
  EXPECT_EQ(t.key_map[8], 5);
}

TEST_F(DefineDescriptorTest, KeepsTheTextAsGivenAndLeavesTheNewFileOpen) {
  ASSERT_EQ(Define("x20$,a2$*4"), kOk);
  EXPECT_EQ(DescriptorNote(), "13,x20$,a2$*4");
  EXPECT_EQ(context_->fields.descriptor, "X20$,A2$*4");

  // The handle now stands for the new file, open for reading and writing.
  ASSERT_NE(context_->first_key_file, kNoFile);
  // Writing through the handle and reading by name shows that both mean the same file; a handle
  // left on the replaced file would not change these bytes. The size is 3 * 35, from 20 + 13 + 2.
  ASSERT_EQ(Seek(context_->first_key_file, 0, platform::Origin::kBegin), platform::kErrNone);
  EXPECT_TRUE(WriteFile(context_->first_key_file, "\1\2", 2).Whole(2));
  const std::string bytes = ReadWholeFile(first_key_name_);
  ASSERT_EQ(bytes.size(), kGroups * 35u);
  EXPECT_EQ(bytes.substr(0, 3), std::string("\1\2\0", 3));
}

TEST_F(DefineDescriptorTest, RaisesTheKeySizeToTheWidestCompositeKey) {
  // The new size is the old key size plus 2 plus the widest key, or plus 0 without a key: X$*5,X9$
  // on 13 gives 9 + 13 + 2 = 24. The old size is the key length plus 3, at most 255, so length 1
  // with X$*1 gives 1 + 4 + 2 = 7. The largest result allowed is 258.
  const struct {
    std::string_view text;
    uint16_t key_length;
    uint16_t key_size;
    const char* why;
  } cases[] = {
      {"$", 10, 15, "no key: still 2 more"},
      {"R2A3%", 10, 15, "no key"},
      {"X20$", 10, 35, "variable-length key"},
      {"X$*5,X9$", 10, 24, "the longer key"},
      {"$X30", 10, 45, "a mark left pending"},
      {"X$*243", 10, 258, "widest fixed-width key"},
      {"X243$", 10, 258, "widest variable-length key"},
      {"%", 255, 257, "key size before capped at 255"},
      {"X$*1", 255, 258, "widest composite from the cap"},
      {"X$*1", 1, 7, "shortest primary key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Fresh(c.key_length);
    const uint16_t before = context_->header.key_size;
    ASSERT_EQ(Define(c.text), kOk);
    EXPECT_EQ(context_->header.key_size, c.key_size);
    EXPECT_TRUE(context_->header_dirty);
    EXPECT_EQ(DescriptorNote(), std::to_string(before) + "," + std::string(c.text));
    EXPECT_EQ(ReadWholeFile(first_key_name_), std::string(size_t{kGroups} * c.key_size, '\0'));
    // Derived from the key size and not from the length given at create: after the cap at 255, a
    // key length of 255 becomes 252 here.
    EXPECT_EQ(context_->fields.slots[0].key_length, before - 3);
  }
}

TEST_F(DefineDescriptorTest, AcceptsWhatTheLimitsAllow) {
  const std::string longest(250, '%');
  // Several of these sit exactly on a limit whose next value is refused in the test below: 250
  // bytes of text, a key on field 157, 80 keys and 16384 fields.
  const std::string_view cases[] = {
      "$*10,A3", "$*0",     "A3X$*10", "XA3$*10", "X20$", "R156%,X$*5",
      "R80X$*1", "R16384%", "R8187#",  longest,   "X4,$", "%X,$*3",
  };
  for (const std::string_view text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    Fresh(10);
    EXPECT_EQ(Define(text), kOk);
    EXPECT_TRUE(context_->fields_installed);
  }
}

TEST_F(DefineDescriptorTest, RefusesBadDescriptorsBeforeChangingAnything) {
  const std::string too_long(251, '%');
  // X$*244 needs 244 + 13 + 2 = 259, one more than allowed. The huge key length covers overflow,
  // since 4294967295 + 15 in 32 bits wraps to 14 and would look acceptable.
  const struct {
    std::string_view text;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {too_long, "251 bytes"},
      {"X$", "variable-length key without a length"},
      {"X0$", "variable-length key without a length"},
      {"X5$*10", "fixed-width key with a length"},
      {"X$*0", "fixed-width key of width 0"},
      {"X%", "key mark before a number"},
      {"XA2&", "key mark before a number"},
      {"R2 %", "separator after a count"},
      {"$10", "digit where a type belongs"},
      {"%*2", "width after a number"},
      {"Q", "unknown character"},
      {std::string_view("$\0", 2), "zero byte"},
      {",", "no field"},
      {"R5", "no field"},
      {"R157%,X$*5", "keyed field 158"},
      {"R81X$*1", "81 keys"},
      {"R16385%", "16385 fields"},
      {"R16384#", "empty record above 65500"},
      {"X$*244", "composite key 259"},
      {"X244$", "composite key 259"},
      {"$X244", "composite key 259 from a mark left pending"},
      {"X4294967295$", "huge key length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Fresh(10);
    EXPECT_EQ(Define(c.text), Status(KST_BAD_FORMAT));
    ExpectUnchanged(13);
  }
  Fresh(255);
  EXPECT_EQ(Define("X$*2"), Status(KST_BAD_FORMAT));  // composite 259
  ExpectUnchanged(255);
}

TEST_F(DefineDescriptorTest, RefusesADatasetThatIsNotNew) {
  context_->header.entry_count = 1;
  EXPECT_EQ(Define("$"), Status(KST_ALREADY_EXISTS));
  context_->header.entry_count = 0;
  ExpectUnchanged(13);

  ASSERT_EQ(kdx::WriteNote(*context_, kReservedNoteName, "x"), kOk);
  context_->header_dirty = false;
  EXPECT_EQ(Define("$"), Status(KST_ALREADY_EXISTS));
  EXPECT_EQ(DescriptorNote(), "x");
  EXPECT_EQ(context_->header.key_size, 13);

  // The second definition must keep the first one's note and size, not build on 15.
  Fresh(10);
  ASSERT_EQ(Define("$"), kOk);
  EXPECT_EQ(Define("%"), Status(KST_ALREADY_EXISTS));
  EXPECT_EQ(DescriptorNote(), "13,$");
  EXPECT_EQ(context_->header.key_size, 15);
}

// The note write would refuse it, but only after the first-key file had been replaced.
TEST_F(DefineDescriptorTest, ReadOnlyDatasetIsRefusedUntouched) {
  context_->writable = false;
  EXPECT_EQ(Define(kDemo), Status(KST_ACCESS_DENIED));
  ExpectUnchanged(13);
}

TEST_F(DefineDescriptorTest, FirstKeyFileThatCannotBeCreated) {
  env_.AddRule(FaultRule{.op = Op::kCreate, .path_contains = "ADDR.ISF", .times = -1});
  EXPECT_EQ(Define(kDemo), Status(KST_DOS_ERROR));
  // The old file is already closed when the create fails, so no handle remains.
  EXPECT_EQ(context_->first_key_file, kNoFile);
  EXPECT_FALSE(context_->fields_installed);
  EXPECT_EQ(DescriptorNote(), "#1");

  Fresh(10);
  // The rule above matches ADDR.ISF, so this failure comes from the missing name itself.
  context_->first_key_name.clear();
  EXPECT_EQ(Define(kDemo), Status(KST_DOS_ERROR));
}

// Both builds check the records they write; an unwritten one is a disk error, not a success.
TEST_F(DefineDescriptorTest, FirstKeyRecordsThatCannotBeWritten) {
  struct Case {
    FaultRule rule;
    int16_t status;
  };
  const Case cases[] = {
      {{.op = Op::kWrite, .path_contains = "ADDR.ISF"}, KST_DISK_ERROR},
      {{.op = Op::kWrite, .path_contains = "ADDR.ISF", .error = platform::kErrNone, .short_to = 10},
       KST_DISK_ERROR},
      // Retried as a conflict would be, and failing every time; it must come last. A full disk
      // (or a file-size limit) is KST_DISK_FULL.
      {{.op = Op::kWrite,
        .path_contains = "ADDR.ISF",
        .times = -1,
        .error = platform::kErrDiskFull},
       KST_DISK_FULL},
  };
  for (const Case& c : cases) {
    Fresh(10);
    env_.AddRule(c.rule);
    EXPECT_EQ(Define(kDemo), Status(c.status));
    // The first-key file has been replaced by now, so ExpectUnchanged would not hold. The note and
    // the fields come after the records and must not appear.
    EXPECT_FALSE(context_->fields_installed);
    EXPECT_EQ(DescriptorNote(), "#1");
  }
}

TEST_F(DefineDescriptorTest, ManyGroupsTakeSeveralWrites) {
  Fresh(10, 1000);
  // The file takes 1000 * 66 = 66000 bytes, more than a 16-bit count can hold. With uniform
  // contents it is the length that shows a lost or repeated write.
  ASSERT_EQ(Define(kDemo), kOk);
  EXPECT_EQ(ReadWholeFile(first_key_name_), std::string(1000 * 66, '\0'));
}

// The 32-bit creation flag bit 0 means no first-key file; the 16-bit build keeps one always.
TEST_F(DefineDescriptorTest, DatasetWithoutFirstKeyFile) {
  Fresh(10, kGroups, 1);
  const platform::FileHandle before = context_->first_key_file;
  ASSERT_EQ(Define(kDemo), kOk);
  EXPECT_EQ(context_->header.key_size, 66);
  if (kBuild16) {
    EXPECT_EQ(ReadWholeFile(first_key_name_), std::string(kGroups * 66, '\0'));
  } else {
    // The fixture made and opened a file all the same, so its old bytes and the same handle show
    // that the definition left it alone.
    EXPECT_EQ(ReadWholeFile(first_key_name_), old_first_keys_);
    EXPECT_EQ(context_->first_key_file, before);
  }
}

}  // namespace
}  // namespace kdx::test
