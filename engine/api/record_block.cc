#include "engine/api/record_block.h"

#include <cstring>

#include "engine/base/little_endian.h"
#include "kdx/hostrt.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr size_t kLengthWord = 2;

}  // namespace

Status RecordInBlock(const void* block, std::string_view* record) {
  *record = {};
  if (block == nullptr) return kOk;
  // A live block is its own base; a freed or forged address lies inside some larger region, or
  // in none. Whatever passes is read inside the bounds reported.
  const void* base = nullptr;
  size_t size = 0;
  if (HostBlockQuery(block, &base, &size) == 0 || base != block || size < kLengthWord) {
    return Status(KST_BAD_PARAMETER_VALUE);
  }
  const auto* bytes = static_cast<const uint8_t*>(block);
  const uint16_t length = le::Get16(bytes);
  if (length > size - kLengthWord) return Status(KST_BAD_PARAMETER_VALUE);
  *record = std::string_view(reinterpret_cast<const char*>(bytes + kLengthWord), length);
  return kOk;
}

Status BlockOfRecord(std::string_view record, void** block) {
  *block = nullptr;
  if (record.empty()) return kOk;
  if (record.size() > 0xFFFF) return Status(KST_BAD_PARAMETER_VALUE);
  auto* bytes = static_cast<uint8_t*>(HostBlockAlloc(kLengthWord + record.size()));
  if (bytes == nullptr) return Status(KST_OUT_OF_MEMORY);
  le::Put16(bytes, static_cast<uint16_t>(record.size()));
  std::memcpy(bytes + kLengthWord, record.data(), record.size());
  *block = bytes;
  return kOk;
}

KDX_NAMESPACE_END
