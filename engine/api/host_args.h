// How arguments cross from the host: strings by reference to a host string variable, numbers
// by reference. Inputs are read, never changed; outputs replace what the variable held.
#ifndef KDX_ENGINE_API_HOST_ARGS_H_
#define KDX_ENGINE_API_HOST_ARGS_H_

#include <string_view>

#include "engine/base/build.h"
#include "engine/base/input_text.h"
#include "engine/base/status.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

// Frees what the variable held and stores a new string of exactly `bytes`. A missing argument
// gives KST_BAD_PARAMETER_VALUE, no memory KST_OUT_OF_MEMORY (the variable then keeps its
// string).
Status AssignString(HSTR* variable, std::string_view bytes);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_API_HOST_ARGS_H_
