// EnvWrapper: an Env that passes every call to a target Env, so that an Env changing a few
// calls (FaultEnv) writes out only those.
#ifndef KDX_PLATFORM_ENV_WRAPPER_H_
#define KDX_PLATFORM_ENV_WRAPPER_H_

#include "platform/env.h"

namespace kdx::platform {

// Forwards calls to one target Env with arguments, results and errors unchanged, and keeps no
// state but the pointer to it. A subclass overrides the calls it wants to change and reaches the
// real work through target(). WaitForByte and TestByte are not forwarded: they stay Env's own and
// run on this object's LockByte, UnlockByte, SleepMicroseconds and TickCount. A target's own
// TestByte, such as PosixEnv's single query, is therefore bypassed, and testing a free byte
// through a wrapper really takes it and lets it go.
class EnvWrapper : public Env {
 public:
  // REQUIRES: target != nullptr and outlives the wrapper.
  explicit EnvWrapper(Env* target) : target_(target) {}

  Env* target() const { return target_; }

  // The handle is the target's own number, passed on as it is. A subclass that hands out other
  // numbers must translate them back in every call that takes a handle.
  [[nodiscard]] WinError OpenFile(const std::string& path, Access access, Share share,
                                  FileHandle* file) override {
    return target_->OpenFile(path, access, share, file);
  }
  [[nodiscard]] WinError CreateFile(const std::string& path, FileHandle* file) override {
    return target_->CreateFile(path, file);
  }
  [[nodiscard]] WinError CreateNewFile(const std::string& path, FileHandle* file) override {
    return target_->CreateNewFile(path, file);
  }
  [[nodiscard]] WinError OpenOwnFile(const std::string& path, Access access, Share share,
                                     FileHandle* file) override {
    return target_->OpenOwnFile(path, access, share, file);
  }
  [[nodiscard]] WinError CloseFile(FileHandle file) override { return target_->CloseFile(file); }
  [[nodiscard]] WinError DeleteFile(const std::string& path) override {
    return target_->DeleteFile(path);
  }
  [[nodiscard]] WinError RenameFile(const std::string& from, const std::string& to) override {
    return target_->RenameFile(from, to);
  }
  [[nodiscard]] WinError Seek(FileHandle file, int64_t offset, Origin origin,
                              uint64_t* position) override {
    return target_->Seek(file, offset, origin, position);
  }
  [[nodiscard]] WinError Read(FileHandle file, void* buffer, uint32_t count,
                              uint32_t* done) override {
    return target_->Read(file, buffer, count, done);
  }
  [[nodiscard]] WinError Write(FileHandle file, const void* buffer, uint32_t count,
                               uint32_t* done) override {
    return target_->Write(file, buffer, count, done);
  }
  // Goes straight to the target's ReadAt and not through this object's Read, so a subclass that
  // changes reads has to override both; the same holds for Write and WriteAt.
  [[nodiscard]] WinError ReadAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count,
                                uint32_t* done) override {
    return target_->ReadAt(file, offset, buffer, count, done);
  }
  [[nodiscard]] WinError WriteAt(FileHandle file, uint64_t offset, const void* buffer,
                                 uint32_t count, uint32_t* done) override {
    return target_->WriteAt(file, offset, buffer, count, done);
  }
  [[nodiscard]] WinError SetFileLength(FileHandle file, uint64_t length) override {
    return target_->SetFileLength(file, length);
  }
  [[nodiscard]] WinError SyncFile(FileHandle file) override { return target_->SyncFile(file); }
  [[nodiscard]] WinError FileLength(FileHandle file, uint64_t* length) override {
    return target_->FileLength(file, length);
  }
  [[nodiscard]] WinError PathLength(const std::string& path, uint64_t* length) override {
    return target_->PathLength(path, length);
  }
  // Env's TestByte and WaitForByte end up here, so one test or wait by a caller can show up as one
  // or many LockByte calls in a subclass.
  [[nodiscard]] WinError LockByte(FileHandle file, uint32_t offset) override {
    return target_->LockByte(file, offset);
  }
  [[nodiscard]] WinError UnlockByte(FileHandle file, uint32_t offset) override {
    return target_->UnlockByte(file, offset);
  }
  // WaitForByte is Env's own: its tries go through this wrapper's LockByte, so a wrapper that
  // changes locking changes the waits too.
  [[nodiscard]] WinError FullPath(const std::string& name, size_t max_length,
                                  std::string* full) override {
    return target_->FullPath(name, max_length, full);
  }
  [[nodiscard]] WinError QueryVolume(const std::string& path, VolumeInfo* info) override {
    return target_->QueryVolume(path, info);
  }
  [[nodiscard]] int32_t ProfileInt(std::string_view file_name, std::string_view section,
                                   std::string_view key, int32_t default_value) override {
    return target_->ProfileInt(file_name, section, key, default_value);
  }
  // Env's WaitForByte measures its time with this call and pauses with SleepMicroseconds. A
  // subclass that changes one should keep the other in step with it.
  [[nodiscard]] uint32_t TickCount() override { return target_->TickCount(); }
  void SleepMilliseconds(uint32_t milliseconds) override {
    target_->SleepMilliseconds(milliseconds);
  }
  void SleepMicroseconds(uint32_t microseconds) override {
    target_->SleepMicroseconds(microseconds);
  }
  // Env already has a version that reads the system clock; without this override a target with its
  // own time of day would be passed over.
  [[nodiscard]] TimeOfDay LocalTimeOfDay() override { return target_->LocalTimeOfDay(); }
  void AppendTraceWindow(std::string_view text) override { target_->AppendTraceWindow(text); }
  void WriteDebugOutput(std::string_view text) override { target_->WriteDebugOutput(text); }
  [[nodiscard]] uint32_t ProcessId() override { return target_->ProcessId(); }
  [[nodiscard]] uint64_t RandomNumber() override { return target_->RandomNumber(); }

 private:
  // Not owned: the wrapper does not delete it.
  Env* target_;
};

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_ENV_WRAPPER_H_
