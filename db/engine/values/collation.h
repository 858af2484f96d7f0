// Collation: how the engine orders and folds texts; soundex and similarity.
//
// Every comparison of texts goes through two 256-byte tables: the order table
// (the sort weight of each byte value) and the case table (the folded byte of
// each byte value).  The tables in use are those of the current database
// (its sort-order and case-folding tables); while no database is current, or
// the current one has no tables yet, the engine's own pair serves.
//
// Stored collation record (databases of format version 9 and later), 512
// bytes:
//   0    256  order table that respects case
//   256  256  order table that folds case (also the case table)
//
// Comparison results: 0 when equal, else (mapped a - mapped b) of the first
// differing bytes, as unsigned bytes.  The uncounted forms stop after the
// terminating NUL of text a.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CollationTables {
  uint8_t order[256];      // sort weight of each byte value
  uint8_t case_fold[256];  // folded byte of each byte value
} CollationTables;

// The tables in use (the ones coll_build and coll_load fill).
const uint8_t* coll_order_table(void);
const uint8_t* coll_case_table(void);

// Builds both tables from a 256-byte order table (null = the built-in one):
// case[i] = fold ? order[lower(i)] : lower(order[i]);
// order[i] = respect_case ? order[i] : case[i].  Returns 1.
int16_t coll_build(int16_t respect_case, int16_t fold, const uint8_t* order);
// Loads both tables from a 512-byte collation record.  Returns 1.
int16_t coll_load(int16_t respect_case, const uint8_t* record);
// Copies the built-in order table (at most max bytes, at most 256) into the
// buffer; returns the count.
int16_t coll_builtin_order(uint8_t* buffer, int16_t max);
// Called at database start; checks nothing.  Returns 1.
int16_t coll_check(void);

// Through the case table.
int coll_compare(const char* a, const char* b);
int coll_compare_n(const char* a, const char* b, uint16_t count);
// Through the order table.
int coll_order_compare(const char* a, const char* b);
int coll_order_compare_n(const char* a, const char* b, uint16_t count);

// 1 for 'a'-'z', 'A'-'Z', byte values 128-154, 160-167, 181-183, 208-216,
// 224-238, '#', '@' and '_'.
int16_t coll_is_ident_char(int ch);

// The 16-bit soundex code: the first letter (through the order table) in bits
// 0-6, then up to three digit codes in bits 7-9, 10-12 and 13-15; 0 for a
// text without letters.
uint16_t coll_soundex(const char* text, uint16_t length);
// Similarity of two texts of at most 255 characters each: 0-100.
int16_t coll_similar(const char* a, uint16_t length_a, const char* b, uint16_t length_b);

#ifdef __cplusplus
}
#endif
