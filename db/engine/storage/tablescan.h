// Table scans: the position of one walk over a table's rows in page-chain
// order, or over an index's entries in key order along its leaves, forwards
// or backwards, with the row locks its lock mode asks for; the list of open
// scans that row and entry moves keep valid; direct positioning at a row id;
// seeks and lookups of keys through an index; the insert page of bulk
// loads; and the loading of a scan's row buffer on first use.
//
// ScanState (59 bytes, in memory, owned by its table cursor; packed):
//   0  2  page kind: 2 table pages, 3 index leaf pages
//   2  4  status of the last step or row-lock request (0 granted; (0, 8) no
//         page in no-wait mode; TSCAN_STATUS_PAGE_LOST the page went away)
//   6  2  index id of the entries to return; -3 for table scans
//   8  4  first page (the table's first page, or the index's root)
//  12  4  current page, 0: the scan stands nowhere
//  16  4  page map root the scan fills while the table's page count is not
//         counted yet, 0 none
//  20  4  page ordinal: position of the current page in the chain (0 first)
//  24  2  slot
//  26  2  entry count of the current page
//  28  4  the fixed current page, null when not held
//  32  4  next scan in the open-scan list
//  36  4  the table
//  40  1  lock mode 0-3
//  41  1  lock options: TSCAN_TEST_ONLY
//  42  5  RowId of the current row; slot 255 = no row
//  47  2  owner: the connection that started the scan
//  49  1  flags TSCAN_*
//  50  9  reserved, zero
//
// Lock modes: 0 and 1 take no lock in the scan; 2 locks every row the scan
// stops on (shared); 3 also locks the end position (the first page with
// slot 255), through the scan's index unless an equal-key run is walked.
// A refused lock leaves the scan where it stood before the step.
//
// Index scans (kind 3) walk the leaves of an index's B-tree along their
// chain and return the entries of their own index id (other indexes'
// entries in the same leaves are stepped over); the row is the entry's row
// id.  With the equal-run flag a step ends the scan when the next entry's
// first five key bytes differ from those of the entry it left, or its index
// id is above the scan's.  The B-tree keeps index scans on their entries
// while entries move (btree.h).
//
// The database's open-scan list (Database.open_scans) holds every started
// table and index scan until it is reset; whoever moves rows or entries
// fixes up the scans of their kind.
//
// Removing a row (counted or not, or marking it deleted) moves every open
// scan that stands on it on to the following row and marks it already on
// the next row, so that the next step returns that row; a page leaving the
// chain takes its scans to the next page.  A scan that still meets a page
// that is no longer of its kind ends with TSCAN_STATUS_PAGE_LOST.
//
// A step that follows a chain link (table pages, or index leaves) checks
// the page it reaches before it is used: a link naming the page itself or a
// page beyond its file, a page of another kind or owner (index scans: not a
// leaf), a page whose link back does not name the page left, or, while the
// walk's place in the chain is known (it began at the chain's first page,
// or at its last with the page count counted), a step past the table's page
// count (not counted: past the pages of the file) or before its first page
// is damage in the chain, assertion 52302.  A walk can therefore neither
// loop nor leave its table: a loop needs both links of its pages damaged
// alike, and then meets the count.
//
// Assertions: 52301 an index deeper than the 8 levels of an index path on
// the way down to its first or last leaf (51102: a page on the way that is
// not an index page, idxscan.h); 52302 a damaged page chain.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"
#include "engine/storage/rowimage.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct IndexDef;
struct IndexCursor;
struct Value;
struct ValueVector;

#define TSCAN_KIND_TABLE 2
#define TSCAN_KIND_INDEX 3
#define TSCAN_TABLE_INDEX (-3)

// flags
#define TSCAN_ON_NEXT 0x01     // already on the next row: the next step stays
#define TSCAN_EQUAL_RUN 0x02   // index scans: stop when the key changes
#define TSCAN_NO_WAIT 0x08     // pages only from the cache, (0, 8) otherwise
#define TSCAN_WAKE_A 0x10      // both set: moving off the row wakes its
#define TSCAN_WAKE_B 0x20      //   lock's waiters, and 0x20 is cleared
#define TSCAN_ORDINAL_KNOWN 0x40  // the ordinal is the page's place in the chain
                                  // (the walk began at its first or counted last page)
