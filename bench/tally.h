// What an engine handed back during a workload: how many records and an order-sensitive hash of
// their keys and fields. The harness computes the same tally from its own model of the data, so
// an adapter that skips work, loses records or returns them in another order is caught.
#ifndef KDX_BENCH_TALLY_H_
#define KDX_BENCH_TALLY_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "bench/record.h"

namespace kdx::bench {

class Tally {
 public:
  void Add(std::string_view key, const Fields& fields) {
    uint64_t h = Hash(key, 0x243F6A8885A308D3ull);
    for (std::string_view field : fields) h = Hash(field, h);
    sum_ = (sum_ ^ h) * 0x100000001B3ull + count_;
    ++count_;
  }
  uint64_t count() const { return count_; }
  uint64_t sum() const { return sum_; }
  bool operator==(const Tally&) const = default;

 private:
  // Cheap on purpose: it runs inside every engine's timed loop. The length goes in first, so
  // moving bytes from one field to the next changes the hash.
  static uint64_t Hash(std::string_view bytes, uint64_t h) {
    h = Mix(h ^ bytes.size());
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + at, 8);
      h = Mix(h ^ word);
    }
    uint64_t tail = 0;
    if (at < bytes.size()) std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
    return Mix(h ^ tail);
  }
  static uint64_t Mix(uint64_t h) {
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 31);
  }

  uint64_t count_ = 0;
  uint64_t sum_ = 0;
};

}  // namespace kdx::bench

#endif  // KDX_BENCH_TALLY_H_
