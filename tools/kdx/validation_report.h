// The report KdxVal returns, read back into its items. The items each end with a comma (the
// bad-group item holds one more inside): "Group %d seek error,", "Group %d read error,",
// "-EOF-,", "  Pgroup = %5d  Length = %5d, Offset = %9ld  Status = %d,",
// "Groups Expected = %d,", "Groups Found    = %d,".
#ifndef KDX_TOOLS_KDX_VALIDATION_REPORT_H_
#define KDX_TOOLS_KDX_VALIDATION_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kdx::tool {

struct GroupProblem {
  enum Kind { kSeekError, kReadError, kBadGroup } kind = kBadGroup;
  int64_t group = 0;   // from 1
  int64_t length = 0;  // bad group: the group size
  int64_t offset = 0;  // bad group: its byte offset in the data file
  int64_t status = 0;  // bad group: the group check's result
};

struct ValidationReport {
  std::vector<GroupProblem> problems;
  bool end_of_file = false;
  int64_t groups_expected = -1;  // -1 when the report did not say
  int64_t groups_found = -1;
  std::vector<std::string> unknown;  // items of no known shape, kept for the reader
};

ValidationReport ParseValidationReport(std::string_view text);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_VALIDATION_REPORT_H_
