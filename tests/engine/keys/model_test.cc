// Random puts, replaces and deletes checked against an in-memory model after every step, and by
// walking the whole entry sequence at the end. The seed is printed; KDX_MODEL_SEED replays one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "engine/dataset/datasets.h"
#include "engine/keys/entry_search.h"
#include "engine/keys/read_record.h"
#include "engine/storage/group_image.h"
#include "engine/storage/group_layer.h"
#include "engine/storage/keys.h"
#include "kdx/kdxeng16.h"
#include "kdx/kdxeng32.h"
#include "tests/engine/api/calls_fixture.h"
#include "tests/engine/keys/keys_fixture.h"

namespace kdx::test {
namespace {

using InfoRecord = std::conditional_t<kBuild16, KdxInfoRecord16, KdxInfoRecord32>;

// "X12$,X12$,$": two keyed variable strings and a body; the host structure is three host
// string members in either build.
struct Row {
  // The values are kept exactly as they were put, blanks and letter case included, since the
  // stored record must come back byte for byte. Only the secondary index keys are normalized.
  std::string city, zip, body;
};

std::string Normalized(std::string text) {
  NormalizeKey(&text);
  return text;
}

// Keeps the dataset and model_ in step. The test parameter is the open mode, which Reopen uses
// again so that both halves of a run work under the same one.
class ModelTest : public CallsTest, public ::testing::WithParamInterface<int16_t> {
 protected:
  void SetUp() override {
    CallsTest::SetUp();
    const char* replay = std::getenv("KDX_MODEL_SEED");
    // Text that does not start with a number gives seed 0, because strtoul returns 0 when it can
    // convert nothing.
    seed_ =
        replay != nullptr ? static_cast<uint32_t>(std::strtoul(replay, nullptr, 10)) : 20261222u;
    std::printf("model seed %u (replay with KDX_MODEL_SEED=%u)\n", seed_, seed_);
    random_.seed(seed_);
    MakeDataset("X12$,X12$,$", GetParam(), 10, 1024);
    structure_ = static_cast<HSTR*>(HostBlockAlloc(3 * sizeof(HSTR)));
  }
  void TearDown() override {
    // Put leaves its latest strings in the three members, so they are freed here before the block
    // that holds their handles.
    for (int i = 0; i < 3; ++i) HostStrFree(structure_[i]);
    HostBlockFree(structure_);
    CallsTest::TearDown();
  }

  Row RandomRow() {
    // The values try the key rules: two differ only in case, one has outer blanks, one has a run
    // of blanks inside, and two normalize to nothing and so get no secondary entry.
    static const std::vector<std::string> cities = {"Oslo",     "oslo", " Bergen ", "",
                                                    "Troms  o", "Alta", "Bod",      "  "};
    Row row;
    row.city = cities[random_() % cities.size()];
    // A quarter of the zips are empty. The others come from 30 values, 1000 to 1029, so many
    // records share a secondary value and only the primary key tells their entries apart.
    row.zip = random_() % 4 == 0 ? "" : std::to_string(1000 + random_() % 30);
    // One body in five has 400 to 1599 bytes, the others 0 to 59. With a 5-byte index key a piece
    // in a 1024-byte group carries (1024 - 10) / 2 - 5 - 5 = 497 bytes, so both whole and split
    // records occur.
    const size_t length = random_() % 5 == 0 ? 400 + random_() % 1200 : random_() % 60;
    row.body.resize(length);
    for (char& ch : row.body) ch = static_cast<char>(random_() % 256);
    return row;
  }

  // The same row goes in by either of two routes, as one packed record string or as a structure of
  // host strings. Both must store the same bytes, because the final check compares with
  // StringRecord whichever route was taken.
  int16_t Put(const std::string& key, const Row& row, int16_t mode, bool raw) {
    HostString k(key);
    if (raw) {
      HostString record(StringRecord({row.city, row.zip, row.body}));
      const int16_t m = static_cast<int16_t>(mode | 0x4000);
      return api::Put(&handle_, k.cptr(), record.ptr(), &m);
    }
    const std::string* fields[3] = {&row.city, &row.zip, &row.body};
    for (int i = 0; i < 3; ++i) {
      // The member still owns the string of the previous structure put, which would leak if it
      // were overwritten.
      HostStrFree(structure_[i]);
      structure_[i] = HostStrAlloc(fields[i]->data(), static_cast<uint32_t>(fields[i]->size()));
    }
    return api::Put(&handle_, k.cptr(), structure_, &mode);
  }

  uint32_t RecordCount() {
    InfoRecord info{};
    EXPECT_EQ(api::Info(&handle_, &info), KST_OK);
    // The descriptor in the info record is a host string that the caller has to free, here once
    // per step.
    HostStrFree(info.descriptor);
    return static_cast<uint32_t>(+info.records);
  }

