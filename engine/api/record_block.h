// Records as the 16-bit raw entry calls pass them: a host memory block holding a 16-bit
// little-endian length and then the record's bytes. The block's address is its handle; null is a
// record without data.
#ifndef KDX_ENGINE_API_RECORD_BLOCK_H_
#define KDX_ENGINE_API_RECORD_BLOCK_H_

#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"

KDX_NAMESPACE_BEGIN

// The record a block holds, viewed in place (empty for null). KST_BAD_PARAMETER_VALUE for an
// address that does not start a host block (forged or freed) and for a length word that runs past
// the block's end.
Status RecordInBlock(const void* block, std::string_view* record);

// A new block holding `record`, which becomes the caller's; null for an empty record.
// KST_OUT_OF_MEMORY when no block can be had.
Status BlockOfRecord(std::string_view record, void** block);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_API_RECORD_BLOCK_H_
