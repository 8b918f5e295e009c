// A dataset the engine refuses because the journal beside it is damaged: what that means and the
// way out, for every command that meets it.
#ifndef KDX_TOOLS_KDX_DAMAGED_JOURNAL_H_
#define KDX_TOOLS_KDX_DAMAGED_JOURNAL_H_

#include <cstdint>
#include <string>

#include "tools/kdx/dataset.h"

namespace kdx::tool {

// The journal's name: the data file's with the extension's last letter J.
std::string JournalOf(const DatasetFiles& files);

// When `status` is KST_BAD_FILE and a journal lies beside the files (the engine refuses a
// damaged one with that status), throws a ToolError (kExitEngine) that says so; otherwise
// returns.
void ExplainDamagedJournal(const DatasetFiles& files, int16_t status);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_DAMAGED_JOURNAL_H_
