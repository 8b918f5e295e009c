#ifndef KDX_ENGINE_API_SHIELD_H_
#define KDX_ENGINE_API_SHIELD_H_

#include <exception>
#include <new>

#include "engine/base/build.h"
#include "engine/base/status.h"

KDX_NAMESPACE_BEGIN

// Runs one call's body and turns an escaping exception into a status: nothing crosses the C
// interface. The standard library throws only when it cannot get memory.
template <typename Body>
int16_t Shield(Body body) noexcept {
  try {
    return Status(body()).code();
  } catch (...) {
    return KST_OUT_OF_MEMORY;
  }
}

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_API_SHIELD_H_
