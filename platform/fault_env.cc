// FaultEnv: rules and overrides in front of a real Env.
//
// Rules count the calls that match their operation and path filter, each rule on its own; a
// call is affected by the first rule whose window (after `skip`, for `times` calls) it falls
// in. A rule with kErrNone shortens a read or write; on any other operation it only counts.
// Reset keeps the bookkeeping of handles that are still open, so they can still be closed.
#include "platform/fault_env.h"

#include <algorithm>

#include "platform/posix_util.h"
#include "platform/profile.h"
#include "platform/trace_channels.h"

namespace kdx::platform {
namespace {

// Puts scripted faults between a caller and a base Env. File, lock, path and volume calls first go
// through Match, which counts them and may pick a rule; a failing rule's error is returned before
// the base is reached, otherwise the call goes on with its handle translated by Real. Opens and
// creates fill paths_, which gives later calls on a handle the path their rules are matched
// against, and CloseFile removes the entry. Volume facts, settings, the clock and the trace
// channels are steered by separate overrides, which Reset drops.
const std::string kNoPath;

// False both for no rule and for a kErrNone rule, so callers must still look at the rule itself
// when it may shorten or alter a transfer.
bool Fails(const FaultRule* rule) {
  return rule != nullptr && rule->error != kErrNone;
}

// The count a matched kErrNone rule lets through.
uint32_t Shortened(const FaultRule* rule, uint32_t count) {
  // The smaller value wins: with short_to 100, a count of 512 becomes 100 and a count of 40 stays
  // 40.
  return rule != nullptr ? std::min(count, rule->short_to) : count;
}

// Records the path of a handle the base just opened; when even that fails, the handle is closed
// again so that the failed call leaves nothing open.
void Remember(Env* base, std::map<FileHandle, std::string>* paths, FileHandle real,
              const std::string& path) {
  // The map insertion and the string copy can both run out of memory, at a point where the base
  // handle is already open.
  try {
    (*paths)[real] = path;
  } catch (...) {
    (void)base->CloseFile(real);
    // Rethrown so that the failure reaches the Guarded call in FaultyOpen instead of passing for a
    // successful open.
    throw;
  }
}

}  // namespace

FaultEnv::FaultEnv(Env* base) : EnvWrapper(base) {}

void FaultEnv::AddRule(const FaultRule& rule) {
  rules_.push_back(ActiveRule{rule, 0});
}

// Also returns the clock to the base Env and drops a ReturnHandleOneNext that no open has used
// yet. Pointers obtained from Match are dead after this, as they point into rules_.
void FaultEnv::Reset() {
  rules_.clear();
  calls_.fill(0);
  handle_one_next_ = false;
  locking_unsupported_ = false;
  volume_kind_.reset();
  free_bytes_.reset();
  cluster_size_.reset();
  use_profile_table_ = false;
  profile_.clear();
  frozen_ticks_.reset();
  frozen_microseconds_ = 0;
  capture_trace_ = false;
  ClearTrace();
}

// Includes calls that a rule made fail, since Match counts before it looks at the rules.
int FaultEnv::Calls(Op op) const {
  return calls_[static_cast<size_t>(op)];
}

// Stays pending until an open or create succeeds; a failed one does not use it up.
void FaultEnv::ReturnHandleOneNext() {
  handle_one_next_ = true;
}

void FaultEnv::SetLockingUnsupported(bool unsupported) {
  locking_unsupported_ = unsupported;
}

void FaultEnv::SetVolumeKind(VolumeKind kind) {
  volume_kind_ = kind;
}

void FaultEnv::SetFreeBytes(uint64_t bytes) {
  free_bytes_ = bytes;
}

void FaultEnv::SetClusterSize(uint32_t bytes) {
  cluster_size_ = bytes;
}

void FaultEnv::UseProfileTable(bool use) {
  use_profile_table_ = use;
}

// Dropping the leftover microseconds makes the new tick value start at a whole millisecond.
void FaultEnv::FreezeClock(uint32_t ticks) {
  frozen_ticks_ = ticks;
  frozen_microseconds_ = 0;
}

// Turning capture off keeps the text gathered so far; ClearTrace or Reset discards it.
void FaultEnv::CaptureTrace(bool capture) {
  capture_trace_ = capture;
}

// The key is stored in lower case because ProfileInt looks it up that way; a second value for the
// same key replaces the first.
void FaultEnv::SetProfileValue(const std::string& key, int32_t value) {
  profile_[LowerAscii(key)] = value;
}

// A running clock belongs to the base Env and is not moved.
void FaultEnv::AdvanceTicks(uint32_t milliseconds) {
  if (frozen_ticks_) *frozen_ticks_ += milliseconds;  // wraps at 32 bits like the real clock
}

void FaultEnv::ClearTrace() {
  trace_window_.clear();
  debug_output_.clear();
}

// The result points into rules_ and is good only until the rules are changed, so callers use it at
// once.
const FaultRule* FaultEnv::Match(Op op, const std::string& path) {
  ++calls_[static_cast<size_t>(op)];
  const FaultRule* applies = nullptr;
  for (ActiveRule& active : rules_) {
    const FaultRule& rule = active.rule;
    // A rule with an empty path_contains matches every path, including the empty one PathOf gives
    // for an unknown handle.
    if (rule.op != op || path.find(rule.path_contains) == std::string::npos) continue;
    int seen = ++active.seen;
    // With skip 1 and times 2, the first matching call passes, the second and third are affected
    // and the fourth passes again. A negative times leaves the window open for good.
    bool in_window = seen > rule.skip && (rule.times < 0 || seen <= rule.skip + rule.times);
    // No break here: later rules must still count this call, or their windows would shift whenever
    // an earlier rule applied.
    if (in_window && applies == nullptr) applies = &rule;
  }
  return applies;
}

// Handle 1 is translated only while Expose has it standing for a real handle. If the base gave 7
// and the caller got 1, a Read on 1 goes to 7; other numbers pass unchanged.
FileHandle FaultEnv::Real(FileHandle file) const {
  return file == 1 && handle_one_real_ != kNoFile ? handle_one_real_ : file;
}

// Returns a reference into paths_ or to kNoPath, so it must be used before the entry is erased.
// The path is the one given at the open; a later RenameFile does not change it.
const std::string& FaultEnv::PathOf(FileHandle file) const {
  auto found = paths_.find(Real(file));
  return found == paths_.end() ? kNoPath : found->second;
}

FileHandle FaultEnv::Expose(FileHandle real) {
  if (!handle_one_next_) return real;
  handle_one_next_ = false;
  handle_one_real_ = real;
  return 1;
}

// Opens and creates meet their own rules, then remember the path of the handle they made.
template <typename Base>
WinError FaultEnv::FaultyOpen(Op op, const std::string& path, FileHandle* file, Base base) {
  *file = kNoFile;
  return Guarded(kErrGeneralFailure, [&] {
    // Both kinds of open share Op::kOpen and both kinds of create share Op::kCreate, so their
    // counts and rule windows run together.
    const FaultRule* rule = Match(op, path);
    if (Fails(rule)) return rule->error;
    FileHandle real = kNoFile;
    WinError error = base(&real);
    if (error != kErrNone) return error;
    // Stored under the real handle, before Expose swaps the number, because PathOf looks up the
    // translated one.
    Remember(target(), &paths_, real, path);
    *file = Expose(real);
    return kErrNone;
  });
}

WinError FaultEnv::OpenFile(const std::string& path, Access access, Share share, FileHandle* file) {
  return FaultyOpen(Op::kOpen, path, file, [&](FileHandle* real) {
    return target()->OpenFile(path, access, share, real);
  });
}

WinError FaultEnv::CreateFile(const std::string& path, FileHandle* file) {
  return FaultyOpen(Op::kCreate, path, file,
                    [&](FileHandle* real) { return target()->CreateFile(path, real); });
}

WinError FaultEnv::CreateNewFile(const std::string& path, FileHandle* file) {
  return FaultyOpen(Op::kCreate, path, file,
                    [&](FileHandle* real) { return target()->CreateNewFile(path, real); });
}

WinError FaultEnv::OpenOwnFile(const std::string& path, Access access, Share share,
                               FileHandle* file) {
  return FaultyOpen(Op::kOpen, path, file, [&](FileHandle* real) {
    return target()->OpenOwnFile(path, access, share, real);
  });
}

WinError FaultEnv::CloseFile(FileHandle file) {
  return Guarded(kErrGeneralFailure, [&] {
    const FaultRule* rule = Match(Op::kClose, PathOf(file));
    // Returns before any bookkeeping changes, so after an injected failure the handle is still
    // open and can be closed again.
    if (Fails(rule)) return rule->error;
    // Must come before handle_one_real_ is cleared; afterwards 1 would no longer lead to the real
    // handle.
    FileHandle real = Real(file);
    if (file == 1) handle_one_real_ = kNoFile;
    paths_.erase(real);
    return target()->CloseFile(real);
  });
}

WinError FaultEnv::DeleteFile(const std::string& path) {
  const FaultRule* rule = Match(Op::kDelete, path);
  return Fails(rule) ? rule->error : target()->DeleteFile(path);
}

WinError FaultEnv::RenameFile(const std::string& from, const std::string& to) {
  // Rules see the old name only; a filter on the new name does not match.
  const FaultRule* rule = Match(Op::kRename, from);
  return Fails(rule) ? rule->error : target()->RenameFile(from, to);
}

WinError FaultEnv::Seek(FileHandle file, int64_t offset, Origin origin, uint64_t* position) {
  const FaultRule* rule = Match(Op::kSeek, PathOf(file));
  return Fails(rule) ? rule->error : target()->Seek(Real(file), offset, origin, position);
}

// Positioned and plain transfers meet the same kRead and kWrite rules.
template <typename Base>
WinError FaultEnv::FaultyRead(FileHandle file, void* buffer, uint32_t count, uint32_t* done,
                              Base base) {
  *done = 0;
  const FaultRule* rule = Match(Op::kRead, PathOf(file));
  if (Fails(rule)) return rule->error;
  // A flip rule asks the base for the full count; its short_to is not used.
  if (rule != nullptr && rule->flip_byte >= 0) {
    const WinError error = base(count);
    // flip_byte is an index into this transfer, not a file offset, and must lie within the bytes
    // really read: with 10 bytes read, index 9 is inverted (0x5A becomes 0xA5) and index 10
    // changes nothing.
    if (error == kErrNone && static_cast<uint32_t>(rule->flip_byte) < *done) {
      static_cast<uint8_t*>(buffer)[rule->flip_byte] ^= 0xFF;
    }
    return error;
  }
  return base(Shortened(rule, count));
}

template <typename Base>
WinError FaultEnv::FaultyWrite(FileHandle file, uint32_t count, uint32_t* done, Base base) {
  *done = 0;
  const FaultRule* rule = Match(Op::kWrite, PathOf(file));
  if (Fails(rule)) return rule->error;
  return base(Shortened(rule, count));
}

WinError FaultEnv::Read(FileHandle file, void* buffer, uint32_t count, uint32_t* done) {
  return FaultyRead(file, buffer, count, done,
                    [&](uint32_t n) { return target()->Read(Real(file), buffer, n, done); });
}

WinError FaultEnv::ReadAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count,
                          uint32_t* done) {
  return FaultyRead(file, buffer, count, done, [&](uint32_t n) {
    return target()->ReadAt(Real(file), offset, buffer, n, done);
  });
}

