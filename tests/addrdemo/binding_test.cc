// libkdxengc.so as a program loads it: its ordinals, the record buffer's round trip, what
// record release frees, its statuses, and datasets that the binding and kdxeng32 share.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "addrdemo/engine_calls.h"
#include "kdx/kdxengc.h"
#include "tests/addrdemo/engine32.h"
#include "tests/support/temp_dir.h"

namespace kdx::test {
namespace {

// Keys are asked for by field number, counted from 1, with 0 for the primary key. An X marks a
// field that has a key, so the city, the fifth field, is key 5, while 2 and 3 are refused.
constexpr const char* kDescriptor = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";
// The binding's 12 bytes come first, then a `$*n` field takes n + 1 bytes and the plain `$` takes
// 6: 12 + 52 + 31 + 21 + 41 + 31 + 3 + 11 + 21 + 6 = 229. The fields therefore start at 12, 64,
// 95, 116, 157, 188, 191, 202 and 223, the offsets used by hand below. A change to the descriptor
// moves them all.
constexpr int16_t kLength = 229;
// The low digit of a get mode picks the step: 2 is next, 4 previous, 8 current and 0 a seek by the
// key passed in. The high digit picks what comes back; 0x2000 returns keys without a record.
constexpr int16_t kNext = 0x4002;
constexpr int16_t kCurrent = 0x6008;

using Buffer = std::array<uint8_t, kLength>;
using Key = std::array<char, KDXENGC_KEY_BUFFER>;

// Copies the text without a terminator, so the zero bytes after it must already be in the buffer.
// The caller keeps `at` plus the text's size within the buffer.
void PutText(Buffer& b, size_t at, const std::string& text) {
  std::memcpy(&b[at], text.data(), text.size());
}
// The notes field is a little-endian length word at 223 and a 4-byte string reference at 225. The
// two are set apart so that a test can make them disagree. The reference sits at an odd offset,
// hence the memcpy.
void PutNotes(Buffer& b, uint16_t length, HSTR text) {
  b[223] = static_cast<uint8_t>(length);
  b[224] = static_cast<uint8_t>(length >> 8);
  std::memcpy(&b[225], &text, 4);
}
// Reads the reference without taking ownership; one attached by a get is still freed by
// release_record.
HSTR NotesOf(const Buffer& b) {
  HSTR text;
  std::memcpy(&text, &b[225], 4);
  return text;
}

// A buffer as the demo fills it: every fixed-width field full or part full.
Buffer SampleBuffer(HSTR notes) {
  // Zeroing the whole buffer supplies the terminators and the unused tails, which the tests
  // compare byte for byte.
  Buffer b{};
  // The literal is split after \x02 because A, d and a are hex digits and would be read as part of
  // the escape. The same holds for the other split literals here.
  PutText(b, 12,
          "Lovelace\x02"
          "Ada");
  // In the fields without a key the first byte is the text's own length, so 30 here is the \x1e in
  // SampleRecord and the letters start one byte later.
  b[64] = 30;
  PutText(b, 65, std::string(30, 'L'));  // a length-prefixed text of 30: no zero byte at all
  b[95] = 3;
  PutText(b, 96, "Ada");
  b[116] = 20;
  PutText(b, 117, "12 St James's Square");
  PutText(b, 157, "London");
  PutText(b, 188, "LN");
  PutText(b, 191, "SW1Y 4JH");
  PutText(b, 202, "020 7946 0018");
  PutNotes(b, 5, notes);
  return b;
}

// The same record's bytes as every engine build stores them.
std::string SampleRecord() {
  // A stored field has no padding: its 16-bit length counts just the bytes in use. The one-byte
  // length at the front of some texts is part of the text, so the last name is stored as 31 bytes,
  // \x1e and 30 letters.
  return RecordOf(
      {"Lovelace\x02"
       "Ada",
       "\x1e" + std::string(30, 'L'),
       "\x03"
       "Ada",
       "\x14"
       "12 St James's Square",
       "London", "LN", "SW1Y 4JH", "020 7946 0018", "Notes"});
}

// Gives each test a fresh dataset with primary keys of up to 10 bytes, already open through the
// binding. A handle_ of 0 means nothing is open, so a test that closes the dataset itself must set
// it to 0 or TearDown closes it a second time.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.loaded()) << library_.error();
    ASSERT_EQ(binding_.create(name_.c_str(), 10, 0, 0, 0, 0, kDescriptor), KST_OK);
    ASSERT_EQ(binding_.open(name_.c_str(), 0, 1, &handle_), KST_OK);
  }
  // Runs even when an assertion in SetUp fails; handle_ is still 0 then and the close is skipped.
  void TearDown() override {
    if (handle_ != 0) EXPECT_EQ(binding_.close(handle_), KST_OK);
  }

