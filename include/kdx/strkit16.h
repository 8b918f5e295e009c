/* The string toolkit (libstrkit16.so): delimited-field strings, the item and piece store, and
 * text utilities for 16-bit hosts.
 *
 * Conventions shared by every export:
 * - Arguments arrive by reference. A string argument that is a null pointer, holds 0 or holds an
 *   invalid reference reads as the empty string; a null numeric argument reads as 0. Arguments
 *   are only read, except those named "assigned" or "receives" below.
 * - A returned HSTR is a new host string that the caller owns (HostStrFree). The empty result is
 *   0: no string is created. A result longer than 65535 bytes, or one the host cannot create,
 *   is the empty result.
 * - Comparisons are on bytes; where case is ignored, only A-Z and a-z are folded.
 * - 16-bit counts and field numbers that would exceed 32767 are clamped to 32767 (counts) or
 *   reported as 0 (field numbers; the field lies out of 16-bit reach).
 * The library keeps no state between calls. Every export is also reachable through
 * strkit16_ordinal by the ordinal given in brackets. */
#ifndef KDX_STRKIT16_H
#define KDX_STRKIT16_H

#include <stdint.h>

#include "kdx/hostrt.h"

/* In C++ both attributes take the standard form: clang reads a [[nodiscard]] after a GNU
 * attribute as applying to the type. */
#if defined(__cplusplus) && defined(__GNUC__)
#define KDX_STRKIT_API [[gnu::visibility("default")]]
#elif defined(__GNUC__)
#define KDX_STRKIT_API __attribute__((visibility("default")))
#else
#define KDX_STRKIT_API
#endif

#if defined(__cplusplus) && __cplusplus >= 201703L
#define KDX_STRKIT_NODISCARD [[nodiscard]]
#else
#define KDX_STRKIT_NODISCARD
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Delimited-field strings ------------------------------------------------------------------
 * A text is a list of fields separated by a delimiter of one or more bytes, found left to right
 * without overlap and always case-sensitively. Fields are numbered from 1. */

/* [14] Field `field` of `text`. Empty when text or delimiter is empty, field < 1, or the field
 * does not exist or is empty. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR DS_GETFIELD(const HSTR* text, const HSTR* delimiter,
                                                     const int16_t* field);
/* [15] `text` with field `field` replaced by `value`; missing fields are added as empty ones so
 * that the value ends up as that field. Empty when the delimiter is empty or field < 1. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR DS_PUTFIELD(const HSTR* text, const HSTR* delimiter,
                                                     const int16_t* field, const HSTR* value);
/* [16] `text` with `value` inserted as field `field`, later fields moving up by one. Empty when
 * the delimiter is empty or field < 1. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR DS_INSERTFIELD(const HSTR* text, const HSTR* delimiter,
                                                        const int16_t* field, const HSTR* value);
/* [17] `text` without field `field` (and one delimiter). A copy of the text when the field does
 * not exist; empty when text or delimiter is empty or field < 1. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR DS_REMOVEFIELD(const HSTR* text, const HSTR* delimiter,
                                                        const int16_t* field);
/* [18] The number of fields: delimiters + 1 (an empty text has 1 field). */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t DS_COUNTFIELDS(const HSTR* text, const HSTR* delimiter);
/* [19] The number of delimiters; 0 when text or delimiter is empty. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t DS_COUNTDLMS(const HSTR* text, const HSTR* delimiter);
/* [20] `text` with every `oldDelimiter` replaced by `newDelimiter` (which may be empty). */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR DS_REPLACEDLMS(const HSTR* text, const HSTR* oldDelimiter,
                                                        const HSTR* newDelimiter);
/* [21] The 1-based byte position of delimiter number `occurrence`; 0 when there is none. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int32_t DS_FINDDLM(const HSTR* text, const HSTR* delimiter,
                                                       const int16_t* occurrence);
/* [22] The number of the first field, from `firstField` on, that matches `search`. Mode bits
 * 0-1: 1 field equals search, 2 text from the field's start begins with search, 3 field contains
 * search; bit 2 (4) ignores case. Returns the field number, 0 when none matches, -1 when
 * mode & 3 is 0. An empty delimiter makes the whole text one field. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t DS_FINDFIELD(const HSTR* text, const HSTR* delimiter,
                                                         const int16_t* firstField,
                                                         const HSTR* search, const int16_t* mode);
/* [23] The number of the field holding the byte at 1-based `position`, negated when the byte is
 * part of the delimiter behind that field; 0 when the position lies outside the text. An empty
 * delimiter makes the whole text one field. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t DS_TELLFIELD(const HSTR* text, const HSTR* delimiter,
                                                         const int32_t* position);

/* ---- Item and piece store ----------------------------------------------------------------------
 * A store is a host string of typed items laid out by a format in the field descriptor language
 * (% ! & # @ $ $*n, counts R and A, key mark X ignored). Host structures are packed, with 4-byte
 * HSTR values for `$` members and n inline blank-padded bytes for `$*n` members; their extent is
 * bounded through HostBlockQuery. Codes:
 *    0  done (for the item calls also: the item lies beyond the format or the store)
 *   -1  format error or a format not 1 to 255 bytes long (SS_STOREALL, SS_FETCHALL, and
 *       SS_STOREITEM when it creates the store); a record member outside its host block; an
 *       invalid `$` reference in the record
 *   -2  the type argument does not name the item's type; SS_FETCHALL: the store is short in a
 *       number or a fixed-width string
 *   -3  a string cannot be created or assigned (or would exceed 65535 bytes), memory ran out,
 *       an assigned variable is missing or holds an invalid reference, the record's host block
 *       cannot be found; item calls: the store is short (or, for SS_FETCHITEM, empty);
 *       SS_FETCHALL: the store is short in a variable-length string */

