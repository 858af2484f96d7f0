// B-tree indexes: the index page format, insert and delete of entries with
// their uniqueness and foreign-key checks, leaf splits and shifts, separator
// upkeep, root changes that keep the root's page id, the repair of open
// index scans, index build and drop, and the outstanding-reference counts of
// foreign keys.  The descent and the comparison are idxscan.h, the key image
// idxkey.h.
//
// Every index is a B+-tree of index pages (kind 3).  A primary key and the
// foreign keys that refer to it share one tree: a child row's entry carries
// the parent row's id at the front of its key.
//
// Index page (P = page size; offsets of keys count from byte 20):
//   0-19   page header: 4 kind (3 | 0x10 root | 0x20 leaf), 6 entry count n,
//          8 free offset, 10 / 14 previous / next leaf (0 on interior pages),
//          18 owner table id
//   20     entries 0 .. n-1 and the end entry n: 8 bytes each on a leaf, 12 on
//          an interior page
//   ...    free space = free offset - 8(n+1) (12(n+1) interior; 9 and 13 per
//          entry for databases of format versions below 10, which store the
//          older layout)
//   20 + free offset .. P-1   key area
//
// Entry (leaf 8 bytes; interior: the same 8 and the child page id):
//   0  4  page id of the row           } the RowId of the row
//   4  1  slot of the row              }
//   5  11 bits (byte 5, bits 0-2 of byte 6): index id
//   6  word bits 3-14: key offset (from byte 20); bit 15: placeholder
//         reference (the key's leading row id names a placeholder parent row)
//   8  4  interior only: child page id
// The end entry carries only its key offset (leaf: P - 20) or its child
// (interior: the rightmost child).
//
// Leaf keys lie in entry order from the free offset up to P; the key of entry
// i runs from its key offset to the key offset of the next entry with another
// offset.  Adjacent equal keys are stored once (the entries share the
// offset).  Interior keys: each key entry owns a slot of S + 5 bytes (S the
// index's prefix bytes, at most 15 in all) taken from the free offset
// downwards, holding the separator: the largest key of that child.
//
// FkPendingCount (default heap, list headed in Database.fk_pending):
//   next, table id 16, index id 16, count 32, connection 16.
//
// Statuses: (20482, 524) -195 NULL key part; (20485, 524) -196 duplicate in a
// unique index; (28673, 526) -193 duplicate primary key; (20483, 524) -194 no
// parent for a foreign key (also: the index is not built); (28677, 526) -198
// the primary key or UNIQUE constraint is referenced; (5, 10084) -189 no
// such entry; (68, 1308) -299 cancelled.
// Assertions: 52200 the parent table of a foreign key is missing; 52201 a key
// longer than its index's key slot; 52202 the tree would grow past 8 levels;
// 52203 re-inserting the old key of a failed replace failed; 52309 the table
// of btree_delete_index_entries is missing.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/rowimage.h"

#define BT_ROOT 0x10
#define BT_LEAF 0x20

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct IndexDef;
struct ValueVector;

#define BT_PLACEHOLDER 0x8000
#define BT_BUILT 0x01  // IndexDef.flags2

#define BT_STATUS_NULL_KEY STATUS(20482, 524)
#define BT_STATUS_DUPLICATE STATUS(20485, 524)
#define BT_STATUS_DUPLICATE_PRIMARY STATUS(28673, 526)
#define BT_STATUS_NO_PARENT STATUS(20483, 524)
#define BT_STATUS_REFERENCED STATUS(28677, 526)
#define BT_STATUS_NO_ENTRY STATUS(5, 10084)
#define BT_STATUS_CANCELLED STATUS(68, 1308)

#pragma pack(push, 1)
typedef struct FkPendingCount {
  struct FkPendingCount* next;
  uint16_t table_id;
  uint16_t index_id;
  int32_t count;
  uint16_t connection;
} FkPendingCount;
#pragma pack(pop)
static_assert(sizeof(FkPendingCount) == 14, "pending count record");

