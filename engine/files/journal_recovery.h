// Finding and rolling back a hot journal, and removing an idle one (docs/journal.md).
//
// A journal is hot when it is not empty and nobody is writing it: in the shared modes its
// writer holds the map lock for the whole transaction, so a journal found by whoever holds that
// lock is hot; the exclusive and read-only opens deny every other writer the files, so one they
// find is hot too.
#ifndef KDX_ENGINE_FILES_JOURNAL_RECOVERY_H_
#define KDX_ENGINE_FILES_JOURNAL_RECOVERY_H_

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/files/file_context.h"
#include "engine/files/file_names.h"

KDX_NAMESPACE_BEGIN

// Whether this open uses the journal: the Journal setting. `names` gives its name.
void SetUpJournal(FileContext& context, const DatasetNames& names);

// REQUIRES: a shared mode and the map lock held, or the exclusive mode after the map file was
// opened. Rolls a hot journal back through the context's files (opening the data and first-key
// files when they are not open yet), or through files opened for writing beside them by a
// shared read-only open. One read of the journal's header when there is nothing to do.
// KST_ACCESS_DENIED when the files cannot be opened for writing; KST_DISK_ERROR when the rollback
// fails (the journal stays hot).
[[nodiscard]] Status RecoverIfHot(FileContext& context);

// Before a read-only (mode 0) open or a repair: rolls a hot journal back through files opened
// for writing with no sharing, which only succeeds when no other program has the dataset open,
// and removes it. What it cannot roll back is found again by JournalIsHot: the read-only open
// and the repair then refuse.
void RecoverClosedDataset(const DatasetNames& names);

// Closes this open's journal handle and, when the journal is empty and no other open holds it,
// removes it. REQUIRES: the map lock held in the shared modes, so no writer is between its first
// write and its commit.
void RemoveIdleJournal(FileContext& context);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_JOURNAL_RECOVERY_H_
