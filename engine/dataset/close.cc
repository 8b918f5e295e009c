#include "engine/dataset/close.h"

#include "engine/base/library.h"
#include "engine/dataset/attach.h"
#include "engine/dataset/call_journal.h"
#include "engine/dataset/datasets.h"
#include "engine/files/file_access.h"
#include "engine/files/journal.h"
#include "engine/files/journal_recovery.h"
#include "engine/lock/lock_file.h"
#include "engine/storage/group_layer.h"

KDX_NAMESPACE_BEGIN

namespace {

using platform::Origin;

Status SeekEnd(platform::FileHandle file) {
  return Seek(file, 0, Origin::kEnd) == platform::kErrNone ? kOk : Status(KST_DISK_ERROR);
}

void CloseHandle(platform::FileHandle* file) {
  if (*file != platform::kNoFile) (void)CloseFile(*file);
  *file = platform::kNoFile;
}

void FreeMemory(DatasetContext& c) {
  c.group.reset();
  c.current_group = 0;
  c.group_map.clear();
  c.group_map.shrink_to_fit();
  c.key_cache.Drop();
  c.first_keys.Drop();
  c.groups.Clear();
  c.fields = FieldTable{};
  c.fields_installed = false;
  c.named_locks.Clear();
}

// In the shared modes the journal is removed under the map lock, so never between another
// writer's first write and its commit.
void CloseJournal(DatasetContext& c) {
  const bool lock =
      c.shared && c.journal.file != platform::kNoFile && c.lock_file != platform::kNoFile;
  if (lock && !TakeLock(c.lock_file, c.probe_level, kMapLockOffset).ok()) {
    c.journal.poisoned = true;  // keeps the file: another writer may be using it
    RemoveIdleJournal(c);
    return;
  }
  RemoveIdleJournal(c);
  if (lock) (void)ReleaseLock(c.lock_file, c.probe_level, kMapLockOffset);
}

}  // namespace

Status CloseContext(DatasetContext& c) {
  Status s;
  if (!Attach(&c)) {
    s = Status(KST_BAD_DATASET_NUMBER);
  } else {
    s = WriteParkedGroups(c);
    if (c.current_group != 0 && c.group_dirty) s.Keep(WriteGroup(c, false));
    c.group.reset();
    // The map goes with the header: a header that counts groups the map file does not hold
    // (its write failed earlier) would leave a dataset that no longer opens.
    if (c.header_dirty) {
      s.Keep(WriteHeaderAndMap(c));
      c.header_dirty = false;
    }
    // A close whose writes failed commits nothing: the next open rolls back to the last commit.
    if (c.writable && s.ok()) s = CommitJournal(c, SyncAtFlush());
    if (c.writable) s.Keep(SeekEnd(c.data_file));
    CloseHandle(&c.data_file);
    s.Keep(SeekEnd(c.map_file));
    CloseHandle(&c.map_file);
    if (c.first_key_file != platform::kNoFile && c.writable) s.Keep(SeekEnd(c.first_key_file));
    CloseHandle(&c.first_key_file);
    CloseJournal(c);
  }
  CloseHandle(&c.lock_file);  // the platform releases the byte locks held through it
  FreeMemory(c);
  return s;
}

Status CloseDatasetHandle(DatasetContext& c, HostHandle handle) {
  Status s = CloseContext(c);
  FreeDataset(handle);
  (void)Library().registry.Unregister(CurrentOwner(), handle);
  return s;
}

KDX_NAMESPACE_END