/* [5] Packs the host structure at `record` into `store` (assigned). Returns 0, -1 or -3; a
 * format that declares no items returns 0 and leaves the store alone. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t SS_STOREALL(const void* record, const HSTR* format,
                                                        HSTR* store);
/* [6] Unpacks `store` into the host structure at `record` (receives values) until the format or
 * the store ends. Returns 0, -1, -2 or -3; members written before a failure keep their values. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t SS_FETCHALL(const HSTR* store, const HSTR* format,
                                                        void* record);
/* [7] Stores item `item` from `value`: for a numeric item the 2, 4 or 8 bytes at `value`, when
 * the first byte of `type` is the item's type character; for a string item the host string in
 * the HSTR at `value`. An empty `store` (assigned) is first created as the format's empty store.
 * Returns 0, -1, -2 or -3. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t SS_STOREITEM(HSTR* store, const HSTR* format,
                                                         const int16_t* item, const HSTR* type,
                                                         const void* value);
/* [8] Fetches item `item` into `value` (receives it): a numeric item's bytes when `type` names
 * its type, a string item as a new host string assigned to the HSTR at `value`. Returns 0, -2 or
 * -3; the value is untouched unless 0 is returned for an item that exists. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t SS_FETCHITEM(const HSTR* store, const HSTR* format,
                                                         const int16_t* item, const HSTR* type,
                                                         void* value);
/* [9] The number of pieces (host variables) the format declares. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t SS_PIECECOUNT(const HSTR* format);
/* [10] The number of the first item of piece `piece`; 0 when there is no such piece. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t SS_PIECEITEMNO(const HSTR* format,
                                                           const int16_t* piece);
/* [11] The number of items in piece `piece`; 0 when there is no such piece. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t SS_PIECESIZE(const HSTR* format, const int16_t* piece);
/* [12] The number of items the format declares. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t SS_ITEMCOUNT(const HSTR* format);
/* [13] The type of item `item` ("%", "!", "&", "#", "@", "$" or "$*n"); empty when there is no
 * such item; "-3" when memory ran out. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR SS_ITEMTYPE(const HSTR* format, const int16_t* item);
/* [34] The length in bytes of the host structure the format describes. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD int16_t SS_LENTYPE(const HSTR* format);

/* ---- Text utilities ---------------------------------------------------------------------------
 * A blank is byte 32. A set is a string read as a list of bytes. A width's absolute value is
 * used; of a fill argument only the first byte, the blank when it is empty. */

/* [24] `text` without leading and trailing blanks, inner runs of blanks reduced to one. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR US_TRIM(const HSTR* text);
/* [25] `text` with the first letter of every word upper-cased and all other letters lower-cased;
 * words begin after blank . , ; / tab LF CR. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR US_PROPER(const HSTR* text);
/* [26] `text` with its bytes in reverse order. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR US_REVERSE(const HSTR* text);
/* [27] `text` padded on the right, or cut to its first |width| bytes. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR US_LJUSTIFY(const HSTR* text, const int16_t* width,
                                                     const HSTR* fill);
/* [28] `text` padded on the left, or cut to its last |width| bytes. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR US_RJUSTIFY(const HSTR* text, const int16_t* width,
                                                     const HSTR* fill);
/* [29] `text` centred (the odd fill byte to the right), or cut to its first |width| bytes. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR US_CJUSTIFY(const HSTR* text, const int16_t* width,
                                                     const HSTR* fill);
/* [30] `text` without the bytes that are in `set`. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR US_STRIPOUT(const HSTR* text, const HSTR* set);
/* [31] Only the bytes of `text` that are in `set`. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR US_LEAVEONLY(const HSTR* text, const HSTR* set);
/* [32] `text` with each byte of `fromSet` replaced by the byte at the same position of `toSet`
 * (the first position of a repeated byte decides); empty when the sets differ in length. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD HSTR US_TRANSLATE(const HSTR* text, const HSTR* fromSet,
                                                      const HSTR* toSet);

/* The address of the export with `ordinal` (5 to 32, 34), or null for any other number. */
KDX_STRKIT_API KDX_STRKIT_NODISCARD void* strkit16_ordinal(uint16_t ordinal);

#ifdef __cplusplus
}
#endif

#endif /* KDX_STRKIT16_H */
