#include "engine/dataset/call_frame.h"

#include "engine/dataset/attach.h"
#include "engine/dataset/close.h"
#include "engine/dataset/key_index.h"
#include "engine/files/journal_recovery.h"
#include "engine/lock/lock_file.h"
#include "engine/storage/group_layer.h"
#include "engine/storage/read_proof.h"

KDX_NAMESPACE_BEGIN

CallFrame::CallFrame(const HostHandle* handle, const CallRules& rules, SlotRequest slot)
    : dataset_(handle), rules_(rules) {
  if (!dataset_ || !Attach(dataset_.get())) {
    status_ = Status(KST_BAD_DATASET_NUMBER);
    return;
  }
  DatasetContext& c = context();
  if (rules_.refuse_busy && c.cancel_cell != kNoMove) {
    status_ = Status(KST_BUSY);
    return;
  }
  if (rules_.changes && !c.writable) {
    status_ = Status(KST_ACCESS_DENIED);
    return;
  }
  if (rules_.changes && c.journal.poisoned) {
    status_ = Status(KST_DISK_ERROR);
    return;
  }
  if (slot.slot != nullptr && !rules_.move) {
    status_ = SlotForIndex(c, slot.index, slot.slot);
    if (!status_.ok()) return;
  }
  started_ = true;
  if (rules_.move) c.cancel_cell = kMoveRunning;
  status_ = Enter();
  if (status_.ok() && slot.slot != nullptr && rules_.move) {
    status_ = SlotForIndex(c, slot.index, slot.slot);
  }
  if (status_.ok() && rules_.changes) journal_.Begin(c);
}

Status CallFrame::Enter() {
  switch (rules_.freshness) {
    case CallRules::Freshness::kNone:
      return kOk;
    case CallRules::Freshness::kLockFree:
      return EnterLockFree();
    case CallRules::Freshness::kLocked:
      break;
  }
  return EnterLocked();
}

Status CallFrame::EnterLockFree() {
  DatasetContext& c = context();
  c.in_get = true;
  if (MayCheckAtEnd(c)) {
    DropUnprovenGroup(c);
    c.counters_owed = true;
    c.copies_readable = true;
    return kOk;
  }
  // CheckFreshness takes the lock itself while it reloads a changed map.
  const Status s = CheckFreshness(c);
  // The copies hold the dataset as of the counters just found (a change moved them, and
  // dropped the copies); this call reads them and adds only what it proves, holding no lock.
  c.copies_readable = s.ok();
  return s;
}

Status CallFrame::EnterLocked() {
  DatasetContext& c = context();
  if (!c.shared) return kOk;
  Status s = TakeLock(c.lock_file, c.probe_level, kMapLockOffset);
  if (!s.ok()) return s;
  locked_ = true;
  s = RecoverIfHot(c);
  if (s.ok()) s = CheckFreshness(c);
  // Nobody changed the dataset since this program's copies were made, and nobody can until the
  // lock is released.
  c.copies_trusted = s.ok();
  return s;
}

bool CallFrame::Settled() {
  DatasetContext& c = context();
  if (rules_.freshness != CallRules::Freshness::kLockFree || !status_.ok()) return true;
  const bool read_files = c.proof_open;
  if (locked_ || ProveUnlockedReads(c)) {
    settled_ = true;
    return true;
  }
  c.copies_readable = false;
  c.counters_seen = false;
  // A try that read its copies alone met counters moved since the last get: it was only late.
  if (!read_files) {
    status_ = EnterLockFree();
  } else if (tries_ < kLockFreeTries) {
    ++tries_;
    status_ = EnterLockFree();
  } else {
    CountLockedRead();
    c.in_get = false;
    status_ = EnterLocked();
  }
  return false;
}

CallFrame::~CallFrame() {
  if (!finished_) (void)Finish(status_);
}

Status CallFrame::Release() {
  DatasetContext& c = context();
  c.copies_trusted = false;
  c.copies_readable = false;
  c.in_get = false;
  c.counters_seen = settled_;
  CloseProof(c);
  if (!locked_) return kOk;
  locked_ = false;
  return ReleaseLock(c.lock_file, c.probe_level, kMapLockOffset);
}

Status CallFrame::Finish(Status work) {
  finished_ = true;
  if (!started_) return status_;
  DatasetContext& c = context();
  const bool held = locked_;
  // A change is written while the lock is still held; a call that changed nothing releases the
  // lock first.
  Status written;
  const bool write = rules_.write_back && status_.ok();
  if (rules_.changes && write) {
    written = EndOfCallWrite(c, held);
    work = journal_.End(c, work, written);
  }
  const Status released = Release();
  if (kBuild16 && rules_.keep_release) work.Keep(released);
  const bool close_asked = rules_.move && c.cancel_cell == kCloseAsked;
  if (rules_.move) c.cancel_cell = kNoMove;
  if (!rules_.changes && write) written = EndOfCallWrite(c, false);
  // Parked groups beyond the cache's budget are written between calls, where no call's undo
  // has to save them. One that cannot be written stays parked: the flush or close reports it.
  if (c.write_back) (void)MakeRoom(c);
  if (close_asked) (void)CloseDatasetHandle(c, dataset_.handle());
  (void)written;  // the write-back never changes the call's status
  return work;
}

KDX_NAMESPACE_END
