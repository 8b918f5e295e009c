// A folder for datasets and the kdx program to run on them.
#ifndef KDX_TESTS_TOOLS_TOOL_FIXTURE_H_
#define KDX_TESTS_TOOLS_TOOL_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/kdx_process.h"

namespace kdx::test {

class ToolTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }

  // Runs kdx; the result's streams are shown when an expectation on it fails.
  KdxResult Kdx(const std::vector<std::string>& args, const std::string& input = "") {
    return RunKdx(args, input);
  }

  // Creates `name` with the address layout and loads `csv` into it; asserts success.
  void LoadAddresses(const std::string& name, const std::string& csv);

  TempDir dir_;
};

// Whether the engine's validation and repair are there: until they are, KdxVal and KdxFix
// answer KST_BAD_PARAMETER_VALUE, and the tests of check and repair skip.
bool MaintenanceAvailable();

::testing::AssertionResult Succeeded(const KdxResult& result);

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace kdx::test

#endif  // KDX_TESTS_TOOLS_TOOL_FIXTURE_H_
