// The binding as the address book reaches it: libkdxengc.so loaded at run time and every call
// imported by ordinal through kdxengc_ordinal.
#ifndef KDX_ADDRDEMO_ENGINE_CALLS_H_
#define KDX_ADDRDEMO_ENGINE_CALLS_H_

#include <string>

#include "kdx/kdxengc.h"

namespace addrdemo {

struct EngineCalls {
  KdxcCreateFn create = nullptr;
  KdxcOpenFn open = nullptr;
  KdxcCloseFn close = nullptr;
  KdxcGetFn get = nullptr;
  KdxcPutFn put = nullptr;
  KdxcDeleteFn remove = nullptr;
  KdxcBofFn bof = nullptr;
  KdxcEofFn eof = nullptr;
  KdxcReturnCodeFn return_code = nullptr;
  KdxcReleaseRecordFn release_record = nullptr;
};

// Loads the library (a bare name is looked for the way dlopen looks) and imports the calls.
// Unloads it again at the end.
class BindingLibrary {
 public:
  explicit BindingLibrary(const std::string& path);
  ~BindingLibrary();
  BindingLibrary(const BindingLibrary&) = delete;
  BindingLibrary& operator=(const BindingLibrary&) = delete;

  // False when the library or one of its calls was not found; error() says which.
  [[nodiscard]] bool loaded() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const EngineCalls& calls() const { return calls_; }

 private:
  void* library_ = nullptr;
  EngineCalls calls_;
  std::string error_;
};

}  // namespace addrdemo

#endif  // KDX_ADDRDEMO_ENGINE_CALLS_H_
