#include "engine/files/journal.h"

#include <algorithm>
#include <cstring>

#include "engine/base/library.h"
#include "engine/files/file_access.h"
#include "engine/files/file_context.h"
#include "engine/files/journal_format.h"
#include "engine/files/journal_io.h"

KDX_NAMESPACE_BEGIN

namespace {

// What the journal may keep of its length after a commit.
constexpr uint64_t kJournalKeptBytes = uint64_t{4} << 20;

platform::FileHandle HandleOf(const FileContext& c, DatasetFile file) {
  switch (file) {
    case DatasetFile::kData:
      return c.data_file;
    case DatasetFile::kMap:
      return c.map_file;
    case DatasetFile::kFirstKey:
      break;
  }
  return c.first_key_file;
}

Status LengthOf(platform::FileHandle file, uint64_t* length) {
  return Env().FileLength(file, length) == platform::kErrNone ? kOk : Status(KST_DISK_ERROR);
}

bool SyncEveryWrite() {
  return Library().settings.sync_level >= 2;
}

// Appends a record for `count` bytes at `offset`; the bytes go where the result points, and
// SealStaged then adds the checksum.
uint8_t* StartRecord(JournalState& j, uint8_t kind, DatasetFile file, uint64_t offset,
                     uint32_t count) {
  const size_t start = j.staged.size();
  j.staged.resize(start + kRecordHeadSize + count + kRecordChecksumSize);
  uint8_t* p = j.staged.data() + start;
  EncodeRecordHead({.kind = kind,
                    .file = static_cast<uint8_t>(file),
                    .count = count,
                    .offset = offset,
                    .sequence = j.sequence},
                   p);
  return p + kRecordHeadSize;
}

void SealStaged(JournalState& j, uint32_t count) {
  uint8_t* p = j.staged.data() + j.staged.size() - (kRecordHeadSize + count + kRecordChecksumSize);
  (void)SealRecord(p, count, *j.identity);
}

// A number no earlier transaction left in the records still in the file past the new ones.
uint32_t NewSequence(JournalState& j) {
  ++j.transactions;
  const uint32_t mixed = (Env().ProcessId() * 0x9E3779B1u) ^ (Env().TickCount() * 0x85EBCA6Bu) ^
                         (j.transactions * 0xC2B2AE35u) ^ j.sequence;
  return mixed == j.sequence ? mixed + 1 : mixed;
}

// What the file holds at [begin, end) before the write, when the caller has it in memory:
// copying it saves reading it back.
struct KnownOriginal {
  uint64_t begin = 0;
  const uint8_t* bytes = nullptr;  // null: read it from the file
};

// The original bytes [at, at + count) into `buffer`, from memory or from the file.
Status FetchOriginal(platform::FileHandle handle, const KnownOriginal& known, uint64_t at,
                     uint8_t* buffer, size_t count) {
  if (known.bytes == nullptr) return ReadWhole(handle, at, buffer, count);
  std::memcpy(buffer, known.bytes + (at - known.begin), count);
  return kOk;
}

// Stages the originals of [begin, end) that `saved` does not hold yet as records.
Status CollectOriginals(JournalState& j, platform::FileHandle handle, DatasetFile file,
                        const ByteRanges& saved, uint64_t begin, uint64_t end,
                        const KnownOriginal& known) {
  for (const auto& [from, to] : saved.Missing(begin, end)) {
    for (uint64_t at = from; at < to;) {
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(to - at, kMaxRecordBytes));
      Status s =
          FetchOriginal(handle, known, at, StartRecord(j, kBytesRecord, file, at, count), count);
      if (!s.ok()) return s;
      SealStaged(j, count);
      at += count;
    }
  }
  return kOk;
}

// The journal's handle for a transaction. An existing journal is used only when it is a regular
// file; a link (or anything else) in its place is removed, never followed, and a journal of the
// engine's own made instead, new, with an empty header before anything else goes in it.
Status OpenForTransaction(JournalState& j) {
  if (j.file != platform::kNoFile) return kOk;
  WinError error = OpenOwn(j.name, kReadWriteShareAll, &j.file);
  if (error == platform::kErrStoppedOnLink) {
    (void)RemoveName(j.name);
    error = platform::kErrFileNotFound;
  }
  Status s;
  if (error == platform::kErrFileNotFound) {
    error = CreateExclusive(j.name, &j.file);
    if (error == platform::kErrNone) {
      s = MarkEmpty(j.file, 0, false);
    } else if (error == platform::kErrFileExists) {
      error = OpenOwn(j.name, kReadWriteShareAll, &j.file);  // another open made it meanwhile
    }
  }
  if (error != platform::kErrNone) s = WriteFailure(error);
  if (!s.ok() && j.file != platform::kNoFile) {
    (void)CloseFile(j.file);
    j.file = platform::kNoFile;
  }
  return s;
}

