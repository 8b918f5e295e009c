// The raw entry calls: the entry sequence read, stepped and changed by whole index keys, with
// records in host blocks, and a file's length set.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "engine/dataset/datasets.h"
#include "engine/files/header.h"
#include "engine/storage/group_image.h"
#include "engine/storage/keys.h"
#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

// The number a host receives for a platform error.
int16_t Code(platform::WinError error) {
  return static_cast<int16_t>(platform::Number(error));
}

// A host block holding a record as the raw calls pass it: its 16-bit length, then its bytes.
void* NewBlock(std::string_view record, size_t extra = 0) {
  // The length goes in low byte first and has only 16 bits, so a record must stay under 65536
  // bytes. The extra bytes make the block longer than its record claims. The caller frees the
  // block.
  auto* block = static_cast<uint8_t*>(HostBlockAlloc(2 + record.size() + extra));
  block[0] = static_cast<uint8_t>(record.size());
  block[1] = static_cast<uint8_t>(record.size() >> 8);
  std::memcpy(block + 2, record.data(), record.size());
  return block;
}

// The record of a block the calls handed out, which is then freed; "(none)" for no block.
std::string TakeBlock(void* block) {
  if (block == nullptr) return "(none)";
  const auto* bytes = static_cast<const uint8_t*>(block);
  // Shift binds tighter than or, so this is low byte plus high byte times 256: bytes 0x2C and 0x01
  // give 300.
  std::string record(reinterpret_cast<const char*>(bytes + 2), bytes[0] | bytes[1] << 8);
  HostBlockFree(block);
  return record;
}

class RawEntriesTest : public CallsTest {
 protected:
  // The outcome of one raw call in a form that can be compared: the block is already copied into
  // record and freed. After RawRead the key is merely the one asked for, not an output.
  struct Entry {
    int16_t status;
    std::string key;
    std::string record;
  };
  using StepCall = int16_t (*)(const HostHandle*, char*, void**);

  // Mode 0 stores whether or not the key exists, 1 only adds and 2 only modifies. The call takes
  // the address of the block variable, not the block. The block is freed at once, so a later read
  // can't be served from it.
  int16_t RawPut(const std::string& key, std::string_view record, int16_t mode = 0) {
    void* block = NewBlock(record);
    const int16_t status = api::RawPut(&handle_, key.c_str(), &block, &mode);
    HostBlockFree(block);
    return status;
  }
  Entry RawRead(const std::string& key) {
    // Starts as null, so a call that hands out nothing yields "(none)" and no stale pointer is
    // freed.
    void* block = nullptr;
    const int16_t status = api::RawRead(&handle_, key.c_str(), &block);
    return {status, key, TakeBlock(block)};
  }
  Entry Step(StepCall call) {
    // Room for a key of 255 bytes and its terminator. The preset text remains if a failing step
    // leaves the key output alone.
    char key[256] = "unchanged";
    void* block = nullptr;
    const int16_t status = call(&handle_, key, &block);
    return {status, key, TakeBlock(block)};
  }
  Entry Next() { return Step(&api::RawNext); }
  Entry Prev() { return Step(&api::RawPrev); }
  Entry Current() { return Step(&api::RawCurrent); }
  // The piece number of the entry at the dataset's position.
  int16_t PieceAtPosition() {
    // Looks into the engine's own state, since no raw call reports the piece. The dataset must
    // stand on an entry. Pieces count from 1 and the last one is negative: three pieces are 1, 2,
    // -3.
    DatasetRef dataset(&handle_);
    return EntryPiece(dataset->group.get() + dataset->group_cursor);
  }
  // Reads the file and not the open dataset, so it shows only what has been written back.
  Header HeaderOnDisk() const { return ReadDatasetHeader(dir_.File("ADDR")); }
};

// A record of three pieces under "Zed", the last primary key: with group size 1024 and an index
// key of 4 bytes one entry carries at most 498 bytes.
const std::string kLongNote(1200, 'n');

