// The proof a lock-free get in a shared mode gives for what it read from the files: no program
// held the map lock from before its first read to after its last one, the header's counters
// stayed those it read with, and no hot journal lies over the files. What it read from its copies
// alone needs no proof (docs/decisions.md, "What a shared reader may see").
#ifndef KDX_ENGINE_STORAGE_READ_PROOF_H_
#define KDX_ENGINE_STORAGE_READ_PROOF_H_

#include <cstdint>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

// How this process's lock-free gets fared: proofs asked for (a get that read the files), tries
// read again because a proof failed, and gets that took the map lock after the last failed try.
struct ReadTally {
  uint64_t checked = 0;
  uint64_t retried = 0;
  uint64_t locked = 0;
};

// This process's figures since the library was loaded (both builds count apart).
const ReadTally& ReadTallies();

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_READ_PROOF_H_
