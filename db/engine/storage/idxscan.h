// Index scans: the cursor of one descent from an index's root to a leaf
// position, the comparison of a search key with an entry (falling back to
// the table row when the stored prefixes tie), the descent itself and the
// moves of its path to the neighbouring leaf.
//
// IndexCursor (in memory, on the caller's stack; nothing in it owns memory):
//   path        8 levels from the root: page id, entry taken, entry count;
//               the leaf level (path[depth]) holds the leaf position
//   depth       interior levels passed
//   leaf entry  entry index found in the leaf
//   flags       ICUR_*
//   page        the fixed leaf after a descent (the caller releases it)
//   keys        key values in key order (entry i = key column i)
//   table       the table whose rows the entries name (a foreign key's
//               parent table during its descent)
//   index, index id, operation row, compare row (slot 255: none)
//   key image   the search key (idxkey.h), its length and where its parts start
//   result      last comparison: 1 search key after the entry, 2 equal, 4 before
// A tree deeper than the 8 levels of the path is assertion 51101; a page
// reached on the way down (or along the path to a neighbouring leaf) that is
// not an index page, or not a leaf where a leaf must be, is assertion 51102
// before anything of it is used.
#pragma once
#include <stdint.h>
#include "engine/storage/idxkey.h"
#include "engine/storage/rowimage.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct IndexDef;
struct ValueVector;

#define ICUR_LEVELS 8
#define ICUR_ANY_ROW 0x01
#define ICUR_NO_WAIT 0x02
#define ICUR_EQUAL_MET 0x08
#define ICUR_NULL_PART 0x10
#define ICUR_LAST_EQUAL 0x20
#define ICUR_PLACEHOLDER 0x40
#define ICUR_ESTIMATE 0x80

typedef struct IndexPathLevel {
  PageId page;
  uint16_t entry;
  uint16_t count;
} IndexPathLevel;

typedef struct IndexCursor {
  IndexPathLevel path[ICUR_LEVELS];
  uint16_t depth;
  uint16_t leaf_entry;
  uint8_t flags;
  uint8_t* page;
  struct ValueVector* keys;
  struct TableDef* table;
  struct IndexDef* index;
  uint16_t index_id;
  RowId op_row;
  RowId cmp_row;
  uint8_t key[IDXKEY_MAX];
  uint16_t key_length;
  uint8_t* key_parts;
  uint8_t result;
} IndexCursor;

// Builds the key image from the key vector; returns it.
uint8_t* iscan_setup_key(IndexCursor* cursor);
// The top of the path, or null when the descent failed (no wait, a missing
// parent table of a foreign key).  The leaf stays fixed in cursor->page.
IndexPathLevel* iscan_descend(IndexCursor* cursor);
// Move the path to the first entry of the next leaf / the last entry of the
// previous leaf (the new leaf fixed in the cursor instead); 0 when there is
// none (the cursor unchanged).
int16_t iscan_next_leaf(IndexCursor* cursor);
int16_t iscan_prior_leaf(IndexCursor* cursor);
uint8_t iscan_check_position(IndexCursor* cursor, struct TableDef* table, uint8_t* entry);
uint8_t iscan_compare_row(IndexCursor* cursor, uint16_t start_column, const RowId* row);
uint8_t iscan_compare_rowid(const RowId* a, const RowId* b);
// The fraction of the index's entries before the key (after equal keys when
// asked), in 256ths of a percent: 25600 = all, never more; 0 for a table
// without rows.  The descent stops early once the levels passed spread the
// entries over 1000 parts.
uint16_t iscan_estimate_key_fraction(struct TableDef* table, struct IndexDef* index, struct ValueVector* keys,
                                     int16_t after_equal);

#ifdef __cplusplus
}
#endif
