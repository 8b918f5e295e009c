/*
 * Turns a status number into text by using it as an index into a table of names, with a generic
 * text that carries the number as the fallback.
 */
#include "engine/base/return_code.h"

#include <array>
#include <string_view>

#include "kdx/status.h"

KDX_NAMESPACE_BEGIN

namespace {

// The position is the code, so the order must stay numeric and the nameless codes must keep their
// entries; dropping both would move KST_INTERUPTED from 22 to 20.
constexpr std::array<std::string_view, 23> kNames = {
    "KST_OK",                     // 0
    "KST_NOT_FOUND",              // 1
    "KST_UPDATE_VIOLATION",       // 2
    "KST_ACCESS_DENIED",          // 3
    "KST_BAD_DATASET_NUMBER",     // 4
    "KST_BAD_FORMAT",             // 5
    "KST_INVALID_KEY",            // 6
    "KST_BAD_PARAMETER_VALUE",    // 7
    "KST_BAD_FILE",               // 8
    "KST_ALREADY_EXISTS",         // 9
    "KST_NO_ROOM",                // 10
    "KST_DISK_FULL",              // 11
    "KST_OUT_OF_MEMORY",          // 12
    "KST_DOS_ERROR",              // 13
    "KST_DISK_ERROR",             // 14
    "KST_DATA_VALIDITY_CHECK",    // 15
    "KST_INVALID_SECONDARY_KEY",  // 16
    "KST_SEQUENCE_ERROR",         // 17
    "KST_OUT_OF_FILE_HANDLES",    // 18
    "KST_BUSY",                   // 19
    "",                           // 20 has no name
    "",                           // 21 has no name
    "KST_INTERUPTED",             // 22
};

}  // namespace

std::string StatusText(int16_t code) {
  // A negative or too large code fails before it can index the table. Code 20 is in range but
  // nameless, so it gives "KST_OTHER_ERROR (20)".
  if (code >= 0 && static_cast<size_t>(code) < kNames.size() && !kNames[code].empty()) {
    return std::string(kNames[code]);
  }
  return "KST_OTHER_ERROR (" + std::to_string(code) + ")";
}

KDX_NAMESPACE_END
