// libFuzzer's custom mutator and cross-over for the call-sequence target: they work on whole
// calls (call_list.h), so that sequences of hundreds of calls are reached and kept, and leave the
// bytes inside one call to libFuzzer's own mutations.
#include <algorithm>
#include <cstring>
#include <random>

#include "fuzz/call_list.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace kdx::fuzz {
namespace {

using Random = std::minstd_rand;

size_t Below(Random& random, size_t bound) {
  return bound == 0 ? 0 : random() % bound;
}

std::string NewCall(Random& random) {
  // Half of them made as a host makes them, half any operation.
  const size_t op = random() % 2 == 0 ? Below(random, kOddCall) : Below(random, kCallOps);
  std::string call(1, static_cast<char>(op));
  for (size_t i = 1 + Below(random, 12); i > 0; --i) call.push_back(static_cast<char>(random()));
  return call;
}

void MutateOneCall(std::string* call) {
  uint8_t bytes[kMaxCallSize];
  const size_t size = std::min(call->size(), kMaxCallSize);
  std::memcpy(bytes, call->data(), size);
  const size_t mutated = LLVMFuzzerMutate(bytes, size, kMaxCallSize);
  call->assign(reinterpret_cast<const char*>(bytes), mutated);
}

void Mutate(Random& random, CallList* list) {
  std::vector<std::string>& calls = list->calls;
  const size_t n = calls.size();
  const size_t pick = Below(random, 100);
  if (n == 0 || pick < 12) {
    calls.insert(calls.begin() + static_cast<ptrdiff_t>(Below(random, n + 1)), NewCall(random));
  } else if (pick < 50) {
    MutateOneCall(&calls[Below(random, n)]);
  } else if (pick < 60) {
    const size_t at = Below(random, n);
    const size_t count = 1 + Below(random, std::min<size_t>(8, n - at));
    calls.erase(calls.begin() + static_cast<ptrdiff_t>(at),
                calls.begin() + static_cast<ptrdiff_t>(at + count));
  } else if (pick < 78) {
    // A run of calls repeated in place: the way to long sequences.
    const size_t at = Below(random, n);
    const size_t count = 1 + Below(random, std::min<size_t>(16, n - at));
    const std::vector<std::string> run(calls.begin() + static_cast<ptrdiff_t>(at),
                                       calls.begin() + static_cast<ptrdiff_t>(at + count));
    for (size_t times = 1 + Below(random, 8); times > 0; --times) {
      calls.insert(calls.begin() + static_cast<ptrdiff_t>(at + count), run.begin(), run.end());
    }
  } else if (pick < 88) {
    const std::string copy = calls[Below(random, n)];
    calls.insert(calls.begin() + static_cast<ptrdiff_t>(Below(random, n + 1)), copy);
  } else if (pick < 97) {
    std::swap(calls[Below(random, n)], calls[Below(random, n)]);
  } else {
    list->setup = static_cast<uint8_t>(random());
  }
}

size_t WriteOut(CallList* list, uint8_t* out, size_t max_size) {
  std::string bytes = SerializeCallList(*list);
  while (bytes.size() > max_size && !list->calls.empty()) {
    list->calls.pop_back();
    bytes = SerializeCallList(*list);
  }
  const size_t size = std::min(bytes.size(), max_size);
  std::memcpy(out, bytes.data(), size);
  return size;
}

}  // namespace
}  // namespace kdx::fuzz

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  using namespace kdx::fuzz;
  Random random(seed);
  CallList list = ParseCallList(data, size);
  for (size_t rounds = 1 + Below(random, 3); rounds > 0; --rounds) Mutate(random, &list);
  return WriteOut(&list, data, max_size);
}

// The first calls of one input, then the last calls of another.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t max_out_size, unsigned int seed) {
  using namespace kdx::fuzz;
  Random random(seed);
  CallList first = ParseCallList(data1, size1);
  const CallList second = ParseCallList(data2, size2);
  first.calls.resize(Below(random, first.calls.size() + 1));
  const size_t from = Below(random, second.calls.size() + 1);
  first.calls.insert(first.calls.end(), second.calls.begin() + static_cast<ptrdiff_t>(from),
                     second.calls.end());
  return WriteOut(&first, out, max_out_size);
}
