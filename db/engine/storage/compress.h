// Compressed read-only databases.
//
// A database file whose header has bit 15 of its format-version word set is a
// compressed image.  It opens read-only only (a read-write open fails with
// 35546), so a database built on it runs through its write file.  The engine
// reads this format and never writes it.
//
// File layout (P = page size, little-endian):
//
//   offset           size    contents
//   0                P       page 0 as it is (the file header, dbheader.h)
//   P + 4 * (n - 1)  4       offset-table entry of page n (n >= 1): file
//                            offset of page n's image; entry n + 1 is where
//                            the image ends (the table has one entry more
//                            than the file has pages)
//   entry n          L       page n's image, L = entry n+1 - entry n
//
// Image of a page by its length L:
//   L = 0   an empty table page, not stored
//   L = P   the page as it is
//   else    a compressed stream; expanded it gives the page header and
//           entries followed at once by the data area (the free gap left
//           out).  The page is in its stored layout (old or current), never
//           scrambled or exchanged.
//
// Stream items, by their control byte c:
//
//   c             bytes        meaning
//   1xxxxxxx      c, b         long back reference: A = (c >> 1) & 0x1F,
//                              B = (c & 1) * 256 + b; bit 6 set: distance A,
//                              length B + 3; clear: distance B, length A + 3
//   01lllddd      c            short back reference: length = lll + 3,
//                              distance = ddd + length
//   00nnnnnn > 0  c, n bytes   literal run of n = c & 0x3F bytes
//   0             c, rest      final literal run: every remaining byte
//
// A back reference copies its length one byte at a time from distance bytes
// before the output position (it may overlap what it produces).  Literal
// bytes are chained: the i-th literal run of a page (from 0) starts with key
// t = COMPRESS_RUN_KEY_START + i (mod 256); stored byte x gives y = x ^ t,
// then t = t + y (mod 256).
//
// Reading checks what a damaged file could abuse: L <= P, every back
// reference's distance lies inside the output made so far, the output never
// passes P, the input never passes L, and the moved data area ends at the
// page end exactly where the header's data start says.  A failed check is an
// I/O failure with STATUS_COMPRESSED_DAMAGED; memory is never touched outside
// the page buffer and one scratch buffer.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DbFile;

// The key the literal chain of every page starts from.
#define COMPRESS_RUN_KEY_START 0x5A

// A read that fails (the system's text of its error); a read that comes
// back short; an image that cannot be expanded into a page, reported as a
// page that could not be read (no system error stands behind it).
#define STATUS_COMPRESSED_READ STATUS(28676, 1026)
#define STATUS_COMPRESSED_SHORT STATUS(1, 10084)
#define STATUS_COMPRESSED_DAMAGED STATUS(4, 10084)

// Reads page n (not 0) of a compressed file into the buffer (page size
// bytes): 1, or an I/O failure report that does not return.
int16_t dbfile_read_compressed(void* buffer, struct DbFile* file, uint32_t page);

// count bytes of the file at the offset: a pointer to them (in buffer, or in
// the direct disk layer's own sector buffer), or an I/O failure report that
// does not return (STATUS_COMPRESSED_READ when the read fails,
// STATUS_COMPRESSED_SHORT when it comes back short).
const void* file_read_bytes(void* buffer, struct DbFile* file, uint32_t offset, uint16_t count);

// Expands a stream of in_len bytes into out (at most out_cap bytes): the
// length produced, or -1 when the stream is damaged.
int32_t compress_expand(const uint8_t* in, uint16_t in_len, uint8_t* out, uint16_t out_cap);

#ifdef __cplusplus
}
#endif
