/*
 * Takes memory figures from Linux's /proc/self and file sizes from the blocks that stat reports.
 */
#include "bench/probe.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace kdx::bench {

namespace {

// Matches the name with its colon at the start of a line; stoull skips the padding and stops
// before the unit. A field that is absent gives 0.
uint64_t StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size()));
  }
  return 0;
}

}  // namespace

uint64_t ResidentBytes() {
  return StatusKilobytes("VmRSS") << 10;
}
uint64_t PeakResidentBytes() {
  return StatusKilobytes("VmHWM") << 10;
}

void ResetPeakResident() {
  // "5" resets the high-water mark to the current resident size (Linux 4.0 and later).
  std::ofstream("/proc/self/clear_refs") << "5";
}

uint64_t AllocatedBytes(const std::filesystem::path& dir) {
  uint64_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat info;
    if (entry.is_regular_file() && ::stat(entry.path().c_str(), &info) == 0) {
      // st_blocks counts units of 512 bytes on Linux, whatever the block size of the file system.
      total += static_cast<uint64_t>(info.st_blocks) * 512;
    }
  }
  return total;
}

}  // namespace kdx::bench
