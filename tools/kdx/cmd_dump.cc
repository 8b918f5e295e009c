// kdx dump DATASET: every record in the order of a key, as CSV, JSON Lines or raw bytes.
#include <memory>
#include <string>

#include "tools/kdx/commands.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/interrupt.h"
#include "tools/kdx/output_file.h"
#include "tools/kdx/progress.h"
#include "tools/kdx/record_cursor.h"
#include "tools/kdx/row_formats.h"
#include "tools/kdx/tool_error.h"
#include "tools/kdx/wording.h"

namespace kdx::tool {

namespace {

// Walks the dataset with a RecordCursor on the chosen key and writes a header, then one formatted
// piece of output per record, to an OutputFile. The output is committed only after the cursor has
// run out, so an interrupt or a record that cannot be formatted leaves by an exception with the
// commit not reached. Interrupts are polled between records rather than acted on at once.
struct DumpOptions {
  std::string dataset;
  int key = 0;
  Format format = Format::kCsv;
  std::string output = "-";
  bool quiet = false;
  bool shared = false;
};

void RunDump(const DumpOptions& options) {
  CatchInterrupts();
  // The dataset and the cursor come before the output, so an exception from opening either is
  // raised before any output has been started.
  Dataset dataset(options.dataset, Access::kRead, options.shared);
  RecordCursor cursor(dataset, options.key);
  OutputFile output(options.output);
  output.Write(FormatHeader(options.format, dataset.fields()));
  Progress progress("records", static_cast<uint64_t>(dataset.info().records), options.quiet);
  std::string primary;
  std::string record;
  std::string line;
  std::string problem;
  uint64_t done = 0;
  while (cursor.Next(&primary, &record)) {
    // Polled once per record, after the read; the record just fetched is dropped.
    if (InterruptRequested()) {
      // An empty temporary path means standard output, where earlier lines may already be out, so
      // the message claims "not written" only for a named file.
      throw ToolError(kExitInterrupted,
                      "dump interrupted" + (output.temporary_path().empty()
                                                ? std::string()
                                                : "; " + output.path() + " not written"));
    }
    // Raw output skips decoding: the row carries just the primary key, and FormatRow takes the
    // bytes from the record argument.
    const Row row =
        options.format == Format::kRaw ? Row{primary, {}} : DecodeRow(dataset, primary, record);
    if (!FormatRow(options.format, dataset.fields(), row, record, &line, &problem)) {
      throw ToolError(kExitBadInput,
                      dataset.files().data + ": record \"" + ShownText(primary) + "\": " + problem);
    }
    output.Write(line);
    // Counted after the write, so the first record shows as 1 and the bar does not run ahead of
    // the output.
    progress.Update(++done);
  }
  output.Commit();
  dataset.Close();
}

}  // namespace

void AddDumpCommand(CLI::App& app) {
  auto options = std::make_shared<DumpOptions>();
  CLI::App* command = app.add_subcommand(
      "dump",
      "Every record in the order of a key, decoded by the stored descriptor, with its "
      "primary key");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  command->add_option("-k,--key", options->key,
                      "Key to order by: 0 the primary key (default), or a keyed field's number; "
                      "records without a value for a secondary key are left out");
  command->add_option("-f,--format", options->format, "csv (default), json (JSON Lines) or raw")
      ->transform(Choice(FormatChoices()));
  command->add_option("-o,--output", options->output,
                      "File to write (default: standard output); written whole or not at all");
  AddQuietOption(*command, &options->quiet);
  AddSharedOption(*command, &options->shared);
  command->callback([options] { RunDump(*options); });
}

}  // namespace kdx::tool
