#include "engine/files/journal_recovery.h"

#include "engine/base/extended_errors.h"
#include "engine/base/library.h"
#include "engine/files/file_access.h"
#include "engine/files/scoped_file.h"

KDX_NAMESPACE_BEGIN

namespace {

bool Durable() {
  return Library().settings.sync_level >= 1;
}

// Files opened for the rollback alone, closed when it is done.
struct RollbackFiles {
  ScopedFile data, map, first_key;

  [[nodiscard]] bool Open(const std::string& data_name, const std::string& map_name,
                          const std::string& first_key_name, uint8_t mode_byte) {
    if (OpenExisting(data_name, mode_byte, data.out()) != platform::kErrNone ||
        OpenExisting(map_name, mode_byte, map.out()) != platform::kErrNone) {
      return false;
    }
    // A missing first-key file is used without, as the open does.
    if (!first_key_name.empty() &&
        OpenExisting(first_key_name, mode_byte, first_key.out()) != platform::kErrNone) {
      first_key.Reset();
    }
    return true;
  }
  [[nodiscard]] bool Open(const DatasetNames& names) {
    return Open(names.data, names.map, names.first_key, kReadWriteExclusive);
  }
  [[nodiscard]] std::array<platform::FileHandle, kDatasetFiles> handles() const {
    // The order must match DatasetFile (data 0, map 1, first-key 2), since the rollback indexes by
    // it. The handles stay owned here, so this object must outlive their use.
    return {data.get(), map.get(), first_key.get()};
  }
};

}  // namespace

void SetUpJournal(FileContext& c, const DatasetNames& names) {
  // Drops an earlier handle without closing it, so call this before the journal is opened.
  c.journal = JournalState{};
  if (Library().settings.journal) c.journal.name = names.journal;
}

Status RecoverIfHot(FileContext& c) {
  JournalCondition condition = JournalCondition::kNone;
  Status checked = CheckJournal(c, &condition);
  if (!checked.ok() || condition == JournalCondition::kNone) return checked;
  if (!c.writable) {
    RollbackFiles files;
    if (!files.Open(c.data_name, c.map_name, c.first_key_name, kReadWriteShareAll)) {
      return Status(KST_ACCESS_DENIED);
    }
    return RollBackHotJournal(c.journal.name, files.handles(), Durable());
  }
  if (c.data_file == platform::kNoFile &&
      OpenExisting(c.data_name, c.mode_byte, &c.data_file) != platform::kErrNone) {
    c.data_file = platform::kNoFile;
    return Status(KST_ACCESS_DENIED);
  }
  if (c.first_key_file == platform::kNoFile && !c.first_key_name.empty() &&
      OpenExisting(c.first_key_name, c.mode_byte, &c.first_key_file) != platform::kErrNone) {
    c.first_key_file = platform::kNoFile;
  }
  return RollBackHotJournal(c.journal.name, {c.data_file, c.map_file, c.first_key_file}, Durable());
}

void RecoverClosedDataset(const DatasetNames& names) {
  if (!Library().settings.journal) return;
  switch (InspectJournal(names.journal)) {
    case JournalCondition::kNone:
      // An empty journal goes as soon as nobody holds it (the removal opens it with no sharing
      // first); a link in its place is no journal, and stays for a writer to replace.
      {
        ScopedFile probe;
        const bool ours = OpenOwn(names.journal, kReadShareAll, probe.out()) == platform::kErrNone;
        probe.Reset();
        if (ours) (void)DeleteFile(names.journal);
      }
      return;
    case JournalCondition::kDamaged:
      return;  // left as the crash left it, with the files
    case JournalCondition::kHot:
      break;
  }
  RollbackFiles files;
  if (!files.Open(names)) return;
  if (RollBackHotJournal(names.journal, files.handles(), Durable()).ok()) {
    (void)DeleteFile(names.journal);
  }
}

Status ClosedJournalStatus(const DatasetNames& names) {
  if (!Library().settings.journal) return kOk;
  JournalCondition condition = InspectJournal(names.journal);
  if (condition == JournalCondition::kHot) {
    ScopedFile map;
    if (OpenExisting(names.map, kReadShareAll, map.out()) == platform::kErrNone) {
      condition = ExamineJournal(names.journal, map.get());
    }
  }
  switch (condition) {
    case JournalCondition::kNone:
      return kOk;
    case JournalCondition::kHot:
      SetExtendedError(kExtendedJournalHot);
      return Status(KST_ACCESS_DENIED);
    case JournalCondition::kDamaged:
      break;
  }
  SetExtendedError(kExtendedJournalDamaged);
  return Status(KST_BAD_FILE);
}

Status SettleDamagedJournal(const DatasetNames& names, DamagedJournalChoice choice) {
  const Status found = ClosedJournalStatus(names);
  if (choice == DamagedJournalChoice::kRefuse || found.code() != KST_BAD_FILE) return found;
  if (choice == DamagedJournalChoice::kRollBackWholeRecords) {
    RollbackFiles files;
    if (!files.Open(names)) return Status(KST_ACCESS_DENIED);
    Status s = RollBackWholeRecords(names.journal, files.handles(), Durable());
    if (!s.ok()) return s;
  }
  return DeleteFile(names.journal) == platform::kErrNone ? kOk : Status(KST_ACCESS_DENIED);
}

void RemoveIdleJournal(FileContext& c) {
  JournalState& j = c.journal;
  if (j.file == platform::kNoFile) return;  // another open made the journal, and removes it
  JournalCondition condition = JournalCondition::kHot;
  const bool keep =
      j.poisoned || !CheckJournal(c, &condition).ok() || condition != JournalCondition::kNone;
  (void)CloseFile(j.file);
  j.file = platform::kNoFile;
  // DeleteFile opens the file with no sharing first: while another open holds the journal it
  // stays, for that open to remove.
  if (!keep) (void)DeleteFile(j.name);
}

KDX_NAMESPACE_END
