/* kdxeng16: the dataset engine with 16-bit host conventions (libkdxeng16.so).
 *
 * The same calls as kdx/kdxeng32.h, with upper-case names, 16-bit handles, the packed 16-bit
 * info record and KDXEXTENDEDERROR. The calls' statuses are documented there. Entries that hosts
 * do not declare (the exit procedure, lock operations, raw entry calls, registry operations)
 * are reached only by ordinal through kdxeng16_ordinal: their ordinal constants and function
 * types are at the end of this header. */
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
/* As KdxFix (kdxeng32.h). */
KDX_ENGINE_API int16_t KDXFIX(const HSTR* name, const int16_t* mode);
/* As KdxVal (kdxeng32.h), with the 16-bit report texts and group check, and: KST_BUSY while a
 * validation runs; KST_INTERUPTED after a cancel; when the walk stops before the end of the data
 * file, the last group's status (14 not positioned, 1 read short, else its check's code). The
 * report is replaced with these statuses too. */
KDX_ENGINE_API int16_t KDXVAL(const HSTR* name, HSTR* report, const int16_t* mode);
/* Handle 0: the library-wide extended error; a dataset of this task: its own (always 0). Either
 * is reset to 0 after reading. Any other handle: KST_BAD_DATASET_NUMBER. */
KDX_ENGINE_API int16_t KDXEXTENDEDERROR(const int16_t* handle, int16_t* extended);

/* The address of the entry with this ordinal, or null. */
KDX_ENGINE_API void* kdxeng16_ordinal(uint16_t ordinal);

/* The entries without a name: a host finds them with kdxeng16_ordinal and calls them through the
 * function types below. */
enum {
  KDX16_EXIT_PROCEDURE = 1,
  KDX16_LOCK_BYTE = 22,
  KDX16_TAKE_LOCK = 23,
  KDX16_RELEASE_LOCK = 24,
  KDX16_RAW_READ = 25,
  KDX16_RAW_NEXT = 26,
  KDX16_RAW_PREV = 27,
  KDX16_RAW_CURRENT = 28,
  KDX16_RAW_PUT = 29,
  KDX16_RAW_DELETE = 30,
  KDX16_RAW_FIRST = 31,
  KDX16_RAW_END = 32,
  KDX16_REGISTER_DATASET = 33,
  KDX16_UNREGISTER_DATASET = 34,
  KDX16_IS_DATASET_REGISTERED = 35,
  KDX16_CLOSE_ALL_DATASETS = 36,
  KDX16_EXTENDED_ERROR_VALUE = 39,
  KDX16_SET_FILE_LENGTH = 40
};

/* 1: the exit procedure. Closes every dataset the calling task left open and returns 1; the
 * parameter is not read. */
typedef int16_t KdxExitProcedureCall(const int16_t* parameter);
/* 22: one byte of an open file of the engine locked (unlock 0 or missing) or unlocked. 0, or the
 * system's error number: 33 for a byte held (by any handle) or not held, 1 where the volume
 * refuses locks, 6 for a file that is not open or a missing argument. */
typedef int16_t KdxLockByteCall(const int16_t* file, const int32_t* offset, const int16_t* unlock);
/* 23 takes, 24 releases the lock at an offset of a dataset's lock file; offset 0 is the map lock,
 * reached by climbing the lock tree. KST_BAD_DATASET_NUMBER (also for a dataset opened without a
 * lock file), KST_BAD_PARAMETER_VALUE (no offset), KST_BUSY (held elsewhere), KST_NOT_FOUND
 * (release of a lock not held), KST_DOS_ERROR (a volume without locks). */
typedef int16_t KdxLockCall(const int16_t* handle, const int32_t* offset);
/* 33 registers, 34 unregisters a dataset handle for the calling task, 35 tells whether it is
 * registered: 1 or 0 (0 also for a missing handle). */
typedef int16_t KdxRegistryCall(const int16_t* handle);
/* 36: closes every dataset the calling task has open. KST_OK. */
typedef int16_t KdxCloseAllCall(void);
/* 39: the library-wide extended error: a missing value reads it, a value sets it. Returns the
 * value now in force. */
typedef int16_t KdxExtendedErrorValueCall(const int16_t* value);

