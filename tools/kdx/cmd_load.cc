// kdx load DATASET FILE: records from CSV or JSON Lines, optionally into a new dataset.
//
// A load is resumable: each record is stored by its own put, the dataset is flushed every
// kFlushEvery records and closed cleanly on Ctrl-C or a bad line, so what was stored stays
// stored and a second run with --from-line goes on where the first stopped.
#include <cstdio>
#include <memory>
#include <string>

#include "tools/kdx/commands.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/host_string.h"
#include "tools/kdx/input_file.h"
#include "tools/kdx/interrupt.h"
#include "tools/kdx/progress.h"
#include "tools/kdx/row_formats.h"
#include "tools/kdx/row_reader.h"
#include "tools/kdx/tool_error.h"

namespace kdx::tool {

namespace {

constexpr uint64_t kFlushEvery = 1000;

// The fields from descriptor to no_first_keys are read by Create alone and have no effect without
// --create. A key_length of 0 means the option was not given, since the command line accepts 1 to
// 255.
struct LoadOptions {
  std::string dataset;
  std::string input;
  std::string format;
  PutMode mode = PutMode::kPut;
  bool keep_going = false;
  int64_t from_line = 1;
  bool quiet = false;
  bool shared = false;
  bool create = false;
  std::string descriptor;
  int key_length = 0;
  int group_size = 0;
  int initial_groups = 1;
  bool no_first_keys = false;
};

// Runs before any Dataset exists, so a failure takes the data file's name from FilesOf. The values
// sit in named 16-bit variables because KdxCreate receives their addresses.
void Create(const LoadOptions& options) {
  if (options.descriptor.empty() || options.key_length == 0) {
    throw ToolError(kExitUsage, "--create needs --descriptor and --key-length");
  }
  HostString name(options.dataset);
  HostString descriptor(options.descriptor);
  const int16_t key_length = static_cast<int16_t>(options.key_length);
  // The group size travels as a 16-bit signed value: 32768 is passed as -32768.
  const int16_t group_size = static_cast<int16_t>(static_cast<uint16_t>(options.group_size));
  // The option's upper limit of 16383 keeps this cast from changing the value.
  const int16_t initial_groups = static_cast<int16_t>(options.initial_groups);
  const int16_t flags = options.no_first_keys ? 1 : 0;
  const int16_t status = KdxCreate(name.variable(), &key_length, &group_size, &initial_groups,
                                   &flags, descriptor.variable());
  if (status != KST_OK) FailStatus(FilesOf(options.dataset).data, "cannot create", status);
}

// Why a put refused a row: the engine's status, said for this row.
std::string Refusal(int16_t status, PutMode mode, const Dataset& dataset) {
  // An empty answer means that the status is not the row's own fault. RunLoad then stops the whole
  // load, even with --keep-going, since the next rows could fail the same way.
  switch (status) {
    case KST_INVALID_KEY:
      return "key refused (KST_INVALID_KEY): empty, longer than " +
             std::to_string(dataset.info().keyLength) + " bytes, or holding byte 0x01";
    case KST_INVALID_SECONDARY_KEY:
      return "a secondary key value refused (KST_INVALID_SECONDARY_KEY)";
    case KST_UPDATE_VIOLATION:
      return mode == PutMode::kAdd ? "the key exists already (KST_UPDATE_VIOLATION)"
                                   : "no record with this key (KST_UPDATE_VIOLATION)";
    default:
      return "";
  }
}

// Each turn of the loop reads one row, encodes it by the dataset's fields and stores it by its own
// put. A bad row, a failed encoding and a refused put meet in one branch, which ends the load or
// counts the row and goes on. The reader is made last because it works from both the input and the
// dataset's field list.
void RunLoad(const LoadOptions& options) {
  CatchInterrupts();
  InputFile input(options.input);  // before the create: a missing input makes no dataset
  if (options.create) Create(options);
  Dataset dataset(options.dataset, Access::kUpdate, options.shared);
  const Format format = options.format.empty()     ? FormatOfInput(options.input)
                        : options.format == "json" ? Format::kJson
                                                   : Format::kCsv;
  auto reader = MakeRowReader(format, input, dataset.fields());
  Progress progress("records", 0, options.quiet);

  uint64_t stored = 0;
  uint64_t refused = 0;
  // Starts at from_line, so an interrupt while earlier records are still being passed over names
  // the same starting line again.
  int64_t resume_line = options.from_line;  // where a second run would go on
  Row row;
  std::string record;
  std::string problem;
  for (;;) {
    // A bad row also comes back here as an ordinary result, with problem already filled in; only
    // the end of the input and an interrupt leave the loop at once.
    const RowRead read = reader->Next(&row, &problem);
    if (read == RowRead::kEnd) break;
    // The interrupt is tested before the row just read is used. That row is dropped, and
    // resume_line still points at or before its first line, so the next run reads it again.
    if (read == RowRead::kInterrupted || InterruptRequested()) {
      // Closed by hand before the throw because Close reports a failed write, while the destructor
      // ignores it. If closing fails, that error is raised instead of the message counting the
      // records as stored.
      dataset.Close();
      throw ToolError(kExitInterrupted, "load interrupted at line " + std::to_string(resume_line) +
                                            " of " + input.path() + ": " + std::to_string(stored) +
                                            " records stored; kdx load --from-line " +
                                            std::to_string(resume_line) + " goes on from there");
    }
    if (reader->line() < options.from_line) continue;
    resume_line = input.line_number() + 1;
    bool ok = read == RowRead::kRow;
    // Encode clears record first, so one buffer serves all rows.
    if (ok) ok = dataset.fields().Encode(row.values, &record, &problem);
    if (ok) {
      const int16_t status = dataset.Put(row.key, record, options.mode);
      if (status != KST_OK) {
        problem = Refusal(status, options.mode, dataset);
        if (problem.empty()) {
          // Close leaves the file names in place, so the message can still use them. If the close
          // itself fails, its error is thrown in place of the put's status.
          dataset.Close();
          FailStatus(dataset.files().data,
                     "cannot store the record of line " + std::to_string(reader->line()) + " (" +
                         std::to_string(stored) + " records stored before it)",
                     status);
        }
        ok = false;
      }
    }
    // problem holds the reason by now, from the reader, from Encode or from Refusal, whichever
    // failed first.
    if (!ok) {
      ++refused;
      const std::string where = input.path() + ":" + std::to_string(reader->line()) + ": ";
      if (!options.keep_going) {
        dataset.Close();
        throw ToolError(kExitBadInput, where + problem + " (" + std::to_string(stored) +
                                           " records stored before it; --keep-going passes "
                                           "over bad lines)");
      }
      std::fprintf(stderr, "kdx: %s%s\n", where.c_str(), problem.c_str());
      // Skips the flush and the progress update, both of which go by stored records.
      continue;
    }
    ++stored;
    // Counts stored records only, so refused lines do not bring a flush nearer: the flushes come
    // after the records stored as number 1000, 2000 and so on. The last, incomplete batch is left
    // to Close.
    if (stored % kFlushEvery == 0) {
      const int16_t status = KdxFlush(dataset.handle());
      if (status != KST_OK) {
        FailStatus(dataset.files().data, "cannot write the records stored so far", status);
      }
    }
    // 512 bytes read of 2048 give 0.25. An input without a positive size has no usable divisor, so
    // -1 is passed.
    const double fraction =
        input.size() > 0 ? static_cast<double>(input.bytes_read()) / input.size() : -1;
    progress.Update(stored, fraction);
  }
  // Comes before the summary, so a failure to write the last changes is thrown before any success
  // is printed.
  dataset.Close();
  std::printf("%llu records stored from %s", static_cast<unsigned long long>(stored),
              input.path().c_str());
  if (refused > 0) std::printf(", %llu lines refused", static_cast<unsigned long long>(refused));
  std::printf("\n");
  // With --keep-going the good records are stored and the summary is printed, yet the command
  // still ends with the bad-input status, so a script can tell that lines were left out.
  if (refused > 0) throw ToolError(kExitBadInput, std::to_string(refused) + " lines refused");
}

}  // namespace

void AddLoadCommand(CLI::App& app) {
  // The parser writes into these fields after this function has returned. The callback's copy of
  // the shared pointer keeps them alive until then.
  auto options = std::make_shared<LoadOptions>();
  CLI::App* command = app.add_subcommand(
      "load",
      "Records from CSV or JSON Lines (the shapes kdx dump writes); a bad line stops "
      "the load, with its line number, unless --keep-going");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  command->add_option("FILE", options->input, "Input file, or - for standard input")->required();
  command
      ->add_option("-f,--format", options->format,
                   "csv or json (default: json for .json, .jsonl and .ndjson files, else csv)")
      ->check(CLI::IsMember({"csv", "json"}, CLI::ignore_case));
  AddPutModeOption(*command, &options->mode);
  command->add_flag("--keep-going", options->keep_going,
                    "Report bad lines and go on (the exit status is still 4)");
  command
      ->add_option("--from-line", options->from_line,
                   "Pass over the records that begin before this line (to resume a load)")
      ->check(CLI::PositiveNumber);
  command->add_flag("--create", options->create, "Create the dataset first");
  command->add_option("--descriptor", options->descriptor,
                      "With --create: the field descriptor, e.g. \"X$*30,$*20,%\"");
  command
      ->add_option("--key-length", options->key_length,
                   "With --create: the primary key's length, 1 to 255")
      ->check(CLI::Range(1, 255));
  // 0 is also the value when the option is absent; it reaches KdxCreate unchanged.
  command
      ->add_option("--group-size", options->group_size,
                   "With --create: bytes per group, 1024 to 32768 (default: the volume's "
                   "cluster size, or 2048)")
      ->check(CLI::Range(0, 32768));
  command
      ->add_option("--initial-groups", options->initial_groups,
                   "With --create: groups written at create (default 1)")
      ->check(CLI::Range(1, 16383));
  command->add_flag("--no-first-keys", options->no_first_keys,
                    "With --create: keep no first-key file");
  AddQuietOption(*command, &options->quiet);
  AddSharedOption(*command, &options->shared);
  command->callback([options] { RunLoad(*options); });
}

}  // namespace kdx::tool