Status SaveToJournal(FileContext& c, DatasetFile file, uint64_t begin, uint64_t end,
                     const KnownOriginal& known) {
  JournalState& j = c.journal;
  const auto index = static_cast<size_t>(file);
  const std::optional<uint64_t> known_length = j.committed[index];
  // Most writes of a long transaction: the file's length is recorded and the range is saved
  // already or lies past it.
  if (known_length && (begin >= *known_length ||
                       j.saved[index].Missing(begin, std::min(end, *known_length)).empty())) {
    j.saved[index].Add(begin, end);
    return kOk;
  }
  const platform::FileHandle handle = HandleOf(c, file);
  // Records go straight to the staged ones (FlushStaged writes them before the next write in
  // place); a failure takes back what this save added.
  const size_t start = j.staged.size();
  const uint32_t before = j.sequence;
  if (!j.active) j.sequence = NewSequence(j);
  if (!j.identity) j.identity = DatasetIdentity(c.header);
  std::optional<uint64_t> committed = known_length;
  Status s;
  if (!committed) {
    uint64_t length = 0;
    s = LengthOf(handle, &length);
    if (s.ok()) {
      committed = length;
      (void)StartRecord(j, kLengthRecord, file, length, 0);
      SealStaged(j, 0);
    }
  }
  if (s.ok() && begin < *committed) {
    s = CollectOriginals(j, handle, file, j.saved[index], begin, std::min(end, *committed), known);
  }
  if (!s.ok() || j.staged.size() == start) {
    j.staged.resize(start);
    if (!j.active) j.sequence = before;
  }
  if (!s.ok()) return s;
  if (j.staged.size() > start) j.active = true;
  j.committed[index] = committed;
  j.saved[index].Add(begin, end);
  return kOk;
}

// The staged records' count and chain, after the records already written.
void CountStaged(const JournalState& j, uint32_t* records, uint64_t* chain) {
  for (size_t at = 0; at < j.staged.size();) {
    const RecordHead head = DecodeRecordHead(j.staged.data() + at);
    *chain = ChainRecord(*chain, StoredChecksum(j.staged.data() + at, head.count));
    ++*records;
    at += head.RecordSize();
  }
}

// Every write in place comes after the records that protect it and the header that counts them:
// the records go first (a kill while they go leaves a tail the header does not count), then the
// header. Records staged by several saves go in one transfer. Staged records stay until they
// are written, so a failed transfer refuses the write in place and the next one tries again.
Status FlushStaged(JournalState& j) {
  if (j.staged.empty()) return kOk;
  Status s = OpenForTransaction(j);
  if (!s.ok()) return s;
  const bool first = j.end == 0;
  const uint64_t at = first ? kJournalHeaderSize : j.end;
  uint32_t records = first ? 0 : j.records;
  uint64_t chain = first ? j.sequence : j.chain;
  CountStaged(j, &records, &chain);
  s = WriteWhole(j.file, at, j.staged.data(), j.staged.size());
  if (s.ok() && SyncEveryWrite()) s = SyncHandle(j.file);
  if (!s.ok()) return s;
  const uint64_t end = at + j.staged.size();
  uint8_t header[kJournalHeaderSize];
  EncodeJournalHeader({.sequence = j.sequence,
                       .records = records,
                       .bytes = end - kJournalHeaderSize,
                       .identity = *j.identity,
                       .chain = chain},
                      header);
  s = WriteWhole(j.file, 0, header, sizeof header);
  if (s.ok() && SyncEveryWrite()) s = SyncHandle(j.file);
  if (!s.ok()) return s;
  j.end = end;
  j.records = records;
  j.chain = chain;
  j.staged.clear();
  return kOk;
}

Status SaveForCall(FileContext& c, DatasetFile file, uint64_t begin, uint64_t end,
                   const KnownOriginal& known) {
  CallSaves& call = c.journal.call;
  const auto index = static_cast<size_t>(file);
  const platform::FileHandle handle = HandleOf(c, file);
  if (!call.lengths[index]) {
    uint64_t length = 0;
    Status s = LengthOf(handle, &length);
    if (!s.ok()) return s;
    call.lengths[index] = length;
  }
  const uint64_t limit = std::min(end, *call.lengths[index]);
  if (begin < limit) {
    for (const auto& [from, to] : call.saved[index].Missing(begin, limit)) {
      const auto size = static_cast<size_t>(to - from);
      CallSaves::Original original{file, from, size, std::unique_ptr<uint8_t[]>(new uint8_t[size])};
      Status s = FetchOriginal(handle, known, from, original.bytes.get(), size);
      if (!s.ok()) return s;
      call.originals.push_back(std::move(original));
    }
  }
  call.saved[index].Add(begin, end);
  return kOk;
}

Status Save(FileContext& c, DatasetFile file, uint64_t begin, uint64_t end,
            const KnownOriginal& known = {}) {
  if (c.journal.name.empty() || HandleOf(c, file) == platform::kNoFile || begin >= end) {
    return kOk;
  }
  Status s = SaveToJournal(c, file, begin, end, known);
  if (s.ok() && c.journal.call.active) s = SaveForCall(c, file, begin, end, known);
  return s;
}

