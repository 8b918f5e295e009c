// kdx check and kdx repair over the engine's validation and repair. A build whose KdxVal and
// KdxFix are not there yet (they answer KST_BAD_PARAMETER_VALUE) skips these tests.
#include <cstdio>
#include <string>

#include "kdx/kdxeng32.h"
#include "tests/tools/address_records.h"
#include "tests/tools/tool_fixture.h"

namespace kdx::test {
namespace {

// The repair test leaves this many bytes at the start of the map file as they are and garbles only
// what follows.
constexpr size_t kHeaderSize = 1068;
constexpr size_t kGroupSize = 8192;

// Loads 2000 records and keeps their dump as the reference: after a repair, or a refused one, the
// dataset must dump the same text again.
class MaintenanceTest : public ToolTest {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so nothing is loaded when the engine cannot do the
    // work.
    if (!MaintenanceAvailable()) GTEST_SKIP() << "KdxVal and KdxFix are not there yet";
    LoadAddresses("addr", AddressCsv(AddressRecords(2000)));
    before_ = Kdx({"dump", Path("addr")}).out;
  }

  std::string before_;
};

TEST_F(MaintenanceTest, CheckPassesASoundDataset) {
  const KdxResult result = Kdx({"check", Path("addr")});
  EXPECT_TRUE(Succeeded(result));
  EXPECT_NE(result.out.find("no bad group"), std::string::npos) << result.out;
}

TEST_F(MaintenanceTest, CheckNamesADamagedGroup) {
  std::string data = ReadWholeFile(Path("ADDR.ISD"));
  // Groups are numbered from 1, so group 3 starts at 2 * 8192 = 16384, the offset the report must
  // show. The size check makes sure that the group is there in full before a byte of it is
  // changed.
  ASSERT_GT(data.size(), 3 * kGroupSize);
  // Group 3's first entry gets a key length of 0.
  data[2 * kGroupSize + 8] = 0;
  WriteWholeFile(Path("ADDR.ISD"), data);
  const KdxResult result = Kdx({"check", Path("addr")});
  // Finding damage is exit 1: the check itself ran, so the group list is on standard output and
  // the summary on standard error.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.out.find("       3         16384  group check 2"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("1 bad group"), std::string::npos) << result.err;
}

TEST_F(MaintenanceTest, RepairRebuildsAGarbledGroupMap) {
  std::string map = ReadWholeFile(Path("ADDR.ISM"));
  ASSERT_GT(map.size(), kHeaderSize + 8);
  // A fixed pattern instead of random bytes makes the damage the same in each run, and the file
  // keeps its length.
  for (size_t i = kHeaderSize; i < map.size(); ++i) map[i] = static_cast<char>(i * 37 + 11);
  WriteWholeFile(Path("ADDR.ISM"), map);

  // Standard input is a pipe here, so the tool cannot ask and refuses without --yes.
  EXPECT_EQ(Kdx({"repair", Path("addr")}).exit_code, 2);  // no terminal to confirm on
  const KdxResult repaired = Kdx({"repair", Path("addr"), "--yes"});
  ASSERT_TRUE(Succeeded(repaired));
  EXPECT_NE(repaired.out.find("rebuilt " + Path("ADDR.ISM")), std::string::npos);
  EXPECT_TRUE(Succeeded(Kdx({"check", Path("addr")})));
  EXPECT_EQ(Kdx({"dump", Path("addr")}).out, before_);
}

// A first group that fails its check stops the open, which names it; check describes it.
TEST_F(MaintenanceTest, ADamagedFirstGroupIsNamedAndChecked) {
  std::string data = ReadWholeFile(Path("ADDR.ISD"));
  data[2] = 9;  // the used length
  data[3] = 0;
  WriteWholeFile(Path("ADDR.ISD"), data);
  const KdxResult dump = Kdx({"dump", Path("addr")});
  EXPECT_EQ(dump.exit_code, 3);
  EXPECT_NE(dump.err.find(Path("ADDR.ISD") + ": the first group does not match " +
                          Path("ADDR.ISF") + " or fails its check"),
            std::string::npos)
      << dump.err;
  const KdxResult check = Kdx({"check", Path("addr")});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("       1             0  group check 5"), std::string::npos)
      << check.out;
}

