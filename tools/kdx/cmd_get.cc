// kdx get DATASET KEY: the record under a primary key, or the records with a secondary key's
// value.
#include <memory>
#include <string>

#include "tools/kdx/commands.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/host_string.h"
#include "tools/kdx/output_file.h"
#include "tools/kdx/record_cursor.h"
#include "tools/kdx/row_formats.h"
#include "tools/kdx/tool_error.h"
#include "tools/kdx/wording.h"

namespace kdx::tool {

namespace {

// Looks up a key with KdxGet and writes the decoded record to standard output. For a secondary key
// with --all it calls again in the next-equal mode until the engine answers not found. That status
// is therefore an error on the first call and the normal end on later ones. The handle, the key
// and the output strings are the same throughout the loop; only the mode changes.
constexpr int16_t kSeekRaw = 0x0000 | kRawRecord;
constexpr int16_t kNextEqualRaw = 0x0002 | 0x0020 | kRawRecord;
constexpr int16_t kRecordWithoutData = 765;

struct GetOptions {
  std::string dataset;
  std::string key;
  int key_index = 0;
  bool all = false;
  Format format = Format::kCsv;
  bool shared = false;
};

void RunGet(const GetOptions& options) {
  Dataset dataset(options.dataset, Access::kRead, options.shared);
  // The index is checked while still an int: narrowing it first would turn 70000 into 4464.
  dataset.CheckKeyIndex(options.key_index);
  const int16_t index = static_cast<int16_t>(options.key_index);
  HostString key_in(options.key);
  HostString key_out;
  HostString primary;
  HostString data;
  OutputFile output("-");
  output.Write(FormatHeader(options.format, dataset.fields()));
  const int16_t* mode = &kSeekRaw;
  // found is the number of records already written. If three records share the value, calls one to
  // three write them, and the fourth gets not found with found at 3 and leaves the loop.
  for (int found = 0;; ++found) {
    // The string is reused, so it is emptied before each call to keep an earlier record's bytes
    // out of the next result.
    data.Clear();
    const int16_t status = KdxGet(dataset.handle(), &index, mode, key_in.variable(),
                                  key_out.variable(), primary.variable(), data.variable());
    if (status == KST_NOT_FOUND && found > 0) break;
    if (status == KST_NOT_FOUND) {
      throw ToolError(kExitNotClean, dataset.files().data + ": no record with " +
                                         (index == 0 ? "key" : "key " + std::to_string(index)) +
                                         " \"" + ShownText(options.key) + "\"");
    }
    // A record without data is not a failure: it goes on with an empty record, and its primary key
    // is still shown.
    if (status != KST_OK && status != kRecordWithoutData) {
      FailStatus(dataset.files().data, "cannot read \"" + ShownText(options.key) + "\"", status);
    }
    const std::string record(status == kRecordWithoutData ? std::string_view() : data.view());
    const std::string primary_key(primary.view());
    // Raw output needs no field values, so the record is not decoded and the row holds the primary
    // key alone.
    const Row row = options.format == Format::kRaw ? Row{primary_key, {}}
                                                   : DecodeRow(dataset, primary_key, record);
    std::string line;
    std::string problem;
    if (!FormatRow(options.format, dataset.fields(), row, record, &line, &problem)) {
      throw ToolError(kExitBadInput, problem);
    }
    output.Write(line);
    // A primary key names one record; a secondary value may name many, in primary key order.
    if (index == 0 || !options.all) break;
    // Set only after the first lookup has succeeded, since there must be a current record for a
    // next one to follow.
    mode = &kNextEqualRaw;
  }
  output.Commit();
  dataset.Close();
}

}  // namespace

void AddGetCommand(CLI::App& app) {
  auto options = std::make_shared<GetOptions>();
  CLI::App* command = app.add_subcommand(
      "get", "The record under a key (letter case and runs of blanks do not matter)");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  command->add_option("KEY", options->key, "The key, or the secondary key's value")->required();
  command->add_option("-k,--key", options->key_index,
                      "0 the primary key (default), or a keyed field's number");
  command->add_flag("-a,--all", options->all,
                    "With a secondary key: every record with the value, not only the first");
  command->add_option("-f,--format", options->format, "csv (default), json or raw")
      ->transform(Choice(FormatChoices()));
  AddSharedOption(*command, &options->shared);
  command->callback([options] { RunGet(*options); });
}

}  // namespace kdx::tool
