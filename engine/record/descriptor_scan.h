// One pass over a descriptor that gathers what measuring, defining and building a field table
// decide on. Sums saturate, so no text, however long its counts, wraps into an accepted one.
#ifndef KDX_ENGINE_RECORD_DESCRIPTOR_SCAN_H_
#define KDX_ENGINE_RECORD_DESCRIPTOR_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"

KDX_NAMESPACE_BEGIN

// Limits of a dataset's descriptor.
inline constexpr size_t kMaxDescriptorText = 250;  // as given to the definition
inline constexpr size_t kMaxDescriptorCopy = 255;  // as held in the field table
inline constexpr uint64_t kMaxCompositeKey = 258;  // key size + 2 + the longest secondary key
inline constexpr uint64_t kMaxKeyedField = 157;    // tag 0x60 + 157 = 0xFD, below the primary's
inline constexpr uint64_t kMaxKeys = 80;
inline constexpr uint64_t kMaxFields = 16384;
inline constexpr uint64_t kMaxEmptyRecordSize = 65500;

struct DescriptorScan {
  uint64_t empty_record_size = 0;
  uint64_t field_count = 0;
  uint64_t key_count = 0;  // fields of keyed string runs
  uint64_t highest_keyed_field = 0;
  uint64_t longest_key = 0;       // any X count, and the width of every keyed "$*n"
  bool numeric_key_mark = false;  // a key mark stood before a numeric type
  bool bad_key = false;           // a keyed string run that cannot be a secondary key
};

// KST_BAD_FORMAT on a format error; *scan is then incomplete.
Status ScanDescriptor(std::string_view text, DescriptorScan* scan);

// The key size a dataset gets at its definition: at least 2 more than `key_size` before it.
uint64_t WidestCompositeKey(const DescriptorScan& scan, uint16_t key_size);

// The secondary-key rules and limits a stored descriptor keeps: valid keyed runs, the widest
// composite key, the highest keyed field, the key and field counts. KST_BAD_FORMAT otherwise.
Status CheckKeyLimits(const DescriptorScan& scan, uint16_t key_size);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_DESCRIPTOR_SCAN_H_
