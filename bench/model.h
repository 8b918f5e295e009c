// The harness's own account of what each engine must hold: which records are alive and in which
// city each lives. The expected tallies of every read come from here, never from an engine.
#ifndef KDX_BENCH_MODEL_H_
#define KDX_BENCH_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "bench/tally.h"

namespace kdx::bench {

class Model {
 public:
  Model(uint32_t n, uint64_t seed);

  uint32_t size() const { return static_cast<uint32_t>(city_.size()); }
  const Generator& generator() const { return generator_; }
  void Make(uint32_t id, Record* out) const { generator_.Make(id, city_[id], out); }

  void MoveToOtherCity(uint32_t id) { city_[id] = generator_.OtherCity(id, city_[id]); }
  void Remove(uint32_t id) { alive_[id] = false; }
  bool alive(uint32_t id) const { return alive_[id]; }

  // What each read must return.
  Tally ByKey() const;
  Tally ByCity() const;
  Tally Gets(const std::vector<uint32_t>& ids) const;
  // The first alive record by key of each zip.
  Tally ZipSeeks(const std::vector<std::string>& zips) const;

 private:
  Generator generator_;
  std::vector<uint16_t> city_;
  std::vector<bool> alive_;
};

}  // namespace kdx::bench

#endif  // KDX_BENCH_MODEL_H_
