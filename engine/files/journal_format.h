// The journal's format (docs/journal.md), little-endian: a 48-byte header, then records.
//
//   header:  0  8  magic "KDXJRNL2"
//            8  4  the transaction's sequence (made from the process, the clock and a count)
//           12  4  records it protects (0: an empty journal)
//           16  8  bytes of those records, which follow the header
//           24  8  the dataset's identity (DatasetIdentity)
//           32  8  the records' chain: from the sequence, each record's checksum mixed in
//           40  8  checksum of bytes 0..39
//   record:  0  1  kind: 1 the file's length when the transaction began, 2 original bytes
//            1  1  file: 0 data, 1 map, 2 first-key
//            2  2  0
//            4  4  count n of original bytes that follow (0 for a length), at most 32768
//            8  8  offset of the bytes (the length, for kind 1)
//           16  4  the transaction's sequence
//           20  4  0
//           24  n  the original bytes
//         24+n  8  checksum of bytes 0..23+n, seeded with the dataset's identity
// Every checksum is XXH3-64. The header is written after the records it counts and before the
// first write in place they protect: records past what it counts are a torn tail (their writes
// in place had not begun); anything else that does not match it is damage.
#ifndef KDX_ENGINE_FILES_JOURNAL_FORMAT_H_
#define KDX_ENGINE_FILES_JOURNAL_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/base/build.h"
#include "engine/files/header.h"

KDX_NAMESPACE_BEGIN

inline constexpr size_t kJournalHeaderSize = 48;
inline constexpr size_t kRecordHeadSize = 24;
inline constexpr size_t kRecordChecksumSize = 8;
inline constexpr uint8_t kLengthRecord = 1;
inline constexpr uint8_t kBytesRecord = 2;
// Originals go in records of at most this many bytes, so one record is one 16-bit transfer.
inline constexpr uint32_t kMaxRecordBytes = 32768;
inline constexpr uint8_t kJournalFiles = 3;

struct JournalHeader {
  uint32_t sequence = 0;
  uint32_t records = 0;  // 0: the journal is empty
  uint64_t bytes = 0;
  uint64_t identity = 0;
  uint64_t chain = 0;
};

struct RecordHead {
  uint8_t kind = 0;
  uint8_t file = 0;
  uint32_t count = 0;
  uint64_t offset = 0;
  uint32_t sequence = 0;

  // A kind, a file and a count the format allows.
  [[nodiscard]] bool Plausible() const;
  [[nodiscard]] size_t RecordSize() const { return kRecordHeadSize + count + kRecordChecksumSize; }
};

void EncodeJournalHeader(const JournalHeader& header, uint8_t* bytes);
// The header, when its magic and checksum hold.
[[nodiscard]] std::optional<JournalHeader> DecodeJournalHeader(const uint8_t* bytes);

void EncodeRecordHead(const RecordHead& head, uint8_t* bytes);
[[nodiscard]] RecordHead DecodeRecordHead(const uint8_t* bytes);
// Writes the checksum after the record's head and `count` bytes; returns it.
uint64_t SealRecord(uint8_t* record, uint32_t count, uint64_t identity);
// The checksum written after the record's head and `count` bytes.
[[nodiscard]] uint64_t StoredChecksum(const uint8_t* record, uint32_t count);
// The record's checksum when it holds (head, `count` bytes and checksum at `record`).
[[nodiscard]] std::optional<uint64_t> RecordChecksum(const uint8_t* record, uint32_t count,
                                                     uint64_t identity);
// The chain after one more record.
[[nodiscard]] uint64_t ChainRecord(uint64_t chain, uint64_t checksum);

// What tells one dataset's journal from another's: the header fields no call changes (the
// signature, group size, map offset, key size, initial group count and header flags).
[[nodiscard]] uint64_t DatasetIdentity(const Header& header);

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_FILES_JOURNAL_FORMAT_H_
