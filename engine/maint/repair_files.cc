/*
 * Holds a dataset's files open for a repair and swaps the rebuilt ones in at the end.
 * HoldMapAndLock has to run before HoldData, which opens the data file by the names derived there.
 * Each new file lives in a ReplacementFile under its temporary name until InstallFiles renames it,
 * first keys before map, so that a failed map rename can still be undone.
 */
#include "engine/maint/repair_files.h"

#include <utility>

KDX_NAMESPACE_BEGIN

namespace {

bool HeldByAnother(WinError error) {
  return error == platform::kErrSharingViolation || error == platform::kErrLockViolation;
}

}  // namespace

Status HoldMapAndLock(std::optional<std::string_view> name, HeldDataset* held) {
  if (!name || name->empty() || name->size() > kMaxNameLength) return Status(kRepairMapOpen);
  if (!DeriveNames(*name, &held->names).ok()) return Status(kRepairMapOpen);
  const DatasetNames& names = held->names;
  // Without a lock file there is nothing to hold there; the repair never makes one.
  WinError error = OpenExisting(names.lock, kReadExclusive, held->lock.out());
  if (error != platform::kErrNone && error != platform::kErrFileNotFound &&
      error != platform::kErrPathNotFound) {
    // Any other error on the lock file counts as held, whereas the map and data files need a
    // sharing or lock violation for that.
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

ReplacementFile::ReplacementFile(std::string final_name)
    : final_name_(std::move(final_name)), temporary_name_(final_name_ + ".TMP") {}

ReplacementFile::~ReplacementFile() {
  Remove();
}

WinError ReplacementFile::Create() {
  // Set before the call, so Remove deletes the temporary name even when creation fails.
  exists_ = true;
  return CreateNew(temporary_name_, file_.out());
}

WinError ReplacementFile::ReopenForReading() {
  return OpenExisting(temporary_name_, kReadShareRead, file_.out());
}

WinError ReplacementFile::Close() {
  // Closing again without a handle succeeds, which lets PutInPlace follow an earlier Close by the
  // caller.
  if (file_.get() == kNoFile) return platform::kErrNone;
  const WinError error = CloseFile(file_.get());
  if (error == platform::kErrNone) (void)file_.Release();
  return error;
}

WinError ReplacementFile::PutInPlace() {
  WinError error = Close();
  if (error == platform::kErrNone) error = RenameFile(temporary_name_, final_name_);
  // The temporary name is gone after the rename, so the destructor has nothing left to delete.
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
    // Renaming the old file back also replaces a new one already in place, so only a dataset that
    // had none needs the delete.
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
    restore(first_keys != nullptr);
    return Status(kRepairMapCreate);
  }
  // The old file is the way back until both steps have succeeded. With `first_keys` null, this
  // leaves the dataset without a first-key file.
  if (had_first_keys) (void)DeleteFile(aside);
  return kOk;
}

void ReplacementFile::Remove() {
  file_.Reset();
  if (exists_) (void)DeleteFile(temporary_name_);
  exists_ = false;
}

KDX_NAMESPACE_END
