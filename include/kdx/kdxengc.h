/* kdxengc: the dataset engine for compiled programs (libkdxengc.so).
 *
 * The library exports one symbol, kdxengc_ordinal; a program loads it at run time and asks it for
 * each call's address by ordinal (the KDXENGC_* numbers below), then calls through the matching
 * function type. Arguments are passed by value, texts are zero-terminated byte strings and every
 * buffer belongs to the caller. Dataset handles are 16-bit; a handle the binding did not open
 * (0 included) gives KST_BAD_DATASET_NUMBER. Statuses are those of kdx/status.h; the calls mean
 * what the engine's exports of the same name mean (kdx/kdxeng32.h).
 *
 * The record buffer. Records travel in a buffer laid out by the dataset's field descriptor:
 *
 *   offset 0, 12 bytes   the binding's own; a get leaves them as they were, a put ignores them
 *   then, per field, in field order, with no padding:
 *     %            2 bytes      little-endian, as the record holds them
 *     ! &          4 bytes
 *     # @          8 bytes
 *     $*n          n + 1 bytes  stored up to the first zero byte (all n + 1 when there is none,
 *                               as in a length-prefixed text of n characters); a get returns
 *                               the stored bytes followed by zeros
 *     $            6 bytes      a 16-bit length, then a 4-byte host string reference (HSTR,
 *                               kdx/hostrt.h) whose text is the value; a put stores the first
 *                               min(length, the string's length) bytes; a get attaches a new
 *                               string that belongs to the binding until KdxReleaseRecord
 *
 * So "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$" takes 229 bytes: 52 for field 1 at offset
 * 12, ..., the notes' length at 223 and their reference at 225. A record written through the
 * binding holds exactly the bytes that kdxeng32 and kdxeng16 read and write for the same fields.
 *
 * The calls do not overlap: a program calls them from one thread at a time. */
#ifndef KDX_KDXENGC_H
#define KDX_KDXENGC_H

#include <stdint.h>

#include "kdx/hostrt.h"
#include "kdx/status.h"

#if defined(__GNUC__)
#define KDX_ENGC_API __attribute__((visibility("default")))
#else
#define KDX_ENGC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KDXENGC_CREATE = 2,
  KDXENGC_OPEN = 4,
  KDXENGC_CLOSE = 5,
  KDXENGC_GET = 6,
  KDXENGC_PUT = 7,
  KDXENGC_DELETE = 8,
  KDXENGC_BOF = 9,
  KDXENGC_EOF = 10,
  KDXENGC_RETURN_CODE = 15,
  KDXENGC_RELEASE_RECORD = 36
};

enum {
  KDXENGC_KEY_BUFFER = 256,   /* size of the found-key and primary-key buffers of a get */
  KDXENGC_STATUS_TEXT = 28,   /* size of KdxReturnCode's text buffer */
  KDXENGC_BUFFER_HEADER = 12, /* the binding's bytes at the start of a record buffer */
  KDXENGC_GET_KEYS_ONLY = 0x2000,
  KDXENGC_GET_RECORD = 0x4000 /* also 0, 0x1000 and 0x6000: the record into the buffer */
};

/* 2: Creates a dataset's files with the given primary key length and field descriptor.
 * `reserved` is ignored. KST_BAD_PARAMETER_VALUE (key length outside 1..255, too many initial
 * groups), KST_BAD_FORMAT (descriptor missing, over 250 bytes or malformed), KST_DOS_ERROR (no
 * name, name or full path over 255 bytes, a file cannot be created), KST_ALREADY_EXISTS,
 * KST_DISK_FULL, KST_DISK_ERROR, KST_OUT_OF_MEMORY, KST_OUT_OF_FILE_HANDLES. */
typedef int16_t (*KdxcCreateFn)(const char* name, int16_t keyLength, int16_t groupSize,
                                int16_t initialGroups, int16_t fifthValue, int16_t reserved,
                                const char* descriptor);
/* 4: Opens a dataset (open modes 0 read-only, 1 exclusive update, 2 shared read, 3 shared
 * update) and stores its handle in *handle. KST_DOS_ERROR (no such dataset, no name),
 * KST_ACCESS_DENIED (another program holds it), KST_BAD_FILE (damaged header or descriptor),
 * KST_BAD_FORMAT (a descriptor whose record buffer would exceed 32767 bytes),
 * KST_BAD_PARAMETER_VALUE (bad mode or cache size, null handle), KST_NO_ROOM (too many open
 * datasets), KST_OUT_OF_MEMORY, KST_OUT_OF_FILE_HANDLES. */
