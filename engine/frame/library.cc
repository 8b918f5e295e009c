#include "engine/frame/library.h"

#include "engine/files/file_names.h"
#include "engine/frame/datasets.h"
#include "engine/lock/trace.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

namespace {

// Replaced whole at every load, so a load after an unload starts from the documented state. A
// plain pointer, not an object with a destructor: at process exit the C++ runtime may run this
// library's static destructors before its unload hook, which still needs the state.
LibraryState* g_library = nullptr;

void TraceStartup(const LibraryState& lib) {
  const Settings& s = lib.settings;
  TraceFormat("\r\nTree Depth = %d\r\n", s.tree_depth);
  TraceFormat("Retries    = %d\r\n", s.lock_retries);
  TraceFormat("TimeDelay  = %ld\r\n", static_cast<long>(s.time_delay));
  TraceFormat("MinDelay   = %ld\r\n", static_cast<long>(s.min_delay));
  TraceFormat("LockTime   = %ld\r\n", static_cast<long>(lib.last_lock_tick));
}

}  // namespace

LibraryState& Library() {
  return *g_library;
}

void LoadLibrary(platform::Env* env) {
  delete g_library;
  g_library = new LibraryState;
  LibraryState& lib = *g_library;
  lib.env = env;
  lib.settings = ReadSettings(*env);
  lib.last_lock_tick = env->TickCount();
  ResetExtensionTemplates();
  TraceStartup(lib);
}

void UnloadLibrary() {
  if (g_library == nullptr) return;
  CloseAllOfOwner();
}

void EndLibrary() {
  UnloadLibrary();
  delete g_library;
  g_library = nullptr;
}

uint32_t CurrentOwner() {
  if constexpr (kBuild16) {
    return HostCurrentTask();
  } else {
    return Library().env->ProcessId();
  }
}

void SetExtendedError(int value) {
  if constexpr (kBuild16) Library().extended_error = static_cast<int16_t>(value);
}

KDX_NAMESPACE_END
