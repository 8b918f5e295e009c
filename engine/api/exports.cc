// The exported C interface, made from the export table: each export hands the host's references
// to its call unchanged. Compiling it against the build's public header also holds the header to
// the table, since a C function declared there with another type does not compile.
#include "engine/api/api.h"
#include "engine/api/export_names.h"

using kdx::HostHandle;
namespace api = kdx::api;

extern "C" {

#define KDX_NAMED(mixed, upper, ordinal32, ordinal16, result, call, parameters, arguments) \
  result KDX_EXPORT(mixed, upper) parameters {                                             \
    return api::call arguments;                                                            \
  }
#if KDX_BUILD16
#define KDX_NAMED16(upper, ordinal16, result, call, parameters, arguments) \
  result upper parameters {                                                \
    return api::call arguments;                                            \
  }
#endif
#include "engine/api/export_table.def"

}  // extern "C"
