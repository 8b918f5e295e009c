// kdx info DATASET: what the header and the descriptor say about a dataset.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/kdx/commands.h"
#include "tools/kdx/dataset.h"
#include "tools/kdx/dataset_header.h"
#include "tools/kdx/row_formats.h"
#include "tools/kdx/wording.h"

namespace kdx::tool {

namespace {

// Prints a report on one dataset to standard output without changing it. The parser fills the
// options and the callback hands them to RunInfo, which draws on two sources: the open dataset's
// info record and field list, and the header read separately from the map file. Lines that need
// the header are left out when none was obtained, while the rest still print.
struct InfoOptions {
  std::string dataset;
  bool shared = false;
};

void Line(const char* label, const std::string& value) {
  std::printf("%-14s %s\n", label, value.c_str());
}

void RunInfo(const InfoOptions& options) {
  Dataset dataset(options.dataset, Access::kRead, options.shared);
  const KdxInfoRecord32& info = dataset.info();
  const auto header = ReadDatasetHeader(dataset.files().map);
  // Drops the four characters of the extension, so a data file sales.ISD is shown as sales.
  const std::string base = dataset.files().data.substr(0, dataset.files().data.size() - 4);

  Line("dataset", base + "  (.ISD data, .ISM map, .ISF first keys, .ISL lock)");
  if (header) Line("signature", ShownText(header->signature));
  Line("group size", std::to_string(info.groupSize) + " bytes");
  Line(
      "key length",
      std::to_string(info.keyLength) +
          (header ? " (first-key records of " + std::to_string(header->key_size) + " bytes)" : ""));
  Line("groups", std::to_string(info.groupsInUse) + " in use, " + std::to_string(info.spareGroups) +
                     " spare, " + std::to_string(info.initialGroups) + " written at create");
  Line("records", std::to_string(info.records));
  if (header) {
    Line("entries", std::to_string(header->entry_count) + " (records and secondary keys)");
    Line("counters", "update " + std::to_string(header->update_counter) + ", map " +
                         std::to_string(header->map_counter) + ", restructure " +
                         std::to_string(header->restructure_count));
  }
  // Only bit 0 decides the wording, but the whole number is printed: 3 reads as no first-key file,
  // 2 as kept.
  Line("header flags",
       std::to_string(info.headerFlags) +
           ((info.headerFlags & 1) != 0 ? " (no first-key file)" : " (first-key file kept)"));
  Line("descriptor", std::string(dataset.descriptor()));
  Line("fields", std::to_string(dataset.fields().size()));
  for (const Field& field : dataset.fields().fields()) {
    std::string text = field.Spelling();
    if (field.keyed) {
      // Pads to 10 columns so that the key notes line up; a spelling of 4 characters gains 6
      // spaces. The max matters because resize would cut a longer spelling short.
      text.resize(std::max<size_t>(text.size(), 10), ' ');
      text += "secondary key " + std::to_string(field.number) + ", " +
              std::to_string(field.key_length) + " bytes";
    }
    std::printf("  %5d  %s\n", field.number, text.c_str());
  }
  if (header) {
    Line("notes", std::to_string(header->notes.size()) + " (" + std::to_string(info.freeNoteBytes) +
                      " bytes free)");
    for (const auto& [name, value] : header->notes) {
      std::printf("  %s = %s\n", ShownText(name).c_str(), ShownText(value).c_str());
    }
  }
  dataset.Close();
}

}  // namespace

void AddInfoCommand(CLI::App& app) {
  // Shared ownership, because parsing writes through these pointers after this function has
  // returned; the callback's copy keeps the options alive until then.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info",
      "Signature, group size, key length, groups, records, entries, counters, the "
      "descriptor with its fields and keys, and the notes");
  command->add_option("DATASET", options->dataset, "The dataset")->required();
  AddSharedOption(*command, &options->shared);
  command->callback([options] { RunInfo(*options); });
}

}  // namespace kdx::tool