// Fills a dataset through the ordinary put and keeps a model of the entries that must result,
// against which the walks are compared.
class RawSequenceTest : public RawEntriesTest {
 protected:
  void SetUp() override {
    RawEntriesTest::SetUp();
    MakeDataset("X20$,$");
    const std::vector<std::string> names = {"Ann", "bob", "Bob", "Cy", "", "ann"};
    for (int i = 0; i < 150; ++i) {
      char primary[8];
      // 37 and 150 share no factor, so the 150 keys are all different but arrive out of order:
      // P000, P037, P074, P111, P148, P035. The sequence thus can't be in order merely because the
      // puts were.
      std::snprintf(primary, sizeof primary, "P%03d", (i * 37) % 150);
      Add(primary, names[i % names.size()], "note " + std::to_string(i) + std::string(20, '.'));
    }
    Add("Zed", "Zoe", kLongNote);
    // The model was filled in the order of the puts, but the walks return key order. Many records
    // share a name; their secondary keys still differ, as each includes its primary key.
    std::sort(expected_.begin(), expected_.end(),
              [](const Entry& a, const Entry& b) { return CompareKeys(a.key, b.key) < 0; });
  }
  void Add(const std::string& primary, const std::string& name, const std::string& note) {
    const std::string record = StringRecord({name, note});
    ASSERT_EQ(PutRaw(primary, record), KST_OK);
    expected_.push_back({KST_OK, Primary(primary), record});
    // An empty name gets no secondary entry, and a secondary entry has no data. Of the 150 records
    // 25 have no name, so with Zed's two the model holds 150 + 125 + 2 = 277 entries.
    if (!name.empty()) expected_.push_back({KST_OK, Secondary(1, name, primary), "(none)"});
  }

  std::vector<Entry> expected_;  // every entry in key order, records with their data
};

TEST_F(RawSequenceTest, FirstThenNextReturnsEveryEntryOnceInKeyOrder) {
  // RawFirst stands in front of the first entry and does not read it, so the first Next returns
  // it.
  ASSERT_EQ(api::RawFirst(&handle_), KST_OK);
  for (const Entry& want : expected_) {
    const Entry got = Next();
    ASSERT_EQ(got.status, KST_OK) << want.key;
    EXPECT_EQ(got.key, want.key);
    EXPECT_EQ(got.record, want.record) << want.key;
  }
  const Entry after = Next();
  EXPECT_EQ(after.status, KST_NOT_FOUND);
  EXPECT_EQ(after.record, "(none)");
  // Asked a second time, the step still finds nothing: running off the end does not wrap round to
  // the start.
  EXPECT_EQ(Next().status, KST_NOT_FOUND);
}

TEST_F(RawSequenceTest, EndThenPrevReturnsTheLastRecordJoinedFromItsPieces) {
  // Name and note alone are 1203 bytes. Two pieces of 498 hold 996, so a third is needed.
  const std::string long_record = StringRecord({"Zoe", kLongNote});
  ASSERT_EQ(api::RawEnd(&handle_), KST_OK);
  const Entry last = Prev();
  ASSERT_EQ(last.status, KST_OK);
  EXPECT_EQ(last.key, Primary("Zed"));
  EXPECT_EQ(last.record, long_record);
  // Prev met the last piece first and had to collect the others on its way back.
  EXPECT_EQ(PieceAtPosition(), 1) << "a backward join ends on the first piece";
  // From its first piece the current record is joined forward.
  const Entry again = Current();
  EXPECT_EQ(again.key, Primary("Zed"));
  EXPECT_EQ(again.record, long_record);
  EXPECT_EQ(PieceAtPosition(), -3);
  // From its last piece the current record is joined backward.
  EXPECT_EQ(Current().record, long_record);
  EXPECT_EQ(PieceAtPosition(), 1);

  // The position is on piece 1 here, so one step back leaves Zed altogether. From a later piece it
  // would have to pass Zed's own pieces first.
  const Entry before = Prev();
  EXPECT_EQ(before.key, expected_[expected_.size() - 2].key);
  EXPECT_EQ(before.record, expected_[expected_.size() - 2].record);
}

TEST_F(RawSequenceTest, StepsBackwardReturnEveryEntryOnceAndStopAtTheStart) {
  ASSERT_EQ(api::RawEnd(&handle_), KST_OK);
  // The model is read from its end, so Zed's record, in three pieces, must count as one step here
  // too.
  for (auto want = expected_.rbegin(); want != expected_.rend(); ++want) {
    const Entry got = Prev();
    ASSERT_EQ(got.status, KST_OK) << want->key;
    EXPECT_EQ(got.key, want->key);
    EXPECT_EQ(got.record, want->record);
  }
  EXPECT_EQ(Prev().status, KST_NOT_FOUND);
  ASSERT_EQ(api::RawFirst(&handle_), KST_OK);
  EXPECT_EQ(Current().status, KST_NOT_FOUND) << "in front of the first entry nothing is current";
}

