// The call-sequence target's calls of the 16-bit build's raw entry exports (by ordinal): reads,
// steps, puts and deletes of whole index keys, the first and last places, and the extended error.
// Only in the 16-bit targets; the file-handle exports (lock byte, file length) are left out, since
// the numbers they take would reach the fuzzer's own files.
#ifndef KDX_FUZZ_RAW_ENTRY_CALLS_H_
#define KDX_FUZZ_RAW_ENTRY_CALLS_H_

#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/sequence_state.h"

namespace kdx::fuzz {

// One raw entry call on a slot's handle, its arguments read from `in`. A put or delete that
// succeeds marks the slot's dataset (both, for a handle of an odd call) as written raw.
void RawEntryCall(Input* in, SequenceState* state);

}  // namespace kdx::fuzz

#endif  // KDX_FUZZ_RAW_ENTRY_CALLS_H_
