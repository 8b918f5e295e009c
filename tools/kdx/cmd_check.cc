// kdx check DATASET: reads every group of the data file and runs the group check on it
// (KdxVal), then shows the findings as a table. Exit status 0 only when no group is bad.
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

namespace kdx::tool {

namespace {

struct CheckOptions {
  std::string dataset;
  bool quiet = false;
};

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

void RunCheck(const CheckOptions& options) {
  const DatasetFiles files = FilesOf(options.dataset);
  RequireDataFile(files);
  HostString name(options.dataset);
  HostString text;
  const int16_t mode = 0;
  int16_t status;
  bool cancelled;
  {
    MaintenancePump pump(Maintenance::kValidate, options.dataset, options.quiet);
    status = KdxVal(name.variable(), text.variable(), &mode);
    cancelled = pump.cancelled();
  }
  if (status != KST_OK) {
    ExplainDamagedJournal(files, status);
    FailStatus(files.data, "cannot validate the dataset", status);
  }
  const ValidationReport report = ParseValidationReport(text.view());

  std::printf("%s: %lld groups read, %lld in use by the header\n", files.data.c_str(),
              static_cast<long long>(report.groups_found),
              static_cast<long long>(report.groups_expected));
  if (!report.problems.empty()) {
    std::printf("%8s  %12s  %s\n", "group", "offset", "finding");
    for (const GroupProblem& problem : report.problems) {
      const std::string offset =
          problem.kind == GroupProblem::kBadGroup ? std::to_string(problem.offset) : "";
      std::printf("%8lld  %12s  %s\n", static_cast<long long>(problem.group), offset.c_str(),
                  Finding(problem).c_str());
    }
  }
  for (const std::string& item : report.unknown) std::printf("  %s\n", item.c_str());
  if (cancelled)
    throw ToolError(kExitInterrupted,
                    "check interrupted; the table covers the "
                    "groups read before");
  if (!report.problems.empty()) {
    throw ToolError(kExitNotClean,
                    files.data + ": " + std::to_string(report.problems.size()) +
                        (report.problems.size() == 1 ? " bad group" : " bad groups") +
                        "; kdx repair rebuilds the map, not the groups");
  }
  std::printf("no bad group\n");
}

}  // namespace

void AddCheckCommand(CLI::App& app) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* command = app.add_subcommand(
      "check", "Checks every group of the data file; exit status 0 only when no group is bad");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  AddQuietOption(*command, &options->quiet);
  command->callback([options] { RunCheck(*options); });
}

}  // namespace kdx::tool
