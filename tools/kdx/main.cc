// kdx: a command-line tool for Kestrel datasets.
#include <cstdio>
#include <new>

#include "tools/kdx/commands.h"
#include "tools/kdx/row_formats.h"
#include "tools/kdx/tool_error.h"
#include "tools/kdx/version.h"

namespace kdx::tool {

void AddSharedOption(CLI::App& command, bool* shared) {
  command.add_flag("--shared", *shared,
                   "Open in a shared mode (2 to read, 3 to update), so that other programs can "
                   "use the dataset meanwhile");
}

void AddQuietOption(CLI::App& command, bool* quiet) {
  command.add_flag("-q,--quiet", *quiet, "No progress bar");
}

CLI::Validator Choice(const std::vector<std::pair<std::string, std::string>>& names) {
  std::string words;
  for (size_t i = 0; i < names.size(); ++i) {
    words += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
    words += names[i].first;
  }
  return CLI::Validator(
      [names, words](std::string& text) -> std::string {
        for (const auto& [name, value] : names) {
          if (CLI::detail::to_lower(text) == name) {
            text = value;
            return "";
          }
        }
        return "must be " + words + ", not \"" + text + "\"";
      },
      words);
}

void AddChoiceOption(CLI::App& command, const std::string& name, std::string* value,
                     const std::vector<std::string>& choices, const std::string& description) {
  std::vector<std::pair<std::string, std::string>> names;
  for (const std::string& choice : choices) names.emplace_back(choice, choice);
  command.add_option(name, *value, description)->transform(Choice(names));
}

std::vector<std::pair<std::string, std::string>> FormatChoices() {
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& [name, format] : FormatNames()) {
    names.emplace_back(name, std::to_string(static_cast<int>(format)));
  }
  return names;
}

void AddPutModeOption(CLI::App& command, PutMode* mode) {
  const auto number = [](PutMode m) { return std::to_string(static_cast<int>(m)); };
  command
      .add_option("-m,--mode", *mode,
                  "put: add or replace (default); add: the key must be new; replace: the key "
                  "must exist")
      ->transform(Choice({{"put", number(PutMode::kPut)},
                          {"add", number(PutMode::kAdd)},
                          {"replace", number(PutMode::kReplace)}}));
}

void AddNewDatasetOptions(CLI::App& command, NewDatasetSpec* spec) {
  command.add_option("--descriptor", spec->descriptor,
                     "New dataset: the field descriptor, e.g. \"X$*30,$*20,%\"");
  command
      .add_option("--key-length", spec->key_length,
                  "New dataset: the primary key's length, 1 to 255")
      ->check(CLI::Range(1, 255));
  command
      .add_option("--group-size", spec->group_size,
                  "New dataset: bytes per group, 1024 to 32768 (default 8192, or 32768 for an "
                  "input file over 48 MiB); the dataset holds about 16,380 groups")
      ->check(CLI::Range(1024, 32768));
  command
      .add_option("--initial-groups", spec->initial_groups,
                  "New dataset: groups written at create (default 1)")
      ->check(CLI::Range(1, 16383));
  command.add_flag("--no-first-keys", spec->no_first_keys, "New dataset: keep no first-key file");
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
  app.set_version_flag("--version", VersionText());
  app.footer(
      "Exit status: 0 done; 1 no such record, or check found a bad or missing group; 2 usage; "
      "3 the engine refused (the message names the status and the file); 4 bad input; "
      "5 a file that cannot be read or written, or a dataset's file that is missing; "
      "130 interrupted.");
  AddInfoCommand(app);
  AddDumpCommand(app);
  AddLoadCommand(app);
  AddGetCommand(app);
  AddPutCommand(app);
  AddDeleteCommand(app);
  AddCheckCommand(app);
  AddRepairCommand(app);
  AddExportSqliteCommand(app);
  const auto known = [&app](const char* name) {
    return !app.get_subcommands([name](const CLI::App* c) { return c->check_name(name); }).empty();
  };
  if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
    std::fprintf(stderr, "kdx: unknown subcommand \"%s\" (kdx --help lists them)\n", argv[1]);
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "kdx: %s\n", e.what());
    return e.exit_code();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kdx: out of memory\n");
    return kExitEngine;
  }
  return kExitOk;
}
