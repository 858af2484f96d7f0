// String, binary and structure types: the operation records of string (7),
// fixchar (8), varchar (9), long varchar (10), binary (11), long binary (12)
// and structure (20).
//
// Text data of a value: the data pointer points at a counted text (length
// byte L, then L bytes):
//   empty text: no block; one static counted text of length 0;
//   short text (0-254 bytes): a shared block: count (2), L, L bytes, NUL;
//   long text (255 bytes or more): count (2), then the 268-byte long form:
//     0 byte 255, 1-255 the first 255 bytes, 256 NUL, 257 kind, 258 total
//     length (32-bit), 262 where the rest lies: kind 1 a pointer to the bytes
//     after the first 255 in host memory; kind 2 the RowId of the first
//     continuation piece of a stored row (page id, slot at 266); kinds 5 and
//     6 a chain of the long-value work table, owned or referred to;
//   a value loaded from a row points at the image in the fixed page and holds
//   one fix on it.
// Host forms: string a NUL-terminated text (read no further than the host
// length when one is given); fixchar a field of the host length; varchar and
// binary a 16-bit length then the bytes; long varchar and long binary a
// 32-bit length then the bytes.  A host text of 255 bytes or more is copied
// whole into a long value of kind 5 (never kept as a pointer into the
// host's memory).
//
// Long texts are read and built through the storage engine's value readers
// and builders (longval.h): a stored long text writes its rest as a chain of
// pieces in the row's table, byte streams carry every byte, comparisons and
// host forms read the whole text.
//
// Structure: the declared number of bytes in a shared block or a fixed page.
// Those bytes are no counted text (a first byte 255 is no long form), so no
// text operation reads them: a structure's clear only drops its block.
#pragma once
#include "engine/base/typeops.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const TypeOps type_ops_string;
extern const TypeOps type_ops_fixchar;
extern const TypeOps type_ops_varchar;
extern const TypeOps type_ops_long_varchar;
extern const TypeOps type_ops_binary;
extern const TypeOps type_ops_long_binary;
extern const TypeOps type_ops_structure;

// Offsets in the long form.
#define STR_LONG_KIND 257
#define STR_LONG_TOTAL 258
#define STR_LONG_WHERE 262
#define STR_LONG_BLOCK 270  // the long form and its reference count

// The static empty text.
extern const uint8_t str_empty_text[2];
// Text room for a value: 0 the static empty text; below 255 a short block
// with its length byte and a NUL after the text; else a long block with byte
// 255 and the NUL at 256.  The value owns the block.  Returns the address of
// the first text byte.
uint8_t* str_alloc(Value* v, uint32_t length);
// str_alloc, then the source's L bytes (short) or its whole long form.
void str_set(Value* v, uint32_t length, const uint8_t* source);
// The length of a value's text (the long form's total length).
uint32_t str_length(const uint8_t* counted);

#ifdef __cplusplus
}
#endif
