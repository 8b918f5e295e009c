/*
 * Turns the fuzzer's flat bytes into calls and back, accepting bytes of any content.
 */
#include "fuzz/call_list.h"

#include <algorithm>

namespace kdx::fuzz {

CallList ParseCallList(const uint8_t* data, size_t size) {
  CallList list;
  if (size == 0) return list;
  list.setup = data[0];
  for (size_t at = 1; at < size;) {
    // Cannot wrap, as at < size; a length byte of 9 with 3 bytes left gives 3.
    const size_t length = std::min<size_t>(data[at], size - at - 1);
    list.calls.emplace_back(reinterpret_cast<const char*>(data) + at + 1, length);
    at += 1 + length;
  }
  return list;
}

std::string SerializeCallList(const CallList& list) {
  std::string out(1, static_cast<char>(list.setup));
  for (const std::string& call : list.calls) {
    // Uncut, a 256-byte call would get length byte 0 and its bytes would parse as further calls.
    const size_t length = std::min(call.size(), kMaxCallSize);
    out.push_back(static_cast<char>(length));
    out.append(call, 0, length);
  }
  return out;
}

}  // namespace kdx::fuzz