TEST_F(RawSequenceTest, ReadTakesTheIndexKeyAsItStands) {
  const Entry zed = RawRead(Primary("Zed"));
  EXPECT_EQ(zed.status, KST_OK);
  EXPECT_EQ(zed.record, StringRecord({"Zoe", kLongNote}));
  EXPECT_EQ(PieceAtPosition(), -3) << "a read ends on the last piece";
  EXPECT_EQ(Next().status, KST_NOT_FOUND) << "steps go on from the read";
  EXPECT_EQ(RawRead(Primary("zed")).status, KST_OK) << "letter case never counts";
  EXPECT_EQ(RawRead(Primary(" Zed")).status, KST_NOT_FOUND) << "no blanks are trimmed";
  const std::string zoe = Secondary(1, "Zoe", "Zed");
  EXPECT_EQ(RawRead(zoe).record, "(none)");
  // Finds the entry that follows Zoe's in the model. There is one, because the primary entry of
  // Zed sorts last of all.
  const auto after_zoe = std::find_if(expected_.begin(), expected_.end(),
                                      [&](const Entry& e) { return e.key == zoe; }) +
                         1;
  EXPECT_EQ(Next().key, after_zoe->key);
}

TEST_F(RawSequenceTest, DeleteRemovesEveryPieceAndLeavesThePositionWhereTheKeyWas) {
  const Entry& first = expected_[0];
  const Entry& second = expected_[1];
  ASSERT_EQ(api::RawDelete(&handle_, first.key.c_str()), KST_OK);
  // The position is left in the gap, not on the follower; otherwise this step would skip the
  // second entry.
  EXPECT_EQ(Next().key, second.key);
  ASSERT_EQ(api::RawDelete(&handle_, Primary("Zed").c_str()), KST_OK);
  EXPECT_EQ(RawRead(Primary("Zed")).status, KST_NOT_FOUND);
  EXPECT_EQ(api::RawDelete(&handle_, Primary("Zed").c_str()), KST_NOT_FOUND);
  ASSERT_EQ(api::RawEnd(&handle_), KST_OK);
  // Had a piece of Zed survived, the step back from the end would return it instead of the entry
  // before.
  EXPECT_EQ(Prev().key, expected_[expected_.size() - 2].key) << "no piece was left behind";
}

// Starts from an empty dataset, so the entries are those a test puts there itself.
class RawCallsTest : public RawEntriesTest {
 protected:
  void SetUp() override {
    RawEntriesTest::SetUp();
    MakeDataset("X20$,$");
  }
};

TEST_F(RawCallsTest, PutModesAddModifyAndReplace) {
  const std::string k1 = Primary("K1");
  EXPECT_EQ(RawPut(k1, "abc", 2), KST_UPDATE_VIOLATION) << "modify of a missing key";
  EXPECT_EQ(RawPut(k1, "abc", 1), KST_OK);
  EXPECT_EQ(RawPut(k1, "xyz", 1), KST_UPDATE_VIOLATION) << "add of an existing key";
  // The refused add must leave the first record as it was.
  EXPECT_EQ(RawRead(k1).record, "abc");
  EXPECT_EQ(RawPut(k1, "xyz", 2), KST_OK);
  EXPECT_EQ(RawRead(k1).record, "xyz");
  EXPECT_EQ(RawPut(k1, "", 0), KST_OK);
  EXPECT_EQ(RawRead(k1).record, "(none)") << "an empty record comes back as no block";
  // The variable exists but holds null, which stores an entry without data. Passing no variable at
  // all is an error instead.
  void* none = nullptr;
  const int16_t put = 0;
  const std::string k2 = Primary("K2");
  EXPECT_EQ(api::RawPut(&handle_, k2.c_str(), &none, &put), KST_OK);
  EXPECT_EQ(RawRead(k2).status, KST_OK);
}

