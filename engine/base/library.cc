#include "engine/base/library.h"

#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

namespace {

// A plain pointer, not an object with a destructor: at process exit the C++ runtime may run this
// library's static destructors before its unload hook, which still needs the state.
LibraryState* g_library = nullptr;

}  // namespace

LibraryState& Library() {
  return *g_library;
}

LibraryState& ResetLibrary(platform::Env* env) {
  DiscardLibrary();
  g_library = new LibraryState;
  g_library->env = env;
  return *g_library;
}

void DiscardLibrary() {
  delete g_library;
  g_library = nullptr;
}

bool LibraryLoaded() {
  return g_library != nullptr;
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
