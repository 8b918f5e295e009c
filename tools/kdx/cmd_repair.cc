// kdx repair DATASET: rebuilds the map file and the first-key file from the groups of the data
// file alone (KdxFix), for a dataset whose map or first keys were damaged or lost while its
// data file and header are sound.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "kdx/kdxeng32.h"
#include "tools/kdx/commands.h"
#include "tools/kdx/damaged_journal.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/dataset_header.h"
#include "tools/kdx/host_string.h"
#include "tools/kdx/maintenance.h"
#include "tools/kdx/tool_error.h"

namespace kdx::tool {

namespace {

struct RepairOptions {
  std::string dataset;
  bool drop_first_keys = false;
  std::string journal;  // for a damaged journal: "whole" or "leave"
  bool yes = false;
  bool quiet = false;
};

// KdxFix answers with numbers of its own besides statuses; 1 to 4 mean other things than the
// status names.
std::string RepairFailure(int16_t status) {
  switch (status) {
    case 1:
      return "no memory for the header, or the data file cannot be positioned";
    case 2:
      return "the start of a group cannot be read";
    case 3:  // KST_ACCESS_DENIED shares the number
      return "another program has the dataset open (KST_ACCESS_DENIED), or a first-key record "
             "cannot be written";
    case 4:
      return "a group in use follows an empty group (the data file is not compacted)";
    case 92:
      return "the map entries cannot be written in full; the map file is damaged";
    case 93:
      return "the header cannot be written in full; the map file is damaged";
    case 94:
      return "the map file cannot be created";
    case 95:
      return "the first-key file cannot be reopened";
    case 96:
      return "the first-key file cannot be created";
    case 97:
      return "the data file cannot be opened";
    case 98:
      return "no memory for the map entries";
    case 99:
      return "the map file cannot be opened";
    case KST_BAD_FILE:
      return "the header describes no dataset the data file can hold (KST_BAD_FILE)";
    default:
      return StatusName(status);
  }
}

// KdxFix's mode: the first-key choice, plus what to do with a damaged journal.
int16_t RepairMode(const RepairOptions& options) {
  constexpr int16_t kRollBackWholeRecords = 0x100;
  constexpr int16_t kLeaveAsCrashLeft = 0x200;
  int16_t mode = options.drop_first_keys ? 1 : 0;
  if (options.journal == "whole") mode = static_cast<int16_t>(mode | kRollBackWholeRecords);
  if (options.journal == "leave") mode = static_cast<int16_t>(mode | kLeaveAsCrashLeft);
  return mode;
}

bool Confirmed(const DatasetFiles& files) {
  if (!::isatty(STDIN_FILENO)) return false;
  std::fprintf(stderr,
               "Rebuild %s and the first keys from the groups of %s? Nobody may use the "
               "dataset meanwhile. [y/N] ",
               files.map.c_str(), files.data.c_str());
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

void RunRepair(const RepairOptions& options) {
  const DatasetFiles files = FilesOf(options.dataset);
  RequireDataFile(files);
  if (!options.yes && !Confirmed(files)) {
    throw ToolError(kExitUsage, "repair not confirmed (--yes confirms it without asking)");
  }
  HostString name(options.dataset);
  const int16_t mode = RepairMode(options);
  int16_t status;
  {
    MaintenancePump pump(Maintenance::kRepair, options.dataset, options.quiet);
    status = KdxFix(name.variable(), &mode);
  }
  if (status == KST_INTERUPTED) {
    throw ToolError(kExitInterrupted,
                    "repair interrupted before the map file was rewritten: "
                    "it is as it was; run kdx repair again");
  }
  if (status != KST_OK) {
    if (options.journal.empty()) ExplainDamagedJournal(files, status);
    throw ToolError(kExitEngine, files.data + ": repair failed with status " +
                                     std::to_string(status) + ": " + RepairFailure(status));
  }
  // Told from the rebuilt header: a dataset with a bad group may not open, and repair does not
  // mend groups.
  const auto header = ReadDatasetHeader(files.map);
  if (header) {
    std::printf("rebuilt %s: %u groups in use, %u spare, %u records\n", files.map.c_str(),
                header->groups_in_use, header->spare_groups, header->record_count);
  }
  if (options.drop_first_keys) {
    std::printf("removed %s: the dataset goes on without first keys\n", files.first_keys.c_str());
  } else {
    std::printf("rebuilt %s: one first key per group\n", files.first_keys.c_str());
  }
}

}  // namespace

void AddRepairCommand(CLI::App& app) {
  auto options = std::make_shared<RepairOptions>();
  CLI::App* command = app.add_subcommand(
      "repair",
      "Rebuilds the map file and the first-key file from the data file's groups, "
      "after a confirmation");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  command->add_flag("--drop-first-keys", options->drop_first_keys,
                    "Remove the first-key file after the rebuild");
  command
      ->add_option("--journal", options->journal,
                   "For a damaged journal: whole (put back the records it still proves, then "
                   "rebuild) or leave (keep the files as the crash left them, then rebuild)")
      ->check(CLI::IsMember({"whole", "leave"}));
  command->add_flag("-y,--yes", options->yes, "Do not ask");
  AddQuietOption(*command, &options->quiet);
  command->callback([options] { RunRepair(*options); });
}

}  // namespace kdx::tool
