// The rollback journal NAME.ISJ beside the dataset (docs/journal.md): before a change first
// overwrites bytes of the data, map or first-key file that the last commit left, their original
// bytes go to the journal; the commit empties it; a journal found with records in it (hot) is
// written back and the files cut to the lengths it recorded, which restores the dataset as the
// last commit left it.
//
// Layout (little-endian), a 16-byte header then records until the first that is short or fails
// its checksum; a journal whose header is not valid (cleared by the commit) is empty:
//   header:  0  8  magic "KDXJRNL1"
//            8  4  the transaction's sequence, which seeds every record's checksum
//           12  4  checksum of bytes 0..11
//   record:  0  1  kind: 1 the file's length when the transaction began, 2 original bytes
//            1  1  file: 0 data, 1 map, 2 first-key
//            2  2  0
//            4  4  count of original bytes that follow (0 for a length)
//            8  8  offset of the bytes (the length, for kind 1)
//           16  n  the original bytes
//         16+n  4  checksum of bytes 0..15+n
// The checksum is FNV-1a over 64-bit little-endian words in four lanes (journal.cc), seeded
// with 0 for the header and with the sequence for records, folded to 32 bits.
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
// exclusive mode, where the transaction spans many calls (dataset/call_undo.h).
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
  std::vector<uint8_t> staged;  // records (the header first) not written yet
  uint32_t sequence = 0;        // the current or last transaction's
  uint32_t transactions = 0;    // begun by this open
  std::array<std::optional<uint64_t>, kDatasetFiles> committed;  // lengths the commit left
  std::array<ByteRanges, kDatasetFiles> saved;
  // A failed call could not undo its changes: nothing may commit them; the hot journal makes
  // the next open roll back.
  bool poisoned = false;
  CallSaves call;
};

// Writes `count` bytes in place at `offset`, saving first what the journal (and a running call
// undo) still needs. `original`, when not null, is what the file holds there now (`count`
// bytes), which saves reading it back. KST_DISK_ERROR when a transfer fails; nothing is written
// in place then.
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

// A hot journal: one whose header is valid. By name: a `stat`, and when the file is not empty
// an open and a read of its header.
[[nodiscard]] bool JournalIsHot(const std::string& name);
// The same through this open's journal handle, opened when the journal first exists and kept
// until close: one read (one failed open while there is no journal). KST_DISK_ERROR when the
// header cannot be read.
[[nodiscard]] Status CheckJournal(FileContext& context, bool* hot);
// Writes the hot journal `name` back over the files (`files` indexed by DatasetFile; the first-key
// file may be kNoFile), cuts them to the recorded lengths, moves the header's counters past every
// value the dead writer may have shown, and clears the journal's header. With `durable`, the files
// are fsynced before the journal is emptied. KST_DISK_ERROR on a failed transfer: the journal
// stays.
[[nodiscard]] Status RollBackHotJournal(
    const std::string& name, const std::array<platform::FileHandle, kDatasetFiles>& files,
    bool durable);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_JOURNAL_H_
