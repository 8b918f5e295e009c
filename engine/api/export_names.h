// The one place where the two builds' export names part: mixed case in the 32-bit build
// (KdxOpen), upper case in the 16-bit build (KDXOPEN).
#ifndef KDX_ENGINE_API_EXPORT_NAMES_H_
#define KDX_ENGINE_API_EXPORT_NAMES_H_

#include "engine/base/build.h"

#if KDX_BUILD16
#include "kdx/kdxeng16.h"
#define KDX_EXPORT(mixed, upper) upper
#else
#include "kdx/kdxeng32.h"
#define KDX_EXPORT(mixed, upper) mixed
#endif

#endif  // KDX_ENGINE_API_EXPORT_NAMES_H_
