// The engine's reading of the field descriptor language: the shared reader
// (common/descriptor_reader.h) under the engine's names, and the engine's rules for its runs.
//
// The walker never looks at records or host structures; record walkers (measure, field table,
// field store and fetch, encode and decode) take its runs and apply their own sizes and checks.
#ifndef KDX_ENGINE_RECORD_DESCRIPTOR_WALK_H_
#define KDX_ENGINE_RECORD_DESCRIPTOR_WALK_H_

#include <cstdint>

#include "common/descriptor_reader.h"
#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

using descriptor::ItemKind;
using descriptor::kStringType;
using descriptor::NumericSize;
using descriptor::ReadDecimal;
using DescriptorRun = descriptor::Run;
using DescriptorItem = descriptor::Item;
using WalkStep = descriptor::Step;
// The engine's rules keep the reader's unbounded counts: its own limits refuse huge ones.
using WalkOptions = descriptor::Rules;
using DescriptorWalker = descriptor::Reader;

// Bytes one field of the run takes in the empty record: its number, or a string's length word.
uint32_t EmptyFieldSize(const DescriptorRun& run);

// Whether a keyed string run can be a secondary key: "$*n" needs n > 0 and no mark count, "$"
// needs a mark count.
bool KeyedRunValid(const DescriptorRun& run);

// The key length of a keyed string run: the width of "$*n", the mark count of "$".
uint32_t RunKeyLength(const DescriptorRun& run);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_DESCRIPTOR_WALK_H_
