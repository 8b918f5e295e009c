// The adapters, one per engine; engines.cc turns the variants into calls of these.
#ifndef KDX_BENCH_ADAPTERS_H_
#define KDX_BENCH_ADAPTERS_H_

#include <cstdint>
#include <filesystem>
#include <memory>

#include "bench/engine.h"

namespace kdx::bench {

// structures: records put from and got into the host structure (encoded and decoded by the
// engine) instead of raw.
std::unique_ptr<Engine> MakeKdxEngine(const std::filesystem::path& dir, int16_t open_mode,
                                      uint16_t group_size, bool structures);
// autocommit: every statement its own transaction, as our engine stores each put; otherwise
// kPeerBatch changes per transaction.
std::unique_ptr<Engine> MakeSqliteEngine(const std::filesystem::path& dir, bool autocommit);
std::unique_ptr<Engine> MakeBerkeleyEngine(const std::filesystem::path& dir);
std::unique_ptr<Engine> MakeLmdbEngine(const std::filesystem::path& dir);

}  // namespace kdx::bench

#endif  // KDX_BENCH_ADAPTERS_H_
