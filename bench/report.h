// The tables of one benchmark run: per workload each engine's throughput (median of the runs),
// the ratio of ours to each peer, peak memory and files, and every failed check or call.
#ifndef KDX_BENCH_REPORT_H_
#define KDX_BENCH_REPORT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench/child.h"
#include "bench/engine.h"

namespace kdx::bench {

// A count with thousands separated by commas, as the tables print it.
std::string Grouped(uint64_t value);

class Results {
 public:
  explicit Results(std::vector<Variant> variants) : variants_(std::move(variants)) {}

  void Add(const Variant& variant, int run, const ChildResult& result);
  std::string Markdown() const;

 private:
  struct Cell {
    std::vector<double> rates;  // operations per second, one per run
    std::vector<uint64_t> peak_bytes;
    std::vector<uint64_t> file_bytes;
    uint64_t operations = 0;
    bool failed = false;
    bool partial = false;  // some run had only part of the records (a load stopped)
    GroupFill fill;        // a load of ours: after the last run
  };
  const Cell* Find(const Variant& variant, const std::string& workload) const;
  std::string Throughput() const;
  std::string Rate(const Cell& cell) const;
  std::string Ratios(const Variant& ours) const;
  std::string GroupSizes() const;
  std::string Fills() const;
  std::string Resources() const;
  const Variant* Known(const std::string& id) const;

  std::vector<Variant> variants_;
  std::map<std::string, std::map<std::string, Cell>> cells_;  // variant id, workload
  // Each distinct problem (or load stopped by a full dataset) once, with the runs that met it.
  using Notes = std::vector<std::pair<std::string, std::vector<int>>>;
  Notes problems_;
  Notes stops_;
  static void Note(Notes* notes, const std::string& text, int run);
  static std::string List(const Notes& notes);
};

}  // namespace kdx::bench

#endif  // KDX_BENCH_REPORT_H_
