#include "engine/storage/read_proof.h"

KDX_NAMESPACE_BEGIN

namespace {
ReadTally g_tally;
}  // namespace

const ReadTally& ReadTallies() {
  return g_tally;
}

KDX_NAMESPACE_END
