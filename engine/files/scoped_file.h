#ifndef KDX_ENGINE_FILES_SCOPED_FILE_H_
#define KDX_ENGINE_FILES_SCOPED_FILE_H_

#include "engine/files/file_access.h"

KDX_NAMESPACE_BEGIN

// Closes a file at the end of a scope, for paths that do not report the close's outcome.
class ScopedFile {
 public:
  ScopedFile() = default;
  ~ScopedFile() { Reset(); }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;

  FileHandle* out() {
    Reset();
    return &file_;
  }
  [[nodiscard]] FileHandle get() const { return file_; }
  // Hands the file over to the caller, who closes it.
  [[nodiscard]] FileHandle Release() {
    const FileHandle file = file_;
    file_ = kNoFile;
    return file;
  }
  void Reset() {
    if (file_ != kNoFile) (void)CloseFile(file_);
    file_ = kNoFile;
  }

 private:
  FileHandle file_ = kNoFile;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_SCOPED_FILE_H_