  // Passes an empty key, which is enough for modes that step from the current position. A seek
  // needs a key and calls binding_.get directly.
  int16_t Get(int16_t key, int16_t mode, Buffer& b) {
    return binding_.get(handle_, key, mode, "", found_.data(), primary_.data(), b.data(), kLength);
  }

  // The order of these members matters: name_ is built from dir_, and binding_ refers into
  // library_, so each must be declared after the one it uses.
  TempDir dir_;
  std::string name_ = dir_.File("ADDRTEST.ISD");
  // The calls imported the way the address book imports them.
  addrdemo::BindingLibrary library_{KDXENGC_PATH};
  const addrdemo::EngineCalls& binding_ = library_.calls();
  int16_t handle_ = 0;
  Key found_{};
  Key primary_{};
};

TEST(BindingLibrary, OffersItsCallsByOrdinalAndExportsNothingElse) {
  // The deleter is not run for a null pointer, so a failed dlopen reaches the assertion below
  // without a dlclose.
  const std::unique_ptr<void, int (*)(void*)> library(dlopen(KDXENGC_PATH, RTLD_NOW | RTLD_LOCAL),
                                                      dlclose);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto ordinal =
      reinterpret_cast<void* (*)(uint16_t)>(dlsym(library.get(), "kdxengc_ordinal"));
  ASSERT_NE(ordinal, nullptr);
  for (uint16_t n : {2, 4, 5, 6, 7, 8, 9, 10, 15, 36}) EXPECT_NE(ordinal(n), nullptr) << n;
  // These are the neighbours of the valid ordinals, such as 3 between 2 and 4 or 35 and 37 around
  // 36, along with 0 and a number far out of range.
  for (uint16_t n : {0, 1, 3, 11, 14, 16, 35, 37, 1000}) EXPECT_EQ(ordinal(n), nullptr) << n;
  // dlsym on a library handle also searches the libraries it depends on, so a name brought in by a
  // dependency would fail here too.
  for (const char* name : {"KdxOpen", "KDXOPEN", "kdxeng16_ordinal", "LoadLibrary"}) {
    EXPECT_EQ(dlsym(library.get(), name), nullptr) << name;
  }
}

TEST_F(BindingTest, ABufferComesBackUnchangedOnAGet) {
  const HSTR notes = HostStrAlloc("Notes and more", 14);  // the length word says 5
  const Buffer written = SampleBuffer(notes);
  ASSERT_EQ(binding_.put(handle_, "0000000001", written.data(), kLength, 0x4001), KST_OK);
  // The string is freed before the record is read, so the get below can succeed only if the put
  // stored the text and not the reference.
  HostStrFree(notes);

  Buffer read;
  // A filler other than zero tells bytes the get leaves alone from bytes it clears, and makes it
  // write the zero tails of the fields itself.
  read.fill(0xA5);
  ASSERT_EQ(Get(0, kNext, read), KST_OK);
  EXPECT_STREQ(primary_.data(), "0000000001");
  EXPECT_STREQ(found_.data(), "0000000001");
  // The binding's twelve bytes are left as they were; every field is as written.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(read[i], 0xA5) << i;
  // Compares up to and including the length word and stops at the reference, which differs because
  // the get attaches a string of its own.
  EXPECT_EQ(0, std::memcmp(&read[12], &written[12], 225 - 12));
  const HSTR attached = NotesOf(read);
  ASSERT_TRUE(HostStrIsValid(attached));
  EXPECT_EQ(std::string(HostStrData(attached), HostStrLen(attached)), "Notes");
  EXPECT_EQ(binding_.release_record(read.data()), KST_OK);
  EXPECT_FALSE(HostStrIsValid(attached));
}

