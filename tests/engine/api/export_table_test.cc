// The public headers against the export table: each export's declared type is the table's (at
// compile time), and the headers declare no export, ordinal constant or entry type the table does
// not have.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <type_traits>

#include "engine/api/api.h"
#include "engine/api/export_names.h"
#include "kdx/kdxeng16.h"
#include "kdx/kdxeng32.h"
#include "tests/support/temp_dir.h"

namespace kdx::test {
namespace {

// Each test binary holds its build's header to the signatures with its own handle type, and the
// calls behind them to the same signatures.
#define KDX_NAMED(mixed, upper, ordinal32, ordinal16, result, call, parameters, arguments)        \
  static_assert(std::is_same_v<decltype(::KDX_EXPORT(mixed, upper)), result parameters>, #mixed); \
  static_assert(std::is_same_v<decltype(api::call), result parameters>, #call);
#define KDX_NAMED16(upper, ordinal16, result, call, parameters, arguments)                  \
  static_assert(!kBuild16 || std::is_same_v<decltype(::upper), result parameters>, #upper); \
  static_assert(std::is_same_v<decltype(api::call), result parameters>, #call);
#define KDX_UNNAMED16(ordinal16, header_constant, header_type, result, call, parameters)      \
  static_assert(header_constant == ordinal16, #header_constant);                              \
  static_assert(!kBuild16 || std::is_same_v<::header_type, result parameters>, #header_type); \
  static_assert(std::is_same_v<decltype(api::call), result parameters>, #call);
#include "engine/api/export_table.def"

std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.insert((*it)[1]);
  }
  return found;
}

std::string Header(const std::string& name) {
  return ReadWholeFile(std::string(KDX_SOURCE_DIR) + "/include/kdx/" + name);
}

// Declarations begin their line; the macro's own definition does not.
const char* const kExportPattern = R"(\nKDX_ENGINE_API\s+[\w\s\*]*?\b(\w+)\s*\()";

TEST(ExportTableTest, TheHeadersDeclareExactlyTheTablesExports) {
  std::set<std::string> names32 = {"kdxeng32_ordinal"};
  std::set<std::string> names16 = {"kdxeng16_ordinal"};
  std::set<std::string> constants16, types16;
#define KDX_NAMED(mixed, upper, ...) names32.insert(#mixed), names16.insert(#upper);
#define KDX_NAMED16(upper, ...) names16.insert(#upper);
#define KDX_UNNAMED16(ordinal16, header_constant, header_type, ...) \
  constants16.insert(#header_constant), types16.insert(#header_type);
#include "engine/api/export_table.def"

  const std::string header32 = Header("kdxeng32.h");
  const std::string header16 = Header("kdxeng16.h");
  EXPECT_EQ(Matches(header32, kExportPattern), names32);
  EXPECT_EQ(Matches(header16, kExportPattern), names16);
  EXPECT_EQ(Matches(header16, R"(\b(KDX16_\w+)\s*=)"), constants16);
  EXPECT_EQ(Matches(header16, R"(typedef\s+\w+\s+(\w+)\s*\()"), types16);
  EXPECT_EQ(Matches(header32, R"(typedef\s+\w+\s+(\w+)\s*\()"), std::set<std::string>{});
}

}  // namespace
}  // namespace kdx::test
