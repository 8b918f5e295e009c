/* kdxeng32: the dataset engine with 32-bit host conventions (libkdxeng32.so).
 *
 * Every argument is passed by reference; every export returns a status code (kdx/status.h)
 * except KdxReturnCode and KdxHash. A null or 0 handle, or one that the calling process did not
 * open, gives KST_BAD_DATASET_NUMBER. Strings are host strings (kdx/hostrt.h): inputs are never
 * changed; outputs replace what the variable held with a new string the host owns.
 *
 * Exports can also be reached by ordinal through kdxeng32_ordinal. */
#ifndef KDX_KDXENG32_H
#define KDX_KDXENG32_H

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

/* The record KdxInfo fills: natural 4-byte alignment, 28 bytes. */
typedef struct KdxInfoRecord32 {
  int32_t records; /* record count */
  int16_t groupsInUse;
  int16_t spareGroups;
  int16_t keyLength; /* primary key length */
  int32_t groupSize;
  int16_t initialGroups;
  int16_t headerFlags;
  int16_t freeNoteBytes;
  HSTR descriptor; /* the field descriptor; kept when the dataset has none */
} KdxInfoRecord32;

/* Creates a dataset's files. KST_BAD_PARAMETER_VALUE (key length outside 1..255, more initial
 * groups than a map holds), KST_DOS_ERROR (no name, name over 255 bytes, full path fails, a
 * file cannot be created), KST_ALREADY_EXISTS, KST_DISK_FULL, KST_DISK_ERROR,
 * KST_OUT_OF_MEMORY, KST_OUT_OF_FILE_HANDLES. */
KDX_ENGINE_API int16_t KdxCreate(const HSTR* name, const int16_t* keyLength,
                                 const int16_t* groupSize, const int16_t* initialGroups,
                                 const int16_t* fifthValue, const HSTR* descriptor);
/* Removes a dataset's files. KST_DOS_ERROR (no or empty name, a file that stays),
 * KST_ACCESS_DENIED (open elsewhere, locking unusable), KST_OUT_OF_FILE_HANDLES. */
KDX_ENGINE_API int16_t KdxKill(const HSTR* name);
KDX_ENGINE_API int16_t KdxOpen(const HSTR* name, const int16_t* keyCache, const int16_t* openMode,
                               int32_t* handle);
KDX_ENGINE_API int16_t KdxClose(const int32_t* handle);
/* data: the host structure, or an HSTR* for raw records. */
KDX_ENGINE_API int16_t KdxGet(const int32_t* handle, const int16_t* keyIndex, const int16_t* mode,
                              HSTR* keyIn, HSTR* keyOut, HSTR* primaryOut, void* data);
KDX_ENGINE_API int16_t KdxPut(const int32_t* handle, const HSTR* key, void* data,
                              const int16_t* mode);
KDX_ENGINE_API int16_t KdxDelete(const int32_t* handle, const HSTR* key);
KDX_ENGINE_API int16_t KdxBOF(const int32_t* handle, const int16_t* keyIndex);
KDX_ENGINE_API int16_t KdxEOF(const int32_t* handle, const int16_t* keyIndex);
KDX_ENGINE_API int16_t KdxWriteNote(const int32_t* handle, const HSTR* name, const HSTR* value);
KDX_ENGINE_API int16_t KdxReadNote(const int32_t* handle, const HSTR* name, HSTR* value);
KDX_ENGINE_API int16_t KdxFlush(const int32_t* handle);
KDX_ENGINE_API int16_t KdxInfo(const int32_t* handle, void* infoRecord);
/* The status code's name ("KST_OK"), or "KST_OTHER_ERROR (n)"; 0 only when memory ran out. */
KDX_ENGINE_API HSTR KdxReturnCode(const int16_t* code);
KDX_ENGINE_API int16_t KdxEncode(void* structure, const HSTR* format, HSTR* record);
KDX_ENGINE_API int16_t KdxDecode(const HSTR* record, const HSTR* format, void* structure);
KDX_ENGINE_API int16_t KdxLock(const int32_t* handle, const HSTR* name);
KDX_ENGINE_API int16_t KdxUnlock(const int32_t* handle, const HSTR* name);
KDX_ENGINE_API int32_t KdxHash(const int32_t* handle, const HSTR* name);
KDX_ENGINE_API int16_t KdxFetchField(const int32_t* handle, const HSTR* format, const HSTR* record,
                                     const int16_t* fieldNumber, const HSTR* type, void* value);
KDX_ENGINE_API int16_t KdxStoreField(const int32_t* handle, const HSTR* format, HSTR* record,
                                     const int16_t* fieldNumber, const HSTR* type, void* value);
KDX_ENGINE_API int16_t KdxMovePtr(const int32_t* handle, const int16_t* keyIndex,
                                  const int32_t* count, const int16_t* noYield);
KDX_ENGINE_API int16_t KdxCancel(const int32_t* handle);
/* Rebuilds the map file and the first-key file of the dataset `name` from its data file and
 * header; mode 1 leaves it without a first-key file, mode -1 asks a running repair to stop (one
 * asked while none runs stops the next at its first group) and returns KST_OK. The dataset must
 * not be open anywhere; the new files replace the old ones only when the whole rebuild
 * succeeded. KST_OK; KST_ACCESS_DENIED (another program holds the dataset); KST_BAD_FILE (the
 * header describes no dataset the data file can hold); KST_INTERUPTED (cancelled);
 * KST_BAD_PARAMETER_VALUE (no mode); and the repair's own numbers: 1 (data file cannot be
 * positioned), 2 (a group cannot be read), 3 (a first-key record cannot be written), 4 (a group
 * in use follows an empty group), 92 (map entries), 93 (header), 94 (map file cannot be made),
 * 95 (first-key file cannot be read back), 96 (first-key file cannot be made), 97 (data file
 * does not open), 98 (no memory), 99 (no name, or no map file that opens). */
KDX_ENGINE_API int16_t KdxFix(const HSTR* name, const int16_t* mode);
/* Reads and checks every group of the dataset `name` and replaces `report` with the findings:
 * items ending in commas, at most 65535 bytes. Mode -1 asks a running validation to stop and
 * returns KST_OK (ignored while none runs); other modes validate. Writes nothing to the
 * dataset. KST_OK, also when groups are bad or the walk was cancelled; KST_BAD_PARAMETER_VALUE
 * (no mode or no report variable); KST_DOS_ERROR (no name); otherwise the open's status
 * (report kept). */
KDX_ENGINE_API int16_t KdxVal(const HSTR* name, HSTR* report, const int16_t* mode);

/* The address of the export with this ordinal, or null. */
KDX_ENGINE_API void* kdxeng32_ordinal(uint16_t ordinal);

#ifdef __cplusplus
}

static_assert(sizeof(KdxInfoRecord32) == 28, "32-bit info record layout");
static_assert(offsetof(KdxInfoRecord32, groupSize) == 12, "32-bit info record layout");
static_assert(offsetof(KdxInfoRecord32, initialGroups) == 16, "32-bit info record layout");
static_assert(offsetof(KdxInfoRecord32, freeNoteBytes) == 20, "32-bit info record layout");
static_assert(offsetof(KdxInfoRecord32, descriptor) == 24, "32-bit info record layout");
#endif

#endif /* KDX_KDXENG32_H */