TEST_F(BindingTest, ReleaseFreesOnlyWhatAGetAttached) {
  const HSTR notes = HostStrAlloc("Notes", 5);
  ASSERT_EQ(binding_.put(handle_, "0000000001", SampleBuffer(notes).data(), kLength, 0x4001),
            KST_OK);
  HostStrFree(notes);
  Buffer b{};
  ASSERT_EQ(Get(0, kNext, b), KST_OK);
  const HSTR attached = NotesOf(b);
  ASSERT_TRUE(HostStrIsValid(attached));
  // The program puts its own copy in the buffer, stores it and frees it, as the demo does.
  const HSTR own = HostStrAlloc("mine", 4);
  // Overwrites the reference the get attached, so the buffer's notes field no longer leads to it.
  // The release below must still free that string.
  PutNotes(b, 4, own);
  ASSERT_EQ(binding_.put(handle_, "0000000001", b.data(), kLength, 0x4002), KST_OK);
  const HSTR kept = HostStrAlloc("kept", 4);
  // The new reference goes in before `own` is freed, so the buffer does not hold a freed string
  // when it is released.
  PutNotes(b, 4, kept);
  HostStrFree(own);

  EXPECT_EQ(binding_.release_record(b.data()), KST_OK);
  EXPECT_FALSE(HostStrIsValid(attached));
  EXPECT_TRUE(HostStrIsValid(kept));  // a reference the program stored is never freed
  EXPECT_EQ(binding_.release_record(b.data()), KST_OK);  // nothing is left to free
  EXPECT_TRUE(HostStrIsValid(kept));
  HostStrFree(kept);
  EXPECT_EQ(binding_.release_record(nullptr), KST_BAD_PARAMETER_VALUE);
}

TEST_F(BindingTest, APutWithAFreedNotesReferenceIsRefused) {
  Buffer b = SampleBuffer(0);
  const HSTR freed = HostStrAlloc("gone", 4);
  HostStrFree(freed);
  PutNotes(b, 4, freed);
  EXPECT_EQ(binding_.put(handle_, "0000000001", b.data(), kLength, 0x4001), KST_BAD_FORMAT);
  // A zero reference is an empty text, whatever the length word says.
  PutNotes(b, 4, 0);
  ASSERT_EQ(binding_.put(handle_, "0000000001", b.data(), kLength, 0x4001), KST_OK);
  Buffer read{};
  ASSERT_EQ(Get(0, kNext, read), KST_OK);
  EXPECT_EQ(NotesOf(read), 0u);
  // The length word was written as 4 but comes back as 0, since the stored text is empty.
  EXPECT_EQ(read[223] | read[224], 0);
}