WinError FaultEnv::Write(FileHandle file, const void* buffer, uint32_t count, uint32_t* done) {
  return FaultyWrite(file, count, done,
                     [&](uint32_t n) { return target()->Write(Real(file), buffer, n, done); });
}

WinError FaultEnv::WriteAt(FileHandle file, uint64_t offset, const void* buffer, uint32_t count,
                           uint32_t* done) {
  return FaultyWrite(file, count, done, [&](uint32_t n) {
    return target()->WriteAt(Real(file), offset, buffer, n, done);
  });
}

WinError FaultEnv::SetFileLength(FileHandle file, uint64_t length) {
  const FaultRule* rule = Match(Op::kSetLength, PathOf(file));
  return Fails(rule) ? rule->error : target()->SetFileLength(Real(file), length);
}

WinError FaultEnv::SyncFile(FileHandle file) {
  const FaultRule* rule = Match(Op::kSync, PathOf(file));
  return Fails(rule) ? rule->error : target()->SyncFile(Real(file));
}

WinError FaultEnv::FileLength(FileHandle file, uint64_t* length) {
  // Shares Op::kLength with PathLength, so a rule's skip and times count both.
  const FaultRule* rule = Match(Op::kLength, PathOf(file));
  if (Fails(rule)) {
    *length = 0;
    return rule->error;
  }
  return target()->FileLength(Real(file), length);
}