void EndTransaction(JournalState& j) {
  j.active = false;
  j.end = 0;
  j.records = 0;
  j.staged.clear();
  j.committed.fill(std::nullopt);
  for (ByteRanges& ranges : j.saved) ranges.Clear();
}

}  // namespace

std::vector<std::pair<uint64_t, uint64_t>> ByteRanges::Missing(uint64_t begin, uint64_t end) const {
  std::vector<std::pair<uint64_t, uint64_t>> missing;
  auto it = ranges_.upper_bound(begin);
  if (it != ranges_.begin() && std::prev(it)->second > begin) begin = std::prev(it)->second;
  while (begin < end) {
    if (it == ranges_.end() || it->first >= end) {
      missing.emplace_back(begin, end);
      break;
    }
    if (it->first > begin) missing.emplace_back(begin, it->first);
    begin = std::max(begin, it->second);
    ++it;
  }
  return missing;
}

void ByteRanges::Add(uint64_t begin, uint64_t end) {
  if (begin >= end) return;
  auto it = ranges_.upper_bound(begin);
  if (it != ranges_.begin() && std::prev(it)->second >= begin) {
    --it;
    begin = it->first;
  }
  while (it != ranges_.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = ranges_.erase(it);
  }
  ranges_.emplace(begin, end);
}

Status WriteDatasetFile(FileContext& c, DatasetFile file, uint64_t offset, const void* bytes,
                        uint16_t count, const void* original) {
  Status s = Save(c, file, offset, offset + count,
                  KnownOriginal{offset, static_cast<const uint8_t*>(original)});
  if (s.ok()) s = FlushStaged(c.journal);
  if (!s.ok()) return s;
  return Written(WriteFileAt(HandleOf(c, file), offset, bytes, count), count);
}

Status StageOriginal(FileContext& c, DatasetFile file, uint64_t offset, const void* original,
                     uint16_t count) {
  if (c.journal.name.empty() || HandleOf(c, file) == platform::kNoFile || count == 0) return kOk;
  return SaveToJournal(c, file, offset, offset + count,
                       KnownOriginal{offset, static_cast<const uint8_t*>(original)});
}

Status CutDatasetFile(FileContext& c, DatasetFile file, uint64_t length) {
  const platform::FileHandle handle = HandleOf(c, file);
  if (!c.journal.name.empty() && handle != platform::kNoFile) {
    uint64_t current = 0;
    Status s = LengthOf(handle, &current);
    if (s.ok()) s = Save(c, file, length, current);
    if (s.ok()) s = FlushStaged(c.journal);
    if (!s.ok()) return s;
  }
  const WinError error = SetLength(handle, length);
  return error == platform::kErrNone ? kOk : WriteFailure(error);
}

Status SyncDatasetFiles(FileContext& c) {
  Status s = SyncHandle(c.data_file);
  s.Keep(SyncHandle(c.map_file));
  s.Keep(SyncHandle(c.first_key_file));
  return s;
}

Status CommitJournal(FileContext& c, bool durable) {
  JournalState& j = c.journal;
  if (j.poisoned) return Status(KST_DISK_ERROR);
  Status s = durable ? SyncDatasetFiles(c) : kOk;
  if (j.end == 0) {
    EndTransaction(j);  // nothing reached the journal: no write in place needs undoing
    return s;
  }
  if (s.ok()) s = MarkEmpty(j.file, j.sequence, durable);
  // A long exclusive transaction can leave a journal as large as the data file: past a size that
  // shared calls never reach, the commit gives the room back (a failure only keeps the pages).
  if (s.ok() && j.end > kJournalKeptBytes) (void)SetLength(j.file, kJournalHeaderSize);
  if (s.ok()) EndTransaction(j);
  return s;
}

Status RollBackJournal(FileContext& c) {
  JournalState& j = c.journal;
  if (j.end == 0) {
    EndTransaction(j);
    return kOk;
  }
  const Status s = RollBackHotJournalFrom(j.file, {c.data_file, c.map_file, c.first_key_file},
                                          Library().settings.sync_level >= 1);
  EndTransaction(j);
  return s;
}

Status CheckJournal(FileContext& c, JournalCondition* condition) {
  JournalState& j = c.journal;
  *condition = JournalCondition::kNone;
  if (j.name.empty()) return kOk;
  if (j.file == platform::kNoFile &&
      OpenOwn(j.name, kReadWriteShareAll, &j.file) != platform::kErrNone) {
    j.file = platform::kNoFile;
    *condition = InspectJournal(j.name);  // missing (one system call), or not to be held open
    return kOk;
  }
  ReadHeader header;
  Status s = ReadJournalHeader(j.file, &header);
  if (s.ok()) *condition = ConditionOf(header);
  return s;
}

KDX_NAMESPACE_END
