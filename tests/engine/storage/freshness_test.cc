#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/base/little_endian.h"
#include "engine/dataset/datasets.h"
#include "engine/storage/group_layer.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

class FreshnessTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Create(name_, 10, 1024, 2, 0, "X$*20"), KST_OK);
  }
  // Moves one of the counters in the map file as another program's write would.
  void BumpCounter(size_t offset) {
    std::string map = ReadWholeFile(Path("ADDR.ISM"));
    uint8_t* p = reinterpret_cast<uint8_t*>(map.data()) + offset;
    le::Put32(p, le::Get32(p) + 1);
    WriteWholeFile(Path("ADDR.ISM"), map);
  }
  void SetCounter(size_t offset, uint32_t value) {
    std::string map = ReadWholeFile(Path("ADDR.ISM"));
    le::Put32(reinterpret_cast<uint8_t*>(map.data()) + offset, value);
    WriteWholeFile(Path("ADDR.ISM"), map);
  }
  const std::string name_ = Path("addr");
};

TEST_F(FreshnessTest, ANoteWrittenByOneOpenIsReadByTheOther) {
  HostHandle writer = 0, reader = 0;
  ASSERT_EQ(Open(name_, 3, &writer), KST_OK);
  ASSERT_EQ(Open(name_, 3, &reader), KST_OK);
  EXPECT_EQ(ReadNote(reader, "City"), "#" + std::to_string(KST_NOT_FOUND));
  ASSERT_EQ(WriteNote(writer, "City", "Oslo"), KST_OK);
  EXPECT_EQ(ReadNote(reader, "City"), "Oslo");
  ASSERT_EQ(WriteNote(writer, "City", "Bergen"), KST_OK);
  EXPECT_EQ(ReadNote(reader, "City"), "Bergen");
  EXPECT_EQ(api::Close(&writer), KST_OK);
  EXPECT_EQ(api::Close(&reader), KST_OK);
}

TEST_F(FreshnessTest, ANoteWrittenByAnotherProcessIsRead) {
  HostHandle reader = 0;
  ASSERT_EQ(Open(name_, 3, &reader), KST_OK);
  EXPECT_EQ(ReadNote(reader, "Owner"), "#" + std::to_string(KST_NOT_FOUND));
  const pid_t child = ::fork();
  if (child == 0) {
    HostHandle writer = 0;
    const bool ok = Open(name_, 3, &writer) == KST_OK &&
                    WriteNote(writer, "Owner", "Kim") == KST_OK && api::Close(&writer) == KST_OK;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadNote(reader, "Owner"), "Kim");
  EXPECT_EQ(api::Close(&reader), KST_OK);
}

TEST_F(FreshnessTest, AnUpdateAloneKeepsTheMapAndTheKeyCache) {
  HostHandle handle = 0;
  ASSERT_EQ(Open(name_, 2, &handle, 4), KST_OK);
  DatasetRef dataset(&handle);
  DatasetContext& c = *dataset.get();
  c.key_cache.Note(1, 1,
                   "\xFE"
                   "KEY",
                   false);
  ASSERT_EQ(c.key_cache.count(), 1u);
  const uint32_t before = c.header.update_counter;

  BumpCounter(1056);  // update counter
  ASSERT_TRUE(CheckFreshness(c).ok());
  EXPECT_EQ(c.header.update_counter, before + 1);
  EXPECT_EQ(c.current_group, 0) << "the buffer is not trusted any more";
  EXPECT_EQ(c.key_cache.count(), 1u);

  BumpCounter(1060);  // map counter
  ASSERT_TRUE(CheckFreshness(c).ok());
  EXPECT_EQ(c.key_cache.count(), 0u) << "a changed map drops the cache";
  EXPECT_EQ(c.group_map.size(), 2u);

  ASSERT_TRUE(CheckFreshness(c).ok());  // nothing changed: nothing read but the counters
  EXPECT_EQ(api::Close(&handle), KST_OK);
}

// The counters are read first, the header after them; another program's split between the two
// reads shows only in the second. Its map must be read with it, or every later check would find
// the counters it expects and the map would stay the old one.
TEST_F(FreshnessTest, AMapChangedBetweenTheCountersAndTheHeaderIsReadToo) {
  SetCounter(1060, 127);
  HostHandle handle = 0;
  ASSERT_EQ(Open(name_, 3, &handle, 4), KST_OK);
  DatasetRef dataset(&handle);
  DatasetContext& c = *dataset.get();
  ASSERT_EQ(c.header.map_counter, 127u);
  c.key_cache.Note(1, 1,
                   "\xFE"
                   "KEY",
                   false);
  ASSERT_EQ(c.key_cache.count(), 1u);

  BumpCounter(1056);
  SetCounter(1060, 128);
  // The counters' read stands for one made just before the other program's header write: 128
  // with its low byte inverted reads 127.
  platform::FaultRule rule;
  rule.op = platform::Op::kRead;
  rule.path_contains = "ADDR.ISM";
  rule.error = platform::kErrNone;
  rule.flip_byte = 4;
  env_.AddRule(rule);
  c.in_get = true;  // as a get checks, without the map lock
  ASSERT_TRUE(CheckFreshness(c).ok());
  c.in_get = false;
  EXPECT_EQ(c.header.map_counter, 128u);
  EXPECT_EQ(c.key_cache.count(), 0u) << "the map was read again";
  EXPECT_EQ(api::Close(&handle), KST_OK);
}

}  // namespace
}  // namespace kdx::test
