// Type operation vectors and the type table.
//
// Every SQL type is one static TypeOps record; a Value points at the record
// of its type and everything that moves, compares, stores, indexes or
// converts a value does so through its operations.  TypeTable maps the 21
// type codes to their records (entry 18 is empty; 21 ends signature lists).
//
// TypeOps (108 bytes):
//   0  2  base code (fixchar, varchar, long varchar: 7; long binary: 11;
//         both base100 forms: 3; type 17: 13; others their own code)
//   2  2  own code
//   4  2  wider code (the next type of the widening chain; own = end)
//   6  2  kind bits TYPE_KIND_*
//   8  4  name (NUL-terminated)
//   12 96 the 24 operations in slot order (the fields below)
//
// Type codes, names and stored column images (little-endian; NULL columns
// have no image, the row's null bitmap marks them):
//   code name          base wider kind default  image
//   0    NULL          0    0     0    2        as smallint
//   1    smallint      1    2     0x05 2        2 bytes two's complement
//   2    int           2    3     0x05 4        4 bytes two's complement
//   3    decimal       3    3     0x04 P,S      n, sign/exponent, n base-100 digits
//   4    float         4    5     0x05 4        4 bytes IEEE single
//   5    double        5    5     0x05 8        8 bytes IEEE double
//   6    date          6    13    0x01 4        4 bytes: the date stamp of the minute count
//   7    string        7    10    0x02 32767    length byte L (0-254), L bytes
//   8    fixchar       7    7     0x02 32767    as string
//   9    varchar       7    7     0x02 32767    as string
//   10   long varchar  7    10    0x0A 32767    as string; 255 and up: the 268-byte long form
//   11   binary        11   12    0x02 32767    as string
//   12   long binary   11   12    0x0A 32767    as long varchar
//   13   date/time     13   13    0x01 8        date stamp (4), microseconds (4)
//   14   time          14   13    0x01 8        minute count (4), microseconds (4)
//   15,16 base100      3    3     0x04 P,S      as decimal
//   17   date/time     13   13    0x01 8        as time
//   19   record id     19   19    0x01 5        page id (4), slot (1)
//   20   structure     20   20    0x01 0        the declared number of bytes
//
// Order-preserving keys (type_key writes the first n bytes; byte-wise
// unsigned comparison of two keys of one type agrees with the type's order):
//   smallint, NULL  high byte with its top bit inverted, low byte
//   int             4 bytes big-endian, sign bit inverted
//   float, double   big-endian; top bit set when positive; all n bytes
//                   inverted when negative
//   decimal         zero: 0x80 then zeros; else (digit count + exponent) | 0x80,
//                   digits most significant first, zeros; all inverted when negative
//   date            big-endian of: v when v <= 841,518,719; 0xFFFFFFFF when bit
//                   31 is set; else (v - 841,518,720) | 0x80000000
//   record id       page id big-endian, slot
//   character       bytes through the sort-order table, then pad bytes: blank
//                   when the key-pad flag is clear, else the blank's weight
//                   with blank padding, else 0
//   binary          bytes, then zeros
//   structure       the first n bytes
// type_key returns the value's image length, not the key length.
//
// Comparison results: 1 the first operand is greater, 2 equal, 4 less.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/base/valvec.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TYPE_NULL 0
#define TYPE_SMALLINT 1
#define TYPE_INT 2
#define TYPE_DECIMAL 3
#define TYPE_FLOAT 4
#define TYPE_DOUBLE 5
#define TYPE_DATE 6
#define TYPE_STRING 7
#define TYPE_FIXCHAR 8
#define TYPE_VARCHAR 9
#define TYPE_LONG_VARCHAR 10
#define TYPE_BINARY 11
#define TYPE_LONG_BINARY 12
#define TYPE_DATETIME 13
#define TYPE_TIME 14
#define TYPE_BASE100 15
#define TYPE_BASE100_RECORD 16
#define TYPE_TIMESTAMP 17
#define TYPE_EMPTY 18
#define TYPE_RECORD_ID 19
#define TYPE_STRUCTURE 20
#define TYPE_CODES 21

#define TYPE_KIND_FIXED 0x01
#define TYPE_KIND_STRING 0x02
#define TYPE_KIND_NUMERIC 0x04
#define TYPE_KIND_LONG 0x08

#define CMP_GREATER 1
#define CMP_EQUAL 2
#define CMP_LESS 4

// The long marker: the first byte of a 268-byte long-value image.
#define TYPE_LONG_MARKER 255
#define TYPE_LONG_IMAGE 268

#pragma pack(push, 1)
// A position in a buffer (a page's data or a value's data).
typedef struct RowPosition {
  uint8_t* buffer;
  uint16_t offset;
} RowPosition;

// The undo log's streams: each routine is called (stream, buffer, count) and
// returns nonzero on success; the caller's state follows.
typedef struct ByteStream {
  int16_t (*read)(struct ByteStream* stream, void* buffer, uint16_t count);
  int16_t (*write)(struct ByteStream* stream, const void* buffer, uint16_t count);
} ByteStream;

