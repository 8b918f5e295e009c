// The frame of a call on an open dataset: validate the handle, attach, and in a shared mode take
// the map lock and check freshness; at the end write back what changed and release the lock.
#ifndef KDX_ENGINE_DATASET_CALL_FRAME_H_
#define KDX_ENGINE_DATASET_CALL_FRAME_H_

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/dataset/context.h"
#include "engine/dataset/datasets.h"

KDX_NAMESPACE_BEGIN

class LockedCall {
 public:
  // Validates and attaches (failure: KST_BAD_DATASET_NUMBER, or the last group error); in a
  // shared mode takes the map lock and runs CheckFreshness (failure: its status, nothing
  // changed). `refuse_busy` refuses a dataset in a running move with KST_BUSY, then
  // `require_writable` a read-only dataset with KST_ACCESS_DENIED.
  explicit LockedCall(const HostHandle* handle, bool require_writable = false,
                      bool refuse_busy = false);
  ~LockedCall();
  LockedCall(const LockedCall&) = delete;
  LockedCall& operator=(const LockedCall&) = delete;

  // The status of the frame's start; the call's work runs only when it is OK.
  [[nodiscard]] Status status() const { return status_; }
  [[nodiscard]] DatasetContext& context() const { return *dataset_.get(); }
  [[nodiscard]] const DatasetRef& dataset() const { return dataset_; }

  // End of a call that changed the dataset: EndOfCallWrite with the lock-held flag when the
  // lock was taken, then the release, whose status goes to `released` when asked. Returns
  // EndOfCallWrite's status.
  Status FinishWrite(Status* released = nullptr);
  // End of a call that only read: release first, then EndOfCallWrite without the lock-held
  // flag. Returns EndOfCallWrite's status.
  Status FinishRead();

 private:
  Status Release();

  DatasetRef dataset_;
  Status status_;
  bool locked_ = false;
  bool finished_ = false;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_CALL_FRAME_H_
