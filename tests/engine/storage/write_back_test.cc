// Write-back in the exclusive mode keeps changed groups in the group cache until the flush or
// the close. Whatever the cache's size, the files must then hold exactly what writing every
// group when the buffer leaves it gives: byte for byte, at every flush and after the close.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

constexpr std::array<const char*, 3> kFiles = {"ADDR.ISD", "ADDR.ISF", "ADDR.ISM"};

class WriteBackTest : public CallsTest {
 protected:
  std::string Snapshot() const {
    std::string all;
    for (const char* file : kFiles) all += ReadWholeFile(Path(file)) + '|';
    return all;
  }

  // A deterministic mix of puts, replaces and deletes (records in pieces among them, with a
  // secondary key spread over the dataset), a flush after each round; the files after each
  // flush and after the close.
  std::vector<std::string> Run(int32_t cache_kib) {
    UseSetting("GroupCache", cache_kib);
    if (FileExistsAt(Path("ADDR.ISD"))) EXPECT_EQ(Kill(name_), KST_OK);
    MakeDataset("X$*20,$");
    std::vector<std::string> states;
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1103515245u + 12345u;
      return seed >> 8;
    };
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 150; ++i) {
        const uint32_t n = next() % 400;
        char key[8];
        std::snprintf(key, sizeof key, "K%03u", n);
        if (next() % 4 == 0) {
          HostString k(key);
          const int16_t status = api::Delete(&handle_, k.cptr());
          EXPECT_TRUE(status == KST_OK || status == KST_NOT_FOUND) << status;
        } else {
          const size_t body = n % 9 == 0 ? 1500 : 20 + next() % 200;
          const std::string record = StringRecord(
              {"city" + std::to_string(next() % 37), std::string(body, char('a' + n % 26))});
          EXPECT_EQ(PutRaw(key, record), KST_OK) << key;
        }
      }
      EXPECT_EQ(api::Flush(&handle_), KST_OK);
      states.push_back(Snapshot());
    }
    EXPECT_EQ(PutRaw("K999", StringRecord({"cityZ", "last"})), KST_OK);
    EXPECT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
    states.push_back(Snapshot());
    return states;
  }
};

TEST_F(WriteBackTest, TheFilesAreTheSameWhateverTheCacheHolds) {
  const std::vector<std::string> through = Run(0);  // no cache: every group written through
  ASSERT_EQ(through.size(), 5u);
  for (const int32_t kib : {1, 3, 16, 1024}) {
    SCOPED_TRACE(testing::Message() << "GroupCache=" << kib);
    const std::vector<std::string> back = Run(kib);
    ASSERT_EQ(back.size(), through.size());
    for (size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(back[i] == through[i]) << "state " << i;
  }
}

// Between flushes the data file lags behind: a changed group the buffer left waits in the cache.
// Without the journal it is written as the buffer leaves it, as it always was.
TEST_F(WriteBackTest, AParkedGroupReachesTheFileAtTheFlushOnlyWithTheJournal) {
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "journal" : "no journal");
    UseSetting("Journal", journal ? 1 : 0);
    if (FileExistsAt(Path("ADDR.ISD"))) ASSERT_EQ(Kill(name_), KST_OK);
    MakeDataset("X$*20,$");
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(PutRaw("K" + std::to_string(100 + i), StringRecord({"c", std::string(100, 'r')})),
                KST_OK);
    }
    ASSERT_EQ(api::Flush(&handle_), KST_OK);
    const std::string flushed = ReadWholeFile(Path("ADDR.ISD"));
    ASSERT_EQ(PutRaw("K100", StringRecord({"c", std::string(100, 's')})), KST_OK);
    ASSERT_EQ(Get(0, 0x2001, "K139").status, KST_OK);  // the buffer leaves K100's group
    EXPECT_EQ(ReadWholeFile(Path("ADDR.ISD")) == flushed, journal);
    EXPECT_EQ(Get(0, 0x2001, "K100").status, KST_OK);
    ASSERT_EQ(api::Flush(&handle_), KST_OK);
    EXPECT_NE(ReadWholeFile(Path("ADDR.ISD")), flushed);
    ASSERT_EQ(api::Close(&handle_), KST_OK);
    handle_ = 0;
  }
}

}  // namespace
}  // namespace kdx::test
