// Why a descriptor given to `kdx load --create` would be refused, in words: where its first wrong
// character stands and what was expected there, or which limit it passes. The engine answers
// only KST_BAD_FORMAT; the tool says this before it creates anything.
#ifndef KDX_TOOLS_KDX_DESCRIPTOR_CHECK_H_
#define KDX_TOOLS_KDX_DESCRIPTOR_CHECK_H_

#include <string>
#include <string_view>

namespace kdx::tool {

// Empty when the engine would take the descriptor for a dataset of this key length.
std::string DescriptorProblem(std::string_view descriptor, int key_length);

}  // namespace kdx::tool

#endif  // KDX_TOOLS_KDX_DESCRIPTOR_CHECK_H_
