// The subcommands of kdx, one file each; each adds itself to the command line.
#ifndef KDX_TOOLS_KDX_COMMANDS_H_
#define KDX_TOOLS_KDX_COMMANDS_H_

#include <CLI/CLI.hpp>

#include "tools/kdx/dataset.h"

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

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_COMMANDS_H_
