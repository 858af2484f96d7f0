// Page hash tables: extendible hash tables kept in pages.
//
// A PageHash is a multimap from a 32-bit hash to 8 bytes of data.  Its
// buckets are pages of kind 6, all in one doubly linked chain in hash order;
// its directory is a page map (pagemap.h) of 2^d slots, slot = the top d bits
// of the hash (slot 0 when d = 0).  A bucket of local depth l holds every
// hash whose top l bits are its prefix and fills the 2^(d - l) consecutive
// slots from prefix * 2^(d - l).  A full bucket splits in two buddies (its
// upper half goes into a new page right after it in the chain); buddies merge
// again when deletes leave them small; the directory doubles when a bucket at
// full depth splits and halves when no bucket is left at full depth.  The
// depth never passes 16.  The owner gives a search routine (orders one
// bucket's entries, by hash first, and decides equality) and a visit routine
// for sweeps.  Two tables of a database use it: the row-lock table
// (rowlock.h) in the temporary file and the estimates table in the database
// file.
//
// Bucket page (kind 6, page size P; E = (P - 28) / 12 entries, 168 for 2048):
//
//   off  size    field
//   0    4       page id
//   4    1       kind byte: 6 in bits 0-2
//   6    2       entry count
//   10   4       previous bucket in the chain (0 none)
//   14   4       next bucket in the chain (0 none)
//   18   2       zero (copied to the new page on a split)
//   20   4       prefix: the top (local depth) bits every hash here shares
//   24   2       local depth
//   26   2       merge threshold: merge when the count falls to it
//   28   12 * E  entries in the search routine's order: hash (4), data (8)
//
// Per-database constants (Database.entry_limits): E, the merge ceiling
// M = 45E/100 and the merge step S = 10E/100.  Merge threshold of a page with
// count c: c - S clamped to 0 .. M; an insert raises it by one while below M.
//
// Switching: making a bucket writable may let other tasks run (its old image
// may be saved first).  An operation that made its bucket writable re-checks
// that the page still is the directory's bucket of its hash and starts over
// when it is not; a split, a merge and a halving run as one stretch in which
// no other task runs, so other tasks always see a whole structure.  A sweep
// lets other tasks run after every page and goes on from the end of the hash
// range it has swept.
//
// Statuses: 0; HASH_STATUS_FULL a full bucket that cannot split; 
// HASH_STATUS_DUPLICATE an equal entry exists; HASH_STATUS_NO_ENTRY none.
// Assertions: 51500 halving finds two pages in a slot pair, 51501 a buddy
// that is no bucket of this database, 51502 a directory fill deeper than the
// directory.
//
// The estimates table (HashEstimates, in Database.estimates): how many rows
// earlier queries found for a column and a value.  Entry data: kind (1 whole
// column, 0 column and value), zero, estimate (16 bits), sequence (32 bits);
// key C * 0x3EF8197B, XOR H(v) * 0x43551CF3 for a value entry.  Keeping its
// base and counter in the database header comes with the checkpoint.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/base/status.h"
#include "engine/storage/dbheader.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Value;
struct Database;

#define HASH_STATUS_FULL STATUS(28744, 1034)      // 0x040A7048, SQLCODE -210
#define HASH_STATUS_DUPLICATE STATUS(28673, 526)  // 0x020E7001, SQLCODE -193
#define HASH_STATUS_NO_ENTRY STATUS(5, 10084)     // 0x27640005, SQLCODE -189

#define HASH_PAGE_HEADER 28
#define HASH_ENTRY_SIZE 12
#define HASH_MAX_DEPTH 16

#pragma pack(push, 1)
typedef struct HashEntry {
  uint32_t hash;
  uint8_t data[8];
} HashEntry;

typedef struct HashPage {
  PageId page_id;      // 0
  uint8_t kind;        // 4: kind 6
  uint8_t zero5;       // 5
  uint16_t count;      // 6: entries
  uint16_t unused8;    // 8
  PageId prev;         // 10: previous bucket in the chain
  PageId next;         // 14: next bucket in the chain
  uint16_t zero18;     // 18: copied on a split
  uint32_t prefix;     // 20
  uint16_t depth;      // 24: local depth
  uint16_t threshold;  // 26: merge threshold
  HashEntry entries[1];// 28: E entries
} HashPage;
#pragma pack(pop)
static_assert(sizeof(HashEntry) == 12, "hash entry is 12 bytes");
static_assert(offsetof(HashPage, count) == 6 && offsetof(HashPage, prev) == 10 && offsetof(HashPage, next) == 14 &&
                  offsetof(HashPage, zero18) == 18 && offsetof(HashPage, prefix) == 20 &&
                  offsetof(HashPage, depth) == 24 && offsetof(HashPage, threshold) == 26 &&
                  offsetof(HashPage, entries) == 28,
              "bucket page layout");

