// Where a call's changes commit or are undone (docs/journal.md):
//  - shared modes: every call that changes the dataset is one transaction of the journal,
//    committed at the end of the call while the map lock is still held, rolled back when the
//    call or its write-back failed;
//  - the exclusive mode: the transaction runs from the open or a KdxFlush to the next KdxFlush
//    or close, and a failing call undoes only its own changes, from what it saved in memory
//    before its first write to each range. When even that fails, the open refuses further
//    changes and commits nothing more: the hot journal makes the next open roll back.
#ifndef KDX_ENGINE_DATASET_CALL_JOURNAL_H_
#define KDX_ENGINE_DATASET_CALL_JOURNAL_H_

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/dataset/context.h"
#include "engine/storage/memory_state.h"

KDX_NAMESPACE_BEGIN

class CallJournal {
 public:
  // At the start of a change call whose frame started.
  void Begin(DatasetContext& context);
  // After the end-of-call write-back (`written`); returns the call's status: `work`, or the
  // failure that made the call undo its changes.
  [[nodiscard]] Status End(DatasetContext& context, Status work, Status written);

 private:
  bool begun_ = false;
  MemoryState before_;
};

// Whether the settings ask for fsync at a commit inside a shared call, or at KdxFlush and close.
[[nodiscard]] bool SyncEveryCommit();
[[nodiscard]] bool SyncAtFlush();

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_CALL_JOURNAL_H_