  // Walks every entry: strictly ascending keys (pieces of one record together), every group
  // sound, every record and secondary entry the model expects exactly once.
  void CheckEntrySequence() {
    DatasetRef dataset(&handle_);
    DatasetContext& c = *dataset.get();
    // An index key is a tag byte and its text: 0xFE for the primary key, 0x61 and 0x62 for the
    // first and second keyed field. City " Bergen " under K007 gives 0x61, "Bergen", 0x01, "K007".
    std::multiset<std::string> expected;
    for (const auto& [key, row] : model_) {
      expected.insert(std::string("\xFE") + key);
      const std::string city = Normalized(row.city), zip = Normalized(row.zip);
      if (!city.empty()) expected.insert(std::string("\x61") + city + '\x01' + key);
      if (!zip.empty()) expected.insert(std::string("\x62") + zip + '\x01' + key);
    }
    std::multiset<std::string> found;
    std::string previous;
    ASSERT_TRUE(GoFirst(c).ok());
    for (const uint8_t* e = Next(c); e != nullptr; e = Next(c)) {
      const std::string key(EntryKey(e));
      const int16_t piece = EntryPiece(e);
      // Piece -1 is a record in one entry and 1 the first of several. Only these count as a new
      // key; later pieces must repeat the key before them.
      if (piece == -1 || piece == 1) {
        EXPECT_LT(CompareKeys(previous, key), 0) << "order after " << previous;
        found.insert(key);
      } else {
        EXPECT_EQ(key, previous) << "a later piece follows its record";
      }
      previous = key;
    }
    // Next returns null at the end and on a failure alike, so only this check shows that the walk
    // was complete.
    EXPECT_EQ(c.last_group_error, 0);
    // Secondary values keep the case they were stored with; compare them folded.
    auto fold = [](const std::multiset<std::string>& keys) {
      // The tag bytes are folded as well, but on both sides alike, so the comparison still holds.
      std::multiset<std::string> out;
      for (std::string k : keys) {
        for (char& ch : k) ch = static_cast<char>(FoldCase(static_cast<uint8_t>(ch)));
        out.insert(k);
      }
      return out;
    };
    EXPECT_EQ(fold(found), fold(expected));
    for (const auto& [key, row] : model_) {
      std::string record;
      ASSERT_TRUE(ReadRecord(c, std::string("\xFE") + key, &record).ok()) << key;
      EXPECT_EQ(record, StringRecord({row.city, row.zip, row.body})) << key;
    }
    // A record in pieces counts as one entry here, which is why the number equals that of the
    // expected keys and not that of the entries walked.
    EXPECT_EQ(c.header.entry_count, expected.size());
  }

  void Reopen() {
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    ASSERT_EQ(Open(name_, GetParam(), &handle_), KST_OK);
  }

  uint32_t seed_ = 0;
  std::mt19937 random_;
  std::map<std::string, Row> model_;
  HSTR* structure_ = nullptr;
};

TEST_P(ModelTest, RandomPutsReplacesAndDeletesMatchTheModel) {
  constexpr int kSteps = 2500;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + ", seed " + std::to_string(seed_));
    char key[16];
    std::snprintf(key, sizeof key, "K%03u", static_cast<unsigned>(random_() % 300));
    const bool exists = model_.count(key) != 0;
    const unsigned action = random_() % 10;
    // A delete drawn for a key that is absent falls through to a put, so each step makes one call
    // that changes the dataset or is refused.
    if (action < 3 && exists) {
      HostString k(key);
      ASSERT_EQ(api::Delete(&handle_, k.cptr()), KST_OK);
      model_.erase(key);
    } else {
      static const int16_t modes[] = {0, 1, 2, 4};
      const int16_t mode = modes[random_() % 4];
      const Row row = RandomRow();
      const int16_t status = Put(key, row, mode, random_() % 2 == 0);
      // Mode 1 only adds and mode 2 only replaces, while 0 and 4 do either. A refused put leaves
      // the model alone, so the count below also shows that it added nothing.
      const bool refused = (mode == 1 && exists) || (mode == 2 && !exists);
      ASSERT_EQ(status, refused ? KST_UPDATE_VIOLATION : KST_OK) << "mode " << mode;
      if (!refused) model_[key] = row;
    }
    ASSERT_EQ(RecordCount(), model_.size());
    if (step == kSteps / 2) Reopen();
  }
  // Checked once on the open dataset and once after a close and open, so that what reached the
  // files is compared too.
  CheckEntrySequence();
  Reopen();
  CheckEntrySequence();
}

INSTANTIATE_TEST_SUITE_P(Modes, ModelTest, ::testing::Values(int16_t{1}, int16_t{3}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
}  // namespace kdx::test
