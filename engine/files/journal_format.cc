/*
 * Converts journal headers and records to little-endian bytes and back, and computes the checksums
 * that bind them. A record's head is encoded first and its payload filled in, then SealRecord
 * hashes both, so neither may change afterwards. ChainRecord folds each record's checksum into the
 * value the header carries. Buffers come from the caller and must have their full size.
 */
#include "engine/files/journal_format.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/base/little_endian.h"

KDX_NAMESPACE_BEGIN

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'K', 'D', 'X', 'J', 'R', 'N', 'L', '2'};
// Both the hashed length and the offset of the hash: 40 + 8 gives kJournalHeaderSize.
constexpr size_t kHeaderChecked = 40;

void Put64(uint8_t* p, uint64_t v) {
  le::Put32(p, static_cast<uint32_t>(v));
  le::Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t Get64(const uint8_t* p) {
  return uint64_t{le::Get32(p)} | uint64_t{le::Get32(p + 4)} << 32;
}

}  // namespace

bool RecordHead::Plausible() const {
  // A length record with count 5 is refused; a bytes record with count 0 passes.
  return (kind == kLengthRecord || kind == kBytesRecord) && file < kJournalFiles &&
         count <= kMaxRecordBytes && (kind == kBytesRecord || count == 0);
}

void EncodeJournalHeader(const JournalHeader& h, uint8_t* bytes) {
  std::copy(kMagic.begin(), kMagic.end(), bytes);
  le::Put32(bytes + 8, h.sequence);
  le::Put32(bytes + 12, h.records);
  Put64(bytes + 16, h.bytes);
  Put64(bytes + 24, h.identity);
  Put64(bytes + 32, h.chain);
  Put64(bytes + kHeaderChecked, XXH3_64bits(bytes, kHeaderChecked));
}

std::optional<JournalHeader> DecodeJournalHeader(const uint8_t* bytes) {
  if (!std::equal(kMagic.begin(), kMagic.end(), bytes) ||
      Get64(bytes + kHeaderChecked) != XXH3_64bits(bytes, kHeaderChecked)) {
    return std::nullopt;
  }
  JournalHeader h;
  h.sequence = le::Get32(bytes + 8);
  h.records = le::Get32(bytes + 12);
  h.bytes = Get64(bytes + 16);
  h.identity = Get64(bytes + 24);
  h.chain = Get64(bytes + 32);
  return h;
}

void EncodeRecordHead(const RecordHead& head, uint8_t* bytes) {
  bytes[0] = head.kind;
  bytes[1] = head.file;
  // The gaps are written too, because SealRecord hashes them.
  le::Put16(bytes + 2, 0);
  le::Put32(bytes + 4, head.count);
  Put64(bytes + 8, head.offset);
  le::Put32(bytes + 16, head.sequence);
  le::Put32(bytes + 20, 0);
}

RecordHead DecodeRecordHead(const uint8_t* bytes) {
  RecordHead head;
  head.kind = bytes[0];
  head.file = bytes[1];
  head.count = le::Get32(bytes + 4);
  head.offset = Get64(bytes + 8);
  head.sequence = le::Get32(bytes + 16);
  return head;
}

uint64_t SealRecord(uint8_t* record, uint32_t count, uint64_t identity) {
  // With the identity as seed, an intact record of another dataset fails its check.
  const uint64_t checksum = XXH3_64bits_withSeed(record, kRecordHeadSize + count, identity);
  Put64(record + kRecordHeadSize + count, checksum);
  return checksum;
}

uint64_t StoredChecksum(const uint8_t* record, uint32_t count) {
  return Get64(record + kRecordHeadSize + count);
}

// `count` decides where the checksum is read, so all 24 + count + 8 bytes must be readable: for
// 100, it sits at 124.
std::optional<uint64_t> RecordChecksum(const uint8_t* record, uint32_t count, uint64_t identity) {
  const uint64_t checksum = XXH3_64bits_withSeed(record, kRecordHeadSize + count, identity);
  if (StoredChecksum(record, count) != checksum) return std::nullopt;
  return checksum;
}

uint64_t ChainRecord(uint64_t chain, uint64_t checksum) {
  uint8_t bytes[8];
  Put64(bytes, checksum);
  // Seeding with the previous chain makes order matter: the same records swapped give another
  // value.
  return XXH3_64bits_withSeed(bytes, sizeof bytes, chain);
}

uint64_t DatasetIdentity(const Header& h) {
  // Packed field by field, so struct padding and host byte order stay out of the hash: 8+2+4+2+2+2
  // = 20. A changed layout would make existing journals fail to match their dataset.
  uint8_t fields[20];
  std::memcpy(fields, h.signature.data(), 8);
  le::Put16(fields + 8, h.group_size);
  le::Put32(fields + 10, h.map_offset);
  le::Put16(fields + 14, h.key_size);
  le::Put16(fields + 16, h.initial_groups);
  le::Put16(fields + 18, h.header_flags);
  return XXH3_64bits(fields, sizeof fields);
}

KDX_NAMESPACE_END
