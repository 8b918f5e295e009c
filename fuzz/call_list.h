// The call-sequence target's input: a list of calls, each a length byte and that many bytes (its
// operation first, then its arguments), after one setup byte. Each call reads only its own bytes,
// so a mutation of one call leaves every other call as it was, and the custom mutator
// (call_list_mutator.cc) inserts, removes, repeats and swaps whole calls.
#ifndef KDX_FUZZ_CALL_LIST_H_
#define KDX_FUZZ_CALL_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kdx::fuzz {

// The operations of calls made as a host makes them; every value from kOddCall on is one of the
// calls with odd arguments (null pointers, forged handles and strings, host blocks of any bytes).
enum CallOp : uint8_t {
  kOpOpen,      // slot, dataset, open mode, key cache
  kOpClose,     // slot
  kOpPut,       // slot, key, put mode, record
  kOpGet,       // slot, key index, move, condition, what is returned, key
  kOpDelete,    // slot, key
  kOpEnds,      // slot, key index, BOF or EOF
  kOpNote,      // slot, read or write, note name, value
  kOpFlush,     // slot
  kOpMove,      // slot, key index, count (signed byte)
  kOpPutRun,    // slot, count, put or delete, first key, stride, record length
  kOpValidate,  // dataset, KdxVal or KdxFix, mode
  kOpCheck,     // dataset: the consistency check, a finding when it fails
  kOpRawEntry,  // 16-bit build: a raw entry call (raw_entry_calls.h); the 32-bit build skips it
  kOddCall,
};
constexpr uint8_t kOddCalls = 22;
constexpr uint8_t kCallOps = kOddCall + kOddCalls;

struct CallList {
  uint8_t setup = 0;  // the two datasets' descriptors
  std::vector<std::string> calls;
};

// A call's bytes are at most this long (the length byte).
constexpr size_t kMaxCallSize = 255;

// A short last call is taken as far as it goes.
CallList ParseCallList(const uint8_t* data, size_t size);
std::string SerializeCallList(const CallList& list);

}  // namespace kdx::fuzz

#endif  // KDX_FUZZ_CALL_LIST_H_
