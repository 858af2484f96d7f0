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
#include <string.h>

#include "engine/base/typeops.h"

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

// The comparison itself, for the descent's inner loop (iscan_compare_parts
// is this routine).
static inline uint8_t idxkey_compare_parts(const uint8_t* search, const uint8_t* stored, uint16_t count) {
  uint8_t last_a = 0, last_b = 0;
  for (uint16_t p = 0; p < count; p++) {
    uint8_t a = *search, b = *stored;
    last_a = a;
    last_b = b;
    if (a == IDXKEY_NULL || b == IDXKEY_NULL) {
      if (a != b) return a == IDXKEY_NULL ? CMP_LESS : CMP_GREATER;
      search++;
      stored++;
      continue;
    }
    uint16_t na = a & 0x7F, nb = b & 0x7F;
    uint16_t n = na > nb ? na : nb, common = na < nb ? na : nb;
    uint16_t i = 0;
    // The bytes both parts have (four at a time, compared as big-endian
    // words), then the shorter one's last byte (0 when it has none) against
    // the longer one's rest.
    for (; i + 4 <= common; i += 4) {
      uint32_t wa, wb;
      memcpy(&wa, search + 1 + i, 4);
      memcpy(&wb, stored + 1 + i, 4);
      if (wa != wb) return __builtin_bswap32(wa) > __builtin_bswap32(wb) ? CMP_GREATER : CMP_LESS;
    }
    for (; i < common; i++)
      if (search[1 + i] != stored[1 + i]) return search[1 + i] > stored[1 + i] ? CMP_GREATER : CMP_LESS;
    for (; i < n; i++) {
      uint8_t ca = i < na ? search[1 + i] : (na ? search[na] : 0);
      uint8_t cb = i < nb ? stored[1 + i] : (nb ? stored[nb] : 0);
      if (ca != cb) return ca > cb ? CMP_GREATER : CMP_LESS;
    }
    search += 1 + na;
    stored += 1 + nb;
  }
  return (uint8_t)(CMP_EQUAL | ((last_a & IDXKEY_COMPLETE) && (last_b & IDXKEY_COMPLETE) ? IDXKEY_EXACT : 0));
}
