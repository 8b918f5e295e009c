// kdx: a command-line tool for Kestrel datasets.
#include <cstdio>
#include <new>

#include "tools/kdx/commands.h"
#include "tools/kdx/tool_error.h"

namespace kdx::tool {

void AddSharedOption(CLI::App& command, bool* shared) {
  command.add_flag("--shared", *shared,
                   "Open in a shared mode (2 to read, 3 to update), so that other programs can "
                   "use the dataset meanwhile");
}

void AddQuietOption(CLI::App& command, bool* quiet) {
  command.add_flag("-q,--quiet", *quiet, "No progress bar");
}

void AddPutModeOption(CLI::App& command, PutMode* mode) {
  // The transformer maps the typed word to its PutMode before it is stored, ignoring case, so
  // "ADD" gives kAdd; a word outside the map is a parse error and ends as a usage error.
  const std::map<std::string, PutMode> names = {
      {"put", PutMode::kPut}, {"add", PutMode::kAdd}, {"replace", PutMode::kReplace}};
  command
      .add_option("-m,--mode", *mode,
                  "put: add or replace (default); add: the key must be new; replace: the key "
                  "must exist")
      ->transform(CLI::CheckedTransformer(names, CLI::ignore_case));
}

}  // namespace kdx::tool

int main(int argc, char** argv) {
  using namespace kdx::tool;
  CLI::App app(
      "Look into, load, dump, check and repair Kestrel datasets.\n"
      "DATASET is a dataset's name: its files are NAME.ISD, .ISM, .ISF and .ISL, the\n"
      "last path component upper-cased and any extension replaced.",
      "kdx");
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 done; 1 no such record, or check found a bad group; 2 usage; "
      "3 the engine refused (the message names the status and the file); 4 bad input; "
      "5 a file that cannot be read or written; 130 interrupted.");
  AddInfoCommand(app);
  AddDumpCommand(app);
  AddLoadCommand(app);
  AddGetCommand(app);
  AddPutCommand(app);
  AddDeleteCommand(app);
  AddCheckCommand(app);
  AddRepairCommand(app);
  AddExportSqliteCommand(app);
  // Searches the subcommands registered above, so it must come after the Add calls.
  const auto known = [&app](const char* name) {
    return !app.get_subcommands([name](const CLI::App* c) { return c->check_name(name); }).empty();
  };
  // Tested before parsing so that a mistyped command gets this one message. A first argument
  // starting with '-' is left to the parser, which handles --help; an empty argument counts as
  // unknown.
  if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
    std::fprintf(stderr, "kdx: unknown subcommand \"%s\" (kdx --help lists them)\n", argv[1]);
    return kExitUsage;
  }
  try {
    // The chosen command does its work inside parse, so its ToolError and bad_alloc surface here
    // too.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a help request as a ParseError as well, with exit code 0; its various nonzero
    // codes are folded into the single usage status.
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "kdx: %s\n", e.what());
    return e.exit_code();
  } catch (const std::bad_alloc&) {
    // HostString throws this when the host runtime cannot allocate, hence the engine's exit
    // status.
    std::fprintf(stderr, "kdx: out of memory\n");
    return kExitEngine;
  }
  return kExitOk;
}
