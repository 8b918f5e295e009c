// One engine's run of the workloads in a child process of its own: its peak memory is its own,
// a crash costs only that run, and the parent can alternate engines from run to run.
#ifndef KDX_BENCH_CHILD_H_
#define KDX_BENCH_CHILD_H_

#include <filesystem>
#include <string>
#include <vector>

#include "bench/engine.h"
#include "bench/workloads.h"

namespace kdx::bench {

struct ChildResult {
  std::vector<Measurement> measurements;  // the workloads that finished, in order
  std::string error;                      // why the run stopped early; empty when it did not
};

ChildResult RunInChild(const Variant& variant, const std::filesystem::path& dir,
                       const WorkloadConfig& config);

}  // namespace kdx::bench

#endif  // KDX_BENCH_CHILD_H_