// lock options
#define TSCAN_TEST_ONLY 0x01

// (0, 8): in no-wait mode the page was not in memory.
#define TSCAN_STATUS_NO_PAGE STATUS(0, 0x0008)
// The scan's page was freed or reused under it: the scan ended without
// having reached the end of its rows.
#define TSCAN_STATUS_PAGE_LOST STATUS(0x7008, 0x0402)  // 40W08

#pragma pack(push, 1)
typedef struct ScanState {
  uint16_t kind;
  Status status;
  int16_t index_id;
  PageId first_page;
  PageId current_page;
  PageId page_map;
  uint32_t ordinal;
  uint16_t slot;
  uint16_t count;
  uint8_t* page;
  struct ScanState* next;
  struct TableDef* table;
  uint8_t lock_mode;
  uint8_t lock_options;
  RowId row;
  uint16_t owner;
  uint8_t flags;
  uint8_t reserved[9];
} ScanState;
#pragma pack(pop)
static_assert(sizeof(ScanState) == 59, "scan state record");
static_assert(__builtin_offsetof(ScanState, status) == 2 && __builtin_offsetof(ScanState, index_id) == 6 &&
                  __builtin_offsetof(ScanState, first_page) == 8 &&
                  __builtin_offsetof(ScanState, current_page) == 12 &&
                  __builtin_offsetof(ScanState, page_map) == 16 && __builtin_offsetof(ScanState, ordinal) == 20 &&
                  __builtin_offsetof(ScanState, slot) == 24 && __builtin_offsetof(ScanState, count) == 26 &&
                  __builtin_offsetof(ScanState, page) == 28 && __builtin_offsetof(ScanState, next) == 32 &&
                  __builtin_offsetof(ScanState, table) == 36 && __builtin_offsetof(ScanState, lock_mode) == 40 &&
                  __builtin_offsetof(ScanState, lock_options) == 41 && __builtin_offsetof(ScanState, row) == 42 &&
                  __builtin_offsetof(ScanState, owner) == 47 && __builtin_offsetof(ScanState, flags) == 49,
              "scan state offsets");

// Clears every field; slot 255.
void tscan_init(ScanState* scan);
// Positions on the first / last row of the table, or with an index on the
// first / last entry of that index (descending along the first / last child
// of every interior page).  Result: the status; 0 with slot 255 when there
// is none.
Status tscan_start(struct TableDef* table, struct IndexDef* index, ScanState* scan);
Status tscan_start_last(struct TableDef* table, struct IndexDef* index, ScanState* scan);
// Takes over the leaf position an index descent reached (the cursor's fixed
// leaf goes to the scan): the scan becomes an index scan of the cursor's
// index standing on the cursor's leaf entry, not registered.
void tscan_from_index_cursor(ScanState* scan, struct IndexCursor* cursor);
// The same, then registered, and the entry examined (locked by the lock
// mode); when it is not one to return the scan steps forward.  Result: the
// scan's status.
Status tscan_start_at_index_cursor(ScanState* scan, struct IndexCursor* cursor);
// One step.  At the end the current page becomes 0: after tscan_next the
// scan is reset; after tscan_prior it has left the list with its page
// released and its last row id kept.  Result: the scan's status.
Status tscan_next(ScanState* scan);
Status tscan_prior(ScanState* scan);
// Releases the page, current page 0, slot 255, leaves the open-scan list.
void tscan_reset(ScanState* scan);
void tscan_close(ScanState* scan);
// Releases the held page; with flags 0x10 and 0x20 wakes the waiters on
// the row's lock and clears 0x20.
void tscan_release_page(ScanState* scan);
void tscan_release_row_lock(ScanState* scan);
// Sets the scan's row; 1 when the row exists (slot 255 counts as existing).
// The page is always looked at.  No-wait: a missing page gives (0, 8), 0.
int16_t tscan_position_at_row(ScanState* scan, struct TableDef* table, const RowId* row);
// Sets the scan onto a row id (page and slot) without checks.
void tscan_position_copy(ScanState* scan, struct TableDef* table, const RowId* row);
// The row lock of the lock mode on the current row; stored in the scan.
Status tscan_lock_current_row(ScanState* scan);
// Lets the scan fill the table's page map while the table's page count is
// not counted: makes the map when the table has none.  Call before
// tscan_start.  A count learnt at the last page is that page's ordinal + 1;
// a count below 25 drops the map.
void tscan_attach_page_map(ScanState* scan);

