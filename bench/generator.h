// Deterministic address records with the repetition of a real address book: about 2,000
// cities spread over 50 states, a few zips per city, names drawn from a few hundred first and
// a thousand last names. Record i is a pure function of (seed, i), so a workload can make its
// records in small batches instead of keeping a million of them in memory.
//
// Every keyed value is a run of Title-case words separated by single blanks (or digits and
// punctuation), so the engine's key order, which folds letter case, and the byte order of the
// peers agree.
#ifndef KDX_BENCH_GENERATOR_H_
#define KDX_BENCH_GENERATOR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bench/record.h"

namespace kdx::bench {

class Generator {
 public:
  explicit Generator(uint64_t seed);

  // Ten upper-case hexadecimal digits; ascending with id.
  static std::string Key(uint32_t id);
  // The record of id, living in the given city (its home city unless a replace moved it).
  void Make(uint32_t id, uint16_t city, Record* out) const;

  uint16_t HomeCity(uint32_t id) const;
  // A city other than current, for the replace workload.
  uint16_t OtherCity(uint32_t id, uint16_t current) const;
  // The zip of id; fixed by its home city, so replaces keep it.
  std::string Zip(uint32_t id) const;

  size_t city_count() const { return cities_.size(); }
  const std::string& city(uint16_t index) const { return cities_[index]; }

 private:
  uint64_t seed_;
  std::vector<std::string> cities_;
  std::vector<uint8_t> city_state_;
  std::vector<std::string> first_names_;
  std::vector<std::string> last_names_;
  std::vector<std::string> streets_;
};

// A splitmix64 step: the one random source of the harness.
uint64_t Mix64(uint64_t x);

// The ids 0..n-1 in an order fixed by the seed.
std::vector<uint32_t> Shuffled(uint32_t n, uint64_t seed);

}  // namespace kdx::bench

#endif  // KDX_BENCH_GENERATOR_H_
