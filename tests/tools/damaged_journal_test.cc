// A dataset that holds a damaged journal: info, check and repair say so and what it means, and
// repair --journal offers the way out.
#include <string>

#include "tests/tools/address_records.h"
#include "tests/tools/tool_fixture.h"

namespace kdx::test {
namespace {

class DamagedJournalTest : public ToolTest {
 protected:
  void SetUp() override {
    LoadAddresses("addr", AddressCsv(AddressRecords(300)));
    before_ = Kdx({"dump", Path("addr")}).out;
    // No header the engine wrote: a journal cut, zeroed or overwritten.
    WriteWholeFile(Path("ADDR.ISJ"), std::string(100, 'z'));
  }

  std::string before_;
};

TEST_F(DamagedJournalTest, InfoCheckAndRepairSayWhatItMeans) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"info", Path("addr")},
                                               {"check", Path("addr")},
                                               {"repair", Path("addr"), "--yes"}}) {
    SCOPED_TRACE(args[0]);
    const KdxResult result = Kdx(args);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_NE(result.err.find("holds a damaged journal"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--journal whole"), std::string::npos) << result.err;
  }
  EXPECT_EQ(ReadWholeFile(Path("ADDR.ISJ")), std::string(100, 'z')) << "left as found";
}

TEST_F(DamagedJournalTest, RepairLeavesOrPutsBackWhatItProves) {
  for (const char* choice : {"leave", "whole"}) {
    SCOPED_TRACE(choice);
    WriteWholeFile(Path("ADDR.ISJ"), std::string(100, 'z'));
    ASSERT_TRUE(Succeeded(Kdx({"repair", Path("addr"), "--yes", "--journal", choice})));
    EXPECT_TRUE(Succeeded(Kdx({"check", Path("addr")})));
    EXPECT_EQ(Kdx({"dump", Path("addr")}).out, before_);
  }
  EXPECT_EQ(Kdx({"repair", Path("addr"), "--yes", "--journal", "some"}).exit_code, 2);
}

}  // namespace
}  // namespace kdx::test
