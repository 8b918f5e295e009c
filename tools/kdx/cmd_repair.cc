// kdx repair DATASET: rebuilds the map file and the first-key file from the groups of the data
// file alone (KdxFix), for a dataset whose map or first keys were damaged or lost while its
// data file and header are sound. With --rebuild-header, a lost or garbled header is written
// anew first from the group size, key length and descriptor the user gives, so that the intact
// data file can be recovered too.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "kdx/kdxeng32.h"
#include "tools/kdx/commands.h"
#include "tools/kdx/damaged_journal.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/dataset_header.h"
#include "tools/kdx/host_string.h"
#include "tools/kdx/maintenance.h"
#include "tools/kdx/new_dataset.h"
#include "tools/kdx/record_cursor.h"
#include "tools/kdx/tool_error.h"

namespace kdx::tool {

namespace {

struct RepairOptions {
  std::string dataset;
  bool drop_first_keys = false;
  std::string journal;  // for a damaged journal: "whole" or "leave"
  bool yes = false;
  bool quiet = false;
  bool rebuild_header = false;
  NewDatasetSpec spec;
};

// KdxFix's 3 is also KST_ACCESS_DENIED; an exclusive open tells them apart: it is refused
// (KST_ACCESS_DENIED or KST_BUSY) only while another program has the dataset.
bool HeldElsewhere(const std::string& name) {
  HostString host_name(name);
  const int16_t cache = 0;
  const int16_t mode = 1;
  int32_t handle = 0;
  const int16_t status = KdxOpen(host_name.variable(), &cache, &mode, &handle);
  if (status == KST_OK) (void)KdxClose(&handle);
  return status == KST_ACCESS_DENIED || status == KST_BUSY;
}

// KdxFix answers with numbers of its own besides statuses; 1 to 4 mean other things than the
// status names.
std::string RepairFailure(int16_t status, const std::string& name) {
  switch (status) {
    case 1:
      return "no memory for the header, or the data file cannot be positioned";
    case 2:
      return "the start of a group cannot be read";
    case 3:  // KST_ACCESS_DENIED shares the number
      return HeldElsewhere(name) ? "another program has the dataset open (KST_ACCESS_DENIED)"
                                 : "a first-key record cannot be written";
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
      return "the map file cannot be opened; kdx repair --rebuild-header writes a new one";
    case KST_BAD_FILE:
      return "the header describes no dataset the data file can hold (KST_BAD_FILE); kdx repair "
             "--rebuild-header writes a new one";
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

// The data file's length must be whole groups of the size given, or the size is not its own.
void CheckGroupSize(const DatasetFiles& files, int group_size) {
  struct stat info;
  if (::stat(files.data.c_str(), &info) != 0) FailSystem(files.data, "no such dataset", errno);
  const auto length = static_cast<uint64_t>(info.st_size);
  if (length == 0 || length % static_cast<uint64_t>(group_size) != 0) {
    throw ToolError(kExitUsage, files.data + ": its length (" + std::to_string(length) +
                                    " bytes) is not a whole number of groups of --group-size " +
                                    std::to_string(group_size));
  }
}

// Writes a fresh header and an empty map as KdxCreate makes them, in a folder of its own beside
// the dataset, and moves that map file into the dataset's place; a map file that was there is
// kept beside it as NAME.ISM.damaged. KdxFix then rebuilds the map from the data file's groups.
void RebuildHeader(const RepairOptions& options, const DatasetFiles& files) {
  const std::filesystem::path map(files.map);
  std::string pattern = (map.parent_path() / ".kdx-header-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    FailSystem(map.parent_path().string(), "cannot make a folder for the new header", errno);
  }
  const std::filesystem::path folder(pattern);
  const DatasetFiles fresh = FilesOf((folder / map.stem()).string());
  const auto clean_up = [&] {
    for (const std::string* file : {&fresh.data, &fresh.map, &fresh.first_keys, &fresh.lock}) {
      (void)std::remove(file->c_str());
    }
    (void)::rmdir(folder.c_str());
  };
  try {
    CreateDataset(fresh.data, options.spec);
  } catch (...) {
    clean_up();
    throw;
  }
  struct stat info;
  const std::string kept = files.map + ".damaged";
  const bool had_map = ::stat(files.map.c_str(), &info) == 0;
  if (had_map && std::rename(files.map.c_str(), kept.c_str()) != 0) {
    const int error = errno;
    clean_up();
    FailSystem(files.map, "cannot keep the old map file", error);
  }
  if (std::rename(fresh.map.c_str(), files.map.c_str()) != 0) {
    const int error = errno;
    clean_up();
    FailSystem(files.map, "cannot write the new header", error);
  }
  clean_up();
  std::printf("wrote a new header to %s%s\n", files.map.c_str(),
              had_map ? (" (the old map file is kept as " + kept + ")").c_str() : "");
}

// A new header counts no records: the counts are taken again by walking every key, so that info
// shows them and a later delete does not take them below 0.
void RecountHeader(const std::string& name, const DatasetFiles& files) {
  uint32_t records = 0;
  uint32_t entries = 0;
  {
    Dataset dataset(name, Access::kRead, false);
    std::vector<int> keys = {0};
    for (const Field& field : dataset.fields().fields()) {
      if (field.keyed) keys.push_back(field.number);
    }
    std::string primary;
    std::string record;
    for (const int key : keys) {
      RecordCursor cursor(dataset, key);
      while (cursor.Next(&primary, &record)) {
        ++entries;
        if (key == 0) ++records;
      }
    }
    dataset.Close();
  }
  if (!WriteHeaderCounts(files.map, records, entries)) {
    FailSystem(files.map, "cannot write the record counts", errno);
  }
}

void RunRepair(const RepairOptions& options) {
  const DatasetFiles files = FilesOf(options.dataset);
  if (options.rebuild_header) {
    (void)CheckSpec(options.spec);
    if (options.spec.group_size == 0) {
      throw ToolError(kExitUsage, "--rebuild-header needs the dataset's --group-size");
    }
    CheckGroupSize(files, options.spec.group_size);
  } else {
    RequireFiles(files);
  }
  if (!options.yes && !Confirmed(files)) {
    throw ToolError(kExitUsage, "repair not confirmed (--yes confirms it without asking)");
  }
  if (options.rebuild_header) RebuildHeader(options, files);
  HostString name(options.dataset);
  const int16_t mode = RepairMode(options);
  int16_t status;
  {
    MaintenancePump pump(Maintenance::kRepair, options.dataset, options.quiet);
    status = KdxFix(name.variable(), &mode);
  }
  if (status == KST_INTERRUPTED) {
    throw ToolError(kExitInterrupted,
                    "repair interrupted before the map file was rewritten: "
                    "it is as it was; run kdx repair again");
  }
  if (status != KST_OK) {
    if (options.journal.empty()) ExplainDamagedJournal(files, status);
    throw ToolError(kExitEngine, files.data + ": repair failed with status " +
                                     std::to_string(status) + ": " +
                                     RepairFailure(status, options.dataset));
  }
  if (options.rebuild_header) {
    try {
      RecountHeader(options.dataset, files);
    } catch (const ToolError& e) {
      throw ToolError(e.exit_code(), std::string("the map is rebuilt, but the record counts were "
                                                 "not taken again: ") +
                                         e.what());
    }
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
  command->add_flag("--rebuild-header", options->rebuild_header,
                    "The header is lost or garbled: write a new one from --group-size, "
                    "--key-length and --descriptor (as the dataset was created), then rebuild");
  AddNewDatasetOptions(*command, &options->spec);
  AddQuietOption(*command, &options->quiet);
  command->callback([options] { RunRepair(*options); });
}

}  // namespace kdx::tool
