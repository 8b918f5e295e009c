// The workloads, in the order they run on one engine: two loads on fresh datasets, then reads,
// replaces and deletes on the dataset of the random load. Each is timed apart from the harness's
// own work (making records, computing what the reads must return), and each is checked.
#ifndef KDX_BENCH_WORKLOADS_H_
#define KDX_BENCH_WORKLOADS_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/engine.h"

namespace kdx::bench {

inline constexpr std::array<const char*, 8> kWorkloads = {
    "load, ascending keys", "load, random keys", "get by key",   "scan by key",
    "scan by city",         "seek zip",          "replace city", "delete half"};

struct Measurement {
  std::string workload;
  uint64_t operations = 0;
  double seconds = 0;
  uint64_t peak_bytes = 0;  // resident memory above what the harness held before the engine
  uint64_t file_bytes = 0;  // the engine's files after the workload
  std::string problem;      // empty when every check passed
  // A load that the dataset's ceiling ended early: which record it stopped at, and why. The
  // operations are the records stored.
  std::string stopped;
  // The dataset held only part of the records: the load stopped, or ran after one that did.
  bool partial = false;
  GroupFill fill;  // after a load of ours
};

struct WorkloadConfig {
  uint32_t records;
  uint64_t seed;
  uint32_t zip_seeks = 10000;
};

// Runs every workload on the variant's engine with its files in dir (emptied first), handing
// each measurement to report as soon as it is known. Throws EngineError when a call fails.
// A load that fills the dataset ends there; after the random load the other workloads run on
// the records it stored, and a write among them that finds the dataset full ends the run.
void RunWorkloads(const Variant& variant, const std::filesystem::path& dir,
                  const WorkloadConfig& config,
                  const std::function<void(const Measurement&)>& report);

}  // namespace kdx::bench

#endif  // KDX_BENCH_WORKLOADS_H_
