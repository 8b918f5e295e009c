// Input texts and records as they cross from the host: by reference to a host string variable.
#ifndef KDX_ENGINE_BASE_INPUT_TEXT_H_
#define KDX_ENGINE_BASE_INPUT_TEXT_H_

#include <optional>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

// Reads an input text or record. A missing argument (null pointer) and a variable that holds no
// string (0) read as nullopt; a live string reads as its bytes, valid until the variable is
// assigned or freed. Any other reference (freed or forged) is refused with
// KST_BAD_PARAMETER_VALUE and never dereferenced, in both builds: every call decides it here.
Status ReadInput(const HSTR* variable, std::optional<std::string_view>* text);
// The same where a missing argument or no string is the empty text.
Status ReadInput(const HSTR* variable, std::string_view* text);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_BASE_INPUT_TEXT_H_
