// The call-sequence target's calls with odd arguments: every export with null pointers, open,
// closed, 0 and made-up handles, strings that are none, freed, forged or made of the input,
// numbers at and past the limits, host blocks of any size and contents.
#ifndef KDX_FUZZ_ODD_CALLS_H_
#define KDX_FUZZ_ODD_CALLS_H_

#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/sequence_state.h"
#include "kdx/hostrt.h"

namespace kdx::fuzz {

class OddCalls {
 public:
  explicit OddCalls(SequenceState* state);
  ~OddCalls();
  OddCalls(const OddCalls&) = delete;
  OddCalls& operator=(const OddCalls&) = delete;

  // Call `which` (0 to kOddCalls - 1) with its arguments read from `in`.
  void Call(uint8_t which, Input* in);

 private:
  int16_t Number();
  int16_t* NumberRef();
  HostHandle* HandleRef();
  HSTR String();
  HSTR* StringRef();
  void* Block();
  void Release();

  SequenceState& state_;
  Input* in_ = nullptr;
  HSTR freed_ = 0;
  HostHandle closed_ = 0;
  std::array<int16_t, 8> numbers_{};
  size_t next_number_ = 0;
  std::array<HostHandle, 4> handle_args_{};
  size_t next_handle_ = 0;
  std::array<HSTR, 8> string_args_{};
  size_t next_string_ = 0;
  std::vector<void*> blocks_;
};

}  // namespace kdx::fuzz

#endif  // KDX_FUZZ_ODD_CALLS_H_
