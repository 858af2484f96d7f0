// Hash tables: chained tables of 32-bit items whose buckets are ShLists.
//
// A key function turns an item into its key: a NUL-terminated text, or for a
// composite table an ShList of texts (null key function: the item is its own
// key).  The hash of a text runs h = rotl32(h, 1) ^ (signed char) over its
// characters (over every text of a composite key in list order, without
// reset), then takes the magnitude of h modulo the slot count.  Texts compare
// byte by byte.  The table remembers the bucket of the last search, insertion
// or iteration step; that bucket list's current position is the cursor of
// SHHASH_SEARCHNEXT and SHHASH_REMOVE.  Walking a composite key moves that
// key list's current position.
//
// ShHash (26 bytes):
//
//   off size field
//   0   4    storage context of the table, its slot array and its buckets
//   4   4    pool of the same
//   8   4    slot array: n far pointers to bucket lists (null: never used)
//   12  4    key function (item -> key), null: the item is the key
//   16  2    slot count n (signed)
//   18  2    current slot (signed; -1 before any search or iteration)
//   20  2    item count (at most 65535: an insertion past that is refused)
//   22  2    unique flag: an insertion whose key is present is refused
//   24  2    composite flag: keys are ShLists of texts
//
// ShHashStats (18 bytes): load (8, double), average chain (8, double),
// longest chain (2).
//
// Every function accepts a null table and then returns 0 doing nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kvutil/kvstg.h"
#include "kvutil/shlist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* (*ShHashKeyFn)(void* item);

#pragma pack(push, 1)
typedef struct ShHash {
  StgContext* context;
  StgPoolId pool;
  ShList** slots;
  ShHashKeyFn key_function;
  int16_t slot_count;
  int16_t current_slot;
  uint16_t item_count;
  uint16_t unique;
  uint16_t composite;
} ShHash;

typedef struct ShHashStats {
  double load;           // items / slots, never below 1.0
  double average_chain;  // items / buckets that have a list, 1.0 when none
  uint16_t longest_chain;
} ShHashStats;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ShHash) == 26, "ShHash is 26 bytes");
static_assert(offsetof(ShHash, context) == 0 && offsetof(ShHash, pool) == 4 &&
                  offsetof(ShHash, slots) == 8 && offsetof(ShHash, key_function) == 12 &&
                  offsetof(ShHash, slot_count) == 16 && offsetof(ShHash, current_slot) == 18 &&
                  offsetof(ShHash, item_count) == 20 && offsetof(ShHash, unique) == 22 &&
                  offsetof(ShHash, composite) == 24,
              "ShHash layout");
static_assert(sizeof(ShHashStats) == 18 && offsetof(ShHashStats, average_chain) == 8 &&
                  offsetof(ShHashStats, longest_chain) == 16,
              "ShHashStats layout");
#endif

// Null when n <= 0 (a table needs at least one slot).
ShHash* SHHASH_NEW(int16_t n, ShHashKeyFn key_function, int16_t unique, int16_t composite,
                   StgContext* ctx, StgPoolId pool);
int16_t SHHASH_DELETE(ShHash* table);
// 1 inserted; 2 refused by the unique flag (the key is present); 0 refused
// because the table or its bucket holds 65535 items.
int16_t SHHASH_INSERT(ShHash* table, void* item);
void* SHHASH_SEARCH(ShHash* table, const void* key);
void* SHHASH_SEARCHNEXT(ShHash* table, const void* key);
ShList* SHHASH_SEARCHSLOT(ShHash* table, const void* key);
void* SHHASH_REMOVE(ShHash* table);
int16_t SHHASH_CLEAR(ShHash* table);
void* SHHASH_GET_FIRST(ShHash* table);
void* SHHASH_GET_NEXT(ShHash* table);
int16_t SHHASH_TRAVERSAL(ShHash* table, void* user, ShTraverseFn callback);
ShHashStats* SHHASH_STATISTICS(ShHash* table, ShHashStats* out);

#ifdef __cplusplus
}
#endif
