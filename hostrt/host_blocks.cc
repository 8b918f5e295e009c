// Host memory blocks with known bounds, and the bounds of any other mapped address.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "kdx/hostrt.h"

namespace {

class BlockTable {
 public:
  void Add(void* base, size_t size) {
    std::lock_guard<std::mutex> guard(mutex_);
    blocks_[reinterpret_cast<uintptr_t>(base)] = size;
  }

  bool Remove(void* base) {
    std::lock_guard<std::mutex> guard(mutex_);
    return blocks_.erase(reinterpret_cast<uintptr_t>(base)) == 1;
  }

  bool Find(uintptr_t address, uintptr_t* base, size_t* size) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = blocks_.upper_bound(address);
    if (it == blocks_.begin()) return false;
    --it;
    // A zero-size block still owns its base address, so a query at it is bounded to nothing.
    if (address - it->first >= (it->second == 0 ? 1 : it->second)) return false;
    *base = it->first;
    *size = it->second;
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<uintptr_t, size_t> blocks_;
};

BlockTable& Blocks() {
  static BlockTable* table = new BlockTable;
  return *table;
}

// Scans /proc/self/maps for the region holding `address`; adjacent regions are reported apart,
// as the system's own memory query does.
bool FindMappedRegion(uintptr_t address, uintptr_t* base, size_t* size) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  size_t kept = 0;
  bool found = false;
  for (;;) {
    const ssize_t got = ::read(fd, buffer + kept, sizeof buffer - kept);
    if (got <= 0) break;
    kept += static_cast<size_t>(got);
    size_t start = 0;
    for (size_t i = 0; i < kept && !found; ++i) {
      if (buffer[i] != '\n') continue;
      buffer[i] = '\0';
      char* end = nullptr;
      const uintptr_t low = std::strtoull(buffer + start, &end, 16);
      if (end != nullptr && *end == '-') {
        const uintptr_t high = std::strtoull(end + 1, nullptr, 16);
        if (address >= low && address < high) {
          *base = low;
          *size = high - low;
          found = true;
        }
      }
      start = i + 1;
    }
    if (found) break;
    std::memmove(buffer, buffer + start, kept - start);
    kept -= start;
    if (kept == sizeof buffer) kept = 0;  // an absurdly long line: skip it
  }
  ::close(fd);
  return found;
}

}  // namespace

extern "C" {

void* HostBlockAlloc(size_t size) {
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block != nullptr) Blocks().Add(block, size);
  return block;
}

void HostBlockFree(void* block) {
  if (block != nullptr && Blocks().Remove(block)) std::free(block);
}

int HostBlockQuery(const void* address, const void** base, size_t* size) {
  const uintptr_t where = reinterpret_cast<uintptr_t>(address);
  uintptr_t found_base = 0;
  size_t found_size = 0;
  if (!Blocks().Find(where, &found_base, &found_size) &&
      !FindMappedRegion(where, &found_base, &found_size)) {
    return 0;
  }
  if (base != nullptr) *base = reinterpret_cast<const void*>(found_base);
  if (size != nullptr) *size = found_size;
  return 1;
}

}  // extern "C"
