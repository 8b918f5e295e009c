// Calls whose behaviour has not been built yet (validation and repair). Each still answers every
// input, with KST_BAD_PARAMETER_VALUE.
#include "engine/api/api.h"
#include "kdx/status.h"

KDX_NAMESPACE_BEGIN

namespace api {

int16_t Fix(const HSTR*, const int16_t*) {
  return KST_BAD_PARAMETER_VALUE;
}
int16_t Val(const HSTR*, HSTR*, const int16_t*) {
  return KST_BAD_PARAMETER_VALUE;
}

}  // namespace api

KDX_NAMESPACE_END
