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
// KST_ACCESS_DENIED when the files cannot be opened for writing; KST_DISK_ERROR (KST_DISK_FULL)
// when the rollback fails (the journal stays hot); KST_BAD_FILE (16-bit extended error 97) for
// a damaged journal, which stays with the files as found. A reader that meets a hot journal in
// a shared mode calls this under the map lock before it uses anything the journal protects.
[[nodiscard]] Status RecoverIfHot(FileContext& context);

// Before a read-only (mode 0) open, a validation or a repair: rolls a hot journal back through
// files opened for writing with no sharing, which only succeeds when no other program has the
// dataset open, and removes it; an empty journal that nobody holds is removed too. A damaged
// journal is left as found. What is left is then reported by ClosedJournalStatus.
void RecoverClosedDataset(const DatasetNames& names);
// After RecoverClosedDataset: kOk when no journal is left to roll back; KST_ACCESS_DENIED
// (16-bit extended error 96) for a hot journal that could not be rolled back (another program
// holds the dataset); KST_BAD_FILE (97) for a damaged journal (its records checked in full).
[[nodiscard]] Status ClosedJournalStatus(const DatasetNames& names);

// What a repair does with a damaged journal (docs/journal.md).
enum class DamagedJournalChoice : uint8_t {
  kRefuse,                // the repair refuses, as ClosedJournalStatus
  kRollBackWholeRecords,  // the records before the first damaged one go back, then it goes
  kLeave,                 // the files stay as the crash left them; the journal goes
};
// With a damaged journal, carries out `choice`; otherwise ClosedJournalStatus. KST_ACCESS_DENIED
// when the files or the journal cannot be had with no sharing; the rollback's statuses.
[[nodiscard]] Status SettleDamagedJournal(const DatasetNames& names, DamagedJournalChoice choice);

// Closes this open's journal handle and, when the journal is empty and no other open holds it,
// removes it. REQUIRES: the map lock held in the shared modes, so no writer is between its first
// write and its commit.
void RemoveIdleJournal(FileContext& context);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_JOURNAL_RECOVERY_H_
