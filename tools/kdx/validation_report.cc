/*
 * Splits the report by trying the known patterns at the front of the remaining text and cutting
 * off what matched. Items may come in any order, and problems keep the order of the report. Text
 * of no known shape is set aside up to its comma, and parsing goes on behind it.
 */
#include "tools/kdx/validation_report.h"

#include <cinttypes>
#include <cstdio>

namespace kdx::tool {

namespace {

// Matches one item at the start of `rest` by a scanf pattern ending in "%n"; the characters it
// took, or 0.
template <typename... Values>
size_t Match(const std::string& rest, const char* pattern, Values*... values) {
  // Stays 0 when the text after the last number differs. "Group 7 read error," against the seek
  // pattern still converts one field, but never reaches %n, so the field count alone would not
  // tell the two apart.
  int taken = 0;
  const int fields = std::sscanf(rest.c_str(), pattern, values..., &taken);
  return fields == static_cast<int>(sizeof...(Values)) && taken > 0 ? static_cast<size_t>(taken)
                                                                    : 0;
}

}  // namespace

ValidationReport ParseValidationReport(std::string_view text) {
  ValidationReport report;
  std::string rest(text);
  while (!rest.empty()) {
    GroupProblem problem;
    size_t taken = 0;
    if ((taken = Match(rest,
                       "  Pgroup = %" SCNd64 "  Length = %" SCNd64 ", Offset = %" SCNd64
                       "  Status = %" SCNd64 ",%n",
                       &problem.group, &problem.length, &problem.offset, &problem.status))) {
      problem.kind = GroupProblem::kBadGroup;
      report.problems.push_back(problem);
    } else if ((taken = Match(rest, "Group %" SCNd64 " seek error,%n", &problem.group))) {
      problem.kind = GroupProblem::kSeekError;
      report.problems.push_back(problem);
    } else if ((taken = Match(rest, "Group %" SCNd64 " read error,%n", &problem.group))) {
      problem.kind = GroupProblem::kReadError;
      report.problems.push_back(problem);
    } else if (rest.rfind("-EOF-,", 0) == 0) {
      taken = 6;
      report.end_of_file = true;
    } else if ((taken = Match(rest, "Groups Expected = %" SCNd64 ",%n", &report.groups_expected))) {
    } else if ((taken = Match(rest, "Groups Found    = %" SCNd64 ",%n", &report.groups_found))) {
    } else {
      // Without a comma the rest is one last item; "abc,-EOF-," gives "abc," here and the end mark
      // on the next pass.
      const size_t comma = rest.find(',');
      taken = comma == std::string::npos ? rest.size() : comma + 1;
      report.unknown.push_back(rest.substr(0, taken));
    }
    rest.erase(0, taken);  // every branch takes at least one character
  }
  return report;
}

}  // namespace kdx::tool
