#include "engine/files/journal.h"

#include <algorithm>
#include <cstring>

#include "engine/base/library.h"
#include "engine/base/little_endian.h"
#include "engine/files/file_access.h"
#include "engine/files/file_context.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'K', 'D', 'X', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kJournalHeaderSize = 16;
constexpr size_t kRecordHeadSize = 16;
constexpr size_t kChecksumSize = 4;
constexpr uint8_t kLengthRecord = 1;
constexpr uint8_t kBytesRecord = 2;
// Originals go in records of at most this many bytes, so one record is one 16-bit transfer.
constexpr uint32_t kMaxRecordBytes = 32768;
constexpr uint64_t kCountersOffset = 1056;
// What the journal may keep of its length after a commit.
constexpr uint64_t kJournalKeptBytes = uint64_t{4}
                                       << 20;  // update counter, then map counter (files/header.h)

void Put64(uint8_t* p, uint64_t v) {
  le::Put32(p, static_cast<uint32_t>(v));
  le::Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t Get64(const uint8_t* p) {
  return uint64_t{le::Get32(p)} | uint64_t{le::Get32(p + 4)} << 32;
}

// FNV-1a over little-endian 64-bit words in four lanes (word i goes to lane i mod 4; the last
// word padded with zeros), each lane started from the offset basis xor `seed` xor its number,
// the lanes then mixed in order into lane 0 and folded to 32 bits. A byte at a time the checksum
// cost a third of a shared put; four lanes keep the multiplier busy.
uint32_t Checksum(const uint8_t* bytes, size_t count, uint32_t seed) {
  constexpr uint64_t kBasis = 0xCBF29CE484222325ull;
  constexpr uint64_t kPrime = 0x100000001B3ull;
  uint64_t lanes[4];
  for (uint64_t k = 0; k < 4; ++k) lanes[k] = kBasis ^ seed ^ k;
  const size_t words = count / 8;
  size_t i = 0;
  for (; i + 4 <= words; i += 4) {
    for (size_t k = 0; k < 4; ++k) lanes[k] = (lanes[k] ^ Get64(bytes + 8 * (i + k))) * kPrime;
  }
  for (; i < words; ++i) lanes[i % 4] = (lanes[i % 4] ^ Get64(bytes + 8 * i)) * kPrime;
  if (count % 8 != 0) {
    uint8_t tail[8] = {};
    std::memcpy(tail, bytes + 8 * words, count % 8);
    lanes[words % 4] = (lanes[words % 4] ^ Get64(tail)) * kPrime;
  }
  uint64_t hash = lanes[0];
  for (size_t k = 1; k < 4; ++k) hash = (hash ^ lanes[k]) * kPrime;
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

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

Status Read(platform::FileHandle file, uint64_t offset, uint8_t* buffer, size_t count) {
  for (size_t done = 0; done < count;) {
    const auto chunk = static_cast<uint16_t>(std::min<size_t>(count - done, 0xF000));
    if (!ReadFileAt(file, offset + done, buffer + done, chunk).Whole(chunk)) {
      return Status(KST_DISK_ERROR);
    }
    done += chunk;
  }
  return kOk;
}

Status Write(platform::FileHandle file, uint64_t offset, const uint8_t* bytes, size_t count) {
  for (size_t done = 0; done < count;) {
    const auto chunk = static_cast<uint16_t>(std::min<size_t>(count - done, 0xF000));
    if (!WriteFileAt(file, offset + done, bytes + done, chunk).Whole(chunk)) {
      return Status(KST_DISK_ERROR);
    }
    done += chunk;
  }
  return kOk;
}

// One read of at most 0xFFFF bytes; `*whole` is false when the file ends first. A failed read
// is KST_DISK_ERROR: the rollback must then stop and leave the journal as it is.
Status ReadPart(platform::FileHandle file, uint64_t offset, uint8_t* buffer, size_t count,
                bool* whole) {
  const auto want = static_cast<uint16_t>(count);
  const Transferred read = ReadFileAt(file, offset, buffer, want);
  if (read.error != platform::kErrNone) return Status(KST_DISK_ERROR);
  *whole = read.done == want;
  return kOk;
}

Status LengthOf(platform::FileHandle file, uint64_t* length) {
  return Env().FileLength(file, length) == platform::kErrNone ? kOk : Status(KST_DISK_ERROR);
}

Status Sync(platform::FileHandle file) {
  if (file == platform::kNoFile) return kOk;
  return Env().SyncFile(file) == platform::kErrNone ? kOk : Status(KST_DISK_ERROR);
}

// Appends a record for `count` bytes at `offset`; the bytes go where the result points, and
// SealRecord then adds the checksum.
uint8_t* StartRecord(std::vector<uint8_t>* out, uint8_t kind, DatasetFile file, uint64_t offset,
                     uint32_t count) {
  const size_t start = out->size();
  out->resize(start + kRecordHeadSize + count + kChecksumSize);
  uint8_t* p = out->data() + start;
  p[0] = kind;
  p[1] = static_cast<uint8_t>(file);
  le::Put32(p + 4, count);
  Put64(p + 8, offset);
  return p + kRecordHeadSize;
}

void SealRecord(std::vector<uint8_t>* out, uint32_t count, uint32_t sequence) {
  uint8_t* p = out->data() + out->size() - (kRecordHeadSize + count + kChecksumSize);
  le::Put32(p + kRecordHeadSize + count, Checksum(p, kRecordHeadSize + count, sequence));
}

void EncodeJournalHeader(uint32_t sequence, uint8_t* header) {
  std::copy(kMagic.begin(), kMagic.end(), header);
  le::Put32(header + 8, sequence);
  le::Put32(header + 12, Checksum(header, 12, 0));
}

// The sequence of a valid header.
std::optional<uint32_t> DecodeJournalHeader(const uint8_t* header) {
  if (!std::equal(kMagic.begin(), kMagic.end(), header) ||
      le::Get32(header + 12) != Checksum(header, 12, 0)) {
    return std::nullopt;
  }
  return le::Get32(header + 8);
}

// Whether the journal's header is valid; a journal too short to hold one is empty.
Status ReadHeaderValid(platform::FileHandle journal, bool* valid) {
  uint8_t header[kJournalHeaderSize];
  const Transferred read = ReadFileAt(journal, 0, header, sizeof header);
  if (read.error != platform::kErrNone) return Status(KST_DISK_ERROR);
  *valid = read.done == sizeof header && DecodeJournalHeader(header).has_value();
  return kOk;
}

// Empty: the header cleared. The file keeps its length (and its pages): truncating it at every
// commit and growing it again cost a quarter of a shared put.
Status MarkEmpty(platform::FileHandle journal, bool durable) {
  const uint8_t zeros[kJournalHeaderSize] = {};
  Status s = Write(journal, 0, zeros, sizeof zeros);
  if (s.ok() && durable) s = Sync(journal);
  return s;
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
  if (known.bytes == nullptr) return Read(handle, at, buffer, count);
  std::memcpy(buffer, known.bytes + (at - known.begin), count);
  return kOk;
}

// Reads the originals of [begin, end) that `saved` does not hold yet into `out` as records.
Status CollectOriginals(platform::FileHandle handle, DatasetFile file, const ByteRanges& saved,
                        uint64_t begin, uint64_t end, uint32_t sequence, const KnownOriginal& known,
                        std::vector<uint8_t>* out) {
  for (const auto& [from, to] : saved.Missing(begin, end)) {
    for (uint64_t at = from; at < to;) {
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(to - at, kMaxRecordBytes));
      Status s =
          FetchOriginal(handle, known, at, StartRecord(out, kBytesRecord, file, at, count), count);
      if (!s.ok()) return s;
      SealRecord(out, count, sequence);
      at += count;
    }
  }
  return kOk;
}

// The journal is removed only when no other open holds it (file_access DeleteFile), so a
// handle once open stays the journal's.
Status OpenForTransaction(JournalState& j) {
  if (j.file == platform::kNoFile &&
      OpenExisting(j.name, kReadWriteShareAll, &j.file) != platform::kErrNone &&
      CreateNew(j.name, &j.file) != platform::kErrNone) {
    j.file = platform::kNoFile;
    return Status(KST_DISK_ERROR);
  }
  return j.file == platform::kNoFile ? Status(KST_DISK_ERROR) : kOk;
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
  std::vector<uint8_t>& out = j.staged;
  const size_t start = out.size();
  const uint32_t sequence = j.active ? j.sequence : NewSequence(j);
  if (!j.active) {
    out.resize(start + kJournalHeaderSize);
    EncodeJournalHeader(sequence, out.data() + start);
  }
  std::optional<uint64_t> committed = known_length;
  Status s;
  if (!committed) {
    uint64_t length = 0;
    s = LengthOf(handle, &length);
    if (s.ok()) {
      committed = length;
      (void)StartRecord(&out, kLengthRecord, file, length, 0);
      SealRecord(&out, 0, sequence);
    }
  }
  if (s.ok() && begin < *committed) {
    s = CollectOriginals(handle, file, j.saved[index], begin, std::min(end, *committed), sequence,
                         known, &out);
  }
  if (!s.ok()) {
    out.resize(start);
    return s;
  }
  if (out.size() > start + (j.active ? 0 : kJournalHeaderSize)) {
    j.active = true;
    j.sequence = sequence;
  } else {
    out.resize(start);
  }
  j.committed[index] = committed;
  j.saved[index].Add(begin, end);
  return kOk;
}

// Every write in place comes after the records that protect it; records staged by several saves
// go in one transfer. Staged records stay until they are written, so a failed transfer refuses
// the write in place and the next one tries them again.
Status FlushStaged(JournalState& j) {
  if (j.staged.empty()) return kOk;
  if (j.end == 0) {
    Status s = OpenForTransaction(j);
    if (!s.ok()) return s;
  }
  Status s = Write(j.file, j.end, j.staged.data(), j.staged.size());
  if (s.ok() && Library().settings.sync_level >= 2) s = Sync(j.file);
  if (!s.ok()) return s;
  j.end += j.staged.size();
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
  j.staged.clear();
  j.committed.fill(std::nullopt);
  for (ByteRanges& ranges : j.saved) ranges.Clear();
}

// Writes the journal's originals back (see RollBackHotJournal).
Status RollBackFrom(platform::FileHandle journal,
                    const std::array<platform::FileHandle, kDatasetFiles>& files, bool durable) {
  const platform::FileHandle map = files[static_cast<size_t>(DatasetFile::kMap)];
  uint8_t counters[8] = {};
  bool whole = false;
  Status s;
  if (map != platform::kNoFile)
    s = ReadPart(map, kCountersOffset, counters, sizeof counters, &whole);
  const bool have_counters = s.ok() && whole;

  std::array<std::optional<uint64_t>, kDatasetFiles> lengths;
  bool changed = false;
  uint8_t header[kJournalHeaderSize];
  std::optional<uint32_t> sequence;
  if (s.ok()) s = ReadPart(journal, 0, header, sizeof header, &whole);
  if (s.ok() && whole) sequence = DecodeJournalHeader(header);
  std::vector<uint8_t> record;
  // Each step moves past one whole record; the first that is short or fails its checksum ends
  // the walk (a writer stopped while appending it had not yet written what it protects, and
  // what follows is an earlier transaction's, sealed with another sequence). A read that fails
  // ends the rollback with the journal kept.
  for (uint64_t at = kJournalHeaderSize; sequence && s.ok();) {
    record.resize(kRecordHeadSize);
    s = ReadPart(journal, at, record.data(), kRecordHeadSize, &whole);
    if (!s.ok() || !whole) break;
    const uint8_t kind = record[0];
    const uint8_t file = record[1];
    const uint32_t count = le::Get32(record.data() + 4);
    const uint64_t offset = Get64(record.data() + 8);
    if ((kind != kLengthRecord && kind != kBytesRecord) || file >= kDatasetFiles ||
        count > kMaxRecordBytes || (kind == kLengthRecord && count != 0)) {
      break;
    }
    record.resize(kRecordHeadSize + count + kChecksumSize);
    s = ReadPart(journal, at + kRecordHeadSize, record.data() + kRecordHeadSize,
                 count + kChecksumSize, &whole);
    if (!s.ok() || !whole ||
        le::Get32(record.data() + kRecordHeadSize + count) !=
            Checksum(record.data(), kRecordHeadSize + count, *sequence)) {
      break;
    }
    changed = true;
    if (kind == kLengthRecord) {
      if (!lengths[file]) lengths[file] = offset;
    } else if (files[file] != platform::kNoFile) {
      s = Write(files[file], offset, record.data() + kRecordHeadSize, count);
    }
    at += record.size();
  }
  for (size_t i = 0; i < kDatasetFiles && s.ok(); ++i) {
    if (lengths[i] && files[i] != platform::kNoFile &&
        SetLength(files[i], *lengths[i]) != platform::kErrNone) {
      s = Status(KST_DISK_ERROR);
    }
  }
  // A reader may have seen the dead writer's counters; the next commit must not repeat them.
  if (s.ok() && changed && have_counters) {
    le::Put32(counters, le::Get32(counters) + 1);
    le::Put32(counters + 4, le::Get32(counters + 4) + 1);
    s = Write(map, kCountersOffset, counters, sizeof counters);
  }
  if (s.ok() && durable) {
    for (const platform::FileHandle file : files) s.Keep(Sync(file));
  }
  if (s.ok()) s = MarkEmpty(journal, durable);
  return s;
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
  return WriteFileAt(HandleOf(c, file), offset, bytes, count).Whole(count) ? kOk
                                                                           : Status(KST_DISK_ERROR);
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
  return SetLength(handle, length) == platform::kErrNone ? kOk : Status(KST_DISK_ERROR);
}

Status SyncDatasetFiles(FileContext& c) {
  Status s = Sync(c.data_file);
  s.Keep(Sync(c.map_file));
  s.Keep(Sync(c.first_key_file));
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
  if (s.ok()) s = MarkEmpty(j.file, durable);
  // A long exclusive transaction can leave a journal as large as the data file: past a size that
  // shared calls never reach, the commit gives the room back (a failure only keeps the pages).
  if (s.ok() && j.end > kJournalKeptBytes) (void)SetLength(j.file, 0);
  if (s.ok()) EndTransaction(j);
  return s;
}

Status RollBackJournal(FileContext& c) {
  JournalState& j = c.journal;
  if (j.end == 0) {
    EndTransaction(j);
    return kOk;
  }
  const Status s = RollBackFrom(j.file, {c.data_file, c.map_file, c.first_key_file},
                                Library().settings.sync_level >= 1);
  EndTransaction(j);
  return s;
}

bool JournalIsHot(const std::string& name) {
  uint64_t length = 0;
  if (name.empty() || Env().PathLength(name, &length) != platform::kErrNone || length == 0) {
    return false;
  }
  // A journal that cannot be read counts as hot: its rollback then reports the failure.
  platform::FileHandle journal = platform::kNoFile;
  if (OpenExisting(name, kReadShareAll, &journal) != platform::kErrNone) return true;
  bool hot = true;
  const Status s = ReadHeaderValid(journal, &hot);
  (void)CloseFile(journal);
  return !s.ok() || hot;
}

Status CheckJournal(FileContext& c, bool* hot) {
  JournalState& j = c.journal;
  *hot = false;
  if (j.name.empty()) return kOk;
  if (j.file == platform::kNoFile &&
      OpenExisting(j.name, kReadWriteShareAll, &j.file) != platform::kErrNone) {
    j.file = platform::kNoFile;
    *hot = JournalIsHot(j.name);  // missing (one system call), or not to be held open
    return kOk;
  }
  return ReadHeaderValid(j.file, hot);
}

Status RollBackHotJournal(const std::string& name,
                          const std::array<platform::FileHandle, kDatasetFiles>& files,
                          bool durable) {
  platform::FileHandle journal = platform::kNoFile;
  if (OpenExisting(name, kReadWriteShareAll, &journal) != platform::kErrNone) {
    return Status(KST_DISK_ERROR);
  }
  const Status s = RollBackFrom(journal, files, durable);
  (void)CloseFile(journal);
  return s;
}

KDX_NAMESPACE_END
