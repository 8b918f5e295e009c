// Load and unload of the shared library: the settings are read when the library is loaded and
// the datasets the process left open are closed when it is unloaded.
#include "engine/dataset/library_load.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() {
  kdx::LoadLibrary(kdx::platform::Env::Default());
}

__attribute__((destructor)) void OnLibraryUnload() {
  kdx::EndLibrary();
}

}  // namespace
