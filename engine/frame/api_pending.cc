// Calls whose behaviour has not been built yet. Each still answers every input: a handle the
// caller did not open gives KST_BAD_DATASET_NUMBER, anything else KST_BAD_PARAMETER_VALUE.
#include "engine/frame/api.h"
#include "engine/frame/datasets.h"
#include "kdx/status.h"

KDX_NAMESPACE_BEGIN

namespace api {

namespace {

// Building the DatasetRef looks the handle up, and its truth value picks the code. The calls that
// pass their handle here share this one check, and their other arguments play no part in the
// answer.
int16_t NotYet(const HostHandle* handle) {
  DatasetRef dataset(handle);
  return dataset ? KST_BAD_PARAMETER_VALUE : KST_BAD_DATASET_NUMBER;
}

}  // namespace

// The output strings and the buffer are unnamed and never touched, so the caller's variables keep
// what they held.
int16_t Get(const HostHandle* handle, const int16_t*, const int16_t*, HSTR*, HSTR*, HSTR*,
            void*) {
  return NotYet(handle);
}
int16_t Put(const HostHandle* handle, const HSTR*, void*, const int16_t*) {
  return NotYet(handle);
}
int16_t Delete(const HostHandle* handle, const HSTR*) { return NotYet(handle); }
int16_t Bof(const HostHandle* handle, const int16_t*) { return NotYet(handle); }
int16_t Eof(const HostHandle* handle, const int16_t*) { return NotYet(handle); }
// With no handle among the arguments there is no dataset to look up, so one code covers every
// input.
int16_t Encode(void*, const HSTR*, HSTR*) { return KST_BAD_PARAMETER_VALUE; }
int16_t Decode(const HSTR*, const HSTR*, void*) { return KST_BAD_PARAMETER_VALUE; }
int16_t Lock(const HostHandle* handle, const HSTR*) { return NotYet(handle); }
int16_t Unlock(const HostHandle* handle, const HSTR*) { return NotYet(handle); }
// The result is a number, not a status code; it is 0 whatever the handle or key.
int32_t Hash(const HostHandle*, const HSTR*) { return 0; }
int16_t FetchField(const HostHandle*, const HSTR*, const HSTR*, const int16_t*, const HSTR*,
                   void*) {
  return KST_BAD_PARAMETER_VALUE;
}
// The record string is passed as writable but stays unchanged.
int16_t StoreField(const HostHandle*, const HSTR*, HSTR*, const int16_t*, const HSTR*, void*) {
  return KST_BAD_PARAMETER_VALUE;
}
// An open dataset keeps its position, since the movement arguments are not read.
int16_t MovePtr(const HostHandle* handle, const int16_t*, const int32_t*, const int16_t*) {
  return NotYet(handle);
}
int16_t Cancel(const HostHandle*) { return KST_BAD_PARAMETER_VALUE; }
int16_t Fix(const HSTR*, const int16_t*) { return KST_BAD_PARAMETER_VALUE; }
int16_t Val(const HSTR*, HSTR*, const int16_t*) { return KST_BAD_PARAMETER_VALUE; }

}  // namespace api

KDX_NAMESPACE_END
