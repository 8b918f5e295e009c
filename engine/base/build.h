// The build constant. The engine is compiled twice: KDX_BUILD16=0 gives kdxeng32 (32-bit host
// conventions), KDX_BUILD16=1 gives kdxeng16. Each build's internals live in their own inline
// namespace so that one test binary can hold both cores.
#ifndef KDX_ENGINE_BASE_BUILD_H_
#define KDX_ENGINE_BASE_BUILD_H_

#include <cstdint>
#include <type_traits>

#if !defined(KDX_BUILD16)
#error "KDX_BUILD16 must be defined to 0 or 1"
#endif

#if KDX_BUILD16
#define KDX_NAMESPACE_BEGIN \
  namespace kdx {           \
  inline namespace b16 {
#else
#define KDX_NAMESPACE_BEGIN \
  namespace kdx {           \
  inline namespace b32 {
#endif
#define KDX_NAMESPACE_END \
  }                       \
  }

KDX_NAMESPACE_BEGIN

inline constexpr bool kBuild16 = KDX_BUILD16 != 0;

// The host's dataset handle variable: a Long in the 32-bit build, an Integer in the 16-bit one.
using HostHandle = std::conditional_t<kBuild16, int16_t, int32_t>;

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_BASE_BUILD_H_