/* The raw entry calls (25 to 32) work on the dataset's one sequence of entries, in which every
 * record is stored under its primary index key (0xFE, then the primary key) and every secondary key
 * value has an entry of its own (0x60 + the field number, the value, 0x01, the primary key), in key
 * order.
 *
 * - An index key is a zero-terminated byte text, key tag first, of 1 to 255 bytes, used as it
 *   stands (no blanks trimmed).
 * - A record block is a block from HostBlockAlloc holding a 16-bit little-endian length and then
 *   the record's bytes; its address is its handle, and null is a record without data. A block a
 *   read hands out is the caller's, to be freed with HostBlockFree. On a failure the caller's
 *   block variable is left as it was.
 * - A key buffer holds 256 bytes; the steps copy the entry's index key into it, terminated.
 * - The dataset calls share the position of the dataset's entries with each other and with
 *   KDXGET's searches. A record stored in pieces is returned joined.
 * - They keep no secondary entries (a raw put or delete on a dataset with secondary keys leaves
 *   them out of step with the records, which KDXGET then reports as status 345), count no
 *   records, take no lock and check no freshness. What they change reaches the files at the end
 *   of the next call that writes back, at KDXFLUSH or at KDXCLOSE.
 *
 * Every dataset call answers KST_BAD_DATASET_NUMBER for a handle that is null, 0, not an open
 * dataset of the calling task, or whose files cannot be attached; failures of the group layer
 * (KST_DISK_ERROR, KST_DATA_VALIDITY_CHECK, 1014) and of a joined record's piece chain (555 a
 * piece missing, 333 a piece out of its chain, 666 longer than 65499 bytes, 321 a middle piece)
 * come as themselves. */
/* 25: the record stored under the primary index key, in a new block. KST_INVALID_KEY (key missing,
 * empty or longer than 255 bytes), KST_BAD_PARAMETER_VALUE (no block variable), KST_NOT_FOUND,
 * KST_OUT_OF_MEMORY. */
typedef int16_t KdxRawReadCall(const int16_t* handle, const char* indexKey, void** block);
/* 26: the next record's first entry: its index key to the buffer, its record joined into a new
 * block; the position ends on the record's last piece. 27 (previous) lands on the previous
 * record's last entry and ends on its first piece; 28 (current) goes back from the entry at the
 * position to its record's first piece. So 31 and then 26 again and again return every
 * secondary entry and then every record once, in key order. KST_BAD_PARAMETER_VALUE (no key
 * buffer or block variable), KST_NOT_FOUND (nothing there; also 28 right after 31),
 * KST_SEQUENCE_ERROR (the entries are out of order), 101, 102, 103 (no position),
 * KST_OUT_OF_MEMORY. */
typedef int16_t KdxRawStepCall(const int16_t* handle, char* keyBuffer, void** block);
/* 29: stores the block's record under the index key (null block: no data), in pieces when it does
 * not fit one entry. Mode 0 puts (replaces or adds), 1 adds, 2 modifies. KST_INVALID_KEY (key
 * missing, empty, longer than 255 bytes or than the dataset's key size), KST_BAD_PARAMETER_VALUE
 * (mode missing or not 0 to 2, no block variable, a block that is not a live host block or whose
 * length runs past its end: nothing stored), KST_UPDATE_VIOLATION (add of an existing key, modify
 * of a missing one), KST_ACCESS_DENIED (not opened for writing), KST_DISK_FULL,
 * KST_OUT_OF_MEMORY, 105, 111, 222. */
typedef int16_t KdxRawPutCall(const int16_t* handle, const char* indexKey, void* const* block,
                              const int16_t* mode);
/* 30: removes every piece stored under the index key; the position is then where it was.
 * KST_INVALID_KEY, KST_NOT_FOUND, KST_ACCESS_DENIED. */
typedef int16_t KdxRawDeleteCall(const int16_t* handle, const char* indexKey);
/* 31: the position in front of the first entry; 32: after the last one, so that 27 returns the
 * last record. KST_OK or the group layer's failure. */
typedef int16_t KdxRawPlaceCall(const int16_t* handle);
/* 40: cuts or extends the file behind a descriptor of this process to `length` bytes. 0, or the
 * system's error number: 6 for a descriptor that is not open (or a missing argument), 5 for a
 * dataset file the engine opened for reading only, 131 for a negative length, 112 for a full
 * disk, 31 for anything else (a descriptor not open for writing, for one). */
typedef int16_t KdxSetFileLengthCall(const int16_t* fileDescriptor, const int32_t* length);

#ifdef __cplusplus
}

static_assert(sizeof(KdxInfoRecord16) == 24, "16-bit info record layout");
static_assert(offsetof(KdxInfoRecord16, groupSize) == 10, "16-bit info record layout");
static_assert(offsetof(KdxInfoRecord16, initialGroups) == 14, "16-bit info record layout");
static_assert(offsetof(KdxInfoRecord16, freeNoteBytes) == 18, "16-bit info record layout");
static_assert(offsetof(KdxInfoRecord16, descriptor) == 20, "16-bit info record layout");
#endif

#endif /* KDX_KDXENG16_H */
