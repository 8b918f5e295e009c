// How full our dataset's groups are, read from its files with the engine's own decoders, and
// whether its map can take more groups.
#ifndef KDX_BENCH_GROUP_FILL_H_
#define KDX_BENCH_GROUP_FILL_H_

#include <cstdint>
#include <string>

#include "bench/engine.h"

namespace kdx::bench {

// The header's counts and the used length of every group in use, from the files of the dataset
// `name` (as given to KdxCreate: a full path whose last part is upper case, without extension);
// what a mode 1 open holds back must be flushed first. Throws
// EngineError when the files cannot be read.
GroupFill ReadGroupFill(const std::string& name);

// Whether the open dataset's groups, in use and spare, reached the most its map holds.
bool GroupsAtCeiling(int32_t handle);

}  // namespace kdx::bench

#endif  // KDX_BENCH_GROUP_FILL_H_
