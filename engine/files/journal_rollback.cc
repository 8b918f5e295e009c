// Reading a journal back: telling a hot journal from a damaged one, and writing its originals
// back over the files.
#include <vector>

#include "engine/base/extended_errors.h"
#include "engine/base/library.h"
#include "engine/base/little_endian.h"
#include "engine/files/file_access.h"
#include "engine/files/journal.h"
#include "engine/files/journal_format.h"
#include "engine/files/journal_io.h"

KDX_NAMESPACE_BEGIN

namespace {

Status Damaged() {
  SetExtendedError(kExtendedJournalDamaged);
  return Status(KST_BAD_FILE);
}

// Where a walk over the records stopped.
struct WalkEnd {
  uint32_t records = 0;
  uint64_t at = kJournalHeaderSize;
  uint64_t chain = 0;
  bool damaged = false;  // a record that is short, fails its checksum or is of another sequence
};

// Visits the records from the first, each after its checksum held, until `limit` of them or the
// first that does not hold (`end->damaged`). `sequence`, when none, is taken from the first
// record. A failed read is KST_DISK_ERROR.
template <typename Visit>
Status WalkRecords(platform::FileHandle journal, uint64_t identity,
                   std::optional<uint32_t> sequence, uint32_t limit, WalkEnd* end, Visit visit) {
  std::vector<uint8_t> record;
  while (end->records < limit) {
    record.resize(kRecordHeadSize);
    bool whole = false;
    Status s = ReadPart(journal, end->at, record.data(), kRecordHeadSize, &whole);
    if (!s.ok()) return s;
    const RecordHead head = DecodeRecordHead(record.data());
    if (!whole || !head.Plausible() || (sequence && head.sequence != *sequence)) {
      end->damaged = true;
      break;
    }
    record.resize(head.RecordSize());
    s = ReadPart(journal, end->at + kRecordHeadSize, record.data() + kRecordHeadSize,
                 head.count + kRecordChecksumSize, &whole);
    if (!s.ok()) return s;
    const std::optional<uint64_t> checksum =
        whole ? RecordChecksum(record.data(), head.count, identity) : std::nullopt;
    if (!checksum) {
      end->damaged = true;
      break;
    }
    sequence = head.sequence;
    s = visit(head, record.data() + kRecordHeadSize);
    if (!s.ok()) return s;
    end->chain = ChainRecord(end->chain, *checksum);
    ++end->records;
    end->at += record.size();
  }
  return kOk;
}

// The dataset's header as the map file holds it now; KST_BAD_FILE when it holds less.
Status ReadDatasetHeader(platform::FileHandle map, HeaderBytes* bytes) {
  if (map == platform::kNoFile) return Status(KST_BAD_FILE);
  bool whole = false;
  Status s = ReadPart(map, 0, bytes->data(), kHeaderSize, &whole);
  if (s.ok() && !whole) s = Status(KST_BAD_FILE);
  return s;
}

// Whether every record the valid header `header` counts is whole and of this transaction, they
// fill exactly the bytes it counts, their chain is its chain, and it is the dataset's journal.
Status Verify(platform::FileHandle journal, const JournalHeader& header, uint64_t identity,
              bool* sound) {
  *sound = false;
  if (header.identity != identity) return kOk;
  WalkEnd end{.chain = header.sequence};
  Status s = WalkRecords(journal, identity, header.sequence, header.records, &end,
                         [](const RecordHead&, const uint8_t*) { return kOk; });
  *sound = s.ok() && !end.damaged && end.records == header.records &&
           end.at == kJournalHeaderSize + header.bytes && end.chain == header.chain;
  return s;
}

// What a rollback writes back: every record a sound header counts, or for a repair the whole
// records from the first (RollBackWholeRecords).
struct Scope {
  uint64_t identity = 0;
  std::optional<uint32_t> sequence;
  uint32_t limit = 0;
};

// Writes back the records in `scope`, then the lengths, moves the counters and empties the
// journal.
Status Apply(platform::FileHandle journal,
             const std::array<platform::FileHandle, kDatasetFiles>& files, bool durable,
             const HeaderBytes& dataset, const Scope& scope) {
  std::array<std::optional<uint64_t>, kDatasetFiles> lengths;
  WalkEnd end;
  Status s = WalkRecords(journal, scope.identity, scope.sequence, scope.limit, &end,
                         [&](const RecordHead& head, const uint8_t* bytes) {
                           if (head.kind == kLengthRecord) {
                             if (!lengths[head.file]) lengths[head.file] = head.offset;
                             return kOk;
                           }
                           if (files[head.file] == platform::kNoFile) return kOk;
                           return WriteWhole(files[head.file], head.offset, bytes, head.count);
                         });
  for (size_t i = 0; i < kDatasetFiles && s.ok(); ++i) {
    if (lengths[i] && files[i] != platform::kNoFile) {
      const WinError error = SetLength(files[i], *lengths[i]);
      if (error != platform::kErrNone) s = WriteFailure(error);
    }
  }
  // A reader may have seen the dead writer's counters; the next commit must not repeat them.
  if (s.ok() && end.records > 0) {
    uint8_t counters[8];
    le::Put32(counters, le::Get32(dataset.data() + kCountersOffset) + 1);
    le::Put32(counters + 4, le::Get32(dataset.data() + kCountersOffset + 4) + 1);
    s = WriteWhole(files[static_cast<size_t>(DatasetFile::kMap)], kCountersOffset, counters,
                   sizeof counters);
  }
  if (s.ok() && durable) {
    for (const platform::FileHandle file : files) s.Keep(SyncHandle(file));
  }
  if (s.ok()) s = MarkEmpty(journal, scope.sequence.value_or(0), durable);
  return s;
}

}  // namespace

