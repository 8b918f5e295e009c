/*
 * Builds the fixed table of engine configurations that the benchmark can run. A row pairs an id
 * and label with flags for the tables and a closure, so that no engine is constructed until the
 * closure is called with a directory. The ids of our rows come from a single function, which lets
 * a larger-group row name the row it is compared with.
 */
#include "bench/adapters.h"
#include "bench/engine.h"

namespace kdx::bench {

namespace {

// 8192 is the group size docs/performance.md recommends: 2048 caps a dataset near 33 MB.
constexpr uint16_t kRecommendedGroupSize = 8192;

std::string OursId(int16_t open_mode, uint16_t group_size) {
  return "kdx-" + std::to_string(open_mode) + "-" + std::to_string(group_size);
}

Variant Ours(int16_t open_mode, uint16_t group_size, bool structures = false) {
  const std::string tag = std::to_string(open_mode) + "/" + std::to_string(group_size);
  const std::string suffix = structures ? "-struct" : "";
  // Larger groups are what the largest datasets need, so they are held against the recommended.
  const bool larger = group_size > kRecommendedGroupSize && !structures;
  // For mode 3 and size 32768 this gives the id kdx-3-32768 and compared_with kdx-3-8192; at 2048
  // compared_with stays empty.
  return {OursId(open_mode, group_size) + suffix,
          "ours " + tag + (structures ? " structures" : ""),
          true,
          group_size == kRecommendedGroupSize && !structures,
          larger ? OursId(open_mode, kRecommendedGroupSize) : "",
          [=](const std::filesystem::path& dir) {
            // Captured by value: the closure outlives this call's parameters.
            return MakeKdxEngine(dir, open_mode, group_size, structures);
          }};
}

Variant Peer(std::string id, std::string label, decltype(Variant::make) make) {
  return {std::move(id), std::move(label), false, false, "", std::move(make)};
}

}  // namespace

const std::vector<Variant>& Variants() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<Variant> variants = {
      Ours(1, 2048),
      Ours(1, 8192),
      Ours(1, 32768),
      Ours(3, 2048),
      Ours(3, 8192),
      Ours(3, 32768),
      Ours(1, 8192, true),
      Ours(3, 8192, true),
      Peer("sqlite", "SQLite", [](const auto& dir) { return MakeSqliteEngine(dir, false); }),
      Peer("sqlite-row", "SQLite per row",
           [](const auto& dir) { return MakeSqliteEngine(dir, true); }),
      Peer("bdb", "Berkeley DB", [](const auto& dir) { return MakeBerkeleyEngine(dir); }),
      Peer("lmdb", "LMDB", [](const auto& dir) { return MakeLmdbEngine(dir); }),
  };
  return variants;
}

}  // namespace kdx::bench
