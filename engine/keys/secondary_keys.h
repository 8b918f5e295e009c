// Secondary keys: one entry per record and keyed string field whose value is not empty, with
// the index key tag (0x60 + field number), the normalized value, 0x01, the primary key text, and
// no data. They follow every put and delete.
#ifndef KDX_ENGINE_KEYS_SECONDARY_KEYS_H_
#define KDX_ENGINE_KEYS_SECONDARY_KEYS_H_

#include <optional>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/record/record_context.h"

KDX_NAMESPACE_BEGIN

// Internal code: the record is shorter than its descriptor.
inline constexpr int16_t kRecordShort = 501;
inline constexpr int16_t kNoRecordImage = 555;

enum class KeySide : uint8_t { kOld, kNew };

// Clears the old and new values of every key slot (their tags stay).
void ClearSlotValues(RecordContext& context);

// Takes the keyed fields' values from `record` into the slots' old or new keys. No record gives
// 555.
Status ExtractKeyValues(RecordContext& context, std::optional<std::string_view> record,
                        KeySide side);

// How many entries UpdateSecondaryEntries will insert: the slots whose new value is not empty
// and differs from the old one.
uint32_t NewSecondaryEntries(const RecordContext& context);

// Deletes the entries of old values and inserts those of new ones, for the slots whose value
// changed.
Status UpdateSecondaryEntries(RecordContext& context, bool delete_old, bool insert_new);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_KEYS_SECONDARY_KEYS_H_
