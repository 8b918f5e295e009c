// kdx check DATASET: reads every group of the data file and runs the group check on it
// (KdxVal), then shows the findings as a table. Exit status 0 only when no group is bad and the
// data file holds every group the header counts in use.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "kdx/kdxeng32.h"
#include "tools/kdx/commands.h"
#include "tools/kdx/damaged_journal.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/host_string.h"
#include "tools/kdx/maintenance.h"
#include "tools/kdx/tool_error.h"
#include "tools/kdx/validation_report.h"
#include "tools/kdx/wording.h"

namespace kdx::tool {

namespace {

// Runs KdxVal over the dataset while a MaintenancePump is alive, parses the text it returns into a
// ValidationReport and prints the findings. The verdict comes after the table: an interrupted
// walk, bad groups or missing groups each leave by a ToolError that carries the exit status, and a
// plain return means that the check passed. The options are filled in by the command line parser
// before its callback starts the run.
struct CheckOptions {
  std::string dataset;
  bool quiet = false;
};

// Gives the text for the finding column. Seek and read errors are worded from the kind alone; a
// bad group is worded from its status, so status 2 gives "group check 2: an entry with a key
// length of 0". A status without wording of its own, such as 4, still shows its number, followed
// by "failed".
std::string Finding(const GroupProblem& problem) {
  switch (problem.kind) {
    case GroupProblem::kSeekError:
      return "cannot be positioned to";
    case GroupProblem::kReadError:
      return "read in part only (the data file ends inside it)";
    case GroupProblem::kBadGroup:
      break;
  }
  const std::string status = "group check " + std::to_string(problem.status) + ": ";
  switch (problem.status) {
    case 1:
      return status + "an entry length out of range";
    case 2:
      return status + "an entry with a key length of 0";
    case 3:
      return status + "entries run past the group's end";
    case 5:
      return status + "the used length does not match the entries";
    default:
      return status + "failed";
  }
}

// Groups the header counts in use but the walk did not find: the data file was cut short, or
// the walk stopped early. Empty when none is missing.
std::string MissingGroups(const ValidationReport& report) {
  // A negative count cannot be compared, so the answer is empty before the end-of-file test is
  // reached.
  if (report.groups_expected < 0 || report.groups_found < 0) return "";
  if (report.groups_found >= report.groups_expected && report.end_of_file) return "";
  // This can be 0 or less when the walk stopped early. With 10 expected, 7 found and the end
  // reached, 3 groups are reported missing; with 10 expected, 10 found and the end not reached,
  // the text holds the early stop alone.
  const int64_t missing = report.groups_expected - report.groups_found;
  std::string text;
  if (missing > 0) {
    text = Counted(static_cast<uint64_t>(missing), "group") + " in use by the header " +
           (missing == 1 ? "is" : "are") + " missing from the data file";
  }
  if (!report.end_of_file) {
    if (!text.empty()) text += "; ";
    text += "the walk stopped before the end of the data file";
  }
  return text +
         "; kdx repair rebuilds the map from the groups that are there (the records of "
         "missing groups are lost)";
}

void PrintProblems(const ValidationReport& report) {
  if (report.problems.empty()) return;
  std::printf("%8s  %12s  %s\n", "group", "offset", "finding");
  for (const GroupProblem& problem : report.problems) {
    // An offset is shown for bad groups only; for a seek or read error the column stays blank.
    const std::string offset =
        problem.kind == GroupProblem::kBadGroup ? std::to_string(problem.offset) : "";
    std::printf("%8lld  %12s  %s\n", static_cast<long long>(problem.group), offset.c_str(),
                Finding(problem).c_str());
  }
}

void RunCheck(const CheckOptions& options) {
  const DatasetFiles files = FilesOf(options.dataset);
  RequireFiles(files);
  HostString name(options.dataset);
  HostString text;
  const int16_t mode = 0;
  int16_t status;
  bool cancelled;
  {
    // The inner scope ends the pump before anything is printed or thrown below. Its cancelled flag
    // has to be copied out while the pump still exists.
    MaintenancePump pump(Maintenance::kValidate, options.dataset, options.quiet);
    status = KdxVal(name.variable(), text.variable(), &mode);
    cancelled = pump.cancelled();
  }
  // A failed call is dealt with before its text is parsed. Cancellation is looked at later, so
  // that the findings gathered up to then are still printed.
  if (status != KST_OK) {
    ExplainDamagedJournal(files, status);
    FailStatus(files.data, "cannot validate the dataset", status);
  }
  const ValidationReport report = ParseValidationReport(text.view());

  // The count of groups read is raised to at least 0 before the cast, since -1 as an unsigned
  // 64-bit number would print as 18446744073709551615.
  std::printf(
      "%s: %s read, %lld in use by the header\n", files.data.c_str(),
      Counted(static_cast<uint64_t>(std::max<int64_t>(report.groups_found, 0)), "group").c_str(),
      static_cast<long long>(report.groups_expected));
  PrintProblems(report);
  for (const std::string& item : report.unknown) std::printf("  %s\n", item.c_str());
  // This has to come before the search for missing groups: a walk that was cut short would
  // otherwise be reported as a data file with groups missing.
  if (cancelled)
    throw ToolError(kExitInterrupted,
                    "check interrupted; the table covers the "
                    "groups read before");
  const std::string missing = MissingGroups(report);
  // Bad groups lead the message and missing groups are added to it, so a dataset with both gets
  // one error that names both.
  if (!report.problems.empty()) {
    throw ToolError(kExitNotClean, files.data + ": " +
                                       Counted(report.problems.size(), "bad group") +
                                       (missing.empty() ? "" : "; " + missing) +
                                       "; kdx repair rebuilds the map, not the groups");
  }
  if (!missing.empty()) throw ToolError(kExitNotClean, files.data + ": " + missing);
  std::printf("no bad group, no group missing\n");
}

}  // namespace

void AddCheckCommand(CLI::App& app) {
  // The callback runs during parsing, after this function has returned. Its copy of the shared
  // pointer keeps the options alive, and the parser writes into the same object.
  auto options = std::make_shared<CheckOptions>();
  CLI::App* command = app.add_subcommand(
      "check",
      "Checks every group of the data file; exit status 0 only when no group is bad or missing");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  AddQuietOption(*command, &options->quiet);
  command->callback([options] { RunCheck(*options); });
}

}  // namespace kdx::tool
