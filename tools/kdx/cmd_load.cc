// kdx load DATASET FILE: records from CSV or JSON Lines, optionally into a new dataset.
//
// A load is resumable: each record is stored by its own put, the dataset is flushed every
// kFlushEvery records and closed cleanly on Ctrl-C or a bad line, so what was stored stays
// stored and a second run with --from-line goes on where the first stopped. A load that creates
// its dataset checks the descriptor and reads the first row (the CSV header with it) before it
// creates anything, and removes the dataset again when it fails before storing a record.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tools/kdx/commands.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/input_file.h"
#include "tools/kdx/interrupt.h"
#include "tools/kdx/key_repeats.h"
#include "tools/kdx/new_dataset.h"
#include "tools/kdx/progress.h"
#include "tools/kdx/row_formats.h"
#include "tools/kdx/row_reader.h"
#include "tools/kdx/tool_error.h"
#include "tools/kdx/wording.h"

namespace kdx::tool {

namespace {

constexpr uint64_t kFlushEvery = 1000;
constexpr uint64_t kRepeatsShown = 5;

struct LoadOptions {
  std::string dataset;
  std::string input;
  std::string format;
  PutMode mode = PutMode::kPut;
  bool keep_going = false;
  int64_t from_line = 1;
  bool no_header = false;
  bool quiet = false;
  bool shared = false;
  bool create = false;
  NewDatasetSpec spec;
};

struct LoadCounts {
  uint64_t added = 0;
  uint64_t replaced = 0;
  uint64_t refused = 0;
  uint64_t repeats = 0;  // records whose key an earlier line of this input stored
  uint64_t stored() const { return added + replaced; }
};

// Why a put refused a row: the engine's status, said for this row; empty for a failure that
// is not the row's (it stops the load).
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

class Loader {
 public:
  Loader(const LoadOptions& options, InputFile& input)
      : options_(options), input_(input), progress_("records", 0, options.quiet) {}

  // Stores one row's record; false with `problem` set when the row is refused.
  bool Store(Dataset& dataset, const Row& row, const std::string& record, int64_t line,
             std::string* problem) {
    bool replaced = options_.mode == PutMode::kReplace;
    int16_t status = dataset.Put(row.key, record, replaced ? PutMode::kReplace : PutMode::kAdd);
    // A put is tried as an add first, so that the summary can tell new records from replaced.
    if (status == KST_UPDATE_VIOLATION && options_.mode == PutMode::kPut) {
      replaced = true;
      status = dataset.Put(row.key, record, PutMode::kReplace);
      if (status == KST_UPDATE_VIOLATION) {  // deleted meanwhile by a program sharing it
        replaced = false;
        status = dataset.Put(row.key, record, PutMode::kPut);
      }
    }
    if (status == KST_UPDATE_VIOLATION && options_.mode == PutMode::kAdd) {
      if (const int64_t earlier = repeats_.EarlierLine(row.key); earlier != 0) {
        *problem = "the key \"" + ShownText(row.key) + "\" repeats line " +
                   std::to_string(earlier) + " (--mode add wants every key new)";
        return false;
      }
    }
    if (status != KST_OK) {
      *problem = Refusal(status, options_.mode, dataset);
      if (problem->empty()) {
        dataset.FailPut("cannot store the record of line " + std::to_string(line) + " (" +
                            Counted(counts_.stored(), "record") + " stored before it)",
                        status);
      }
      return false;
    }
    (replaced ? counts_.replaced : counts_.added) += 1;
    if (const int64_t earlier = repeats_.Stored(row.key, line); earlier != 0)
      NoteRepeat(row, line, earlier);
    if (counts_.stored() % kFlushEvery == 0) {
      const int16_t flushed = KdxFlush(dataset.handle());
      if (flushed != KST_OK) {
        FailStatus(dataset.files().data, "cannot write the records stored so far", flushed);
      }
    }
    const double fraction = input_.size() > 0 ? static_cast<double>(input_.bytes_read()) /
                                                    static_cast<double>(input_.size())
                                              : -1;
    progress_.Update(counts_.stored(), fraction);
    return true;
  }

  void Refused(const std::string& where, const std::string& problem) {
    ++counts_.refused;
    progress_.Clear();
    std::fprintf(stderr, "kdx: %s%s\n", where.c_str(), problem.c_str());
  }

  // The line that ends the load: the summary, and the repeats not shown one by one.
  void Summarize() {
    progress_.Finish();
    if (counts_.repeats > kRepeatsShown) {
      std::fprintf(stderr, "kdx: %s repeat a key of an earlier line (%llu shown above)\n",
                   Counted(counts_.repeats - kRepeatsShown, "more record").c_str(),
                   static_cast<unsigned long long>(kRepeatsShown));
    }
    std::printf("%s stored from %s (%llu new, %llu replacing a record with the same key",
                Counted(counts_.stored(), "record").c_str(), input_.path().c_str(),
                static_cast<unsigned long long>(counts_.added),
                static_cast<unsigned long long>(counts_.replaced));
    if (counts_.repeats > 0) {
      std::printf(", %llu of them stored earlier from this input",
                  static_cast<unsigned long long>(counts_.repeats));
    }
    std::printf(")");
    if (counts_.refused > 0) std::printf(", %s refused", Counted(counts_.refused, "line").c_str());
    std::printf("\n");
  }