typedef int16_t (*KdxcOpenFn)(const char* name, int16_t keyCache, int16_t openMode,
                              int16_t* handle);
/* 5: Writes what changed and closes the dataset. KST_BAD_DATASET_NUMBER, KST_DISK_ERROR,
 * KST_DISK_FULL. */
typedef int16_t (*KdxcCloseFn)(int16_t handle);
/* 6: Finds or steps to a key and reads its record. `mode` is the engine's get mode; its data
 * field (bits 12 to 14) is 0x2000 for keys only, or any of 0, 0x1000, 0x4000 and 0x6000 to read
 * the record into `record` (the engine reads it raw; 0x6000 is accepted for programs that combine
 * the flags). `foundKey` receives the key reached, `primaryKey` the primary key: both
 * KDXENGC_KEY_BUFFER bytes, zero-terminated. `record` is laid out as above and must hold
 * `recordLength` bytes, at least the descriptor's buffer size. A failed get leaves `primaryKey`
 * and `record` unchanged. KST_NOT_FOUND (no such key, ran off an end, condition not met),
 * KST_INVALID_KEY, KST_BAD_PARAMETER_VALUE (bad mode or key index, missing or short buffer),
 * KST_BAD_DATASET_NUMBER, KST_OUT_OF_MEMORY, 345 (secondary entry without its record), 765
 * (record without data), 501 to 504 (record bytes that the descriptor's fields do not describe:
 * left over, too short, or a string too long for its field), and the storage failures
 * (KST_DISK_ERROR, KST_DATA_VALIDITY_CHECK, KST_SEQUENCE_ERROR, ...). */
typedef int16_t (*KdxcGetFn)(int16_t handle, int16_t keyIndex, int16_t mode, const char* searchKey,
                             char* foundKey, char* primaryKey, void* record, int16_t recordLength);
/* 7: Stores the buffer's record under the primary key. Put modes 0 put, 1 add (the key must be
 * new), 2 modify (the key must exist); the raw flag 0x4000 may be given and changes nothing.
 * KST_UPDATE_VIOLATION, KST_INVALID_KEY, KST_ACCESS_DENIED (opened read-only),
 * KST_BAD_PARAMETER_VALUE (bad mode, missing or short buffer), KST_BAD_FORMAT (a string
 * reference that is not a live host string, a record over 65500 bytes), KST_BAD_DATASET_NUMBER,
 * KST_OUT_OF_MEMORY, 348 (secondary entries not updated), and the storage failures. */
typedef int16_t (*KdxcPutFn)(int16_t handle, const char* primaryKey, const void* record,
                             int16_t recordLength, int16_t mode);
/* 8: Removes the record under the primary key. KST_NOT_FOUND, KST_INVALID_KEY,
 * KST_ACCESS_DENIED, KST_BAD_DATASET_NUMBER, 346, 347, and the storage failures. */
typedef int16_t (*KdxcDeleteFn)(int16_t handle, const char* primaryKey);
/* 9 and 10: Put the key's position before its first key (BOF) or after its last (EOF).
 * KST_BAD_DATASET_NUMBER, KST_BAD_PARAMETER_VALUE (key index naming no key). */
typedef int16_t (*KdxcBofFn)(int16_t handle, int16_t keyIndex);
typedef int16_t (*KdxcEofFn)(int16_t handle, int16_t keyIndex);
/* 15: Writes the status's name ("KST_OK", or "KST_OTHER_ERROR (n)" for unnamed codes), cut to
 * KDXENGC_STATUS_TEXT - 1 bytes and terminated, into `text`. KST_OK, KST_BAD_PARAMETER_VALUE
 * (null text), KST_OUT_OF_MEMORY. */
typedef int16_t (*KdxcReturnCodeFn)(int16_t status, char* text);
/* 36: Frees the host strings that gets attached to this buffer and forgets them. It never
 * frees a reference the program stored in the buffer itself, nor reads the buffer. KST_OK,
 * KST_BAD_PARAMETER_VALUE (null buffer). */
typedef int16_t (*KdxcReleaseRecordFn)(void* record);

/* The address of the call with this ordinal, or null. */
KDX_ENGC_API void* kdxengc_ordinal(uint16_t ordinal);

#ifdef __cplusplus
}
#endif

#endif /* KDX_KDXENGC_H */
