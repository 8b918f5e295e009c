// What a workload cost beyond time: the process's resident memory and the engine's files.
#ifndef KDX_BENCH_PROBE_H_
#define KDX_BENCH_PROBE_H_

#include <cstdint>
#include <filesystem>

namespace kdx::bench {

uint64_t ResidentBytes();
// The high-water mark of resident memory since the last ResetPeakResident (or the start).
uint64_t PeakResidentBytes();
void ResetPeakResident();
// Bytes allocated to the files below dir: sparse files count what they hold, not their length.
uint64_t AllocatedBytes(const std::filesystem::path& dir);

}  // namespace kdx::bench

#endif  // KDX_BENCH_PROBE_H_
