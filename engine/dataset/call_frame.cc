#include "engine/dataset/call_frame.h"

#include "engine/dataset/attach.h"
#include "engine/lock/lock_file.h"
#include "engine/storage/group_layer.h"

KDX_NAMESPACE_BEGIN

LockedCall::LockedCall(const HostHandle* handle, bool require_writable, bool refuse_busy)
    : dataset_(handle) {
  if (!dataset_ || !Attach(dataset_.get())) {
    status_ = Status(KST_BAD_DATASET_NUMBER);
    return;
  }
  DatasetContext& c = context();
  if (refuse_busy && c.cancel_cell != 0) {
    status_ = Status(KST_BUSY);
    return;
  }
  if (require_writable && !c.writable) {
    status_ = Status(KST_ACCESS_DENIED);
    return;
  }
  if (!c.shared) return;
  status_ = TakeLock(c.lock_file, c.probe_level, kMapLockOffset);
  if (!status_.ok()) return;
  locked_ = true;
  status_ = CheckFreshness(c);
  // Nobody changed the dataset since this program's copies were made, and nobody can until the
  // lock is released.
  c.copies_trusted = status_.ok();
}

LockedCall::~LockedCall() {
  if (!finished_) (void)FinishRead();
}

Status LockedCall::Release() {
  if (dataset_) context().copies_trusted = false;
  Status s;
  if (locked_) s = ReleaseLock(context().lock_file, context().probe_level, kMapLockOffset);
  locked_ = false;
  return s;
}

Status LockedCall::FinishWrite(Status* released) {
  finished_ = true;
  // A frame that did not start (busy, read-only, no lock) has nothing to write, and a shared
  // dataset must not be written without the lock.
  if (!status_.ok()) {
    const Status release = dataset_ ? Release() : kOk;
    if (released != nullptr) *released = release;
    return status_;
  }
  Status s = EndOfCallWrite(context(), locked_);
  const Status release = Release();
  if (released != nullptr) *released = release;
  return s;
}

Status LockedCall::FinishRead() {
  finished_ = true;
  if (!status_.ok()) {
    if (dataset_) (void)Release();
    return status_;
  }
  (void)Release();
  return EndOfCallWrite(context(), false);
}

KDX_NAMESPACE_END