TEST_F(RawCallsTest, BadBlocksModesAndKeysStoreNothing) {
  const std::string key = Primary("K1");
  const std::string too_long(256, 'k');
  // One byte over the dataset's own limit. The assertion after it keeps the key within 255 bytes,
  // so that this case can't be refused for the general limit instead.
  const std::string beyond_key_size(DatasetRef(&handle_)->header.key_size + 1u, 'k');
  ASSERT_LE(beyond_key_size.size(), 255u);
  void* freed = NewBlock("abc");
  HostBlockFree(freed);
  void* past_end = NewBlock("abcd", 0);
  // The block has 6 bytes, 2 for the length and 4 of data, but a length of 5 would need 7.
  static_cast<uint8_t*>(past_end)[0] = 5;  // one byte more than the block holds
  void* tiny = HostBlockAlloc(1);
  void* fits = NewBlock("abcd", 0);
  // Well formed as a record, with length 2 and the bytes "ok", but its memory did not come from
  // the host's block allocator.
  char on_stack[8] = {2, 0, 'o', 'k'};
  void* inside = static_cast<uint8_t*>(fits) + 1;
  void* stack_block = on_stack;
  struct Case {
    const char* what;
    const char* key;
    // Points at the host's variable, not at the block, so null here means that the variable itself
    // is missing.
    void* const* block;
    std::optional<int16_t> mode;
    int16_t status;
  };
  const Case cases[] = {
      {"no key", nullptr, &fits, 0, KST_INVALID_KEY},
      {"empty key", "", &fits, 0, KST_INVALID_KEY},
      {"256 bytes", too_long.c_str(), &fits, 0, KST_INVALID_KEY},
      {"beyond the key size", beyond_key_size.c_str(), &fits, 0, KST_INVALID_KEY},
      {"no mode", key.c_str(), &fits, std::nullopt, KST_BAD_PARAMETER_VALUE},
      {"mode -1", key.c_str(), &fits, -1, KST_BAD_PARAMETER_VALUE},
      {"mode 3", key.c_str(), &fits, 3, KST_BAD_PARAMETER_VALUE},
      {"mode 0x4000", key.c_str(), &fits, 0x4000, KST_BAD_PARAMETER_VALUE},
      {"no block variable", key.c_str(), nullptr, 0, KST_BAD_PARAMETER_VALUE},
      {"freed block", key.c_str(), &freed, 0, KST_BAD_PARAMETER_VALUE},
      {"length past the end", key.c_str(), &past_end, 0, KST_BAD_PARAMETER_VALUE},
      {"no room for the length", key.c_str(), &tiny, 0, KST_BAD_PARAMETER_VALUE},
      {"inside a block", key.c_str(), &inside, 0, KST_BAD_PARAMETER_VALUE},
      {"not a block", key.c_str(), &stack_block, 0, KST_BAD_PARAMETER_VALUE},
  };
  for (const Case& c : cases) {
    const int16_t* mode = c.mode ? &*c.mode : nullptr;
    EXPECT_EQ(api::RawPut(&handle_, c.key, c.block, mode), c.status) << c.what;
    // K1 is looked up after each refusal, so a call that reports an error but stores all the same
    // is caught at its own case.
    EXPECT_EQ(RawRead(key).status, KST_NOT_FOUND) << c.what;
  }
  const int16_t put = 0;
  // The same block served the cases with bad keys and modes, so its success here shows that those
  // were refused for the key or mode, not for the block.
  EXPECT_EQ(api::RawPut(&handle_, key.c_str(), &fits, &put), KST_OK) << "a block just long enough";
  EXPECT_EQ(RawRead(key).record, "abcd");
  HostBlockFree(past_end);
  HostBlockFree(tiny);
  HostBlockFree(fits);
}