// Visits every row of the table in page-chain order through a table scan
// (lock mode 0, no page held during a visit) until a visit answers a status.
// The connection's cancel check runs at every page change (every_row: before
// every row) and answers (68, 1308); a row removed while other tasks ran
// there is stepped over.  Result: 0 or the first status.
typedef Status (*TscanRowVisit)(const RowId* row, void* context);
Status tscan_each_row(struct TableDef* table, int16_t every_row, TscanRowVisit visit, void* context);
#define TSCAN_STATUS_CANCELLED STATUS(68, 1308)

// ---- Lookups through an index ----------------------------------------------------------
// Positions the scan by the first `given` values of the key vector (key
// order), forwards on the first entry at or after the key, backwards on the
// last entry at or before it.  The key values are evaluated first: when one
// is NULL (and not a constant) the result is its position counted from 1
// (below every status) and the scan is untouched.  With every key column
// given: no equal entry resets the scan (after a step that locks the gap
// when the lock mode is above 2); an equal entry in a unique index, or in a
// tree whose keys begin with a row id under lock mode below 3, sets the
// equal-run flag.  A backward seek under lock mode above 2 first locks the
// entry after its position.  In no-wait mode a failed descent gives (0, 8).
// Result otherwise: the scan's status (0, or the lock refusal).
Status iscan_seek_key(struct TableDef* table, struct IndexDef* index, ScanState* scan, struct ValueVector* keys,
                      uint16_t given, int16_t backwards);
// 1 and the entry's row id when the index holds an entry equal to the key.
int16_t iscan_find_key(struct TableDef* table, struct IndexDef* index, struct ValueVector* keys, RowId* out);
// 1 when the index holds the entry of this row with the key taken from the
// row vector (parallel to the table's columns).  The descent runs without
// waiting for pages and is tried again, other tasks running in between,
// until it succeeds; after 16 failed tries one descent that may read decides.
int16_t iscan_key_exists(struct TableDef* table, struct IndexDef* index, struct ValueVector* row_vector,
                         const RowId* row);

// ---- Bulk loads ----------------------------------------------------------------------------
// Chooses the table's insert page for a row about to be loaded: from the
// index position of the row's key (after equal keys) backwards around the
// leaf, the rows' pages of the index's entries (at most 10 distinct pages,
// each only when cached) are looked at; the first one without slots, or
// whose free space times (slot count + 1) exceeds the page size, becomes the
// insert page; none found: no insert page.  Nothing for a table without
// rows or without index.
void row_pick_insert_page(struct TableDef* table, struct IndexDef* index, struct ValueVector* row_vector);
// The current connection changes the current database in bulk (mode 1: the
// first change of each page after the checkpoint records its page image for
// undo) / no longer.
void cache_begin_bulk_change(uint16_t mode);
void cache_end_bulk_change(void);

// ---- Called by the row store ----------------------------------------------------------
// The row leaves (or is marked deleted): scans on it move to the next row.
void tscan_move_off_row(const RowId* row);
// The page leaves the table's chain (next: its successor): scans on it
// move to the next page's first slot.
void tscan_page_leaving(PageId page, PageId next);
// The map is released: scans forget it.
void tscan_forget_page_map(PageId root);
// The head of the current database's open-scan list.
ScanState* tscan_open_scans(void);

// The evaluate routine of a column value of a scan's row buffer: the
// value's owner is the RowBuffer, whose scan gives the current row.
void row_load_on_use(struct Value* value);

#ifdef __cplusplus
}
#endif
