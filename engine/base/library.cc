#include "engine/base/library.h"

#include <memory>

#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

namespace {

std::unique_ptr<LibraryState> g_library;

}  // namespace

LibraryState& Library() {
  return *g_library;
}

LibraryState& ResetLibrary(platform::Env* env) {
  g_library = std::make_unique<LibraryState>();
  g_library->env = env;
  return *g_library;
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
