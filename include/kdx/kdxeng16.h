/* kdxeng16: the dataset engine with 16-bit host conventions (libkdxeng16.so).
 *
 * The same calls as kdx/kdxeng32.h, with upper-case names, 16-bit handles, the packed 16-bit
 * info record and KDXEXTENDEDERROR. The calls' statuses are documented there. Entries that hosts
 * do not declare (the exit procedure, lock operations, raw entry calls, registry operations)
 * are reached only by ordinal through kdxeng16_ordinal. */
#ifndef KDX_KDXENG16_H
#define KDX_KDXENG16_H

#include <stddef.h>
#include <stdint.h>

#include "kdx/hostrt.h"
#include "kdx/status.h"

#if defined(__GNUC__)
#define KDX_ENGINE_API __attribute__((visibility("default")))
#else
#define KDX_ENGINE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
/* The record KDXINFO fills: packed, 24 bytes. */
typedef struct KdxInfoRecord16 {
  int32_t records;
  int16_t groupsInUse;
  int16_t spareGroups;
  int16_t keyLength;
  int32_t groupSize;
  int16_t initialGroups;
  int16_t headerFlags;
  int16_t freeNoteBytes;
  HSTR descriptor;
} KdxInfoRecord16;
#pragma pack(pop)

/* As KdxCreate, but checks first: group size 0 or 1024..32768, fifthValue is the growth
 * increment (0 taken as 1), and a first-key file is always kept. KST_BAD_PARAMETER_VALUE before
 * any file is touched. */
KDX_ENGINE_API int16_t KDXCREATE(const HSTR* name, const int16_t* keyLength,
                                 const int16_t* groupSize, const int16_t* initialGroups,
                                 const int16_t* fifthValue, const HSTR* descriptor);
KDX_ENGINE_API int16_t KDXKILL(const HSTR* name);
KDX_ENGINE_API int16_t KDXOPEN(const HSTR* name, const int16_t* keyCache, const int16_t* openMode,
                               int16_t* handle);
KDX_ENGINE_API int16_t KDXCLOSE(const int16_t* handle);
/* As KdxGet; mode bit 15 reads under the map lock in a shared mode. Also 3030 (no keyOut for a
 * step), 3031 (no keyOut for a seek), 3032 (no primaryOut); a raw read sets exactly the record's
 * bytes. */
KDX_ENGINE_API int16_t KDXGET(const int16_t* handle, const int16_t* keyIndex, const int16_t* mode,
                              HSTR* keyIn, HSTR* keyOut, HSTR* primaryOut, void* data);
KDX_ENGINE_API int16_t KDXPUT(const int16_t* handle, const HSTR* key, void* data,
                              const int16_t* mode);
KDX_ENGINE_API int16_t KDXDELETE(const int16_t* handle, const HSTR* key);
KDX_ENGINE_API int16_t KDXBOF(const int16_t* handle, const int16_t* keyIndex);
KDX_ENGINE_API int16_t KDXEOF(const int16_t* handle, const int16_t* keyIndex);
KDX_ENGINE_API int16_t KDXWRITENOTE(const int16_t* handle, const HSTR* name, const HSTR* value);
KDX_ENGINE_API int16_t KDXREADNOTE(const int16_t* handle, const HSTR* name, HSTR* value);
KDX_ENGINE_API int16_t KDXFLUSH(const int16_t* handle);
KDX_ENGINE_API int16_t KDXINFO(const int16_t* handle, void* infoRecord);
KDX_ENGINE_API HSTR KDXRETURNCODE(const int16_t* code);
/* As KdxEncode and KdxDecode; a `$` member that is not a valid host string gives KST_BAD_FORMAT,
 * a missing record argument to KDXENCODE 3034. */
KDX_ENGINE_API int16_t KDXENCODE(void* structure, const HSTR* format, HSTR* record);
KDX_ENGINE_API int16_t KDXDECODE(const HSTR* record, const HSTR* format, void* structure);
KDX_ENGINE_API int16_t KDXLOCK(const int16_t* handle, const HSTR* name);
KDX_ENGINE_API int16_t KDXUNLOCK(const int16_t* handle, const HSTR* name);
KDX_ENGINE_API int32_t KDXHASH(const int16_t* handle, const HSTR* name);
KDX_ENGINE_API int16_t KDXFETCHFIELD(const int16_t* handle, const HSTR* format, const HSTR* record,
                                     const int16_t* fieldNumber, const HSTR* type, void* value);
KDX_ENGINE_API int16_t KDXSTOREFIELD(const int16_t* handle, const HSTR* format, HSTR* record,
                                     const int16_t* fieldNumber, const HSTR* type, void* value);
KDX_ENGINE_API int16_t KDXMOVEPTR(const int16_t* handle, const int16_t* keyIndex,
                                  const int32_t* count, const int16_t* noYield);
KDX_ENGINE_API int16_t KDXCANCEL(const int16_t* handle);
KDX_ENGINE_API int16_t KDXFIX(const HSTR* name, const int16_t* mode);
/* As KdxVal, with the 16-bit report texts ("Seek Error Grp=n,", "Read Error Grp=n,", "Err=s
 * Grp=n Goff=o,"); KST_BUSY while a validation runs, KST_INTERUPTED when cancelled. */
KDX_ENGINE_API int16_t KDXVAL(const HSTR* name, HSTR* report, const int16_t* mode);
/* Handle 0: the library-wide extended error; a dataset of this task: its own (always 0). Either
 * is reset to 0 after reading. Any other handle: KST_BAD_DATASET_NUMBER. */
KDX_ENGINE_API int16_t KDXEXTENDEDERROR(const int16_t* handle, int16_t* extended);

/* The address of the entry with this ordinal, or null. */
KDX_ENGINE_API void* kdxeng16_ordinal(uint16_t ordinal);

#ifdef __cplusplus
}

static_assert(sizeof(KdxInfoRecord16) == 24, "16-bit info record layout");
static_assert(offsetof(KdxInfoRecord16, groupSize) == 10, "16-bit info record layout");
static_assert(offsetof(KdxInfoRecord16, initialGroups) == 14, "16-bit info record layout");
static_assert(offsetof(KdxInfoRecord16, freeNoteBytes) == 18, "16-bit info record layout");
static_assert(offsetof(KdxInfoRecord16, descriptor) == 20, "16-bit info record layout");
#endif

#endif /* KDX_KDXENG16_H */
