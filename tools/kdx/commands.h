// The subcommands of kdx, one file each; each adds itself to the command line.
#ifndef KDX_TOOLS_KDX_COMMANDS_H_
#define KDX_TOOLS_KDX_COMMANDS_H_

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "tools/kdx/dataset.h"
#include "tools/kdx/new_dataset.h"

namespace kdx::tool {

void AddInfoCommand(CLI::App& app);
void AddDumpCommand(CLI::App& app);
void AddLoadCommand(CLI::App& app);
void AddGetCommand(CLI::App& app);
void AddPutCommand(CLI::App& app);
void AddDeleteCommand(CLI::App& app);
void AddCheckCommand(CLI::App& app);
void AddRepairCommand(CLI::App& app);
void AddExportSqliteCommand(CLI::App& app);

// Options several subcommands share.
void AddSharedOption(CLI::App& command, bool* shared);
void AddQuietOption(CLI::App& command, bool* quiet);
void AddPutModeOption(CLI::App& command, PutMode* mode);
// A check that takes one of the names (in any case) and hands on its value; any other text is
// refused in words ("must be csv, json or raw").
CLI::Validator Choice(const std::vector<std::pair<std::string, std::string>>& names);
// An option whose value is one of `choices`, kept as written in `choices`.
void AddChoiceOption(CLI::App& command, const std::string& name, std::string* value,
                     const std::vector<std::string>& choices, const std::string& description);
// The formats' names (row_formats.h) for Choice.
std::vector<std::pair<std::string, std::string>> FormatChoices();
// --descriptor, --key-length, --group-size, --initial-groups, --no-first-keys.
void AddNewDatasetOptions(CLI::App& command, NewDatasetSpec* spec);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_COMMANDS_H_