// search(bucket, hash, data, out index): nonzero when an equal entry exists
// (index = its position), else 0 with index = the insertion position.
typedef int16_t (*HashSearchFn)(const HashPage* page, uint32_t hash, const uint8_t* data, uint16_t* index);
// visit(entry data, context): nonzero drops the entry; it may change the data.
typedef int16_t (*HashVisitFn)(uint8_t* data, void* context);

// Control record (default heap).
typedef struct PageHash {
  PageId root;         // directory: root of a page map
  uint16_t depth;      // global depth d
  uint32_t full_count; // buckets whose local depth is d
  HashSearchFn search;
  HashVisitFn visit;
} PageHash;

// The caller's cursor.  page is null when it holds no page.
typedef struct HashCursor {
  HashPage* page;
  uint16_t index;
  uint32_t hash;
  uint8_t data[8];
} HashCursor;

// With create: a first empty bucket and a leaf directory in the file whose
// page-id base is given (depth 0, one bucket at full depth).  Without: adopts
// the directory root given, depth and full-depth count from the chain.
PageHash* hash_open(PageId file_or_root, int16_t create, HashSearchFn search, HashVisitFn visit);
PageId hash_root(const PageHash* table);
// A table in a database file gives back its directory and every bucket;
// one in the temporary file keeps its pages.  Frees the control record.
void hash_destroy(PageHash* table);
Status hash_insert(PageHash* table, uint32_t hash, const uint8_t* data);
// Overwrites the data of the entry the search routine finds for (hash, data).
Status hash_update(PageHash* table, uint32_t hash, const uint8_t* data);
Status hash_delete(PageHash* table, uint32_t hash, const uint8_t* key_data);
// Positions on the first entry of the hash and copies its data: 1 found.
// With must_exist 0 a page that cannot be read gives 1 with no page and the
// data zeroed.  A cursor that finds nothing holds no page.
int16_t hash_cursor_first(PageHash* table, uint32_t hash, HashCursor* cursor, int16_t must_exist);
// The same from cached pages only, never reading: -1 when a page of the
// directory or the bucket is not in memory (nothing held).
int16_t hash_cursor_first_cached(PageHash* table, uint32_t hash, HashCursor* cursor);
int16_t hash_cursor_next(HashCursor* cursor);
void hash_cursor_close(HashCursor* cursor);
// Visits every entry, dropping those the visit routine answers nonzero for.
void hash_sweep(PageHash* table, void* context);

// ---- The estimates table --------------------------------------------------------
// The column statistics the estimates use (the catalog's statistics record
// will hold them; this is the part the estimates read and write).
typedef struct ColumnStats {
  uint16_t column_id;  // identifier word C
  uint8_t exclude;     // nonzero: no estimates for this column
  uint16_t estimate;   // running estimate
  uint16_t stored;     // estimate last stored
} ColumnStats;

typedef struct HashEstimates {
  PageHash* table;
  uint16_t base;       // observations below it are not stored
  uint32_t counter;    // sequence numbers handed out
  uint32_t mark;       // aging mark
} HashEstimates;

#define EST_KIND_VALUE 0
#define EST_KIND_COLUMN 1

// H(v) of a value (null pointer or NULL value: 0x2343ACCE).
uint32_t hash_est_value_hash(const struct Value* value);
// The key of a column's entry, or of a column and value (value null: the
// whole-column key).
uint32_t hash_est_key(uint16_t column_id, const struct Value* value);
// The running estimate after observing o rows.
uint16_t hash_est_running(uint16_t estimate, uint16_t observed, int16_t may_lower);
// Makes the database's estimates table anew in its database file (base 10,
// counter 0, mark 0); an existing one is destroyed first, pages and all.
void hash_est_create(struct Database* db);
// Adopts an estimates table of the database from its root, base and counter.
void hash_est_adopt(struct Database* db, PageId root, uint16_t base, uint32_t counter);
// Frees the control record only (database stop).
void hash_est_close(struct Database* db);
// Notes an observation of the current database: updates the running
// estimate and stores the observation when the table exists, the column is
// not excluded, the value is valid (or null: a whole-column entry) and o is
// at least the base.
void hash_est_observe(ColumnStats* column, const struct Value* value, uint16_t observed, int16_t may_lower,
                      int16_t force);
// Stores (column, value, o): an entry is updated only for a larger o or when
// forced; a new one takes the next sequence number.  Ages the table.
void hash_est_store(uint16_t column_id, const struct Value* value, uint16_t observed, int16_t force);
// The stored estimate, 0 when absent.
uint16_t hash_est_lookup(uint16_t column_id, const struct Value* value);
// The base for a column: the database's base - 1 with a table, else the
// column's running estimate.
uint16_t hash_est_base(const ColumnStats* column);

#ifdef __cplusplus
}
#endif
