// kdx delete DATASET KEY: removes one record and its secondary keys.
#include <memory>
#include <string>

#include "tools/kdx/commands.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/row_formats.h"
#include "tools/kdx/tool_error.h"
#include "tools/kdx/wording.h"

namespace kdx::tool {

namespace {

// Opens the dataset for update, deletes the record under the given primary key and turns the
// engine's status into the command's result. A key that is not there ends with kExitNotClean and a
// message showing the key, while other failures go to FailStatus.
struct DeleteOptions {
  std::string dataset;
  std::string key;
  bool shared = false;
};

void RunDelete(const DeleteOptions& options) {
  Dataset dataset(options.dataset, Access::kUpdate, options.shared);
  const int16_t status = dataset.Delete(options.key);
  // Tested ahead of the general check, which would also match this status and report it as a
  // failed delete.
  if (status == KST_NOT_FOUND) {
    throw ToolError(kExitNotClean, dataset.files().data + ": no record with key \"" +
                                       ShownText(options.key) + "\"");
  }
  if (status != KST_OK) FailStatus(dataset.files().data, "cannot delete the record", status);
  // The not-found throw above skips this call and leaves the dataset to its destructor.
  dataset.Close();
}

}  // namespace

void AddDeleteCommand(CLI::App& app) {
  auto options = std::make_shared<DeleteOptions>();
  CLI::App* command = app.add_subcommand("delete", "Removes the record under a primary key");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  command->add_option("KEY", options->key, "The primary key")->required();
  AddSharedOption(*command, &options->shared);
  command->callback([options] { RunDelete(*options); });
}

}  // namespace kdx::tool
