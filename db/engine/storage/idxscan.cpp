// Index scans: the descent of an IndexCursor and its comparisons (see idxscan.h).
#include "engine/storage/idxscan.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"

namespace {

// Finds the place of a search key in a B-tree index and moves from there to neighbouring leaves. A
// descent builds the key image, binary-searches the interior pages and then the leaf, and records
// the levels in the cursor's path, which the leaf moves later climb and descend again. Probes
// compare stored key bytes first and read the table row only on a tie that the bytes cannot
// settle. The row last found equal is remembered in the cursor, so meeting it again needs no
// second comparison. The estimate runs the same descent and turns the path into a fraction.
const RowId kNoRow = {0, ROW_NO_SLOT};

uint16_t iscan_entry_count(const uint8_t* page) { return reinterpret_cast<const PageHeader*>(page)->count; }
bool iscan_is_leaf(const uint8_t* page) { return (page[4] & BT_LEAF) != 0; }

// A page of the descent: every page reached from the root must be an index
// page (assertion 51102 before it is used); null in no-wait mode when it is
// not in memory.
uint8_t* iscan_check_kind(uint8_t* p) {
  if (p && (p[4] & PAGE_KIND_MASK) != PAGE_KIND_INDEX) engine_assert_fail(51102);
  return p;
}
uint8_t* iscan_fix(IndexCursor* c, PageId id) {
  return iscan_check_kind((c->flags & ICUR_NO_WAIT) ? page_fix_read_or_null(id) : page_fix_read(id));
}
uint8_t* iscan_fix_waiting(PageId id) { return iscan_check_kind(page_fix_read(id)); }

// The row an entry stands for in comparisons: the key's leading row id when
// keys begin with one, else the entry's own row.
void iscan_entry_lead(const IndexCursor* c, uint8_t* page, uint8_t* entry, RowId* out) {
  if (c->index->flags & INDEX_CONSTRAINT) memcpy(out, page + PAGE_HEADER_SIZE + bt_key_offset(entry), sizeof(RowId));
  else memcpy(out, entry, sizeof(RowId));
}

// Descends from level `from` (whose entry is set) to the leaf, taking the
// first (0) or the last entry at every level below.
int16_t iscan_walk_down(IndexCursor* c, uint16_t from, int16_t last) {
  for (uint16_t l = from; l < c->depth; l++) {
    uint8_t* p = iscan_fix_waiting(c->path[l].page);
    if (iscan_is_leaf(p)) engine_assert_fail(51102);
    c->path[l].count = iscan_entry_count(p);
    // An interior page with count entries to search has count + 1 children, so entry may equal
    // count and then names the last child.
    if (c->path[l].entry > c->path[l].count) c->path[l].entry = c->path[l].count;
    PageId child = bt_entry_child(bt_entry(p, c->path[l].entry));
    page_release(p);
    c->path[l + 1].page = child;
    if (l + 1 < c->depth) {
      uint8_t* q = iscan_fix_waiting(child);
      c->path[l + 1].count = iscan_entry_count(q);
      page_release(q);
      c->path[l + 1].entry = last ? c->path[l + 1].count : 0;
    }
  }
  uint8_t* leaf = iscan_fix_waiting(c->path[c->depth].page);
  if (!iscan_is_leaf(leaf)) engine_assert_fail(51102);
  uint16_t n = iscan_entry_count(leaf);
  c->path[c->depth].count = n;
  c->path[c->depth].entry = last ? (n ? (uint16_t)(n - 1) : 0) : 0;
  if (c->page) page_release(c->page);
  c->page = leaf;
  c->leaf_entry = c->path[c->depth].entry;
  return 1;
}

// Where the cursor's key stands against an entry (iscan_check_position is
// this routine; the descent calls it inline).
inline uint8_t iscan_position(IndexCursor* c, TableDef* table, uint8_t* entry) {
  const IndexDef* ix = c->index;
  uint8_t* page = c->page;
  RowId lead;
  iscan_entry_lead(c, page, entry, &lead);
  // A lead equal to cmp_row was already found equal, or is the operation's own row put there by
  // iscan_descend, so both key comparisons are skipped.
  bool known = c->cmp_row.slot != ROW_NO_SLOT && memcmp(&lead, &c->cmp_row, sizeof(RowId)) == 0;
  if (!known) {
    uint16_t k = ix->prefix_columns < ix->key_count ? ix->prefix_columns : ix->key_count;
    uint8_t* stored = page + PAGE_HEADER_SIZE + bt_key_offset(entry) + (ix->flags & INDEX_CONSTRAINT ? sizeof(RowId) : 0);
    uint8_t r = idxkey_compare_parts(c->key_parts, stored, k);
    if (!(r & CMP_EQUAL)) return c->result = r;
    if (!(ix->flags & INDEX_PREFIX_DECIDES)) {
      TableDef* saved = c->table;
      if (table) c->table = table;
      // After an exact tie the row is read from column k on; otherwise the last stored part may be
      // shortened and its column is compared again. With k = 2 that means starting at column 2 or
      // at column 1. A result of 0 means that the row's page was not in memory under no-wait, and
      // it travels up to end the descent.
      uint8_t r2 = iscan_compare_row(c, (r & IDXKEY_EXACT) ? k : (uint16_t)(k ? k - 1 : 0), &lead);
      c->table = saved;
      if (r2 != CMP_EQUAL) return c->result = r2;
    }
    c->cmp_row = lead;
    if (ix->flags & INDEX_CONSTRAINT) memcpy(c->key, &lead, sizeof(RowId));
  }
  c->flags |= ICUR_EQUAL_MET;
  if (bt_entry_placeholder(entry)) c->flags |= ICUR_PLACEHOLDER;
  else c->flags &= (uint8_t)~ICUR_PLACEHOLDER;
  uint16_t eid = bt_entry_index_id(entry);
  if (eid == c->index_id) {
    // When any row will do, the entry's own row is handed back through op_row; otherwise op_row
    // breaks the tie among equal keys.
    if (c->flags & ICUR_ANY_ROW) {
      memcpy(&c->op_row, entry, sizeof(RowId));
      return c->result = CMP_EQUAL;
    }
    RowId own;
    memcpy(&own, entry, sizeof own);
    return c->result = iscan_compare_rowid(&c->op_row, &own);
  }
  // Equal keys are ordered by index id: a cursor with id 5 stands after an entry with id 3 and
  // before one with id 7.
  bool after = eid < c->index_id || ((c->flags & ICUR_NULL_PART) && (c->flags & ICUR_ANY_ROW) && c->index_id == 0);
  return c->result = after ? CMP_GREATER : CMP_LESS;
}

// A probe of the descent's binary searches.  The key parts decide most
// probes on their own; an equal comparison, or an entry whose lead row is
// the row already found equal, takes the whole position check.  A probe
// decided here leaves the cursor's result to the caller.
struct IscanProbe {
  const uint8_t* parts;
  uint16_t k;
  bool lead_in_key;
};
inline uint8_t iscan_probe(IndexCursor* c, const IscanProbe& q, uint8_t* page, uint8_t* entry) {
  const uint8_t* key = page + PAGE_HEADER_SIZE + bt_key_offset(entry);
  if (c->cmp_row.slot != ROW_NO_SLOT && memcmp(q.lead_in_key ? key : entry, &c->cmp_row, sizeof(RowId)) == 0)
    return iscan_position(c, nullptr, entry);
  uint8_t r = idxkey_compare_parts(q.parts, key + (q.lead_in_key ? sizeof(RowId) : 0), q.k);
  if (r & CMP_EQUAL) return iscan_position(c, nullptr, entry);
  return r;
}

}  // namespace

