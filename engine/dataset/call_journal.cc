#include "engine/dataset/call_journal.h"

#include <algorithm>

#include "engine/base/library.h"
#include "engine/files/journal.h"

KDX_NAMESPACE_BEGIN

namespace {

// Puts back what the call saved before its first write to each range, then the lengths.
Status UndoCallWrites(DatasetContext& c, const CallSaves& saves) {
  Status s;
  for (const CallSaves::Original& original : saves.originals) {
    for (size_t done = 0; done < original.size && s.ok();) {
      const auto chunk = static_cast<uint16_t>(std::min<size_t>(original.size - done, 0xF000));
      s = WriteDatasetFile(c, original.file, original.offset + done, original.bytes.get() + done,
                           chunk);
      done += chunk;
    }
  }
  for (size_t i = 0; i < kDatasetFiles && s.ok(); ++i) {
    if (saves.lengths[i]) s = CutDatasetFile(c, static_cast<DatasetFile>(i), *saves.lengths[i]);
  }
  return s;
}

}  // namespace

bool SyncEveryCommit() {
  return Library().settings.sync_level >= 2;
}

bool SyncAtFlush() {
  return Library().settings.sync_level >= 1;
}

void CallJournal::Begin(DatasetContext& c) {
  if (c.journal.name.empty() || c.shared) return;
  SaveMemoryState(c, &before_);
  c.groups.BeginCall();
  c.journal.call = CallSaves{};
  c.journal.call.active = true;
  begun_ = true;
}

Status CallJournal::End(DatasetContext& c, Status work, Status written) {
  if (c.journal.name.empty()) {
    // Without a journal the Sync level still asks for fsync at every shared commit point; as
    // the write-back, it never changes the call's status.
    if (c.shared && SyncEveryCommit()) (void)SyncDatasetFiles(c);
    return work;
  }
  if (c.shared) {
    // A call that wrote nothing and left nothing to write keeps what it holds in memory.
    if (!c.journal.active && !c.header_dirty && !c.group_dirty && !c.map_dirty) return work;
    if (work.ok() && written.ok()) {
      const Status committed = CommitJournal(c, SyncEveryCommit());
      if (committed.ok()) return work;
      work = committed;
    }
    work.Keep(written);
    // A rollback that fails leaves the journal hot; the next call rolls it back before it
    // reads anything. What the call changed in memory goes too, written or not.
    (void)RollBackJournal(c);
    (void)ReloadFromFiles(c);
    return work;
  }
  if (!begun_) return work;
  begun_ = false;
  CallSaves saves = std::move(c.journal.call);
  c.journal.call = CallSaves{};
  if (work.ok() && written.ok()) {
    c.groups.EndCall();
    return work;
  }
  work.Keep(written);
  if (!UndoCallWrites(c, saves).ok()) c.journal.poisoned = true;
  if (!RestoreMemoryState(c, before_)) c.journal.poisoned = true;
  return work;
}

KDX_NAMESPACE_END
