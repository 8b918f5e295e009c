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
/* Opens the dataset `name` (files derived as for KdxCreate) and stores its handle. keyCache: -1
 * or 0 no key cache, 1 the largest (65400 bytes), 2..64 that many KiB. openMode: 0 read (others
 * may only read), 1 exclusive update, 2 shared read, 3 shared update (the shared modes need
 * byte-range locks on the volume). KST_BAD_PARAMETER_VALUE (mode or cache out of range),
 * KST_DOS_ERROR (no name, data file or map file missing), KST_ACCESS_DENIED (open elsewhere in a
 * conflicting mode, locking unusable, lock file not creatable for update), KST_BUSY (map lock
 * not obtained), KST_DISK_ERROR, KST_BAD_FILE (signature, group size, descriptor note; a damaged
 * journal beside the dataset, which is left as found: 16-bit extended error 97),
 * KST_NO_ROOM (60 datasets open in this process), KST_OUT_OF_MEMORY, KST_OUT_OF_FILE_HANDLES,
 * 887, 888 and 8/12/13 (files or buffers not attached), 1001..1006 (first-key file does not
 * match the first group). */
KDX_ENGINE_API int16_t KdxOpen(const HSTR* name, const int16_t* keyCache, const int16_t* openMode,
                               int32_t* handle);
/* Writes what changed (current group, header) and closes the dataset; the handle is refused
 * afterwards. During a KdxMovePtr on the dataset it asks the move to close it and returns KST_OK.
 * KST_BAD_DATASET_NUMBER, KST_DISK_ERROR. */
KDX_ENGINE_API int16_t KdxClose(const int32_t* handle);
/* Reads by key or steps. keyIndex: 0 the primary key, else a keyed field's number. mode: bits
 * 0-3 where to go (0 or 1 seek keyIn, 2 next, 4 previous, 8 current); bits 4-11 a condition on the
 * key reached, for next/previous/current only (0x20 equal, 0x40 begins with, 0x80 not equal,
 * 0x100 less, 0x200 greater, 0x400 less or equal, 0x800 greater or equal); bits 12-14 what to
 * return (0 or 0x1000 the record decoded into the structure at `data`, 0x2000 keys only, 0x4000
 * the raw record bytes into the HSTR at `data`: copied into an existing string that is long
 * enough, which keeps its length, else a new string of exactly the record); bit 15 no freshness
 * check. keyOut gets the key reached (for a seek, the normalised keyIn), primaryOut the
 * primary key. A seek that misses (KST_NOT_FOUND) leaves keyOut and primaryOut as they were and
 * the position before the first key above keyIn, which the next step then reads. KST_NOT_FOUND (no
 * such key, end of keys, condition not met), KST_BAD_PARAMETER_VALUE (mode, key index),
 * KST_BAD_DATASET_NUMBER, KST_BUSY, KST_INVALID_KEY (keyIn over 255 bytes),
 * KST_DATA_VALIDITY_CHECK, KST_SEQUENCE_ERROR, KST_DISK_ERROR, KST_BAD_FORMAT, KST_OUT_OF_MEMORY,
 * 345 (a secondary entry without its record), 765 (raw read of a record without data),
 * 321/333/555/666 (broken record pieces), 456/501..504 (decode). */
KDX_ENGINE_API int16_t KdxGet(const int32_t* handle, const int16_t* keyIndex, const int16_t* mode,
                              HSTR* keyIn, HSTR* keyOut, HSTR* primaryOut, void* data);
/* Stores the record under the primary key `key`. mode bits 0-2: 0 or 4 put (replace or add),
 * 1 add (key must be new), 2 modify (key must exist); 0x4000 raw: `data` is an HSTR* holding the
 * record bytes, else the host structure to encode with the dataset's descriptor.
 * KST_BAD_PARAMETER_VALUE (mode; a record over 65499 bytes, refused before anything is written),
 * KST_BAD_DATASET_NUMBER, KST_BUSY, KST_ACCESS_DENIED (not open for update), KST_INVALID_KEY
 * (empty, longer than the key length, byte 0x01), KST_UPDATE_VIOLATION (add of an existing key,
 * modify of a missing one), KST_INVALID_SECONDARY_KEY, KST_BAD_FORMAT, KST_DISK_FULL (no room for
 * a new group), KST_DISK_ERROR, KST_DATA_VALIDITY_CHECK, KST_OUT_OF_MEMORY, 105/111/222
 * (insert), 348 (record stored, secondary keys not updated). */
