/*
 * Prepares datasets for the tool tests and judges runs of the program: loading goes through kdx's
 * own load command, a probe calls the engine directly, and a finished run becomes an assertion
 * result that carries its exit status and output.
 */
#include "tests/tools/tool_fixture.h"

#include "kdx/kdxeng32.h"
#include "tests/tools/address_records.h"

namespace kdx::test {

// The ASSERT leaves only this function, so a caller goes on after a failed load unless it checks
// for a fatal failure itself.
void ToolTest::LoadAddresses(const std::string& name, const std::string& csv) {
  WriteWholeFile(Path(name + ".csv"), csv);
  ASSERT_TRUE(Succeeded(
      Kdx({"load", Path(name), Path(name + ".csv"), "--create", "--descriptor", kAddressDescriptor,
           "--key-length", std::to_string(kAddressKeyLength), "--group-size", "8192"})));
}

// The probe names a dataset in a fresh, empty folder, so there is nothing to validate. Any status
// except KST_BAD_PARAMETER_VALUE, other errors included, means the function is there.
bool MaintenanceAvailable() {
  TempDir dir;
  const std::string path = dir.File("none");
  HSTR name = HostStrAlloc(path.data(), static_cast<uint32_t>(path.size()));
  HSTR report = 0;
  const int16_t mode = 0;
  const int16_t status = KdxVal(&name, &report, &mode);
  HostStrFree(name);
  HostStrFree(report);
  return status != KST_BAD_PARAMETER_VALUE;
}

::testing::AssertionResult Succeeded(const KdxResult& result) {
  if (result.exit_code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "exit " << result.exit_code << "\nstdout: " << result.out.substr(0, 2000)
         << "\nstderr: " << result.err.substr(0, 2000);
}

}  // namespace kdx::test