  const LoadCounts& counts() const { return counts_; }
  void FinishProgress() { progress_.Finish(); }

 private:
  void NoteRepeat(const Row& row, int64_t line, int64_t earlier) {
    if (++counts_.repeats > kRepeatsShown) return;
    progress_.Clear();
    std::fprintf(stderr,
                 "kdx: %s:%lld: the key \"%s\" repeats line %lld, whose record this one replaced\n",
                 input_.path().c_str(), static_cast<long long>(line), ShownText(row.key).c_str(),
                 static_cast<long long>(earlier));
  }

  const LoadOptions& options_;
  InputFile& input_;
  Progress progress_;
  LoadCounts counts_;
  KeyRepeats repeats_;
};

void RunLoad(const LoadOptions& options) {
  CatchInterrupts();
  InputFile input(options.input);  // before the create: a missing input makes no dataset
  NewDatasetSpec spec = options.spec;
  std::optional<FieldList> given;
  if (options.create) {
    given = CheckSpec(spec);
    if (spec.group_size == 0 && input.size() > kLargeInput) spec.group_size = kLargeInputGroupSize;
  }
  // The dataset goes after the guard that may remove it, so that it is closed first.
  std::optional<CreatedDataset> created;
  std::optional<Dataset> dataset;
  if (!options.create) dataset.emplace(options.dataset, Access::kUpdate, options.shared);
  const FieldList& fields = options.create ? *given : dataset->fields();
  const Format format = options.format.empty()     ? FormatOfInput(options.input)
                        : options.format == "json" ? Format::kJson
                                                   : Format::kCsv;
  auto reader = MakeRowReader(format, input, fields,
                              options.no_header ? CsvHeader::kNone : CsvHeader::kFirstLine);
  Row row;
  std::string problem;
  RowRead read = reader->Next(&row, &problem);  // the header is checked before any create
  if (options.create) {
    CreateDataset(options.dataset, spec);
    created.emplace(FilesOf(options.dataset));
    dataset.emplace(options.dataset, Access::kUpdate, options.shared);
  }

  Loader loader(options, input);
  int64_t resume_line = options.from_line;  // where a second run would go on
  std::string record;
  for (bool first = true;; first = false) {
    if (!first) read = reader->Next(&row, &problem);
    if (read == RowRead::kEnd) break;
    if (read == RowRead::kInterrupted || InterruptRequested()) {
      dataset->Close();
      loader.FinishProgress();
      throw ToolError(kExitInterrupted, "load interrupted at line " + std::to_string(resume_line) +
                                            " of " + input.path() + ": " +
                                            Counted(loader.counts().stored(), "record") +
                                            " stored; kdx load --from-line " +
                                            std::to_string(resume_line) + " goes on from there");
    }
    if (reader->line() < options.from_line) continue;
    resume_line = input.line_number() + 1;
    bool ok = read == RowRead::kRow;
    if (ok) ok = dataset->fields().Encode(row.values, &record, &problem);
    if (ok) ok = loader.Store(*dataset, row, record, reader->line(), &problem);
    if (ok) {
      if (created) created->Keep();
      continue;
    }
    const std::string where = input.path() + ":" + std::to_string(reader->line()) + ": ";
    if (!options.keep_going) {
      dataset->Close();
      loader.FinishProgress();
      throw ToolError(kExitBadInput, where + problem + " (" +
                                         Counted(loader.counts().stored(), "record") +
                                         " stored before it; --keep-going passes over bad lines)");
    }
    loader.Refused(where, problem);
  }
  dataset->Close();
  if (created && loader.counts().refused == 0) created->Keep();
  loader.Summarize();
  if (loader.counts().refused > 0) {
    throw ToolError(kExitBadInput, Counted(loader.counts().refused, "line") + " refused");
  }
}

}  // namespace

void AddLoadCommand(CLI::App& app) {
  auto options = std::make_shared<LoadOptions>();
  CLI::App* command = app.add_subcommand(
      "load",
      "Records from CSV or JSON Lines (the shapes kdx dump writes); a bad line stops "
      "the load, with its line number, unless --keep-going");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  command->add_option("FILE", options->input, "Input file, or - for standard input")->required();
  AddChoiceOption(*command, "-f,--format", &options->format, {"csv", "json"},
                  "csv or json (default: json for .json, .jsonl and .ndjson files, else csv)");
  AddPutModeOption(*command, &options->mode);
  command->add_flag("--keep-going", options->keep_going,
                    "Report bad lines and go on (the exit status is still 4)");
  command
      ->add_option("--from-line", options->from_line,
                   "Pass over the records that begin before this line (to resume a load)")
      ->check(CLI::PositiveNumber);
  command->add_flag("--no-header", options->no_header,
                    "CSV: the first line is a record too (by default it must be the header "
                    "key,f1,...,fN)");
  command->add_flag("--create", options->create, "Create the dataset first");
  AddNewDatasetOptions(*command, &options->spec);
  AddQuietOption(*command, &options->quiet);
  AddSharedOption(*command, &options->shared);
  command->callback([options] { RunLoad(*options); });
}

}  // namespace kdx::tool
