// Status numbers without names that the record walks report (encode, decode, field store and
// fetch), and their limits.
#ifndef KDX_ENGINE_RECORD_RECORD_CODES_H_
#define KDX_ENGINE_RECORD_RECORD_CODES_H_

#include <cstddef>
#include <cstdint>

#include "engine/base/build.h"

KDX_NAMESPACE_BEGIN

inline constexpr int16_t kNoStructureBlock = 456;    // no memory block holds the host structure
inline constexpr int16_t kRecordLeftOver = 501;      // record bytes left after the format ended
inline constexpr int16_t kRecordCut = 502;           // record ends inside a field, or a string
                                                     // is too long for its fixed width
inline constexpr int16_t kNoLengthWord = 503;        // record ends before a string's length word
inline constexpr int16_t kStringPastEnd = 504;       // a string's length runs past the record
inline constexpr int16_t kNoRecordReference = 3034;  // 16-bit KdxEncode without a record variable

inline constexpr size_t kMaxFormatText = 255;  // formats of KdxEncode and KdxDecode
inline constexpr size_t kMaxEncodedRecord = 65500;

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_RECORD_CODES_H_