TEST_F(BindingTest, EveryCallAnswersBadArgumentsWithAStatus) {
  Buffer b{};
  struct Case {
    const char* what;
    int16_t status;
    int16_t expected;
  };
  // The calls run while this list is being built, in the order written, and the loop only compares
  // results. The empty dataset case relies on no put having succeeded before it.
  const Case cases[] = {
      {"get, no such handle",
       binding_.get(123, 0, kNext, "", found_.data(), primary_.data(), b.data(), kLength),
       KST_BAD_DATASET_NUMBER},
      {"get, short buffer",
       binding_.get(handle_, 0, kNext, "", found_.data(), primary_.data(), b.data(), kLength - 1),
       KST_BAD_PARAMETER_VALUE},
      {"get, no buffer",
       binding_.get(handle_, 0, kNext, "", found_.data(), primary_.data(), nullptr, kLength),
       KST_BAD_PARAMETER_VALUE},
      {"get, data field 0x3000", Get(0, 0x3002, b), KST_BAD_PARAMETER_VALUE},
      {"get, unkeyed field", Get(3, kNext, b), KST_BAD_PARAMETER_VALUE},
      {"get, empty dataset", Get(0, kNext, b), KST_NOT_FOUND},
      {"put, no such handle", binding_.put(0, "0000000001", b.data(), kLength, 1),
       KST_BAD_DATASET_NUMBER},
      {"put, short buffer", binding_.put(handle_, "0000000001", b.data(), 228, 1),
       KST_BAD_PARAMETER_VALUE},
      {"put, key too long", binding_.put(handle_, "00000000001", b.data(), kLength, 1),
       KST_INVALID_KEY},
      {"put, no key", binding_.put(handle_, nullptr, b.data(), kLength, 1), KST_INVALID_KEY},
      {"delete, not there", binding_.remove(handle_, "0000000001"), KST_NOT_FOUND},
      {"delete, no such handle", binding_.remove(7, "0000000001"), KST_BAD_DATASET_NUMBER},
      {"bof, no such handle", binding_.bof(0, 0), KST_BAD_DATASET_NUMBER},
      {"eof, unkeyed field", binding_.eof(handle_, 2), KST_BAD_PARAMETER_VALUE},
      {"return code, no text", binding_.return_code(0, nullptr), KST_BAD_PARAMETER_VALUE},
      {"open, no handle", binding_.open(name_.c_str(), 0, 0, nullptr), KST_BAD_PARAMETER_VALUE},
      {"open, no such dataset", binding_.open((dir_.File("NONE.ISD")).c_str(), 0, 1, &handle_),
       KST_DOS_ERROR},
      {"create, no descriptor",
       binding_.create((dir_.File("B.ISD")).c_str(), 10, 0, 0, 0, 0, nullptr), KST_BAD_FORMAT},
      {"close, no such handle", binding_.close(0), KST_BAD_DATASET_NUMBER},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  ASSERT_NE(handle_, 0);  // the failed open left the open handle alone
}

TEST_F(BindingTest, ReturnCodeWritesTheStatusNameCutToItsBuffer) {
  const std::pair<int16_t, const char*> cases[] = {
      {KST_OK, "KST_OK"},
      {KST_NOT_FOUND, "KST_NOT_FOUND"},
      {KST_INVALID_SECONDARY_KEY, "KST_INVALID_SECONDARY_KEY"},
      {345, "KST_OTHER_ERROR (345)"},
      {-32768, "KST_OTHER_ERROR (-32768)"},
  };
  for (const auto& [status, name] : cases) {
    char text[KDXENGC_STATUS_TEXT];
    // With no zero byte in the array beforehand, the terminator has to come from the call. A name
    // too long for the buffer keeps its first KDXENGC_STATUS_TEXT - 1 characters.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(binding_.return_code(status, text), KST_OK);
    EXPECT_EQ(std::string(text), std::string(name).substr(0, KDXENGC_STATUS_TEXT - 1));
  }
}

TEST_F(BindingTest, StepsPositionsAndTheCombinedGetModes) {
  for (const char* key : {"0000000001", "0000000002", "0000000003"}) {
    ASSERT_EQ(binding_.put(handle_, key, SampleBuffer(0).data(), kLength, 0x4001), KST_OK);
  }
  Buffer b{};
  ASSERT_EQ(binding_.eof(handle_, 0), KST_OK);
  ASSERT_EQ(Get(0, 0x6004, b), KST_OK);  // previous after the end: the last record
  EXPECT_STREQ(primary_.data(), "0000000003");
  ASSERT_EQ(Get(0, kCurrent, b), KST_OK);
  EXPECT_STREQ(primary_.data(), "0000000003");
  // The failed step still moves the position past the last record, which is why the previous step
  // after it lands on 0000000003 again and not on 0000000002.
  EXPECT_EQ(Get(0, kNext, b), KST_NOT_FOUND);
  ASSERT_EQ(Get(0, 0x6004, b), KST_OK);
  EXPECT_STREQ(primary_.data(), "0000000003");
  ASSERT_EQ(binding_.bof(handle_, 0), KST_OK);
  ASSERT_EQ(Get(0, 0x6002, b), KST_OK);
  EXPECT_STREQ(primary_.data(), "0000000001");
  // Keys only: the buffer is not needed and not touched.
  ASSERT_EQ(binding_.get(handle_, 0, 0x2002, "", found_.data(), primary_.data(), nullptr, 0),
            KST_OK);
  EXPECT_STREQ(primary_.data(), "0000000002");
  // A seek by the city key finds the field's value.
  ASSERT_EQ(
      binding_.get(handle_, 5, 0x4000, "london", found_.data(), primary_.data(), b.data(), kLength),
      KST_OK);
  // The records hold "London", yet the lower-case seek matches and the key comes back in lower
  // case.
  EXPECT_STREQ(found_.data(), "london");
  EXPECT_EQ(binding_.remove(handle_, "0000000002"), KST_OK);
  EXPECT_EQ(binding_.release_record(b.data()), KST_OK);
}

TEST_F(BindingTest, ADatasetWrittenThroughTheBindingReadsTheSameThroughKdxeng32) {
  const HSTR notes = HostStrAlloc("Notes", 5);
  ASSERT_EQ(binding_.put(handle_, "0000000001", SampleBuffer(notes).data(), kLength, 0x4001),
            KST_OK);
  HostStrFree(notes);
  // The dataset is closed before the other engine opens it, and the handle is cleared for
  // TearDown.
  ASSERT_EQ(binding_.close(handle_), KST_OK);
  handle_ = 0;

  Engine32 engine;
  ASSERT_TRUE(engine.loaded());
  int32_t handle = engine.Open(name_);
  ASSERT_NE(handle, 0);
  std::string primary, record;
  ASSERT_EQ(engine.GetRaw(handle, 0, 2, &primary, &record), KST_OK);
  EXPECT_EQ(primary, "0000000001");
  EXPECT_EQ(record, SampleRecord());
  // The secondary keys are the fields' texts.
  ASSERT_EQ(engine.GetRaw(handle, 5, 2, &primary, &record), KST_OK);
  EXPECT_EQ(primary, "0000000001");
  EXPECT_EQ(engine.close(&handle), KST_OK);
}

TEST_F(BindingTest, ADatasetWrittenThroughKdxeng32ReadsTheSameThroughTheBinding) {
  ASSERT_EQ(binding_.close(handle_), KST_OK);
  handle_ = 0;
  {
    Engine32 engine;
    int32_t handle = engine.Open(name_);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(engine.PutRaw(handle, "0000000001", SampleRecord()), KST_OK);
    // Fewer fields than the descriptor has: the rest read as empty.
    ASSERT_EQ(engine.PutRaw(handle, "0000000002", RecordOf({"Short\x02", "\x05Short"})), KST_OK);
    // A last name of 40 bytes does not fit its 31.
    ASSERT_EQ(engine.PutRaw(handle, "0000000003", RecordOf({"", std::string(40, 'x')})), KST_OK);
    EXPECT_EQ(engine.close(&handle), KST_OK);
  }
  ASSERT_EQ(binding_.open(name_.c_str(), 0, 1, &handle_), KST_OK);
  Buffer b;
  b.fill(0xA5);
  ASSERT_EQ(Get(0, kNext, b), KST_OK);
  const Buffer expected = SampleBuffer(0);
  // Stops in front of the notes field at 223, whose reference is new; the text it leads to is
  // checked on its own.
  EXPECT_EQ(0, std::memcmp(&b[12], &expected[12], 223 - 12));
  EXPECT_EQ(std::string(HostStrData(NotesOf(b))), "Notes");
  EXPECT_EQ(binding_.release_record(b.data()), KST_OK);

  ASSERT_EQ(Get(0, kNext, b), KST_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[12])), "Short\x02");
  EXPECT_EQ(b[64], 5);
  // From 95 on lie the fields the short record lacks. The zeros also cover the notes reference, so
  // this get attaches no string.
  for (size_t i = 95; i < kLength; ++i) EXPECT_EQ(b[i], 0) << i;

  // The copy shows that a get refused for an oversized field writes nothing at all, not even the
  // field in front of it.
  const Buffer before = b;
  EXPECT_EQ(Get(0, kNext, b), 502);
  EXPECT_EQ(b, before);
  EXPECT_STREQ(primary_.data(), "0000000002");  // a failed get leaves the primary key alone
}

