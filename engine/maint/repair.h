// Repair: the map file and the first-key file rebuilt from the groups of the data file and the
// header, for a dataset whose map or first-key file is damaged or lost.
#ifndef KDX_ENGINE_MAINT_REPAIR_H_
#define KDX_ENGINE_MAINT_REPAIR_H_

#include <optional>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/files/journal_recovery.h"

KDX_NAMESPACE_BEGIN

// Rebuilds the dataset named `name`; `keep_first_keys` false leaves it without a first-key file.
// A hot journal is rolled back first; a damaged one is refused (KST_BAD_FILE, 16-bit extended
// error 97) unless `choice` says what to do with it (journal_recovery.h).
// The new files are written under temporary names and put in place only when all of the rebuild
// succeeded; on any failure the dataset's files are left as they were. The dataset is held with
// the share modes of an exclusive open throughout.
//
// Returns KST_OK; KST_ACCESS_DENIED when another program holds the dataset; KST_BAD_FILE for a
// header that describes no dataset (signature, group size, key size, or a data file holding no
// whole group in use); KST_INTERUPTED when cancelled; or the repair's own numbers (repair_files.h).
Status RepairDataset(std::optional<std::string_view> name, bool keep_first_keys,
                     DamagedJournalChoice choice);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_MAINT_REPAIR_H_
