// The field table: what a dataset's field descriptor says about its records, held in the
// dataset context from open to close. Slot 0 stands for the primary key; every keyed string
// field has a slot of its own, in field order.
#ifndef KDX_ENGINE_RECORD_FIELD_TABLE_H_
#define KDX_ENGINE_RECORD_FIELD_TABLE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

inline constexpr uint8_t kPrimaryTag = 0xFE;
inline constexpr uint8_t kSecondaryTagBase = 0x60;  // + field number
inline constexpr uint8_t kNoSlot = 0xFF;            // key map entry of an unkeyed field
inline constexpr size_t kKeyTextSize = 256;         // tag byte + 255 bytes

// A key as the slots keep it: the tag byte, then up to 255 bytes of text, zero-terminated.
using SlotKey = std::array<uint8_t, kKeyTextSize + 1>;

struct KeySlot {
  uint16_t field_number = 0;
  uint16_t key_length = 0;
  char kind = ' ';            // '*' for a fixed-width field, ' ' otherwise and for slot 0
  SlotKey cursor_key{};       // where the slot's cursor stands
  uint16_t cursor_state = 0;  // 1 when the latest positioning found nothing
  SlotKey old_key{};          // value before an update
  SlotKey new_key{};          // value after an update; scratch for sought keys
};

struct FieldTable {
  std::string descriptor;              // as stored, upper-cased (at most 255 bytes)
  std::vector<KeySlot> slots;          // slot 0: the primary key
  std::array<uint8_t, 256> key_map{};  // field number -> slot number, kNoSlot for none
  uint16_t empty_record_size = 0;

  [[nodiscard]] uint16_t slot_count() const { return static_cast<uint16_t>(slots.size()); }
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_FIELD_TABLE_H_