TEST_F(RawCallsTest, EveryCallRefusesAHandleThatIsNoOpenDataset) {
  HostHandle closed = 0;
  ASSERT_EQ(Create(Path("other"), 10), KST_OK);
  ASSERT_EQ(Open(Path("other"), 1, &closed), KST_OK);
  ASSERT_EQ(api::Close(&closed), KST_OK);
  const HostHandle zero = 0;
  const HostHandle forged = static_cast<HostHandle>(handle_ + 4321);
  const std::string key = Primary("K1");
  char buffer[256];
  // Null is a valid empty record for RawPut, so the handle is the only argument it can object to.
  void* block = nullptr;
  const int16_t mode = 0;
  const std::vector<std::function<int16_t(const HostHandle*)>> calls = {
      [&](const HostHandle* h) { return api::RawRead(h, key.c_str(), &block); },
      [&](const HostHandle* h) { return api::RawNext(h, buffer, &block); },
      [&](const HostHandle* h) { return api::RawPrev(h, buffer, &block); },
      [&](const HostHandle* h) { return api::RawCurrent(h, buffer, &block); },
      [&](const HostHandle* h) { return api::RawPut(h, key.c_str(), &block, &mode); },
      [&](const HostHandle* h) { return api::RawDelete(h, key.c_str()); },
      [&](const HostHandle* h) { return api::RawFirst(h); },
      [&](const HostHandle* h) { return api::RawEnd(h); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    // A missing handle, zero, a number not given out by Open, and one that was valid until its
    // dataset closed. The casts give the list a single pointer type.
    for (const HostHandle* handle : {static_cast<const HostHandle*>(nullptr), &zero, &forged,
                                     static_cast<const HostHandle*>(&closed)}) {
      EXPECT_EQ(calls[i](handle), KST_BAD_DATASET_NUMBER) << "call " << i;
    }
  }
  // No refused call may hand out a block, since the host would not know to free it.
  EXPECT_EQ(block, nullptr);
}

TEST_F(RawCallsTest, StepsAndReadsNeedTheirOutputs) {
  ASSERT_EQ(RawPut(Primary("K1"), "abc"), KST_OK);
  // Places the position in front of K1, so the step that ends the test can show whether a refused
  // one moved it.
  ASSERT_EQ(api::RawFirst(&handle_), KST_OK);
  char buffer[256];
  void* block = nullptr;
  EXPECT_EQ(api::RawNext(&handle_, nullptr, &block), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::RawNext(&handle_, buffer, nullptr), KST_BAD_PARAMETER_VALUE);
  EXPECT_EQ(api::RawRead(&handle_, Primary("K1").c_str(), nullptr), KST_BAD_PARAMETER_VALUE);
  // A missing key has its own status, different from that of a missing output.
  EXPECT_EQ(api::RawRead(&handle_, nullptr, &block), KST_INVALID_KEY);
  EXPECT_EQ(api::RawRead(&handle_, "", &block), KST_INVALID_KEY);
  EXPECT_EQ(api::RawRead(&handle_, std::string(256, '\xFE').c_str(), &block), KST_INVALID_KEY);
  EXPECT_EQ(api::RawDelete(&handle_, nullptr), KST_INVALID_KEY);
  EXPECT_EQ(api::RawDelete(&handle_, ""), KST_INVALID_KEY);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(Next().record, "abc") << "the refused steps did not move the position";
}

TEST_F(RawCallsTest, ChangesReachTheFilesLaterAndCountNoRecords) {
  const Header before = HeaderOnDisk();
  ASSERT_EQ(RawPut(Primary("K1"), "abc"), KST_OK);
  // The new entry is only in the open dataset so far; Flush brings it to the file, and so does
  // Close for K2 below.
  EXPECT_EQ(HeaderOnDisk().entry_count, 0u) << "the raw call itself writes nothing back";
  ASSERT_EQ(api::Flush(&handle_), KST_OK);
  EXPECT_EQ(HeaderOnDisk().entry_count, 1u);
  ASSERT_EQ(RawPut(Primary("K2"), "def"), KST_OK);
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  const Header header = HeaderOnDisk();
  EXPECT_EQ(header.entry_count, 2u);
  // Raw puts add entries, but the header's record count and update counter stay as they were.
  EXPECT_EQ(header.record_count, 0u);
  EXPECT_EQ(header.update_counter, before.update_counter);

  ASSERT_EQ(Open(name_, 0, &handle_), KST_OK);
  EXPECT_EQ(RawRead(Primary("K1")).record, "abc");
  EXPECT_EQ(RawRead(Primary("K2")).record, "def");
  EXPECT_EQ(RawPut(Primary("K3"), "ghi"), KST_ACCESS_DENIED) << "opened for reading";
  EXPECT_EQ(api::RawDelete(&handle_, Primary("K1").c_str()), KST_ACCESS_DENIED);
}

TEST_F(RawCallsTest, ChangesLeaveSecondaryKeysOutOfStepWhichGetReportsAs345) {
  ASSERT_EQ(PutRaw("P1", StringRecord({"Ann", "first"})), KST_OK);
  // Removes just the primary entry. The ordinary put had also stored one for Ann, which stays and
  // now leads to no record.
  ASSERT_EQ(api::RawDelete(&handle_, Primary("P1").c_str()), KST_OK);
  HostString data;
  EXPECT_EQ(Get(1, 0x4000, "ann", data.ptr()).status, 345) << "the record under Ann is gone";

  void* none = nullptr;
  const int16_t put = 0;
  // The same mismatch made the other way: a secondary entry is put for P9, which never had a
  // record.
  const std::string ghost = Secondary(1, "Ghost", "P9");
  ASSERT_EQ(api::RawPut(&handle_, ghost.c_str(), &none, &put), KST_OK);
  EXPECT_EQ(Get(1, 0x4000, "ghost", data.ptr()).status, 345);
}

// Random keys, blocks, modes and missing arguments: every call answers, and the entry sequence
// stays in order and whole.
TEST_F(RawCallsTest, RandomArgumentsLeaveASoundSequence) {
  std::mt19937 random(20261225);
  std::vector<void*> blocks;
  auto key = [&]() -> std::string {
    // One key in four has 256 to 295 bytes and is too long; the others have 0 to 11. No byte is
    // zero, so c_str() passes the whole text.
    std::string text(random() % 4 == 0 ? 256 + random() % 40 : random() % 12, '\0');
    for (char& ch : text) ch = "\xFE\xFE\x61\x01 aZ9"[random() % 8];
    return text;
  };
  auto block = [&]() -> void* {
    switch (random() % 5) {
      case 0:
        return nullptr;
      case 1: {
        void* freed = NewBlock("freed");
        HostBlockFree(freed);
        return freed;
      }
      case 2:
        // An address one byte into the newest block, which is not the start of a block. That is
        // why made blocks are kept until the loop is over.
        return static_cast<uint8_t*>(blocks.empty() ? nullptr : blocks.back()) + 1;
      default: {
        std::string record(random() % 1500, '\0');
        for (char& ch : record) ch = static_cast<char>(random());
        void* made = NewBlock(record, random() % 3);
        // Spoils the high byte of the length. A record of 300 bytes (0x012C) claims 44 if the byte
        // becomes 0, and 1324, more than the block holds, if it becomes 5.
        if (random() % 4 == 0) static_cast<uint8_t*>(made)[1] = static_cast<uint8_t>(random());
        blocks.push_back(made);
        return made;
      }
    }
  };
  for (int round = 0; round < 2000; ++round) {
    const std::string k = key();
    const char* text = random() % 10 == 0 ? nullptr : k.c_str();
    void* b = block();
    void* out = nullptr;
    char buffer[256];
    // From -1 to 3, so the valid modes 0 to 2 and one beyond either end.
    const auto mode = static_cast<int16_t>(static_cast<int>(random() % 5) - 1);
    switch (random() % 8) {
      case 0:
        (void)api::RawPut(&handle_, text, random() % 10 == 0 ? nullptr : &b, &mode);
        break;
      case 1:
        (void)api::RawDelete(&handle_, text);
        break;
      case 2:
        (void)api::RawRead(&handle_, text, &out);
        break;
      case 3:
        (void)api::RawNext(&handle_, random() % 10 == 0 ? nullptr : buffer, &out);
        break;
      case 4:
        (void)api::RawPrev(&handle_, buffer, &out);
        break;
      case 5:
        (void)api::RawCurrent(&handle_, buffer, &out);
        break;
      case 6:
        (void)api::RawFirst(&handle_);
        break;
      case 7:
        (void)api::RawEnd(&handle_);
        break;
    }
    // The test owns what a read or step handed out and must free it each round; out is reset to
    // null at the top, so no block is freed twice.
    HostBlockFree(out);
  }
  for (void* made : blocks) HostBlockFree(made);

  ASSERT_EQ(api::Close(&handle_), KST_OK);
  // Opened again so that the walk checks what reached the files, not what the old open still held
  // in memory.
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  ASSERT_EQ(api::RawFirst(&handle_), KST_OK);
  std::string previous;
  Entry entry;
  int entries = 0;
  // At most 2000 puts were made, so a sound sequence ends well before 5000 entries. The limit
  // stops a walk that goes in circles, and the status check after the loop then fails.
  while ((entry = Next()).status == KST_OK && entries < 5000) {
    EXPECT_LE(CompareKeys(previous, entry.key), 0) << entry.key;
    previous = entry.key;
    ++entries;
  }
  EXPECT_EQ(entry.status, KST_NOT_FOUND);
  EXPECT_GT(entries, 0);
}

// Ordinal 40 on descriptors of the process, the engine's own and others.
class FileLengthTest : public EngineTest {
 protected:
  // Each test starts with a file of 100 bytes of x, so bytes that were kept, cut or added can be
  // told apart.
  void SetUp() override {
    EngineTest::SetUp();
    WriteWholeFile(path_, std::string(100, 'x'));
  }
  int16_t SetLength(int16_t file, int32_t length) { return api::SetFileLength(&file, &length); }
  std::string Contents() const { return ReadWholeFile(path_); }

  const std::string path_ = Path("file");
};

TEST_F(FileLengthTest, CutsAndExtends) {
  const int fd = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SetLength(static_cast<int16_t>(fd), 10), 0);
  EXPECT_EQ(Contents(), std::string(10, 'x'));
  EXPECT_EQ(SetLength(static_cast<int16_t>(fd), 4096), 0);
  // The 10 bytes left by the cut are followed by 4096 - 10 = 4086 zeros; the bytes cut off before
  // do not come back.
  EXPECT_EQ(Contents(), std::string(10, 'x') + std::string(4086, '\0'));
  EXPECT_EQ(SetLength(static_cast<int16_t>(fd), 0), 0);
  EXPECT_EQ(Contents(), "");
  ::close(fd);
}