typedef struct TypeOps {
  uint16_t base;
  uint16_t code;
  uint16_t wider;
  uint16_t kind;
  const char* name;
  void (*init)(Value* v, uint16_t length, uint16_t scale);                // 0
  void (*set_size)(Value* v, uint16_t length, uint16_t scale);            // 1
  uint16_t (*max_image)(uint16_t size);                                   // 2
  uint16_t (*load)(Value* v, RowPosition* at);                            // 3
  uint16_t (*store)(Value* v, RowPosition* at);                           // 4
  uint16_t (*image_size)(const uint8_t* image, uint16_t declared);        // 5
  uint16_t (*value_image_size)(Value* v);                                 // 6
  int16_t (*read)(Value* v, ByteStream* s);                               // 7
  int16_t (*write)(Value* v, ByteStream* s);                              // 8
  uint32_t (*data_length)(Value* v);                                      // 9
  void (*from_host)(Value* v, const void* host, uint16_t host_length);    // 10
  uint16_t (*to_host)(Value* v, void* buffer, uint16_t size);             // 11
  void* (*begin_write)(Value* v);                                         // 12
  void (*clear)(Value* v);                                                // 13
  void (*detach)(Value* v);                                               // 14
  uint8_t (*compare)(Value* a, Value* b);                                 // 15
  uint8_t (*compare_exact)(Value* a, Value* b);                           // 16
  uint8_t (*compare_image)(Value* v, RowPosition* at);                    // 17
  uint16_t (*key)(uint8_t* dest, uint16_t n, Value* v);                   // 18
  void (*assign)(Value* target, Value* source);                           // 19
  void (*assign_convert)(Value* target, Value* source, int16_t flag);     // 20
  void (*widen_eval)(Value* node);                                        // 21
  void (*narrow_eval)(Value* node);                                       // 22
  void (*reset)(Value* v);                                                // 23
} TypeOps;
#pragma pack(pop)
static_assert(sizeof(TypeOps) == 108, "type operation vector");
static_assert(offsetof(TypeOps, name) == 8 && offsetof(TypeOps, init) == 12 &&
                  offsetof(TypeOps, load) == 24 && offsetof(TypeOps, compare) == 72 &&
                  offsetof(TypeOps, reset) == 104,
              "operation slots");
static_assert(sizeof(RowPosition) == 6, "row position");

extern const TypeOps* const TypeTable[TYPE_CODES];

// The operations, dispatched through the value's type.
void type_init(Value* v, uint16_t length, uint16_t scale);
void type_set_size(Value* v, uint16_t length, uint16_t scale);
uint16_t type_load(Value* v, RowPosition* at);
uint16_t type_store(Value* v, RowPosition* at);
uint16_t type_value_image_size(Value* v);
int16_t type_read(Value* v, ByteStream* s);
int16_t type_write(Value* v, ByteStream* s);
uint32_t type_data_length(Value* v);
void type_from_host(Value* v, const void* host, uint16_t host_length);
uint16_t type_to_host(Value* v, void* buffer, uint16_t size);
void* type_begin_write(Value* v);
void type_clear(Value* v);
void type_detach(Value* v);
uint8_t type_compare(Value* a, Value* b);
uint8_t type_compare_exact(Value* a, Value* b);
uint8_t type_compare_image(Value* v, RowPosition* at);
uint16_t type_key(uint8_t* dest, uint16_t n, Value* v);
void type_assign(Value* target, Value* source);
// The source (not NULL) assigned to the target, which becomes valid.  A value
// the target's type cannot hold (a decimal past its precision) is refused
// with an error: the target is then NULL, never a value without data.
void type_assign_value(Value* target, Value* source);
void type_assign_convert(Value* target, Value* source, int16_t flag);
void type_reset(Value* v);

// Type a widens to type b: a or b is NULL, or b lies on a's widening chain.
int16_t type_widens_to(uint16_t a, uint16_t b);
// The top of a type's widening chain.
uint16_t type_chain_top(uint16_t code);

// ---- Shared pieces of the type families -----------------------------------
// A shared data block of n data bytes (reference count 1 before them); the
// value owns it, valid and not NULL.  Returns the data address.
uint8_t* type_block_new(Value* v, uint16_t n);
// The same for the begin_write of a type whose valid flag is its caller's:
// the value's valid flag stays as it was (an evaluate routine runs with it
// set, so the node stays valid and is invalidated with its arguments).
uint8_t* type_block_begin_write(Value* v, uint16_t n);
// The value drops its block reference or its page fix, then data 0, NULL,
// not valid.
void type_release_data(Value* v);
// A value in a fixed page gets a block of its own with the n bytes; the fix goes.
void type_detach_bytes(Value* v, uint16_t n);
// The start of an assignment: the target becomes valid; a NULL source makes
// it NULL (its data released) and returns 1.
int16_t type_assign_null_source(Value* target, Value* source);
// The target shares the source's block (one more reference); valid, not NULL.
void type_share_block(Value* target, Value* source);
// type_assign of the shared-block types: a NULL source leaves the target NULL
// and valid; else a source in a fixed page is detached first, a source that
// then owns no block stops the engine (assertion 53200), and the target
// shares its block.
void type_assign_shared(Value* target, Value* source);
// The copy evaluator: the node takes its argument's declared size and, when
// evaluated, assigns the argument through type_assign.
void type_install_copy(Value* node);
// The conversion error rule: with Conversion_error on, status 53018 (SQLCODE
// -157) with the argument as text (at most 29 characters) and the target
// type's name, a decimal's followed by "(precision,scale)", unless an error
// is pending.  The caller leaves the node NULL.
void type_conversion_error(Value* argument, const TypeOps* target, uint16_t target_size);
// A conversion node whose argument does not convert: it stays NULL (and
// handles NULL itself from now on, state flag 0x80, so that evaluation does
// not clear its NULL flag) and the conversion error rule applies.
void type_conversion_fails(Value* node, Value* argument);
// The same with the argument's text given (cut to 29 characters).
void type_conversion_error_text(const char* argument, const TypeOps* target, uint16_t target_size);
// The database's blank-padding and key-pad flags.
int16_t type_blank_padding(void);
int16_t type_key_pad(void);
// The engine's 32-bit big-endian writer of at most n key bytes.
uint16_t type_key_be(uint8_t* dest, uint16_t n, const uint8_t* be, uint16_t count);

#ifdef __cplusplus
}
#endif
