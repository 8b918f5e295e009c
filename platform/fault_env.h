// FaultEnv: an Env for tests that passes every call to a real Env unless a rule says otherwise;
// the calls it leaves alone pass through its EnvWrapper.
//
// Rules make chosen calls fail with a chosen error or come up short; overrides present a volume
// of a chosen kind, free space or cluster size, a file system without byte locks, a failing
// full path, a chosen clock or settings. Calls are counted per operation, so a test can fail
// the Nth I/O call for N = 1, 2, 3, ... until an operation completes.
#ifndef KDX_PLATFORM_FAULT_ENV_H_
#define KDX_PLATFORM_FAULT_ENV_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/env_wrapper.h"

namespace kdx::platform {

enum class Op : uint8_t {
  kOpen,    // OpenFile and OpenOwnFile
  kCreate,  // CreateFile and CreateNewFile
  kClose,
  kDelete,
  kRename,  // path filter: the name the file had
  kSeek,
  kRead,
  kWrite,
  kSetLength,
  kSync,
  kLength,
  kLock,
  kUnlock,
  kFullPath,
  kQueryVolume,
  kCount
};

struct FaultRule {
  Op op = Op::kOpen;
  // Only calls on a path containing this text count (for handle calls: the path the handle was
  // opened with). Empty matches every call.
  std::string path_contains;
  int skip = 0;   // matching calls let through before the rule applies
  int times = 1;  // matching calls the rule applies to after that; -1 for all
  WinError error = kErrGeneralFailure;
  // For kRead and kWrite with error kErrNone: transfer at most this many bytes and succeed.
  uint32_t short_to = 0;
  // For kRead with error kErrNone, when at least 0: the whole transfer is made and this byte of
  // it inverted afterwards, as when a reader meets a block another program is rewriting.
  int32_t flip_byte = -1;
};

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env* base = Env::Default());

  void AddRule(const FaultRule& rule);
  // Drops the rules, overrides and counters.
  void Reset();
  // Calls made of one operation since construction or Reset, applied rules included.
  int Calls(Op op) const;

  // The next successful open or create reports handle 1 (the real handle stays behind it).
  void ReturnHandleOneNext();
  // Locks and unlocks fail with kErrInvalidFunction, as on a file system without locking.
  void SetLockingUnsupported(bool unsupported);
  // QueryVolume reports these values instead of the real ones (fields left unset stay real).
  void SetVolumeKind(VolumeKind kind);
  void SetFreeBytes(uint64_t bytes);
  void SetClusterSize(uint32_t bytes);
  // ProfileInt answers from this table (keys compared without case) instead of the file.
  void SetProfileValue(const std::string& key, int32_t value);
  void UseProfileTable(bool use);
  // The clock: fixed at `ticks` and advanced only by the sleeps and AdvanceTicks (microsecond
  // sleeps add up to whole ticks). On it WaitForByte is one sleep of the whole time and makes no
  // try: nothing can change while the clock stands, so a waiting caller's attempts are exactly
  // the ones it makes itself. On a running clock WaitForByte tries through this Env's LockByte,
  // each try counted and subject to the rules.
  void FreezeClock(uint32_t ticks);
  void AdvanceTicks(uint32_t milliseconds);
  // Trace text is captured here instead of reaching the channels.
  const std::string& trace_window() const { return trace_window_; }
  const std::string& debug_output() const { return debug_output_; }
  void CaptureTrace(bool capture);
  void ClearTrace();

  [[nodiscard]] WinError OpenFile(const std::string& path, Access access, Share share,
                                  FileHandle* file) override;
  [[nodiscard]] WinError CreateFile(const std::string& path, FileHandle* file) override;
  [[nodiscard]] WinError CreateNewFile(const std::string& path, FileHandle* file) override;
  [[nodiscard]] WinError OpenOwnFile(const std::string& path, Access access, Share share,
                                     FileHandle* file) override;
  [[nodiscard]] WinError CloseFile(FileHandle file) override;
  [[nodiscard]] WinError DeleteFile(const std::string& path) override;
  [[nodiscard]] WinError RenameFile(const std::string& from, const std::string& to) override;
  [[nodiscard]] WinError Seek(FileHandle file, int64_t offset, Origin origin,
                              uint64_t* position) override;
  [[nodiscard]] WinError Read(FileHandle file, void* buffer, uint32_t count,
                              uint32_t* done) override;
  [[nodiscard]] WinError Write(FileHandle file, const void* buffer, uint32_t count,
                               uint32_t* done) override;
  [[nodiscard]] WinError ReadAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count,
                                uint32_t* done) override;
  [[nodiscard]] WinError WriteAt(FileHandle file, uint64_t offset, const void* buffer,
                                 uint32_t count, uint32_t* done) override;
  [[nodiscard]] WinError SetFileLength(FileHandle file, uint64_t length) override;
  [[nodiscard]] WinError SyncFile(FileHandle file) override;
  [[nodiscard]] WinError FileLength(FileHandle file, uint64_t* length) override;
  [[nodiscard]] WinError PathLength(const std::string& path, uint64_t* length) override;
  [[nodiscard]] WinError LockByte(FileHandle file, uint32_t offset) override;
  [[nodiscard]] WinError UnlockByte(FileHandle file, uint32_t offset) override;
  [[nodiscard]] WinError FullPath(const std::string& name, size_t max_length,
                                  std::string* full) override;
  [[nodiscard]] WinError QueryVolume(const std::string& path, VolumeInfo* info) override;
  [[nodiscard]] int32_t ProfileInt(std::string_view file_name, std::string_view section,
                                   std::string_view key, int32_t default_value) override;
  [[nodiscard]] uint32_t TickCount() override;
  void SleepMilliseconds(uint32_t milliseconds) override;
  void SleepMicroseconds(uint32_t microseconds) override;
  [[nodiscard]] WinError WaitForByte(FileHandle file, uint32_t offset,
                                     uint32_t milliseconds) override;
  void AppendTraceWindow(std::string_view text) override;
  void WriteDebugOutput(std::string_view text) override;

 private:
  struct ActiveRule {
    FaultRule rule;
    int seen = 0;
  };
  template <typename Base>
  [[nodiscard]] WinError FaultyOpen(Op op, const std::string& path, FileHandle* file, Base base);
  template <typename Base>
  [[nodiscard]] WinError FaultyRead(FileHandle file, void* buffer, uint32_t count, uint32_t* done,
                                    Base base);
  template <typename Base>
  [[nodiscard]] WinError FaultyWrite(FileHandle file, uint32_t count, uint32_t* done, Base base);
  // Counts the call and returns the rule that applies to it, if any.
  const FaultRule* Match(Op op, const std::string& path);
  const std::string& PathOf(FileHandle file) const;
  FileHandle Real(FileHandle file) const;
  FileHandle Expose(FileHandle real);

  std::vector<ActiveRule> rules_;
  std::array<int, static_cast<size_t>(Op::kCount)> calls_{};
  std::map<FileHandle, std::string> paths_;  // real handle -> path
  bool handle_one_next_ = false;
  FileHandle handle_one_real_ = kNoFile;  // what handle 1 stands for, if handed out
  bool locking_unsupported_ = false;
  std::optional<VolumeKind> volume_kind_;
  std::optional<uint64_t> free_bytes_;
  std::optional<uint32_t> cluster_size_;
  bool use_profile_table_ = false;
  std::map<std::string, int32_t> profile_;  // lower-cased key -> value
  std::optional<uint32_t> frozen_ticks_;
  uint32_t frozen_microseconds_ = 0;  // microsecond sleeps not yet a whole tick
  bool capture_trace_ = false;
  std::string trace_window_;
  std::string debug_output_;
};

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_FAULT_ENV_H_
