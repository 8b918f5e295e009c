// What the fuzz targets and the seed generator share: the engine loaded over the real Env in a
// scratch folder, host strings and blocks that clean up after themselves, a reader of the fuzzer's
// bytes, and the one-input form of a dataset's three files.
#ifndef KDX_FUZZ_FUZZ_SUPPORT_H_
#define KDX_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "kdx/hostrt.h"

namespace kdx::fuzz {

// Loads the engine once per process, over a fresh scratch folder (on /dev/shm when there is
// one) that also serves as the settings folder, so no user's kestrel.ini leaks in.
void LoadEngineOnce();
// A path in the scratch folder.
std::string ScratchPath(const std::string& name);

void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);  // empty when missing

// The host's string variables of one input: made here, freed when the set goes.
class HostStrings {
 public:
  HostStrings() = default;
  ~HostStrings();
  HostStrings(const HostStrings&) = delete;
  HostStrings& operator=(const HostStrings&) = delete;

  HSTR Make(std::string_view text);
  // Whether `s` is one of this set's strings.
  bool Owns(HSTR s) const;

 private:
  std::unordered_set<HSTR> strings_;  // a long sequence makes thousands
};

// Frees every live host string whose reference appears at any offset of `bytes`, except the
// set's own: what the engine stored into a host structure or an output variable belongs to the
// host, which is this harness.
void ReleaseStringsIn(const void* bytes, size_t size, const HostStrings& keep);

// The fuzzer's bytes, read from the front; past the end everything reads as 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Byte();
  uint16_t U16();
  uint32_t U32();
  std::string_view Bytes(size_t count);  // at most what is left

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A dataset's map, first-key and data file in one input: the map's and the first-key file's
// lengths (32-bit little-endian), the two files, then the data file to the end. Lengths past the
// end are cut to what is there.
struct DatasetFiles {
  std::string map;
  std::string first_key;
  std::string data;
};
DatasetFiles SplitDatasetFiles(const uint8_t* bytes, size_t size);
std::string JoinDatasetFiles(const DatasetFiles& files);

// The files of the dataset `base` (a path without extension) as the engine names them.
DatasetFiles ReadDatasetFiles(const std::string& base);
void WriteDatasetFiles(const std::string& base, const DatasetFiles& files);
void RemoveDatasetFiles(const std::string& base);

}  // namespace kdx::fuzz

#endif  // KDX_FUZZ_FUZZ_SUPPORT_H_
