// The entry level: finding the group that must hold a key, scanning inside it, and stepping
// entry by entry across group boundaries while checking the order. All keys of a dataset share
// one entry position (current group, group cursor, pending flag). Entries returned point into
// the group buffer and stay valid until the next group-layer call.
#ifndef KDX_ENGINE_KEYS_ENTRY_SEARCH_H_
#define KDX_ENGINE_KEYS_ENTRY_SEARCH_H_

#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/record/record_context.h"

KDX_NAMESPACE_BEGIN

// Codes a step with no position leaves as the last group error.
inline constexpr int16_t kNoPositionForward = 101;
inline constexpr int16_t kNoPositionBackward = 102;
inline constexpr int16_t kNoPositionCurrent = 103;

// Loads the last group whose first entry is not greater than `key`.
Status FindGroup(RecordContext& context, std::string_view key);
// The entry equal to `key` (whole record or first piece), or null with the position at the
// place the key would be inserted (pending).
const uint8_t* Locate(RecordContext& context, std::string_view key);
// The steps. `entry` gets the entry reached, or null with OK when there is none (the position is
// past the last or before the first entry). A failure reads nothing and leaves `entry` null: a
// no-position code, a group that cannot be loaded (the last group error it left; no group is
// current then), or KST_SEQUENCE_ERROR for a key out of order (the position is on it). It is
// also the last group error.
Status NextEntry(RecordContext& context, const uint8_t** entry);
Status PrevEntry(RecordContext& context, const uint8_t** entry);
Status CurrentEntry(RecordContext& context, const uint8_t** entry);
// In front of the first entry of the dataset. Always OK; a failed load leaves no position.
Status GoFirst(RecordContext& context);
// On the last entry of the last group (the 16-bit build's raw calls use it).
Status GoLast(RecordContext& context);

// The status a failed search or step reports: the last group error, else KST_NOT_FOUND.
inline Status MissStatus(const RecordContext& context) {
  return Status(context.last_group_error != 0 ? context.last_group_error : int16_t{KST_NOT_FOUND});
}

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_KEYS_ENTRY_SEARCH_H_
