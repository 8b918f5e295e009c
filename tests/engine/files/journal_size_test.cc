// The journal keeps its pages between the small transactions of shared calls, but a long
// exclusive transaction that rewrote most of a large dataset gives its room back at the commit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "engine/files/journal_format.h"
#include "tests/engine/api/calls_fixture.h"

namespace kdx::test {
namespace {

class JournalSizeTest : public CallsTest {
 protected:
  int64_t JournalLength() const {
    struct stat st {};
    return ::stat(Path("ADDR.ISJ").c_str(), &st) == 0 ? st.st_size : -1;
  }
};

TEST_F(JournalSizeTest, ALargeCommitLeavesAnEmptyJournal) {
  MakeDataset("$", 1, 10, 8192);
  auto key = [](int i) { return "K" + std::to_string(10000 + i); };
  for (int i = 0; i < 1600; ++i) ASSERT_EQ(PutRaw(key(i), std::string(3000, 'a')), KST_OK);
  ASSERT_EQ(api::Flush(&handle_), KST_OK);
  // A small transaction keeps the journal's length.
  ASSERT_EQ(PutRaw(key(0), std::string(3000, 'b')), KST_OK);
  ASSERT_EQ(api::Flush(&handle_), KST_OK);
  EXPECT_GT(JournalLength(), 0);
  // Every group rewritten: the originals pass the kept size, and the commit cuts the journal to
  // its empty header.
  for (int i = 0; i < 1600; ++i) ASSERT_EQ(PutRaw(key(i), std::string(3000, 'c')), KST_OK);
  ASSERT_EQ(api::Flush(&handle_), KST_OK);
  EXPECT_EQ(JournalLength(), static_cast<int64_t>(kJournalHeaderSize));
  ASSERT_EQ(PutRaw(key(5), std::string(3000, 'd')), KST_OK);  // and it grows again
  ASSERT_EQ(api::Close(&handle_), KST_OK);
  handle_ = 0;
  ASSERT_EQ(Open(name_, 1, &handle_), KST_OK);
  EXPECT_EQ(Get(0, 0x2001, key(5)).status, KST_OK);
}

}  // namespace
}  // namespace kdx::test
