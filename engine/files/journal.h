// The rollback journal NAME.ISJ beside the dataset (docs/journal.md): before a change first
// overwrites bytes of the data, map or first-key file that the last commit left, their original
// bytes go to the journal; the commit empties it; a journal found with records in it (hot) is
// written back and the files cut to the lengths it recorded, which restores the dataset as the
// last commit left it.
//
// The format is in journal_format.h: a header that counts the records it protects, written after
// them and before the first write in place they protect, so that a torn tail (records whose
// writes in place had not begun) is told from damage, which no rollback applies in part.
//
// Every in-place write and every cut of a dataset file of an open dataset goes through
// WriteDatasetFile and CutDatasetFile; with the journal off they are the plain transfers.
#ifndef KDX_ENGINE_FILES_JOURNAL_H_
#define KDX_ENGINE_FILES_JOURNAL_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

struct FileContext;

enum class DatasetFile : uint8_t { kData = 0, kMap = 1, kFirstKey = 2 };
inline constexpr size_t kDatasetFiles = 3;

// Byte ranges [begin, end) of one file, merged where they touch.
class ByteRanges {
 public:
  // The parts of [begin, end) not yet held, in order.
  [[nodiscard]] std::vector<std::pair<uint64_t, uint64_t>> Missing(uint64_t begin,
                                                                   uint64_t end) const;
  void Add(uint64_t begin, uint64_t end);
  void Clear() { ranges_.clear(); }

 private:
  std::map<uint64_t, uint64_t> ranges_;  // begin -> end
};

// What one change call saved in memory, so that it can undo its own changes when it fails in the
// exclusive mode, where the transaction spans many calls (dataset/call_journal.h).
struct CallSaves {
  bool active = false;
  std::array<std::optional<uint64_t>, kDatasetFiles> lengths;  // at the call's first write
  std::array<ByteRanges, kDatasetFiles> saved;
  struct Original {
    DatasetFile file;
    uint64_t offset;
    size_t size;
    std::unique_ptr<uint8_t[]> bytes;  // not zeroed first: a read or a copy fills it
  };
  std::vector<Original> originals;
};

// One open dataset's journal.
struct JournalState {
  std::string name;  // empty: the journal is off for this open
  platform::FileHandle file = platform::kNoFile;
  bool active = false;          // the current transaction has records in the journal or staged
  uint64_t end = 0;             // where the next record goes; 0: nothing written yet
  std::vector<uint8_t> staged;  // records not written yet
  uint32_t records = 0;              // written, and counted by the journal's header
  uint64_t chain = 0;                // of the records written
  uint32_t sequence = 0;             // the current or last transaction's
  uint32_t transactions = 0;         // begun by this open
  std::optional<uint64_t> identity;  // the dataset's (journal_format.h), once known
  std::array<std::optional<uint64_t>, kDatasetFiles> committed;  // lengths the commit left
  std::array<ByteRanges, kDatasetFiles> saved;
  // A failed call could not undo its changes: nothing may commit them; the hot journal makes
  // the next open roll back.
  bool poisoned = false;
  CallSaves call;
};

// Writes `count` bytes in place at `offset`, saving first what the journal (and a running call
// undo) still needs. `original`, when not null, is what the file holds there now (`count`
// bytes), which saves reading it back. KST_DISK_ERROR (KST_DISK_FULL: no room) when a transfer
// fails; nothing is written in place then.
[[nodiscard]] Status WriteDatasetFile(FileContext& context, DatasetFile file, uint64_t offset,
                                      const void* bytes, uint16_t count,
                                      const void* original = nullptr);
// Stages the journal's record of what the file holds at [offset, offset + count) (`original`,
// `count` bytes) for a write in place that comes later, so that it needs no read then. Only the
// journal: a running call undo saves its own originals when the write comes. The record reaches
// the journal with the next write in place. KST_DISK_ERROR when the file's length cannot be had.
[[nodiscard]] Status StageOriginal(FileContext& context, DatasetFile file, uint64_t offset,
                                   const void* original, uint16_t count);
// Cuts the file to `length`, saving the bytes cut away first.
[[nodiscard]] Status CutDatasetFile(FileContext& context, DatasetFile file, uint64_t length);

// Ends the transaction: with `durable`, fsync of the files, then the journal's header cleared
// (and fsynced with `durable`); with the journal off or nothing journaled, only the fsync.
// KST_DISK_ERROR after a failed call could not undo its changes (JournalState::poisoned).
[[nodiscard]] Status CommitJournal(FileContext& context, bool durable);
// fsync of the dataset's open files.
[[nodiscard]] Status SyncDatasetFiles(FileContext& context);
// Undoes the current transaction from this open's own journal and ends it; the caller reloads
// what it keeps in memory. A failure leaves the journal hot for the next rollback.
[[nodiscard]] Status RollBackJournal(FileContext& context);

// What a journal beside a dataset holds.
enum class JournalCondition : uint8_t {
  kNone,     // no journal, an empty one, or no file of the engine's there (a link)
  kHot,      // a header that protects records: a change to roll back
  kDamaged,  // neither, or records that do not match their header: nothing may be rolled back
};

// The journal `name` by its header alone: a `stat`, and when the file is not empty an open and a
// read. A journal that cannot be read counts as hot (its rollback then reports the failure).
[[nodiscard]] JournalCondition InspectJournal(const std::string& name);
// The same through this open's journal handle, opened when the journal first exists and kept
// until close: one read (one failed open while there is none). KST_DISK_ERROR when the header
// cannot be read.
[[nodiscard]] Status CheckJournal(FileContext& context, JournalCondition* condition);
// Reads all of the journal `name` and tells a hot journal whose records all match its header and
// the dataset whose map file is `map` from a damaged one, writing nothing. A journal or map that
// cannot be read counts as hot.
[[nodiscard]] JournalCondition ExamineJournal(const std::string& name, platform::FileHandle map);
// Writes the hot journal `name` back over the files (`files` indexed by DatasetFile; the first-key
// file may be kNoFile), cuts them to the recorded lengths, moves the header's counters past every
// value the dead writer may have shown, and clears the journal's header. With `durable`, the files
// are fsynced before the journal is emptied. Every record is checked against the header and the
// dataset before anything is written: KST_BAD_FILE (16-bit extended error 97) for a damaged
// journal, which is left as found with the files. KST_DISK_ERROR on a failed read,
// KST_DISK_ERROR or KST_DISK_FULL on a failed write: the journal stays.
[[nodiscard]] Status RollBackHotJournal(
    const std::string& name, const std::array<platform::FileHandle, kDatasetFiles>& files,
    bool durable);
// For a repair of a dataset whose journal is damaged: writes back the records from the first up
// to the first one that fails its own checksum (or belongs to another transaction or dataset, or
// lies past what a valid header counts), cuts the files to the lengths among them, and clears
// the journal's header. The statuses of RollBackHotJournal; KST_BAD_FILE only for a map file
// too short to hold a header.
[[nodiscard]] Status RollBackWholeRecords(
    const std::string& name, const std::array<platform::FileHandle, kDatasetFiles>& files,
    bool durable);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_JOURNAL_H_