WinError FaultEnv::PathLength(const std::string& path, uint64_t* length) {
  const FaultRule* rule = Match(Op::kLength, path);
  if (Fails(rule)) {
    *length = 0;
    return rule->error;
  }
  return target()->PathLength(path, length);
}

WinError FaultEnv::LockByte(FileHandle file, uint32_t offset) {
  const FaultRule* rule = Match(Op::kLock, PathOf(file));
  // The rule is asked first, so the call is counted and a rule's own error wins even while locking
  // is unsupported. A rule giving kErrLockViolation makes Env's TestByte report the byte as held.
  if (Fails(rule)) return rule->error;
  return locking_unsupported_ ? kErrInvalidFunction : target()->LockByte(Real(file), offset);
}

WinError FaultEnv::UnlockByte(FileHandle file, uint32_t offset) {
  const FaultRule* rule = Match(Op::kUnlock, PathOf(file));
  if (Fails(rule)) return rule->error;
  return locking_unsupported_ ? kErrInvalidFunction : target()->UnlockByte(Real(file), offset);
}

WinError FaultEnv::FullPath(const std::string& name, size_t max_length, std::string* full) {
  const FaultRule* rule = Match(Op::kFullPath, name);
  return Fails(rule) ? rule->error : target()->FullPath(name, max_length, full);
}

