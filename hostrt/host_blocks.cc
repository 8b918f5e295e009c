// Host memory blocks with known bounds, and the bounds of any other mapped address.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

// The process's mapped regions as /proc/self/maps last listed them. Reading that file costs far
// more than the call that asks, so the list is kept and a region found in it is checked against
// the kernel (mincore fails on any page that is no longer mapped) before it is reported; a
// failed check reads the list again. Adjacent regions are reported apart, as the system's own
// memory query does.
class RegionCache {
 public:
  bool Find(uintptr_t address, uintptr_t* base, size_t* size) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (Report(address, base, size)) return true;
    Reload();
    return Report(address, base, size);
  }

 private:
  struct Region {
    uintptr_t low;
    uintptr_t high;
  };

  // Around the address only so much of a large region is reported (and checked), so the check
  // stays a few page-table lookups; no host structure comes near this size.
  static constexpr uintptr_t kReach = uintptr_t{1} << 20;

  bool Report(uintptr_t address, uintptr_t* base, size_t* size) const {
    auto it = std::upper_bound(regions_.begin(), regions_.end(), address,
                               [](uintptr_t a, const Region& r) { return a < r.low; });
    if (it == regions_.begin()) return false;
    --it;
    if (address >= it->high) return false;
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t at = address & ~(page - 1);
    const uintptr_t low = at - it->low > kReach ? at - kReach : it->low;
    const uintptr_t high = it->high - at > kReach ? at + kReach : it->high;
    unsigned char residency[2 * kReach / 4096 + 2];
    if ((high - low) / page > sizeof residency) return false;
    if (::mincore(reinterpret_cast<void*>(low), high - low, residency) != 0) return false;
    *base = low;
    *size = high - low;
    return true;
  }

  void Reload() {
    regions_.clear();
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::string text;
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      char* dash = nullptr;
      const uintptr_t low = std::strtoull(line.c_str(), &dash, 16);
      if (dash != nullptr && *dash == '-') {
        const uintptr_t high = std::strtoull(dash + 1, nullptr, 16);
        if (high > low) regions_.push_back({low, high});
      }
      start = end + 1;
    }
    std::sort(regions_.begin(), regions_.end(),
              [](const Region& a, const Region& b) { return a.low < b.low; });
  }

  std::mutex mutex_;
  std::vector<Region> regions_;
};

RegionCache& Regions() {
  static RegionCache* cache = new RegionCache;
  return *cache;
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
      !Regions().Find(where, &found_base, &found_size)) {
    return 0;
  }
  if (base != nullptr) *base = reinterpret_cast<const void*>(found_base);
  if (size != nullptr) *size = found_size;
  return 1;
}

}  // extern "C"
