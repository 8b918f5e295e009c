// One storage engine behind the workloads, and the variants the benchmark runs. An adapter does
// what a careful user of that engine would do for the same job; every failed call throws
// EngineError naming the call, its arguments and its status.
#ifndef KDX_BENCH_ENGINE_H_
#define KDX_BENCH_ENGINE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/record.h"
#include "bench/tally.h"

namespace kdx::bench {

class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A put refused because the dataset can hold no more (ours: the format's ceiling of groups).
// What was stored before it stays usable.
class DatasetFull : public EngineError {
 public:
  using EngineError::EngineError;
};

// How full the groups of our dataset are, as its files say after a flush.
struct GroupFill {
  uint32_t groups = 0;  // groups in use; 0 for the peers, which have no groups
  uint32_t group_size = 0;
  uint64_t used_bytes = 0;  // the used lengths of the groups in use: entries, records included
  uint32_t entries = 0;     // key entries: one per record and one per secondary key
};

class Engine {
 public:
  virtual ~Engine() = default;

  // A new, empty dataset in the engine's directory, left open.
  virtual void Create() = 0;
  virtual void Close() = 0;
  // The end of a workload: what it wrote is in the engine's files (not necessarily synced).
  virtual void Finish() = 0;

  // What the groups hold; the peers have none. REQUIRES: right after Finish.
  virtual GroupFill Fill() { return {}; }

  // REQUIRES: no record with this key. Throws DatasetFull when there is no room for it.
  virtual void Add(const Record& record) = 0;
  // REQUIRES: a record with this key. Only the city differs from the stored record.
  virtual void Replace(const Record& record) = 0;
  // False when there is no record with this key.
  virtual bool Remove(std::string_view key) = 0;

  // Each call below adds every record it reads to the tally, key and fields.
  virtual bool Get(std::string_view key, Tally& out) = 0;
  virtual void ScanByKey(Tally& out) = 0;
  // In the order of city, then key.
  virtual void ScanByCity(Tally& out) = 0;
  // The first record, by key, with this zip.
  virtual bool SeekZip(std::string_view zip, Tally& out) = 0;
};

struct Variant {
  std::string id;     // on the command line
  std::string label;  // in the tables
  bool ours;
  bool headline;  // ours in its recommended configuration: the ratio tables show these
  // Ours at another group size: the id of the recommended configuration in the same open mode,
  // which the group-size table compares it with; empty for the rest.
  std::string compared_with;
  // The engine, keeping its files in dir (which exists and is empty).
  std::function<std::unique_ptr<Engine>(const std::filesystem::path& dir)> make;
};

const std::vector<Variant>& Variants();

// The cache the page-caching peers get, so that none of them wins by holding more in memory
// than another; the tables report the memory each used.
inline constexpr size_t kPeerCacheBytes = size_t{16} << 20;
// Write transactions of the peers that have them commit after this many changes.
inline constexpr int kPeerBatch = 10000;

}  // namespace kdx::bench

#endif  // KDX_BENCH_ENGINE_H_
