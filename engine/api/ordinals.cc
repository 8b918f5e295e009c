// Exports by ordinal, made from the export table: each named export of the build at its ordinal,
// and in the 16-bit build the entries that hosts reach by ordinal alone.
#include <array>
#include <cstdint>

#include "engine/api/api.h"
#include "engine/api/export_names.h"

namespace {

namespace api = kdx::api;
constexpr bool kBuild16 = kdx::kBuild16;

struct Ordinal {
  uint16_t ordinal;
  void* address;
};

template <typename Function>
void* Address(Function* function) {
  return reinterpret_cast<void*>(function);
}

#define KDX_NAMED(mixed, upper, ordinal32, ordinal16, result, call, parameters, arguments) \
  Ordinal{kBuild16 ? ordinal16 : ordinal32, Address(&KDX_EXPORT(mixed, upper))},
#if KDX_BUILD16
#define KDX_NAMED16(upper, ordinal16, result, call, parameters, arguments) \
  Ordinal{ordinal16, Address(&upper)},
#define KDX_UNNAMED16(ordinal16, header_constant, header_type, result, call, parameters) \
  Ordinal{ordinal16, Address(&api::call)},
#endif
const std::array kOrdinals = {
#include "engine/api/export_table.def"
};

// The same ordinals once more, where the compiler can see them.
#define KDX_NAMED(mixed, upper, ordinal32, ordinal16, result, call, parameters, arguments) \
  uint16_t{kBuild16 ? ordinal16 : ordinal32},
#if KDX_BUILD16
#define KDX_NAMED16(upper, ordinal16, result, call, parameters, arguments) uint16_t{ordinal16},
#define KDX_UNNAMED16(ordinal16, header_constant, header_type, result, call, parameters) \
  uint16_t{ordinal16},
#endif
constexpr std::array kNumbers = {
#include "engine/api/export_table.def"
};

constexpr bool Distinct(const decltype(kNumbers)& numbers) {
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] == 0) return false;
    for (size_t j = i + 1; j < numbers.size(); ++j) {
      if (numbers[i] == numbers[j]) return false;
    }
  }
  return true;
}
static_assert(Distinct(kNumbers), "every export has an ordinal of its own, and none is 0");
static_assert(kNumbers.size() == kOrdinals.size());

void* FindOrdinal(uint16_t ordinal) {
  if (ordinal == 0) return nullptr;
  for (const Ordinal& row : kOrdinals) {
    if (row.ordinal == ordinal) return row.address;
  }
  return nullptr;
}

}  // namespace

extern "C" void* KDX_EXPORT(kdxeng32_ordinal, kdxeng16_ordinal)(uint16_t ordinal) {
  return FindOrdinal(ordinal);
}
