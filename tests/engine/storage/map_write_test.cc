// The header and the group map reach the map file so that a program stopped after any transfer
// leaves a dataset that opens: a map too large to travel with the header goes first.
#include <gtest/gtest.h>

#include "tests/support/dataset_checker.h"
#include "tests/support/dataset_image.h"
#include "tests/support/engine_fixture.h"

namespace kdx::test {
namespace {

using platform::Op;

class MapWriteTest : public EngineTest {
 protected:
  // 16120 groups of one record each, and a last group that the next put must split: the map then
  // grows past what one transfer carries with the header.
  void MakeLargeMap() {
    if (FileExistsAt(base_ + ".ISD")) ASSERT_EQ(Kill(name_), KST_OK);
    ASSERT_EQ(Create(name_, 10, 1024, 1, 0, "$"), KST_OK);
    std::vector<GroupSpec> groups(kGroups - 1);
    for (uint32_t i = 0; i + 1 < kGroups; ++i) {
      char key[8];
      std::snprintf(key, sizeof key, "K%05u", i);
      groups[i] = {{Primary(key), -1, ""}};
    }
    GroupSpec last;
    for (int i = 0; i < 9; ++i) last.push_back({Primary("Z" + std::to_string(i)), -1, Body()});
    groups.push_back(last);
    WriteDatasetImage(base_, groups);
  }
  static std::string Body() { return std::string(100, 'b'); }
  int16_t PutRaw(HostHandle* handle, std::string_view key, std::string_view record) {
    HostString k(key), r(record);
    const int16_t raw = 0x4000;
    return api::Put(handle, k.cptr(), r.ptr(), &raw);
  }

  static constexpr uint32_t kGroups = 16120;
  const std::string name_ = Path("addr");
  const std::string base_ = Path("ADDR");
};

TEST_F(MapWriteTest, AProgramStoppedAfterAnyTransferLeavesADatasetThatOpens) {
  for (int n = 0; n < 40; ++n) {
    SCOPED_TRACE("stopped after " + std::to_string(n) + " writes");
    MakeLargeMap();
    HostHandle handle = 0;
    ASSERT_EQ(Open(name_, 1, &handle), KST_OK);
    // From the (n+1)th write on nothing reaches the files, as when the program is killed.
    env_.AddRule({.op = Op::kWrite, .skip = n, .times = -1, .error = platform::kErrAccessDenied});
    const int16_t put = PutRaw(&handle, "Z4a", Body());
    (void)api::Close(&handle);
    const bool stopped = env_.Calls(Op::kWrite) > n;
    env_.Reset();
    env_.UseProfileTable(true);

    ASSERT_EQ(Open(name_, 1, &handle), KST_OK);
    // Without a journal a stop inside the split may leave its entries twice; the records far
    // from it and those it moved are all still there and read back.
    const DatasetCheck check = CheckDataset(handle);
    for (const char* key : {"K00000", "K16000", "Z0", "Z8"}) {
      EXPECT_EQ(check.records.count(key), 1u) << key;
      for (const Fault& f : check.faults) EXPECT_FALSE(f.kind == Finding::kSeek && f.key == key);
    }
    ASSERT_EQ(api::Close(&handle), KST_OK);
    if (!stopped) {
      EXPECT_EQ(put, KST_OK);
      EXPECT_TRUE(check.sound()) << check.Report();
      EXPECT_EQ(ReadDatasetHeader(base_).groups_in_use, kGroups + 1);
      return;
    }
  }
  ADD_FAILURE() << "the put never completes";
}

}  // namespace
}  // namespace kdx::test
