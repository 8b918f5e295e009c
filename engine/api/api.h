// The engine's calls as the host sees them, one function per export, shared by both builds'
// export tables (the 16-bit names and handle type differ only at the export layer). Each takes
// the host's references unchanged and answers every input, null pointers included, with a
// status; none lets an exception escape. The declarations come from the export table, which
// says what each call is.
#ifndef KDX_ENGINE_API_API_H_
#define KDX_ENGINE_API_API_H_

#include <cstdint>

#include "engine/base/build.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

namespace api {

#define KDX_NAMED(mixed, upper, ordinal32, ordinal16, result, call, parameters, arguments) \
  result call parameters;
#define KDX_NAMED16(upper, ordinal16, result, call, parameters, arguments) result call parameters;
#define KDX_UNNAMED16(ordinal16, header_constant, header_type, result, call, parameters) \
  result call parameters;
#include "engine/api/export_table.def"

}  // namespace api

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_API_API_H_
