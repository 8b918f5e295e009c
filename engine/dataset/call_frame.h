// The frame of every call on an open dataset, written once: validate the handle, attach, refuse
// a dataset busy with a move, refuse a read-only dataset a change, and in a shared mode take the
// map lock and check freshness; the work runs inside; at the end the changes are written back and
// the lock is released.
//
// The rule for the end: the end-of-call write-back never changes the call's status (the work's
// status stands; a failed write-back is met again by the next call that writes) unless the
// journal is on: then a call either commits or undoes its changes (call_journal.h), and a failed
// write-back is the status of a call that was undone. A failed
// release of the map lock is reported only where `keep_release` says so, and only by the 16-bit
// build, when the call had otherwise succeeded.
#ifndef KDX_ENGINE_DATASET_CALL_FRAME_H_
#define KDX_ENGINE_DATASET_CALL_FRAME_H_

#include <cstdint>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/dataset/call_journal.h"
#include "engine/dataset/context.h"
#include "engine/dataset/datasets.h"

KDX_NAMESPACE_BEGIN

// How a call meets its dataset.
struct CallRules {
  enum class Freshness : uint8_t {
    kNone,      // no freshness check (BOF, EOF, gets that skip it)
    kLockFree,  // checked without the map lock, which is taken only to reload a changed map
    kLocked,    // shared modes: the map lock is held from before the check to the end
  };
  Freshness freshness = Freshness::kNone;
  bool changes = false;      // an update mode is required (KST_ACCESS_DENIED)
  bool refuse_busy = false;  // a record-level call: KST_BUSY while a move runs
  bool move = false;         // the dataset is busy until the frame ends; a close asked meanwhile
                             // is carried out at the end
  bool keep_release = false;
  bool write_back = true;  // false: what the call changed waits for the next call that writes
};

// Put, delete.
inline constexpr CallRules kRecordChange{CallRules::Freshness::kLocked, true, true, false, false};
// KdxPut in the 16-bit build reports a failed release.
inline constexpr CallRules kRecordPut{CallRules::Freshness::kLocked, true, true, false, true};
// WriteNote.
inline constexpr CallRules kNoteChange{CallRules::Freshness::kLocked, true, false, false, false};
// ReadNote, Info.
inline constexpr CallRules kHeaderRead{CallRules::Freshness::kLocked, false, false, false, false};
// KdxGet: freshness checked without the lock.
inline constexpr CallRules kRecordRead{CallRules::Freshness::kLockFree, false, true, false, false};
// KdxBOF, KdxEOF, and the 32-bit gets with bit 15, which skip the freshness check.
inline constexpr CallRules kPositionRead{CallRules::Freshness::kNone, false, true, false, false};
// The 16-bit bit-15 get: the map lock for the whole call.
inline constexpr CallRules kLockedRecordRead{CallRules::Freshness::kLocked, false, true, false,
                                             true};
// KdxMovePtr: the map lock for the whole move, dispatching included.
inline constexpr CallRules kMove{CallRules::Freshness::kLocked, false, true, true, true};
// The 16-bit raw entry calls: the entry sequence as the context holds it, written back later.
inline constexpr CallRules kRawEntry{
    CallRules::Freshness::kNone, false, false, false, false, false};

// A call that works on one key slot names its key index here; the frame maps it to the slot.
struct SlotRequest {
  const int16_t* index = nullptr;
  KeySlot** slot = nullptr;  // null: the call takes no key index
};

class CallFrame {
 public:
  // Starts the frame. Failures, in this order: KST_BAD_DATASET_NUMBER (no registered handle, or
  // the files cannot be attached), KST_BUSY (refuse_busy and a move runs), KST_ACCESS_DENIED
  // (changes and a read-only mode), KST_DISK_ERROR (changes after a failed undo), the key index
  // (KST_BAD_PARAMETER_VALUE), the map lock's status and CheckFreshness's status. A move checks its
  // key index last, after the lock.
  CallFrame(const HostHandle* handle, const CallRules& rules, SlotRequest slot = {});
  // A frame not finished is finished here; its status is dropped.
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  // The status of the frame's start; the call's work runs only when it is OK.
  [[nodiscard]] Status status() const { return status_; }
  [[nodiscard]] DatasetContext& context() const { return *dataset_.get(); }

  // Ends the frame after the work and returns the call's status: `work` (the frame's own
  // failure when it did not start), by the rule above. A frame that did not start writes
  // nothing: a shared dataset is never written without the lock.
  [[nodiscard]] Status Finish(Status work);

  // After each try of a lock-free get's work: true when what it read stands (its copies alone,
  // or reads from the files proven, storage/read_proof.h), and always for other calls. False:
  // the try is forgotten and the frame entered again, with the map lock after kLockFreeTries
  // tries; the work runs again from where it began when status() is OK (KST_BUSY, say, when the
  // lock cannot be had).
  [[nodiscard]] bool Settled();

 private:
  static constexpr int kLockFreeTries = 3;

  Status Enter();
  Status EnterLockFree();
  Status EnterLocked();
  Status Release();

  DatasetRef dataset_;
  CallRules rules_;
  CallJournal journal_;
  Status status_;
  bool locked_ = false;
  bool started_ = false;
  bool finished_ = false;
  int tries_ = 1;
  bool settled_ = false;  // a get whose reads stand
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_CALL_FRAME_H_
