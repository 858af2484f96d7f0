// The order-preserving key image of an index: the bytes that index entries
// store and that every descent compares with them.
//
// Key image (at most IDXKEY_MAX = 15 bytes):
//   [5 bytes RowId]  only for indexes whose keys begin with a row id (index
//                    flag 0x02): page id (little-endian, as in a RowId), slot
//   part ...         one part for each of the first K key columns (K = the
//                    index's prefix columns)
// Part:
//   0xFF             the value is NULL, or missing (beyond the key vector or
//                    an empty entry); a missing value of a search for the last
//                    of equal keys is the two bytes 0x01 0xFF instead
//   c | 0x80?, c bytes  c key bytes written by the type's key operation (at
//                    most the type's largest image for the column's declared
//                    size; for the K-th column at most the index's last prefix
//                    length), with trailing repeats cut (while more than one
//                    byte is left and the last equals the one before it, the
//                    last goes).  0x80: the part is complete (the value's image
//                    length is not above the bytes asked for).  A descending
//                    key column stores its key bytes complemented.
// The length byte is a count only: it takes no part in the order, so "b"
// sorts after "ab".  A part that would not fit in the 15 bytes is cut to the
// room left (a part with no room for its length byte is not written) and is
// then never complete.
//
// Comparing two part lists, part by part: NULL (0xFF) equals NULL and sorts
// before every value; otherwise the key bytes are compared as unsigned
// numbers, a side that has run out repeating its last byte; a higher first
// side gives 1, a lower 4.  All equal: 0x0A when both last length bytes have
// bit 0x80 (equal and exact), else 2 (equal as far as stored).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct IndexDef;
struct ValueVector;
struct RowId;

#define IDXKEY_MAX 15
#define IDXKEY_NULL 0xFF
#define IDXKEY_COMPLETE 0x80
#define IDXKEY_EXACT 0x08

// What building a key image noted.
#define IDXKEY_NOTED_NULL 0x01  // a NULL or missing key part (stored or not)

// Builds the key image of the index from the key vector (entry i = key column
// i; null or short = missing).  lead: the leading row id for indexes with
// flag 0x02 (null: five zero bytes).  last_of_equal: missing parts as 0x01
// 0xFF.  Returns the image length; *noted gets IDXKEY_NOTED_*; *parts the
// offset of the first part.
uint16_t idxkey_build(const struct IndexDef* index, struct ValueVector* keys, const struct RowId* lead,
                      int16_t last_of_equal, uint8_t image[IDXKEY_MAX], uint8_t* noted, uint16_t* parts);
// Compares `count` parts: 1, 2 or 4, with IDXKEY_EXACT added to 2 when exact.
uint8_t iscan_compare_parts(const uint8_t* search, const uint8_t* stored, uint16_t count);
// The bytes that `count` parts take, never more than `limit`.
uint16_t idxkey_parts_length(const uint8_t* parts, uint16_t count, uint16_t limit);

#ifdef __cplusplus
}
#endif
