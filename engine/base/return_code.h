#ifndef KDX_ENGINE_BASE_RETURN_CODE_H_
#define KDX_ENGINE_BASE_RETURN_CODE_H_

#include <cstdint>
#include <string>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// The name of a status code ("KST_OK"), or "KST_OTHER_ERROR (n)" for a code without one.
std::string StatusText(int16_t code);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_BASE_RETURN_CODE_H_
