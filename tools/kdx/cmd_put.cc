// kdx put DATASET KEY VALUE...: stores one record, one value per field.
#include <memory>
#include <string>
#include <vector>

#include "tools/kdx/commands.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/tool_error.h"
#include "tools/kdx/wording.h"

namespace kdx::tool {

namespace {

// Stores a single record from the command line. RunPut opens the dataset for update first, since
// the descriptor that decides how many values are wanted and how they are encoded comes from it.
// The values are then counted, encoded into one record and put under the key, and a failed count
// or encoding ends the command before the put.
struct PutOptions {
  std::string dataset;
  std::string key;
  std::vector<std::string> values;
  PutMode mode = PutMode::kPut;
  bool shared = false;
};

void RunPut(const PutOptions& options) {
  Dataset dataset(options.dataset, Access::kUpdate, options.shared);
  // With 2 values for a descriptor of 3 fields, the message gives both counts and the descriptor
  // itself.
  if (options.values.size() != dataset.fields().size()) {
    throw ToolError(kExitBadInput, Counted(options.values.size(), "value") +
                                       " given; the descriptor \"" +
                                       std::string(dataset.descriptor()) + "\" has " +
                                       Counted(dataset.fields().size(), "field"));
  }
  std::string record;
  std::string problem;
  if (!dataset.fields().Encode(options.values, &record, &problem)) {
    throw ToolError(kExitBadInput, problem);
  }
  const int16_t status = dataset.Put(options.key, record, options.mode);
  // One status covers two opposite cases, so the mode picks the wording: under kAdd the key was
  // already there, otherwise there was no record to replace.
  if (status == KST_UPDATE_VIOLATION) {
    throw ToolError(kExitNotClean, dataset.files().data + ": " +
                                       (options.mode == PutMode::kAdd ? "the key exists already"
                                                                      : "no record with this key") +
                                       " (KST_UPDATE_VIOLATION)");
  }
  if (status != KST_OK) dataset.FailPut("cannot store the record", status);
  dataset.Close();
}

}  // namespace

void AddPutCommand(CLI::App& app) {
  auto options = std::make_shared<PutOptions>();
  CLI::App* command = app.add_subcommand("put",
                                         "Stores one record: the key, then one value "
                                         "per field of the descriptor");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  command->add_option("KEY", options->key, "The primary key")->required();
  // Not required, so a command line without values passes the parser and reaches the count check
  // in RunPut, where 0 values fit only a descriptor of 0 fields.
  command->add_option("VALUES", options->values, "One value per field, in order");
  AddPutModeOption(*command, &options->mode);
  AddSharedOption(*command, &options->shared);
  command->callback([options] { RunPut(*options); });
}

}  // namespace kdx::tool
