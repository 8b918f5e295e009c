#ifndef KDX_ENGINE_FRAME_LIBRARY_H_
#define KDX_ENGINE_FRAME_LIBRARY_H_

#include <cstdint>

#include "engine/frame/build.h"
#include "engine/frame/handle_table.h"
#include "engine/frame/registry.h"
#include "engine/frame/settings.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

// What one loaded copy of the library keeps: its Env, the settings read at load, the time of
// the last lock call, the platform's last error as the file layer saw it, the 16-bit
// library-wide extended error, the dataset registry and the handle tables.
struct LibraryState {
  platform::Env* env = nullptr;
  Settings settings;
  uint32_t last_lock_tick = 0;
  platform::WinError last_error = platform::kErrNone;
  int16_t extended_error = 0;
  Registry registry;
  TokenTable tokens;     // 32-bit dataset handles
  MovableBlocks blocks;  // 16-bit dataset handles and cancel cells
};

// REQUIRES: LoadLibrary has run.
LibraryState& Library();
inline platform::Env& Env() {
  return *Library().env;
}

// Library load: takes `env` (which must outlive the library), reads the settings, records the
// tick count and writes the start-up trace lines. Never fails. A second load starts afresh.
void LoadLibrary(platform::Env* env);
// Library unload: closes every dataset the calling owner left open.
void UnloadLibrary();
// The unload hook of the shared library (dlclose or process exit): UnloadLibrary, then frees the
// state, so nothing is left behind. Needs no other static object of the library.
void EndLibrary();

// The owner of registry entries: the process (32-bit) or the calling task (16-bit).
uint32_t CurrentOwner();

// Records a 16-bit extended error; the 32-bit build keeps none.
void SetExtendedError(int value);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FRAME_LIBRARY_H_
