/*
 * Explains a KST_BAD_FILE answer when a journal that is not empty lies beside the data file, and
 * otherwise returns so that the caller can look for other causes.
 */
#include "tools/kdx/damaged_journal.h"

#include <sys/stat.h>

#include "kdx/status.h"
#include "tools/kdx/tool_error.h"

namespace kdx::tool {

std::string JournalOf(const DatasetFiles& files) {
  // FilesOf ends the data name in .ISD, so ORDERS.ISD gives ORDERS.ISJ.
  return files.data.substr(0, files.data.size() - 1) + "J";
}

void ExplainDamagedJournal(const DatasetFiles& files, int16_t status) {
  const std::string journal = JournalOf(files);
  struct stat info;
  // An empty journal is not blamed. lstat judges a symbolic link itself, not its target.
  if (status != KST_BAD_FILE || ::lstat(journal.c_str(), &info) != 0 || info.st_size == 0) return;
  throw ToolError(
      kExitEngine,
      files.data + ": the dataset holds a damaged journal, " + journal +
          " (KST_BAD_FILE): a program stopped in the middle of a change, and the journal that "
          "would undo it is cut short, altered or another dataset's, so the engine applies none "
          "of it and leaves the files as that program left them, the change perhaps half done. "
          "`kdx repair --journal whole` puts back what the journal still proves and rebuilds "
          "the map; `kdx repair --journal leave` keeps the files as they are and rebuilds the "
          "map. Either removes the journal; copy the files first to keep them.");
}

}  // namespace kdx::tool
