// The offsets an entry directory lists, read back through its own answers.
#ifndef KDX_TESTS_ENGINE_STORAGE_DIRECTORY_LISTING_H_
#define KDX_TESTS_ENGINE_STORAGE_DIRECTORY_LISTING_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/storage/entry_directory.h"

namespace kdx::test {

// From the last entry back by Before(), which answers the first entry's offset for itself.
inline std::vector<uint16_t> Listed(const EntryDirectory& directory) {
  std::vector<uint16_t> offsets;
  for (uint16_t at = directory.Last(); at != 0;) {
    offsets.push_back(at);
    const uint16_t before = directory.Before(at);
    if (before >= at) break;
    at = before;
  }
  std::reverse(offsets.begin(), offsets.end());
  return offsets;
}

}  // namespace kdx::test

#endif  // KDX_TESTS_ENGINE_STORAGE_DIRECTORY_LISTING_H_
