// How arguments cross from the host: strings by reference to a host string variable, numbers
// by reference. Inputs are read, never changed; outputs replace what the variable held.
#ifndef KDX_ENGINE_FRAME_HOST_ARGS_H_
#define KDX_ENGINE_FRAME_HOST_ARGS_H_

#include <optional>
#include <string_view>

#include "engine/frame/build.h"
#include "engine/frame/status.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

// Reads an input text or record. A missing argument (null pointer) and a variable that holds no
// string (0) read as nullopt; a live string reads as its bytes, valid until the variable is
// assigned or freed. Any other reference (freed or forged) is refused with
// KST_BAD_PARAMETER_VALUE and never dereferenced, in both builds: every call decides it here.
Status ReadInput(const HSTR* variable, std::optional<std::string_view>* text);
// The same where a missing argument or no string is the empty text.
Status ReadInput(const HSTR* variable, std::string_view* text);

// Frees what the variable held and stores a new string of exactly `bytes`. A missing argument
// gives KST_BAD_PARAMETER_VALUE, no memory KST_OUT_OF_MEMORY (the variable then keeps its
// string).
Status AssignString(HSTR* variable, std::string_view bytes);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FRAME_HOST_ARGS_H_