TEST(BindingDescriptors, ABufferFollowsTheDescriptorsFields) {
  // Numbers inline, a fixed-width string of n + 1 bytes, a variable string of 6.
  TempDir dir;
  const addrdemo::BindingLibrary library(KDXENGC_PATH);
  ASSERT_TRUE(library.loaded()) << library.error();
  const addrdemo::EngineCalls& binding = library.calls();
  const std::string name = dir.File("N.ISD");
  ASSERT_EQ(binding.create(name.c_str(), 8, 0, 0, 0, 0, "%,&,#,X$*3,$"), KST_OK);
  int16_t handle = 0;
  ASSERT_EQ(binding.open(name.c_str(), 0, 1, &handle), KST_OK);
  // The sizes follow the descriptor: the binding's 12, then 2, 4 and 8 for the numbers, 3 + 1 for
  // the fixed string and 6 for the variable one, 36 in all.
  std::array<uint8_t, 12 + 2 + 4 + 8 + 4 + 6> b{};
  // The bytes 1 to 14 fill the three numbers and "abc" with its zero fills the fixed string. The
  // last 6 bytes stay zero, an empty text with no reference, which lets the whole buffers be
  // compared below.
  const uint8_t fields[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 'a', 'b', 'c', 0};
  std::memcpy(&b[12], fields, sizeof fields);
  const auto length = static_cast<int16_t>(b.size());
  ASSERT_EQ(binding.put(handle, "K", b.data(), static_cast<int16_t>(length - 1), 0),
            KST_BAD_PARAMETER_VALUE);
  ASSERT_EQ(binding.put(handle, "K", b.data(), length, 0), KST_OK);
  std::array<uint8_t, 12 + 2 + 4 + 8 + 4 + 6> read{};
  Key found{}, primary{};
  ASSERT_EQ(binding.get(handle, 4, 0x4002, "", found.data(), primary.data(), read.data(), length),
            KST_OK);
  EXPECT_STREQ(found.data(), "abc");
  EXPECT_EQ(read, b);
  EXPECT_EQ(binding.release_record(read.data()), KST_OK);
  EXPECT_EQ(binding.close(handle), KST_OK);
}

}  // namespace
}  // namespace kdx::test