// ---- Entry fields (current layout, in memory) ------------------------------------
static inline int bt_is_leaf(const uint8_t* page) { return (page[4] & BT_LEAF) != 0; }
// 8 on a leaf, 12 on an interior page.
static inline uint16_t bt_entry_size(const uint8_t* page) {
  return bt_is_leaf(page) ? INDEX_LEAF_ENTRY : INDEX_INTERIOR_ENTRY;
}
static inline uint8_t* bt_entry(uint8_t* page, uint16_t i) {
  return page + PAGE_HEADER_SIZE + (size_t)i * bt_entry_size(page);
}
static inline uint16_t bt_key_offset(const uint8_t* e) { return (uint16_t)(((e[6] | e[7] << 8) >> 3) & 0x0FFF); }
static inline uint16_t bt_entry_index_id(const uint8_t* e) { return (uint16_t)((e[5] | e[6] << 8) & INDEX_VALUE_MASK); }
static inline int16_t bt_entry_placeholder(const uint8_t* e) { return (e[7] & 0x80) ? 1 : 0; }
static inline PageId bt_entry_child(const uint8_t* e) {
  return (PageId)e[8] | (PageId)e[9] << 8 | (PageId)e[10] << 16 | (PageId)e[11] << 24;
}
// The entry's key bytes in the page.
static inline uint8_t* bt_entry_key(uint8_t* page, uint16_t i) {
  return page + PAGE_HEADER_SIZE + bt_key_offset(bt_entry(page, i));
}
// A leaf entry's key length: up to the next entry with another offset.
static inline uint16_t bt_leaf_key_length(const uint8_t* page, uint16_t i) {
  uint8_t* p = (uint8_t*)page;
  uint16_t n = ((const PageHeader*)page)->count;
  uint16_t o = bt_key_offset(bt_entry(p, i));
  uint16_t j = (uint16_t)(i + 1);
  while (j < n && bt_key_offset(bt_entry(p, j)) == o) j++;
  uint16_t next = bt_key_offset(bt_entry(p, j));
  return next > o ? (uint16_t)(next - o) : 0;
}
// The key slot of interior entries: S + 5 bytes, at most 15.
uint16_t bt_key_slot(const struct IndexDef* index);

// ---- Interfaces -------------------------------------------------------------------
PageId btree_create(struct TableDef* table);
Status btree_insert(struct TableDef* table, struct IndexDef* index, struct ValueVector* keys, const RowId* row);
Status btree_delete(struct TableDef* table, struct IndexDef* index, struct ValueVector* keys, const RowId* row);
Status btree_replace(struct TableDef* table, struct IndexDef* index, struct ValueVector* old_keys,
                     struct ValueVector* new_keys, const RowId* row);
Status btree_build_index(struct TableDef* table, struct IndexDef* index);
int16_t btree_count_rows_check(struct TableDef* table, struct IndexDef* index);
void btree_empty_index(struct IndexDef* index, int16_t free_root);
void btree_delete_index_entries(uint16_t table_id, struct IndexDef* index);
void btree_fk_count_add(uint16_t table_id, uint16_t index_id, int32_t delta);
void btree_fk_counts_clear(void);
Status btree_fk_find_violation(const char** table_name, const char** index_name);
// 1 when the first foreign key of the query's table that refers to the
// table has an outstanding count; 0 when not, and 0 when there is none (a
// caller asks whether referenced rows may still be pending).
int16_t btree_fk_has_pending(struct TableDef* table, struct TableDef* query_table);

// ---- Checks (tests and the consistency walk) ---------------------------------------
// Checks one page of the index: kind, counts, offsets in range, key order of
// the entries (1 when sound).
int16_t btree_check_page(struct IndexDef* index, PageId page);
// Checks the whole tree: every page, separators against their children, the
// leaf chain, and returns the number of leaf entries (-1 when unsound).
int32_t btree_check_tree(struct TableDef* table, struct IndexDef* index);

// ---- Open scans and row locks ---------------------------------------------------------
// Every change of entries moves the index scans (tablescan.h, kind 3) of the
// database's open-scan list that stand on the leaves it touches: entries
// opened or removed before a scan shift its slot, a scan on a removed entry
// names the following one and is marked already on the next, scans on moved
// entries follow them to the other leaf, and scans on a page whose content
// moves (root split, root collapse) move with it.  A scan moved off a page
// gives up the fix it held there.
// The row locks the tree takes go to the row-lock table (rowlock.h):
// shared on a foreign key's parent row, exclusive on a placeholder parent,
// and, while some lock names an index, the test of the next key and the
// shared lock through the index.  A row held by another connection is waited
// for.  In restore mode (a rollback runs, or the old key of a failed replace
// goes back) nothing that can be refused is asked for.  A hook replaces the
// table (tests force refusals with it): mode 0 shared, 1 exclusive, 2 test
// through the index, 3 release, 4 shared through the index; restore 1 in
// restore mode, when its answer is ignored.
typedef Status (*BtLockHook)(const RowId* row, int16_t mode, int16_t restore);
void btree_set_lock_hook(BtLockHook hook);

#ifdef __cplusplus
}
#endif
