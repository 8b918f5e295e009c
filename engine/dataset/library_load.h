// Library load and unload, as the shared library's load hooks and the tests run them.
#ifndef KDX_ENGINE_DATASET_LIBRARY_LOAD_H_
#define KDX_ENGINE_DATASET_LIBRARY_LOAD_H_

#include "engine/base/build.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

// Library load: takes `env` (which must outlive the library), reads the settings, records the
// tick count and writes the start-up trace lines. Never fails. A second load starts afresh.
void LoadLibrary(platform::Env* env);
// Library unload: closes every dataset the calling owner left open.
void UnloadLibrary();
// The unload hook of the shared library (dlclose or process exit): UnloadLibrary, then frees the
// state, so nothing is left behind. Needs no other static object of the library.
void EndLibrary();

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_DATASET_LIBRARY_LOAD_H_
