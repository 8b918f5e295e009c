// Changing the entry sequence: putting one index key with its data (as one or more pieces),
// splitting a full group where the new entry goes, and deleting every piece of a key.
#ifndef KDX_ENGINE_KEYS_PUT_KEY_H_
#define KDX_ENGINE_KEYS_PUT_KEY_H_

#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/record/record_context.h"

KDX_NAMESPACE_BEGIN

// Put modes (bits 0-2 of the host's mode).
enum class PutMode : uint8_t { kPut = 0, kAdd = 1, kModify = 2 };

// Internal codes of the entry changes.
inline constexpr int16_t kPieceCarriesNothing = 105;
inline constexpr int16_t kSplitWithoutPosition = 111;
inline constexpr int16_t kEntryDoesNotFit = 222;

// Stores `data` under the index key `key`: add (the key must be new), modify (it must exist) or
// put (either). An existing key's pieces are replaced.
Status PutKey(RecordContext& context, std::string_view key, std::string_view data, PutMode mode);
// Inserts `data` as the entries of `key` at the position Locate left.
Status InsertEntries(RecordContext& context, std::string_view key, std::string_view data);
// Makes room at the group cursor by moving what follows it into a new group.
Status SplitGroup(RecordContext& context);
// Removes every piece stored under `key`; a group left empty is given back.
Status DeleteKey(RecordContext& context, std::string_view key);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_KEYS_PUT_KEY_H_