Status RollBackHotJournalFrom(platform::FileHandle journal,
                              const std::array<platform::FileHandle, kDatasetFiles>& files,
                              bool durable) {
  HeaderBytes dataset;
  ReadHeader header;
  Status s = ReadDatasetHeader(files[static_cast<size_t>(DatasetFile::kMap)], &dataset);
  if (s.ok()) s = ReadJournalHeader(journal, &header);
  if (s.code() == KST_BAD_FILE) return Damaged();
  if (!s.ok()) return s;
  switch (ConditionOf(header)) {
    case JournalCondition::kNone:
      return kOk;
    case JournalCondition::kDamaged:
      return Damaged();
    case JournalCondition::kHot:
      break;
  }
  const uint64_t identity = DatasetIdentity(DecodeHeader(dataset));
  bool sound = false;
  s = Verify(journal, *header.valid, identity, &sound);
  if (!s.ok()) return s;
  if (!sound) return Damaged();
  return Apply(journal, files, durable, dataset,
               Scope{identity, header.valid->sequence, header.valid->records});
}

JournalCondition InspectJournal(const std::string& name) {
  uint64_t length = 0;
  if (name.empty() || Env().PathLength(name, &length) != platform::kErrNone || length == 0) {
    return JournalCondition::kNone;
  }
  platform::FileHandle journal = platform::kNoFile;
  const WinError error = OpenOwn(name, kReadShareAll, &journal);
  // A link there is not a journal of the engine's: a writer replaces it.
  if (error == platform::kErrStoppedOnLink) return JournalCondition::kNone;
  if (error != platform::kErrNone) return JournalCondition::kHot;
  ReadHeader header;
  const Status s = ReadJournalHeader(journal, &header);
  (void)CloseFile(journal);
  return s.ok() ? ConditionOf(header) : JournalCondition::kHot;
}

JournalCondition ExamineJournal(const std::string& name, platform::FileHandle map) {
  const JournalCondition found = InspectJournal(name);
  if (found != JournalCondition::kHot) return found;
  platform::FileHandle journal = platform::kNoFile;
  if (OpenOwn(name, kReadShareAll, &journal) != platform::kErrNone) return found;
  HeaderBytes dataset;
  ReadHeader header;
  bool sound = true;
  Status s = ReadDatasetHeader(map, &dataset);
  if (s.code() == KST_BAD_FILE) sound = false;
  if (s.ok()) s = ReadJournalHeader(journal, &header);
  if (s.ok() && header.valid) {
    s = Verify(journal, *header.valid, DatasetIdentity(DecodeHeader(dataset)), &sound);
  }
  (void)CloseFile(journal);
  return sound || !s.ok() ? found : JournalCondition::kDamaged;
}

Status RollBackHotJournal(const std::string& name,
                          const std::array<platform::FileHandle, kDatasetFiles>& files,
                          bool durable) {
  platform::FileHandle journal = platform::kNoFile;
  if (OpenOwn(name, kReadWriteShareAll, &journal) != platform::kErrNone) {
    return Status(KST_DISK_ERROR);
  }
  const Status s = RollBackHotJournalFrom(journal, files, durable);
  (void)CloseFile(journal);
  return s;
}

Status RollBackWholeRecords(const std::string& name,
                            const std::array<platform::FileHandle, kDatasetFiles>& files,
                            bool durable) {
  platform::FileHandle journal = platform::kNoFile;
  if (OpenOwn(name, kReadWriteShareAll, &journal) != platform::kErrNone) {
    return Status(KST_DISK_ERROR);
  }
  HeaderBytes dataset;
  ReadHeader header;
  Status s = ReadDatasetHeader(files[static_cast<size_t>(DatasetFile::kMap)], &dataset);
  if (s.ok()) s = ReadJournalHeader(journal, &header);
  if (s.ok()) {
    Scope scope{
        .identity = DatasetIdentity(DecodeHeader(dataset)), .sequence = {}, .limit = UINT32_MAX};
    if (header.valid) {
      // A valid header says how far the records go and whose they are.
      scope.sequence = header.valid->sequence;
      scope.limit = header.valid->identity == scope.identity ? header.valid->records : 0;
    }
    s = Apply(journal, files, durable, dataset, scope);
  }
  (void)CloseFile(journal);
  return s;
}

KDX_NAMESPACE_END
