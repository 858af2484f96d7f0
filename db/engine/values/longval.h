// Long values: texts and binaries longer than 254 bytes.  Their first 255
// bytes stay inline in a fixed 268-byte image and the rest lies in a chain of
// row pieces; a reader and a builder go through any value byte by byte or in
// runs whatever its form.  SUBSTR, concatenation and LIKE work on them here.
//
// Short image: byte 0 length n (0-254), bytes 1..n data.
// Long image (268 bytes):
//   0    1   255
//   1    255 data bytes 0-254
//   256  1   reserved (0)
//   257  1   kind: 1 rest in memory; 2 pieces stored with the row's table;
//            5 pieces of the long-value work table, owned; 6 the same, referred to
//   258  4   total data length
//   262  5   kind 1: pointer to the bytes after the first 255; else RowId of
//            the first piece
//   267  1   reserved (0)
// Pieces hold the data from byte 255 on, at most P - 29 bytes each; the
// first piece carries the key-row bit 0x2000 (scans never see it) and never
// the continuation bit.  A piece may hold padding past the value's end (a
// first piece is at least 7 bytes long): readers stop at the total length.
//
// A value being built: a 284-byte block: reference count (2), the image
// (268), tail: bytes stored so far (4), RowId of the first piece, RowId of
// the last piece.
//
// Assertions: 50300 reader opened on a kind other than 1, 2, 5, 6; 50301
// read beyond the length; 50302 read in a wrong state; 50305 write beyond
// the length; 50306 write in a wrong state; 50307 growing a value that is
// not in the work table; 50308 a reader that delivers nothing; 50309 a
// stored value (kind 2) longer than its file's pages could hold.
#pragma once
#include <stdint.h>
#include "engine/storage/dbfile.h"
#include "engine/storage/tablepage.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Value;
struct TableDef;

#define LONG_KIND_MEMORY 1
#define LONG_KIND_STORED 2
#define LONG_KIND_WORK 5
#define LONG_KIND_WORK_SHARED 6
#define LONG_BUILD_BLOCK 284
#define LONG_TAIL 268  // offset of the tail in the image being built

// Reader states besides the kinds.
#define LONG_STATE_SHORT 0
#define LONG_STATE_BUILD_SHORT 4
#define LONG_STATE_INLINE 3
#define LONG_STATE_TEXT 7

typedef struct ValueReader {
  uint32_t length;      // total length (0x7FFF for an open text buffer)
  uint32_t position;
  const uint8_t* data;  // kind 1: the bytes in memory (moves on)
  uint8_t* image;
  uint8_t kind;         // 0 short, 1 memory, 2/5/6 pieces, 4 short being built, 7 text buffer
  uint8_t state;        // 3 inside the inline part, else the kind
  RowCursor cursor;     // over the pieces
  uint8_t cursor_open;
} ValueReader;

void longval_reader_open(ValueReader* reader, uint8_t* image);
const uint8_t* longval_read_chunk(ValueReader* reader, uint32_t n, uint32_t* count);
uint8_t longval_first_byte(ValueReader* reader);
void longval_read_bytes(ValueReader* reader, void* buffer, uint32_t n);
void longval_skip(ValueReader* reader, uint32_t n);
void longval_reader_close(ValueReader* reader);

// The image being built (owner: a block of the heap to use; null default).
// At least 255 bytes: kind 5 with every piece placed; else a kind-4 block
// (count, length byte, data, NUL).
uint8_t* longval_builder_open(ValueReader* builder, uint32_t length, const void* owner);
// A text buffer that keeps the first 255 of any number of bytes.
uint8_t* longval_string_builder(ValueReader* builder, const void* owner);
uint32_t longval_write_chunk(ValueReader* builder, const void* buffer, uint32_t n);
void longval_append_byte(ValueReader* builder, uint8_t byte);
void longval_append_bytes(ValueReader* builder, const void* buffer, uint32_t n);
void longval_append_cstr(ValueReader* builder, const char* text);
void longval_append_from_reader(ValueReader* builder, ValueReader* reader, uint32_t n);
void longval_append_value(ValueReader* builder, uint8_t* image, uint32_t n);
// Grows the value's text by n bytes in place and leaves the builder at the
// old end; the caller writes the n bytes and closes the builder.
void longval_append(ValueReader* builder, struct Value* value, uint32_t n);
// Drops the value's data; a kind-5 block's last reference frees its pieces.
void longval_release_value(struct Value* value);
// Writes the bytes after the first 255 of a long image as a new chain of
// pieces in the table (first piece marked key row); its RowId.
RowId longval_store_pieces(struct TableDef* table, uint8_t* image);
// Frees the work-table pieces of a kind-5 image.
void longval_free_chain(uint8_t* image);

// Evaluate routines: SUBSTR (value, start, optional length) and
// concatenation of the node's arguments (reuse: may grow the first one).
void longval_substring(struct Value* node);
void longval_concat(struct Value* node, int16_t reuse_first);
void longval_concat_eval(struct Value* node);

// LIKE: every character of value and pattern compared through the current
// database's sort-order table; '%' any run, '_' any one character, the escape
// character before itself, '%' or '_' that character as a literal (before any
// other character, or at the end, the escape is itself a literal).
int16_t longval_like_match(uint8_t* image, const uint8_t* pattern, uint16_t pattern_length, uint8_t escape);

// A pattern of up to LIKE_INLINE_TOKENS bytes prepared once and matched
// against many values (no heap block): its tokens with the escapes resolved
// and runs of '%' counted once.  like_match_prepared gives what
// longval_like_match gives for the same pattern; a longer pattern is matched
// by longval_like_match alone.  Assertion 50310: a longer pattern prepared.
#define LIKE_TOKEN_CHAR 0
#define LIKE_TOKEN_ONE 1
#define LIKE_TOKEN_ANY 2
#define LIKE_INLINE_TOKENS 255
typedef struct LikeToken {
  uint8_t kind;  // LIKE_TOKEN_*
  uint8_t ch;    // a literal's byte (as the pattern holds it)
} LikeToken;
typedef struct LikePattern {
  uint16_t count;      // tokens
  uint16_t first_any;  // index of the first and last '%' token (count when none)
  uint16_t last_any;
  LikeToken tokens[LIKE_INLINE_TOKENS];
} LikePattern;
void like_prepare(LikePattern* prepared, const uint8_t* pattern, uint16_t length, uint8_t escape);
int16_t like_match_prepared(const LikePattern* prepared, uint8_t* image);
uint16_t iscan_like_prefix_length(const uint8_t* pattern, uint16_t length, uint8_t escape);
uint32_t longval_string_data_length(uint16_t type_code, uint32_t length);
void longval_release_work_table(void);

#ifdef __cplusplus
}
#endif