KDX_ENGINE_API int16_t KdxPut(const int32_t* handle, const HSTR* key, void* data,
                              const int16_t* mode);
/* Removes the record under `key` and its secondary entries. KST_NOT_FOUND, KST_BAD_DATASET_NUMBER,
 * KST_BUSY, KST_ACCESS_DENIED, KST_INVALID_KEY, KST_DISK_ERROR, KST_DATA_VALIDITY_CHECK,
 * 346 (secondary entries not removed, record kept), 347 (record not removed after its secondary
 * entries were), 555 (a record without data on a dataset with secondary keys). */
KDX_ENGINE_API int16_t KdxDelete(const int32_t* handle, const HSTR* key);
/* Places key `keyIndex`'s position before its first key (KdxBOF) or after its last (KdxEOF), so
 * that a next (previous) step reads the first (last). KST_OK, KST_BAD_DATASET_NUMBER, KST_BUSY,
 * KST_BAD_PARAMETER_VALUE (key index). */
KDX_ENGINE_API int16_t KdxBOF(const int32_t* handle, const int16_t* keyIndex);
KDX_ENGINE_API int16_t KdxEOF(const int32_t* handle, const int16_t* keyIndex);
/* Stores a note (name 1..255 bytes, blanks normalised, case kept; value up to 255 bytes) in the
 * header; an empty value removes it. KST_BAD_DATASET_NUMBER, KST_ACCESS_DENIED (not open for
 * update), KST_BAD_PARAMETER_VALUE (name empty, too long or reserved; value too long),
 * KST_NO_ROOM (1012-byte note area full), KST_NOT_FOUND (removing a missing note), KST_BUSY. */
KDX_ENGINE_API int16_t KdxWriteNote(const int32_t* handle, const HSTR* name, const HSTR* value);
/* A note's value, or with an empty name the note names separated by commas. Letter case does not
 * matter; a stored name that begins the given one matches. KST_NOT_FOUND, KST_BAD_DATASET_NUMBER,
 * KST_BAD_PARAMETER_VALUE (name over 255 bytes, no output variable), KST_BUSY. */
KDX_ENGINE_API int16_t KdxReadNote(const int32_t* handle, const HSTR* name, HSTR* value);
/* Writes the changed groups waiting in the group cache (exclusive mode with the journal on), the
 * current group, the header and the map if they changed, and commits (exclusive mode; a shared
 * update dataset has nothing pending and only syncs as the Sync setting asks).
 * KST_BAD_DATASET_NUMBER, KST_ACCESS_DENIED (read-only), KST_DISK_ERROR (a group that could not
 * be written stays waiting for the next flush or close), KST_BUSY (a move is running). */
KDX_ENGINE_API int16_t KdxFlush(const int32_t* handle);
/* Fills a KdxInfoRecord32; the descriptor member gets a new string (free the old one first).
 * KST_BAD_DATASET_NUMBER, KST_BUSY and the freshness check's statuses in a shared mode. */
KDX_ENGINE_API int16_t KdxInfo(const int32_t* handle, void* infoRecord);
/* The status code's name ("KST_OK"), or "KST_OTHER_ERROR (n)"; 0 only when memory ran out. */
KDX_ENGINE_API HSTR KdxReturnCode(const int16_t* code);
/* Packs the host structure laid out by `format` (descriptor language, 1..255 bytes) into record
 * bytes (KdxEncode) or unpacks them into it (KdxDecode). KST_BAD_FORMAT (format, or the structure
 * runs past its memory block), KST_OUT_OF_MEMORY, 456 (no memory block holds the structure);
 * decode also KST_BAD_PARAMETER_VALUE (record too short for a field or a fixed-width string
 * longer than its width), 501 (bytes left over), 503, 504 (a variable string cut short). */
KDX_ENGINE_API int16_t KdxEncode(void* structure, const HSTR* format, HSTR* record);
KDX_ENGINE_API int16_t KdxDecode(const HSTR* record, const HSTR* format, void* structure);
/* Takes or releases a named lock shared between programs (one byte of the lock file per
 * name). KST_BAD_DATASET_NUMBER, KST_BAD_PARAMETER_VALUE (name over 255 bytes),
 * KST_ALREADY_EXISTS (held by this open dataset already), KST_ACCESS_DENIED (held by another
 * program), KST_NOT_FOUND (unlock of a lock not held), KST_NO_ROOM (32 names held),
 * KST_DOS_ERROR (no locking on the dataset), KST_OUT_OF_MEMORY. */