WinError FaultEnv::QueryVolume(const std::string& path, VolumeInfo* info) {
  const FaultRule* rule = Match(Op::kQueryVolume, path);
  if (Fails(rule)) return rule->error;
  // The overrides apply only to a query that succeeded; they do not hide a base failure.
  WinError error = target()->QueryVolume(path, info);
  if (error != kErrNone) return error;
  // Each override replaces one field only: a network kind alone keeps the real free space, so
  // a test of "unlimited on a network volume" sets both.
  if (volume_kind_) info->kind = *volume_kind_;
  if (free_bytes_) info->free_bytes = *free_bytes_;
  if (cluster_size_) info->cluster_size = *cluster_size_;
  return kErrNone;
}

int32_t FaultEnv::ProfileInt(std::string_view file_name, std::string_view section,
                             std::string_view key, int32_t default_value) {
  if (!use_profile_table_) return target()->ProfileInt(file_name, section, key, default_value);
  return Guarded(default_value, [&] {
    // Only the key is looked up: file and section are ignored, so the same key in two sections
    // gets one value.
    auto found = profile_.find(LowerAscii(key));
    return found == profile_.end() ? default_value : found->second;
  });
}

uint32_t FaultEnv::TickCount() {
  return frozen_ticks_ ? *frozen_ticks_ : target()->TickCount();
}

void FaultEnv::SleepMilliseconds(uint32_t milliseconds) {
  if (frozen_ticks_) {
    AdvanceTicks(milliseconds);
  } else {
    target()->SleepMilliseconds(milliseconds);
  }
}

void FaultEnv::SleepMicroseconds(uint32_t microseconds) {
  if (!frozen_ticks_) {
    target()->SleepMicroseconds(microseconds);
    return;
  }
  // Short sleeps add up: with 950 microseconds left over, a sleep of 100 makes 1050, which moves
  // the clock one tick and keeps 50. The 64-bit sum cannot overflow.
  const uint64_t total = uint64_t{frozen_microseconds_} + microseconds;
  AdvanceTicks(static_cast<uint32_t>(total / 1000));
  frozen_microseconds_ = static_cast<uint32_t>(total % 1000);
}

WinError FaultEnv::WaitForByte(FileHandle file, uint32_t offset, uint32_t milliseconds) {
  if (!frozen_ticks_) return Env::WaitForByte(file, offset, milliseconds);
  // On a frozen clock the whole wait passes in one step without a LockByte try, so kLock counts
  // and rule windows do not move.
  if (milliseconds > 0) SleepMilliseconds(milliseconds);
  return kErrLockViolation;
}

void FaultEnv::AppendTraceWindow(std::string_view text) {
  if (!capture_trace_) return target()->AppendTraceWindow(text);
  // The channel has no error to return, so a failure to store the text must end here.
  Guarded([&] { AppendToWindow(&trace_window_, text); });
}

void FaultEnv::WriteDebugOutput(std::string_view text) {
  if (!capture_trace_) return target()->WriteDebugOutput(text);
  Guarded([&] { debug_output_.append(text); });
}

}  // namespace kdx::platform
