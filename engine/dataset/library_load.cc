/*
 * Sets up the library state from the host environment and tears it down again. UnloadLibrary
 * closes the owner's datasets but keeps the state; EndLibrary does the same and then discards it.
 */
#include "engine/dataset/library_load.h"

#include "engine/base/library.h"
#include "engine/dataset/datasets.h"
#include "engine/lock/trace.h"

KDX_NAMESPACE_BEGIN

namespace {

void TraceStartup(const LibraryState& lib) {
  const Settings& s = lib.settings;
  TraceFormat("\r\nTree Depth = %d\r\n", s.tree_depth);
  TraceFormat("Retries    = %d\r\n", s.lock_retries);
  TraceFormat("TimeDelay  = %ld\r\n", static_cast<long>(s.time_delay));
  TraceFormat("MinDelay   = %ld\r\n", static_cast<long>(s.min_delay));
  TraceFormat("LockTime   = %ld\r\n", static_cast<long>(lib.last_lock_tick));
}

}  // namespace

void LoadLibrary(platform::Env* env) {
  LibraryState& lib = ResetLibrary(env);
  lib.settings = ReadSettings(*env);
  lib.last_lock_tick = env->TickCount();
  TraceStartup(lib);
}

void UnloadLibrary() {
  // Closing datasets needs the library state, so an unload without a load stops here.
  if (!LibraryLoaded()) return;
  CloseAllOfOwner();
}

void EndLibrary() {
  UnloadLibrary();
  DiscardLibrary();
}

KDX_NAMESPACE_END
