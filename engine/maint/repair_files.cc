/*
 * Opens a dataset's files for a repair and swaps rebuilt files in for the old ones. HoldMapAndLock
 * fills in the names that HoldData reads from the same HeldDataset, so it has to run first. New
 * content goes into a ReplacementFile under a temporary name, and InstallFiles renames it over the
 * real one; until that rename succeeds, the destructor deletes the temporary file.
 */
#include "engine/maint/repair_files.h"

#include <cstdio>
#include <utility>

#include "engine/base/library.h"
#include "engine/files/journal.h"
#include "engine/files/journal_recovery.h"

KDX_NAMESPACE_BEGIN

namespace {

bool HeldByAnother(WinError error) {
  return error == platform::kErrSharingViolation || error == platform::kErrLockViolation;
}

}  // namespace

Status HoldMapAndLock(std::optional<std::string_view> name, DamagedJournalChoice choice,
                      HeldDataset* held) {
  if (!name || name->empty() || name->size() > kMaxNameLength) return Status(kRepairMapOpen);
  if (!DeriveNames(*name, &held->names).ok()) return Status(kRepairMapOpen);
  const DatasetNames& names = held->names;
  // A repair rebuilds from what the files hold, so a half-done change goes back first; one that
  // cannot would later be rolled back over the repaired files.
  RecoverClosedDataset(names);
  // A journal left damaged passes through as KST_BAD_FILE; every other failure to settle it is
  // reported as access denied.
  if (Status s = SettleDamagedJournal(names, choice); !s.ok()) {
    return s.code() == KST_BAD_FILE ? s : Status(KST_ACCESS_DENIED);
  }
  // Without a lock file there is nothing to hold there; the repair never makes one.
  WinError error = OpenExisting(names.lock, kReadExclusive, held->lock.out());
  if (error != platform::kErrNone && error != platform::kErrFileNotFound &&
      error != platform::kErrPathNotFound) {
    return Status(KST_ACCESS_DENIED);
  }
  error = OpenExisting(names.map, kReadWriteExclusive, held->map.out());
  if (error == platform::kErrNone) return kOk;
  return Status(HeldByAnother(error) ? int{KST_ACCESS_DENIED} : kRepairMapOpen);
}

Status HoldData(HeldDataset* held) {
  const WinError error = OpenExisting(held->names.data, kReadWriteExclusive, held->data.out());
  if (error == platform::kErrNone) return kOk;
  return Status(HeldByAnother(error) ? int{KST_ACCESS_DENIED} : kRepairDataOpen);
}

ReplacementFile::ReplacementFile(std::string final_name) : final_name_(std::move(final_name)) {}

ReplacementFile::~ReplacementFile() {
  Remove();
}

WinError ReplacementFile::Create() {
  // A name already taken (by chance, or by a link someone planted) is never used: another one.
  constexpr int kNames = 8;
  // Starting from "file exists" lets the loop run the first time. Any other error ends it at once,
  // and eight taken names in a row return kErrFileExists.
  WinError error = platform::kErrFileExists;
  for (int i = 0; i < kNames && error == platform::kErrFileExists; ++i) {
    // Five characters of ".TMP.", 16 hex digits and the terminator take 22 of the 24 bytes.
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".TMP.%016llx",
                  static_cast<unsigned long long>(Env().RandomNumber()));
    temporary_name_ = final_name_ + suffix;
    error = CreateExclusive(temporary_name_, file_.out());
  }
  // Set only when this object made the file, so Remove cannot delete one that already had the
  // name.
  exists_ = error == platform::kErrNone;
  return error;
}

WinError ReplacementFile::ReopenForReading() {
  return OpenOwn(temporary_name_, kReadShareRead, file_.out());
}

WinError ReplacementFile::Close() {
  // An already closed file counts as success, so PutInPlace also works after an explicit Close.
  if (file_.get() == kNoFile) return platform::kErrNone;
  const WinError error = CloseFile(file_.get());
  // The handle is given up only after a good close; otherwise file_ would close it a second time.
  if (error == platform::kErrNone) (void)file_.Release();
  return error;
}

WinError ReplacementFile::PutInPlace() {
  WinError error = Close();
  if (error == platform::kErrNone) error = RenameFile(temporary_name_, final_name_);
  // The temporary name is gone after the rename. If the rename fails, the flag stays set and the
  // destructor still cleans up.
  if (error == platform::kErrNone) exists_ = false;
  return error;
}

Status InstallFiles(const DatasetNames& names, ReplacementFile* first_keys, ReplacementFile* map) {
  const std::string aside = names.first_key + ".OLD";
  const bool had_first_keys = FileExists(names.first_key);
  if (had_first_keys && RenameFile(names.first_key, aside) != platform::kErrNone) {
    return Status(kRepairFirstKeyCreate);
  }
  // Back to the old first-key file, or to none.
  auto restore = [&](bool new_one_in_place) {
    if (had_first_keys) {
      (void)RenameFile(aside, names.first_key);
    } else if (new_one_in_place) {
      (void)DeleteFile(names.first_key);
    }
  };
  if (first_keys != nullptr && first_keys->PutInPlace() != platform::kErrNone) {
    restore(false);
    return Status(kRepairFirstKeyCreate);
  }
  if (map->PutInPlace() != platform::kErrNone) {
    // With null `first_keys` nothing new took the first-key name, so there is nothing to delete.
    restore(first_keys != nullptr);
    return Status(kRepairMapCreate);
  }
  // The old file is kept until the map is in place, as restore needs it. With null `first_keys`,
  // the dataset ends up without a first-key file.
  if (had_first_keys) (void)DeleteFile(aside);
  return kOk;
}

void ReplacementFile::Remove() {
  // Closed before the delete, which an open handle could block.
  file_.Reset();
  if (exists_) (void)DeleteFile(temporary_name_);
  exists_ = false;
}

KDX_NAMESPACE_END
