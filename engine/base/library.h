#ifndef KDX_ENGINE_BASE_LIBRARY_H_
#define KDX_ENGINE_BASE_LIBRARY_H_

#include <array>
#include <cstdint>

#include "engine/base/build.h"
#include "engine/base/handle_table.h"
#include "engine/base/registry.h"
#include "engine/base/settings.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

// The first three characters shared by the five extension templates (".ISD", ".ISM", ".ISF",
// ".ISL" and ".ISS", which names no file); their last letters never change. Only the 16-bit
// build ever changes them.
inline constexpr std::array<char, 3> kDefaultTemplateStem = {'.', 'I', 'S'};

// What one loaded copy of the library keeps: its Env, the settings read at load, the time of
// the last lock call, the platform's last error as the file layer saw it, the 16-bit
// library-wide extended error, the extension templates, the flags of the long calls, the dataset
// registry and the handle tables. A load replaces it whole, so a load after an unload starts from the documented state.
struct LibraryState {
  platform::Env* env = nullptr;
  Settings settings;
  uint32_t last_lock_tick = 0;
  platform::WinError last_error = platform::kErrNone;
  int16_t extended_error = 0;
  std::array<char, 3> template_stem = kDefaultTemplateStem;
  bool dispatching = false;  // a message is being dispatched from inside an engine call
  // Validation and repair: how many validations run (one may start from the events another
  // dispatches), and the cancel requests of mode -1.
  int validations_running = 0;
  bool validation_cancel = false;
  bool repair_cancel = false;
  Registry registry;
  TokenTable tokens;     // 32-bit dataset handles
  MovableBlocks blocks;  // 16-bit dataset handles and cancel cells
};

// REQUIRES: LoadLibrary has run.
LibraryState& Library();
inline platform::Env& Env() {
  return *Library().env;
}

// A fresh library state over `env` (which must outlive it); the settings are read by the load
// (dataset/library_load.h).
LibraryState& ResetLibrary(platform::Env* env);
// Frees the library state; LibraryLoaded() is false afterwards.
void DiscardLibrary();
// Whether a library state exists (false before the first load).
bool LibraryLoaded();

// The owner of registry entries: the process (32-bit) or the calling task (16-bit).
uint32_t CurrentOwner();

// Records a 16-bit extended error; the 32-bit build keeps none.
void SetExtendedError(int value);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_BASE_LIBRARY_H_