// The file is positioned at its new length, cut or extended, so that the next write appends.
TEST_F(FileLengthTest, LeavesThePositionAtTheLength) {
  const int fd = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  for (const int32_t length : {40, 10, 200}) {
    SCOPED_TRACE(length);
    // Moves to an offset that is none of the lengths, so a call that left the position alone would
    // be noticed.
    ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
    EXPECT_EQ(SetLength(static_cast<int16_t>(fd), length), 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), length);
  }
  // The last length was 200, so these 3 bytes land at its end and the file grows to 203.
  ASSERT_EQ(::write(fd, "end", 3), 3);
  EXPECT_EQ(Contents().size(), 203u);
  EXPECT_EQ(Contents().substr(200), "end");
  ::close(fd);
}

TEST_F(FileLengthTest, FailuresAreSystemErrorNumbers) {
  const int fd = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SetLength(static_cast<int16_t>(fd), -1), 131);
  EXPECT_EQ(SetLength(static_cast<int16_t>(fd), INT32_MIN), 131);
  // Errors of 32 and more are tried again, as every file access is.
  env_.AddRule({.op = platform::Op::kSetLength, .times = -1, .error = platform::kErrDiskFull});
  EXPECT_EQ(SetLength(static_cast<int16_t>(fd), 10), Code(platform::kErrDiskFull));
  // Drops the disk-full rule, so that the calls below fail for their own reasons.
  env_.Reset();
  ::close(fd);
  EXPECT_EQ(SetLength(static_cast<int16_t>(fd), 10), Code(platform::kErrInvalidHandle)) << "closed";
  EXPECT_EQ(SetLength(-1, 10), Code(platform::kErrInvalidHandle));
  const int16_t file = 0;
  const int32_t length = 0;
  EXPECT_EQ(api::SetFileLength(nullptr, &length), Code(platform::kErrInvalidHandle));
  // A missing length gives the same error as a missing file number.
  EXPECT_EQ(api::SetFileLength(&file, nullptr), Code(platform::kErrInvalidHandle));

  platform::FileHandle reading = platform::kNoFile;
  ASSERT_EQ(env_.OpenFile(path_, platform::Access::kRead, platform::Share::kReadWrite, &reading),
            platform::kErrNone);
  // The descriptor is valid but was opened for reading only, which is a different error from a bad
  // one.
  EXPECT_EQ(SetLength(static_cast<int16_t>(reading), 10), Code(platform::kErrAccessDenied));
  // Still the full 100 bytes, so none of the failed calls above changed the file either.
  EXPECT_EQ(Contents(), std::string(100, 'x'));
  ASSERT_EQ(env_.CloseFile(reading), platform::kErrNone);
}

}  // namespace
}  // namespace kdx::test