// A data file cut short holds fewer groups than the header counts in use: check fails and says
// how many are missing, though every group it read is sound.
TEST_F(MaintenanceTest, CheckFailsADataFileMissingGroups) {
  const std::string data = ReadWholeFile(Path("ADDR.ISD"));
  const size_t groups = data.size() / kGroupSize;
  ASSERT_GT(groups, 4u);
  WriteWholeFile(Path("ADDR.ISD"), data.substr(0, (groups - 3) * kGroupSize));
  const KdxResult result = Kdx({"check", Path("addr")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("3 groups in use by the header are missing from the data file"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("no bad group"), std::string::npos) << result.out;
}

// A map file deleted, or one whose header is garbled: repair --rebuild-header writes a new
// header from what the dataset was created with and rebuilds; every record is back.
TEST_F(MaintenanceTest, RepairRebuildsALostOrGarbledHeader) {
  const std::string map = ReadWholeFile(Path("ADDR.ISM"));
  // The header's counts as info shows them.
  const auto counts = [&] {
    const std::string info = Kdx({"info", Path("addr")}).out;
    const size_t records = info.find("records ");
    const size_t entries = info.find("entries ");
    if (records == std::string::npos || entries == std::string::npos) return info;
    return info.substr(records, info.find('\n', records) - records) + "|" +
           info.substr(entries, info.find('\n', entries) - entries);
  };
  const std::string counted = counts();
  const struct {
    const char* what;
    bool remove;
  } cases[] = {{"map file deleted", true}, {"header garbled", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = map;
    for (size_t i = 0; i < kHeaderSize; ++i) damaged[i] = static_cast<char>(i * 37 + 11);
    if (c.remove) {
      ASSERT_EQ(std::remove(Path("ADDR.ISM").c_str()), 0);
    } else {
      WriteWholeFile(Path("ADDR.ISM"), damaged);
    }
    const KdxResult plain = Kdx({"repair", Path("addr"), "--yes"});
    EXPECT_NE(plain.exit_code, 0);
    EXPECT_NE(plain.err.find("--rebuild-header"), std::string::npos) << plain.err;

    const KdxResult repaired =
        Kdx({"repair", Path("addr"), "--yes", "--rebuild-header", "--descriptor",
             kAddressDescriptor, "--key-length", std::to_string(kAddressKeyLength), "--group-size",
             std::to_string(kGroupSize)});
    ASSERT_TRUE(Succeeded(repaired));
    EXPECT_TRUE(Succeeded(Kdx({"check", Path("addr")})));
    EXPECT_EQ(Kdx({"dump", Path("addr")}).out, before_);
    EXPECT_EQ(counts(), counted);
    EXPECT_EQ(FileExistsAt(Path("ADDR.ISM.damaged")), !c.remove);
    std::remove(Path("ADDR.ISM.damaged").c_str());
  }
  // A group size that does not divide the data file is refused before anything is written.
  const KdxResult wrong =
      Kdx({"repair", Path("addr"), "--yes", "--rebuild-header", "--descriptor", kAddressDescriptor,
           "--key-length", std::to_string(kAddressKeyLength), "--group-size", "3000"});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(Kdx({"dump", Path("addr")}).out, before_);
}

TEST_F(MaintenanceTest, RepairCanDropTheFirstKeyFile) {
  ASSERT_TRUE(Succeeded(Kdx({"repair", Path("addr"), "--yes", "--drop-first-keys"})));
  EXPECT_FALSE(FileExistsAt(Path("ADDR.ISF")));
  // The dump does not depend on the .ISF file: all records come back in the same order without it.
  EXPECT_EQ(Kdx({"dump", Path("addr")}).out, before_);
}

TEST_F(MaintenanceTest, RepairRefusesADatasetInUse) {
  const std::string name = Path("addr");
  HSTR host_name = HostStrAlloc(name.data(), static_cast<uint32_t>(name.size()));
  const int16_t cache = 0;
  const int16_t mode = 0;
  int32_t handle = 0;
  // The handle belongs to the test's own process while kdx runs in another, so this is real use by
  // a second program. It must stay open until the repair has been refused.
  ASSERT_EQ(KdxOpen(&host_name, &cache, &mode, &handle), KST_OK);
  const KdxResult result = Kdx({"repair", name, "--yes"});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_NE(result.err.find("another program has the dataset open"), std::string::npos)
      << result.err;
  EXPECT_EQ(KdxClose(&handle), KST_OK);
  HostStrFree(host_name);
  EXPECT_EQ(Kdx({"dump", name}).out, before_);
}

// Uses ToolTest and not MaintenanceTest, so it is not skipped: a missing data file must be
// reported even when the engine has no check or repair.
TEST_F(ToolTest, CheckAndRepairNameAMissingDataset) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", Path("none")},
        std::vector<std::string>{"repair", Path("none"), "--yes"}}) {
    const KdxResult result = Kdx(args);
    EXPECT_EQ(result.exit_code, 5) << args[0];
    EXPECT_NE(result.err.find(Path("NONE.ISD")), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace kdx::test