KDX_ENGINE_API int16_t KdxLock(const int32_t* handle, const HSTR* name);
KDX_ENGINE_API int16_t KdxUnlock(const int32_t* handle, const HSTR* name);
/* The 32-bit hash that places a named lock; not a status. */
KDX_ENGINE_API int32_t KdxHash(const int32_t* handle, const HSTR* name);
/* Reads (KdxFetchField) or writes (KdxStoreField) field `fieldNumber` (from 1) of a record held
 * as a host string, laid out either by the open dataset `handle` (format empty) or by `format`
 * (handle null or 0). `type`'s first byte names a numeric field's type ('%', '!', '&', '#', '@');
 * `value` is the number's bytes or an HSTR*. KST_BAD_PARAMETER_VALUE (both or neither layout
 * source, wrong type, no value), KST_BAD_DATASET_NUMBER, KST_BAD_FORMAT, KST_OUT_OF_MEMORY,
 * 502 (record shorter than its fields). A field number past the last field changes nothing. */
KDX_ENGINE_API int16_t KdxFetchField(const int32_t* handle, const HSTR* format, const HSTR* record,
                                     const int16_t* fieldNumber, const HSTR* type, void* value);
KDX_ENGINE_API int16_t KdxStoreField(const int32_t* handle, const HSTR* format, HSTR* record,
                                     const int16_t* fieldNumber, const HSTR* type, void* value);
/* Moves key `keyIndex`'s position by `count` records (negative: backwards), running the host's
 * message pump between steps unless `noYield`; KdxCancel (from a pump handler) stops it.
 * KST_NOT_FOUND (ran out of keys), KST_INTERUPTED (cancelled, or closed by KdxClose meanwhile),
 * KST_BUSY, KST_BAD_DATASET_NUMBER, KST_BAD_PARAMETER_VALUE (key index), KST_OUT_OF_MEMORY, and
 * the step statuses of KdxGet. */
KDX_ENGINE_API int16_t KdxMovePtr(const int32_t* handle, const int16_t* keyIndex,
                                  const int32_t* count, const int16_t* noYield);
/* Asks the KdxMovePtr running on the dataset to stop. KST_OK, KST_NOT_FOUND (no move runs),
 * KST_BAD_DATASET_NUMBER (null handle). */
KDX_ENGINE_API int16_t KdxCancel(const int32_t* handle);
/* Rebuilds the map file and the first-key file of the dataset `name` from its data file and
 * header; mode 1 leaves it without a first-key file, mode -1 asks a running repair to stop (one
 * asked while none runs stops the next at its first group) and returns KST_OK. A hot journal is
 * rolled back first; a damaged one is refused unless a mode above 0 adds 256 (put back its
 * records up to the first damaged one, then rebuild) or 512 (leave the files as the crash left
 * them, then rebuild); either removes it. The dataset must not be open anywhere; the new files
 * replace the old ones only when the whole rebuild succeeded. KST_OK; KST_ACCESS_DENIED (another
 * program holds the dataset); KST_BAD_FILE (the header describes no dataset the data file can
 * hold, or a damaged journal the mode does not settle); KST_INTERUPTED (cancelled);
 * KST_BAD_PARAMETER_VALUE (no mode; 256 and 512 together); and the repair's own numbers: 1 (data
 * file cannot be positioned), 2 (a group cannot be read), 3 (a first-key record cannot be written),
 * 4 (a group in use follows an empty group), 92 (map entries), 93 (header), 94 (map file cannot be
 * made), 95 (first-key file cannot be read back), 96 (first-key file cannot be made), 97 (data file
 * does not open), 98 (no memory), 99 (no name, or no map file that opens). */
KDX_ENGINE_API int16_t KdxFix(const HSTR* name, const int16_t* mode);
/* Reads and checks every group of the dataset `name` and replaces `report` with the findings:
 * items ending in commas, at most 65535 bytes. Mode -1 asks a running validation to stop and
 * returns KST_OK (ignored while none runs); other modes validate. Writes nothing to the
 * dataset. KST_OK, also when groups are bad (the first one too: this open does not check it
 * against the first-key file) or the walk was cancelled; KST_BAD_PARAMETER_VALUE (no mode or no
 * report variable); KST_DOS_ERROR (no name); otherwise the open's status (report kept).
 * docs/reference.md gives the report's items. */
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
