/*
 * Folds a descriptor's runs and key marks into one set of totals, then judges those totals against
 * the limits. ScanDescriptor itself refuses only format errors; the flags and sums it leaves are
 * decided on by CheckKeyLimits and MeasureDescriptor, or by the caller. Neither of these two looks
 * at numeric_key_mark, so a caller that must refuse such a mark tests it itself.
 */
#include "engine/record/descriptor_scan.h"

#include <algorithm>
#include <limits>

#include "engine/record/descriptor.h"
#include "engine/record/descriptor_walk.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

uint64_t AddCapped(uint64_t a, uint64_t b) {
  return a > kSaturated - b ? kSaturated : a + b;
}

uint64_t MulCapped(uint64_t a, uint64_t b) {
  // Dividing the cap by b finds an overflow before the multiplication could wrap; the zero test
  // guards that division.
  return b != 0 && a > kSaturated / b ? kSaturated : a * b;
}

void AddRun(const DescriptorRun& run, DescriptorScan* s) {
  s->field_count = AddCapped(s->field_count, run.count);
  s->empty_record_size = AddCapped(s->empty_record_size, MulCapped(run.count, EmptyFieldSize(run)));
  if (!run.keyed) return;
  if (!run.is_string()) {
    s->numeric_key_mark = true;
    return;
  }
  if (!KeyedRunValid(run)) s->bad_key = true;
  if (run.fixed_width) s->longest_key = std::max<uint64_t>(s->longest_key, run.width);
  s->key_count = AddCapped(s->key_count, run.count);
  // The run is already counted in field_count, so this is the number of its last field: three
  // plain fields, then a keyed run of two, give 5.
  s->highest_keyed_field = s->field_count;
}

}  // namespace

Status ScanDescriptor(std::string_view text, DescriptorScan* scan) {
  *scan = DescriptorScan{};
  DescriptorWalker walker(text);
  DescriptorItem item;
  for (;;) {
    switch (walker.Next(&item)) {
      case WalkStep::kEnd:
        return kOk;
      case WalkStep::kFormatError:
        return Status(KST_BAD_FORMAT);
      case WalkStep::kItem:
        break;
    }
    // A mark's count widens the composite key even where the mark ends up ignored.
    if (item.kind == ItemKind::kKeyMark) {
      scan->longest_key = std::max<uint64_t>(scan->longest_key, item.number);
    } else if (item.kind == ItemKind::kRun) {
      AddRun(item.run, scan);
    }
  }
}

uint64_t WidestCompositeKey(const DescriptorScan& scan, uint16_t key_size) {
  // With a key size of 20 and a longest secondary key of 30 this gives 52.
  return scan.longest_key + key_size + 2;
}

Status CheckKeyLimits(const DescriptorScan& scan, uint16_t key_size) {
  // The limit of 258 ties both sizes together: a key size of 255 leaves room for a secondary key
  // of just 1 byte.
  if (scan.bad_key || WidestCompositeKey(scan, key_size) > kMaxCompositeKey ||
      scan.highest_keyed_field > kMaxKeyedField || scan.key_count > kMaxKeys ||
      scan.field_count < 1 || scan.field_count > kMaxFields) {
    return Status(KST_BAD_FORMAT);
  }
  return kOk;
}

Status MeasureDescriptor(std::string_view text, DescriptorSize* size) {
  DescriptorScan scan;
  Status s = ScanDescriptor(text, &scan);
  if (!s.ok()) return s;
  // A saturated sum is far above the limit, so it is refused here too and never reaches the
  // narrowing casts.
  if (scan.empty_record_size == 0 || scan.empty_record_size > kMaxEmptyRecordSize) {
    return Status(KST_BAD_FORMAT);
  }
  // Every field takes at least 2 bytes, so both counts are below the size.
  size->empty_record_size = static_cast<uint16_t>(scan.empty_record_size);
  size->field_count = static_cast<uint16_t>(scan.field_count);
  size->key_count = static_cast<uint16_t>(scan.key_count);
  return kOk;
}

KDX_NAMESPACE_END