extern "C" {

uint8_t iscan_compare_rowid(const RowId* a, const RowId* b) {
  if (a->page != b->page) return a->page > b->page ? CMP_GREATER : CMP_LESS;
  if (a->slot != b->slot) return a->slot > b->slot ? CMP_GREATER : CMP_LESS;
  return CMP_EQUAL;
}

// cmp_row must be set before this call, because it becomes the leading row id of the image when
// the index has one. key_parts points into the cursor's own key array, so a cursor copied by
// assignment would still point into the old one.
uint8_t* iscan_setup_key(IndexCursor* c) {
  uint8_t noted = 0;
  uint16_t parts = 0;
  c->key_length = idxkey_build(c->index, c->keys, &c->cmp_row, (c->flags & ICUR_LAST_EQUAL) != 0, c->key, &noted,
                               &parts);
  c->key_parts = c->key + parts;
  if (noted & IDXKEY_NOTED_NULL) c->flags |= ICUR_NULL_PART;
  else c->flags &= (uint8_t)~ICUR_NULL_PART;
  return c->key;
}

uint8_t iscan_compare_row(IndexCursor* c, uint16_t start, const RowId* row) {
  uint8_t* fixed = nullptr;
  if (c->flags & ICUR_NO_WAIT) {
    fixed = page_fix_read_or_null(row->page);
    if (!fixed) return 0;
  }
  const IndexDef* ix = c->index;
  uint8_t saved = conn_current ? conn_current->activity : 0;
  if (conn_current) conn_current->activity = 4;
  uint8_t r = CMP_EQUAL;
  for (uint16_t j = start; j < ix->key_count; j++) {
    Value* v = c->keys && j < c->keys->count ? vec_get(c->keys, j) : nullptr;
    r = row_read_column(row, c->table, ix, (uint16_t)(ix->keys[j].id_order & 0x7FFF), v);
    if (r != CMP_EQUAL) {
      // A missing value in a last-of-equal search counts as greater than the column it differs
      // from, in line with the 0x01 0xFF part.
      if ((c->flags & ICUR_LAST_EQUAL) && !v) r = CMP_GREATER;
      else if (v && !(v->state & VAL_NULL) && !(ix->keys[j].id_order & INDEX_KEY_ASCENDING)) {
        // NULL sorts first in both directions, as in the stored key prefix:
        // only two values compare the other way round.
        bool stored_null = r == CMP_GREATER &&
                           row_read_column(row, c->table, ix, (uint16_t)(ix->keys[j].id_order & 0x7FFF), nullptr) ==
                               CMP_EQUAL;
        // On a descending column a search for 7 against a stored 5 reads as greater and becomes
        // less, which places 7 before 5.
        if (!stored_null) r = r == CMP_GREATER ? CMP_LESS : r == CMP_LESS ? CMP_GREATER : r;
      }
      break;
    }
  }
  if (conn_current) conn_current->activity = saved;
  if (fixed) page_release(fixed);
  return r;
}

uint8_t iscan_check_position(IndexCursor* c, TableDef* table, uint8_t* entry) {
  return iscan_position(c, table, entry);
}

// Each interior level picks the child that can hold the first equal key, or the last one under
// ICUR_LAST_EQUAL, and the leaf search then settles the entry. For a foreign key the parent table
// stands in as c->table during the descent, and every return leaves the cursor's own table in
// place.
IndexPathLevel* iscan_descend(IndexCursor* c) {
  IndexDef* ix = c->index;
  c->depth = 0;
  c->flags &= (uint8_t)~(ICUR_EQUAL_MET | ICUR_PLACEHOLDER);
  c->index_id = ix->id;
  c->page = nullptr;
  bool fk = (ix->flags & INDEX_FOREIGN_KEY) != 0;
  c->cmp_row = ((c->flags & ICUR_ANY_ROW) || fk) ? kNoRow : c->op_row;
  TableDef* own_table = c->table;
  TableDef* parent = nullptr;
  if (fk) {
    Status st = 0;
    parent = tdef_table_use(ix->owner, &st);
    if (!parent) return nullptr;
    c->table = parent;
  }
  iscan_setup_key(c);
  auto fail = [&]() -> IndexPathLevel* {
    if (c->page) page_release(c->page);
    c->page = nullptr;
    if (parent) tdef_table_release(parent);
    c->table = own_table;
    return nullptr;
  };
  bool equal_right_interior = false;
  uint32_t product = 1;
  const IscanProbe q = {c->key_parts, ix->prefix_columns < ix->key_count ? ix->prefix_columns : ix->key_count,
                        (ix->flags & INDEX_CONSTRAINT) != 0};
  // The position checks leave these flags as they are.
  const bool last_equal = (c->flags & ICUR_LAST_EQUAL) != 0, any_row = (c->flags & ICUR_ANY_ROW) != 0;
  PageId id = ix->root;
  for (;;) {
    if (c->depth >= ICUR_LEVELS) engine_assert_fail(51101);
    uint8_t* p = iscan_fix(c, id);
    if (!p) return fail();
    c->page = p;
    uint16_t n = iscan_entry_count(p);
    c->path[c->depth].page = id;
    c->path[c->depth].count = n;
    if (iscan_is_leaf(p)) break;
    uint16_t low = 0, high = n;
    bool probed = false;
    uint8_t last = 0;
    while (low < high) {
      uint16_t probe = (uint16_t)((low + high) / 2);
      uint8_t r = iscan_probe(c, q, p, p + PAGE_HEADER_SIZE + (size_t)probe * INDEX_INTERIOR_ENTRY);
      if (r == 0) return fail();
      probed = true;
      last = r;
      // An equal entry sends a last-of-equal search to its right, yet the last equal key may end
      // the leaf on the left, so the event is remembered for the step back after the leaf search.
      if ((r & CMP_EQUAL) && last_equal) {
        equal_right_interior = true;
        low = (uint16_t)(probe + 1);
      } else if (r & CMP_GREATER) {
        low = (uint16_t)(probe + 1);
      } else {
        high = probe;
      }
    }
    if (probed) c->result = last;
    c->path[c->depth].entry = low;
    id = bt_entry_child(bt_entry(p, low));
    page_release(p);
    c->page = nullptr;
    c->depth++;
    if (c->flags & ICUR_ESTIMATE) {
      // Far enough for an estimate: the next page is left unread.
      product *= (uint32_t)n + 1;
      // A root with 99 entries gives 100 and a next page with 9 makes it 1000, so the descent
      // stops at depth 2. Page 0 in the path tells iscan_estimate_key_fraction that this was an
      // early stop and not a failure.
      if (product >= 1000 && c->depth >= 2) {
        if (c->depth >= ICUR_LEVELS) engine_assert_fail(51101);
        c->path[c->depth].page = 0;
        return fail();
      }
    }
  }
  uint8_t* leaf = c->page;
  uint16_t n = c->path[c->depth].count;
  uint16_t low = 0, high = n, v = 0;
  uint8_t r = CMP_GREATER;
  bool equal_right = false;
  for (;;) {
    v = (uint16_t)((low + high) / 2);
    if (v == n) {
      r = CMP_GREATER;
      break;
    }
    r = iscan_probe(c, q, leaf, leaf + PAGE_HEADER_SIZE + (size_t)v * INDEX_LEAF_ENTRY);
    if (r == 0) return fail();
    if ((r & CMP_EQUAL) && !any_row && !last_equal) break;
    // Once the range has closed, this last probe has compared the landing entry itself, so r
    // describes entry v and not an earlier midpoint.
    if (low == high) break;
    if (r & CMP_EQUAL) {
      if (last_equal) {
        equal_right = true;
        low = (uint16_t)(v + 1);
      } else {
        high = v;
      }
    } else if (r & CMP_GREATER) {
      low = (uint16_t)(v + 1);
    } else {
      high = v;
    }
  }
  c->result = r & 0x07;
  c->path[c->depth].entry = v;
  c->leaf_entry = v;
  if (!(c->result & CMP_EQUAL)) {
    // The last-of-equal search lands one past the equal run: with equal entries at 3 to 5 it lands
    // on 6 and steps back to 5. When it lands on entry 0 after an equal interior entry, the run
    // ends in the previous leaf.
    if (equal_right && v > 0) {
      c->path[c->depth].entry = c->leaf_entry = (uint16_t)(v - 1);
      c->result = CMP_EQUAL;
    } else if (equal_right_interior && v == 0 && iscan_prior_leaf(c)) {
      c->result = CMP_EQUAL;
    }
  }
  if (parent) tdef_table_release(parent);
  c->table = own_table;
  return &c->path[c->depth];
}

uint16_t iscan_estimate_key_fraction(TableDef* table, IndexDef* index, ValueVector* keys, int16_t after_equal) {
  uint32_t rows = table->storage ? table->storage->row_count : 0;
  if (!rows || !index->root) return 0;
  IndexCursor c;
  memset(&c, 0, sizeof c);
  c.table = table;
  c.index = index;
  c.keys = keys;
  c.flags = (uint8_t)(ICUR_ANY_ROW | ICUR_ESTIMATE | (after_equal ? ICUR_LAST_EQUAL : 0));
  uint8_t saved = conn_current ? conn_current->activity : 0;
  if (conn_current) conn_current->activity = 1;
  bool reached = iscan_descend(&c) != nullptr;
  if (conn_current) conn_current->activity = saved;
  if (reached) page_release(c.page);
  bool early = !reached && c.depth > 0 && c.path[c.depth].page == 0;
  if (!reached && !early) return 0;
  uint64_t num = 0, den = 1;
  if (reached && c.depth == 0) {
    num = c.leaf_entry;
    den = rows;
  } else if (c.path[0].count == 0 && c.depth >= 1) {
    num = c.path[1].entry;
    den = rows;
  } else {
    uint16_t levels = early ? c.depth : (uint16_t)(c.depth + 1);
    for (uint16_t l = 0; l < levels; l++) {
      // The path is read as a number with one digit per level. A root with 3 entries (4 children)
      // at child 2 and a leaf with 10 entries at entry 5 give 2 * 10 + 5 = 25 of 40, which becomes
      // 16000 of 25600.
      uint32_t width = (uint32_t)c.path[l].count + (l < c.depth ? 1u : 0u);
      if (!width) width = 1;
      den *= width;
      num = num * width + c.path[l].entry;
      while (den > 0x147AD) {
        den >>= 1;
        num >>= 1;
      }
    }
    // The chosen subtree was not read, so half of it is counted as lying before the key: 25 of 100
    // becomes 51 of 200.
    if (early && after_equal) {
      den *= 2;
      num = num * 2 + 1;
    }
  }
  while (den > 0x147AD) {
    den >>= 1;
    num >>= 1;
  }
  if (!den) den = 1;
  // The division rounds up, so a nonzero share is at least 1; 1 of 3 gives 8534.
  uint64_t f = (num * 25600 + den - 1) / den;
  return (uint16_t)(f > 25600 ? 25600 : f);
}

int16_t iscan_next_leaf(IndexCursor* c) {
  // Climbs to the nearest level that has a child further right. The path changes only once such a
  // level is found, so a cursor on the last leaf keeps its position.
  int l = (int)c->depth - 1;
  while (l >= 0 && c->path[l].entry >= c->path[l].count) l--;
  if (l < 0) return 0;
  c->path[l].entry++;
  return iscan_walk_down(c, (uint16_t)l, 0);
}

int16_t iscan_prior_leaf(IndexCursor* c) {
  // Mirror of iscan_next_leaf: entry 0 means that no child lies further left, and the way down
  // then takes the last entry of each level.
  int l = (int)c->depth - 1;
  while (l >= 0 && c->path[l].entry == 0) l--;
  if (l < 0) return 0;
  c->path[l].entry--;
  return iscan_walk_down(c, (uint16_t)l, 1);
}

}  // extern "C"
