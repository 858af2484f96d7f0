// Plan estimates and ordering.
#include "engine/query/planest.h"

#include "engine/storage/tabledef.h"
#include "engine/values/exprnode.h"
#include "engine/query/planprep.h"
#include "engine/base/fatal.h"
#include "engine/base/memheap.h"

#include <initializer_list>
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"

namespace {

// Zero means no override: est_cache_size then reads cache_state.total_buffers afresh on the call.
// A value set here stays in force for later estimates until 0 is set again.
uint32_t cache_override = 0;

// The running numbers of one estimate.
struct ScanRecord {
  // Running total for the chain so far. It starts at the search surcharge S of est_plan, not at
  // zero.
  uint32_t cost;
  // Rows stored in the current scan's table, before any condition.
  uint32_t table_rows;
  // Rows the current scan fetches, summed over all runs for its outer rows; conditions bound to
  // the index lower it.
  uint32_t rows_read;
  // Rows left after the conditions seen so far on the current scan. It becomes outer for the next
  // loop.
  uint32_t yielded;
  // How many times the current loop is run: the rows coming from the loops around it, 1 for the
  // first loop.
  uint32_t outer;
};

// The fallback of 2048 also covers a page size of 0, so callers can divide by the result.
uint32_t page_size() { return db_current && db_current->page_size ? db_current->page_size : 2048; }

bool is_column(const Value* v) { return v && (v->state & VAL_COLUMN); }
bool is_constant(const Value* v) { return v && (v->node & NODE_CONSTANT); }

TableDef* table_by_id(uint16_t id) {
  if (!db_current) return nullptr;
  for (auto* t = static_cast<TableDef*>(db_current->catalog[0]); t; t = t->next)
    if (t->id == id) return t;
  return nullptr;
}

// A table without storage counts as empty here, while est_scan_cost gives it EST_MAX pages.
uint32_t table_rows(const TableCursor* node) {
  return node->table && node->table->storage ? node->table->storage->row_count : 0;
}

// Closes the account of one scan: adds its page reads and a small per-row share to the cost, then
// hands its yielded rows on as the outer rows of the next loop. It must run after the scan's
// conditions have narrowed rows_read and yielded, so est_plan calls it when the next scan or the
// anchor is reached.
void est_scan_cost(ConditionItem* scan, ScanRecord* r) {
  scan->u.scan.outer_rows = r->outer;
  scan->u.scan.rows_read = r->rows_read;
  TableCursor* node = scan->u.scan.node;
  TableDef* t = node->table;
  uint32_t pages = t->storage ? t->storage->page_count : EST_MAX;
  // With no page count kept, the size is derived from the rows at 8 bytes a column plus 7. Four
  // columns make 39 bytes, so 1000 rows on 2048-byte pages give 19 + 1 = 20 pages.
  if (pages == TABLE_NOT_COUNTED) pages = est_pages(r->table_rows, 8u * t->column_count + 7);
  uint32_t half = est_cache_size() / 2;
  uint32_t c;
  IndexDef* index = node->index;
  if (!index) {
    // A table larger than half the cache is read again for each outer row; a smaller one is read
    // once, plus 1% per outer row. With a cache of 1000 buffers and 50 outer rows, 600 pages cost
    // 30000 but 100 pages cost only 100 + 50 = 150.
    c = pages > half ? est_mul(pages, r->outer) : est_add(pages, est_muldiv(pages, r->outer, 100));
  } else {
    // Through the primary key the rows read are taken to lie together, so they touch their share
    // of the table's pages: 1000 of 10000 rows in 200 pages make 20 requests. Through another
    // index each row is a request of its own, 1000 here, softened only by the cache.
    uint32_t d = (index->flags & INDEX_PRIMARY_KEY)
                     ? est_cached_reads(est_muldiv(pages, r->rows_read, r->table_rows ? r->table_rows : 1), pages)
                     : est_cached_reads(r->rows_read, pages);
    d = est_add(d, est_add(r->outer, 12) / 25);
    uint32_t w = index->prefix_bytes + 8u + ((index->flags & INDEX_CONSTRAINT) ? 5u : 0u);
    // Index pages holding the entries read, plus one request per outer row, measured against the
    // size of the whole index.
    uint32_t reads = est_cached_reads(est_add(est_pages(r->rows_read, w), r->outer), est_pages(r->table_rows, w));
    c = est_add(d, reads);
  }
  // Adding 250 before dividing by 500 rounds to the nearest; likewise the 12 before 25 above.
  c = est_add(c, est_add(r->rows_read, 250) / 500);
  r->cost = est_add(r->cost, c);
  // A yield of 0 or 1 leaves outer as it was, so an estimate of no rows does not make the loops
  // inside free.
  if (r->yielded > 1) r->outer = r->yielded;
}

bool same_value(Value* a, Value* b) { return a == b; }

// The sort keys are constants or columns of the table node.
bool keys_from_table(QueryBlock* block, TableCursor* node) {
  // Constants do not affect the order and are passed over. An expression over columns is refused
  // even if it uses this table alone.
  for (OrderEntry* k = block->sort_keys; k; k = k->next) {
    if (is_constant(k->value)) continue;
    if (!is_column(k->value)) return false;
    ColumnRef* ref = expr_column_source(k->value);
    if (!ref || ref->cursor != node) return false;
  }
  return true;
}

// The first equal-key-count key columns of both indexes are the same.
bool same_leading_keys(const IndexDef* a, const IndexDef* b, uint16_t n) {
  // Having no index matches any other only when no key column is bound by equality.
  if (!a || !b) return n == 0;
  if (a->key_count < n || b->key_count < n) return false;
  for (uint16_t i = 0; i < n; i++)
    if (a->keys[i].column != b->keys[i].column) return false;
  return true;
}

// The child's sort keys are the block's: same values, same directions.
bool child_order(QueryBlock* block, QueryBlock* child) {
  // Values are compared by pointer, so equal expressions held in separate Value records do not
  // match. On success the block also takes over the child's reverse flag, since its rows arrive in
  // the direction the child reads them.
  OrderEntry* a = block->sort_keys;
  OrderEntry* b = child->sort_keys;
  for (; a && b; a = a->next, b = b->next)
    if (!same_value(a->value, b->value) || a->direction != b->direction) return false;
  if (a || b) return false;
  block->flags = (uint8_t)((block->flags & ~QB_REVERSE) | (child->flags & QB_REVERSE));
  return true;
}

// The one table node a value depends on: -1 several, 0 none yet.
TableCursor* key_table(Value* v, bool* several, int depth) {
  // Operands nested more than 64 deep count as depending on no table, which bounds the recursion.
  if (!v || is_constant(v) || depth > 64) return nullptr;
  if (is_column(v)) {
    ColumnRef* ref = expr_column_source(v);
    return ref ? ref->cursor : nullptr;
  }
  TableCursor* found = nullptr;
  for (uint16_t i = 0; i < v->slot_count; i++) {
    TableCursor* t = key_table(v->slots[i].arg, several, depth + 1);
    if (!t) continue;
    // The flag is only ever set here, so the caller must clear it first; the returned node means
    // nothing once it is set.
    if (found && found != t) *several = true;
    found = t;
  }
  return found;
}

bool key_is_column(const OrderEntry* k, const TableCursor* node, const ColumnDef* column) {
  if (!is_column(k->value)) return false;
  ColumnRef* ref = expr_column_source(k->value);
  return ref && ref->cursor == node && ref->column == column;
}

}  // namespace

extern "C" {

// The test is made by subtraction because a + b could already have wrapped.
uint32_t est_add(uint32_t a, uint32_t b) { return a > EST_MAX - b ? EST_MAX : a + b; }
uint32_t est_mul(uint32_t a, uint32_t b) {
  uint64_t p = (uint64_t)a * b;
  return p > EST_MAX ? EST_MAX : (uint32_t)p;
}

uint32_t est_muldiv(uint32_t a, uint32_t b, uint32_t c) {
  // Tested before the divisor, so nothing times anything is 0 even when c is 0 as well.
  if (b == 0) return 0;
  if (c == 0) return EST_MAX;
  uint64_t p = (uint64_t)a * b;
  if (p <= EST_MAX) return (uint32_t)(p / c);
  return est_mul(a / c, b);
}

// The extra 1 stands for the partly filled last page and keeps the result above 0, even for no
// rows.
uint32_t est_pages(uint32_t rows, uint32_t width) { return est_add(est_muldiv(rows, width, page_size()), 1); }

uint32_t est_cache_size(void) { return cache_override ? cache_override : cache_state.total_buffers; }
void est_set_cache_size(uint32_t buffers) { cache_override = buffers; }

// Page reads expected for r requests spread over p pages. While the distinct pages fit in half the
// cache, each is read once; beyond that, requests past the half miss in proportion to the pages
// that do not fit. For a cache of 100, r = 1000 and p = 200: 50 + 950 * 150 / 200 = 762, plus 1050
// / 100 = 10, gives 772.
uint32_t est_cached_reads(uint32_t r, uint32_t p) {
  uint32_t c = est_cache_size();
  uint32_t h = r < p ? r : p;
  // Since h is the smaller of r and p, this test also guarantees that neither subtraction goes
  // below zero.
  if (h > c / 2 && p) h = est_add(c / 2, est_muldiv(r - c / 2, p - c / 2, p));
  return est_add(h, est_add(r, 50) / 100);
}

// Doubles the cost once, and once more for each division by ten needed to bring n down to 50 or
// less: n = 50 gives twice the cost, n = 51 four times, n = 5000 eight times.
uint32_t est_sort_factor(uint32_t cost, uint32_t n) {
  for (;;) {
    cost = est_mul(cost, 2);
    if (n <= 50) return cost;
    n /= 10;
  }
}

uint32_t est_lookup_rows(uint32_t outer, TableDef* table, IndexDef* index, uint16_t e) {
  if (e == 0 || !index) return 0;
  uint32_t rows = table->storage ? table->storage->row_count : 0;
  if (index->flags & INDEX_UNIQUE) {
    // Relies on e being no larger than key_count, which holds because bind_index raises equal_keys
    // at most once per key column.
    uint16_t unbound = (uint16_t)(index->key_count - e);
    if (unbound == 0) return outer;
    // With one or two key columns left open, an outer row is assumed to find 8 or 64 rows, capped
    // by the table's row count. Three or more open columns do not count as a lookup, nor does an
    // empty table, since the cap makes the result 0.
    if (unbound <= 2) {
      uint32_t f = unbound == 1 ? 8 : 64;
      return est_mul(outer, f < rows ? f : rows);
    }
    return 0;
  }
  if (e == index->key_count && (index->flags & INDEX_CONSTRAINT) && (index->flags & INDEX_FOREIGN_KEY)) {
    TableDef* parent = table_by_id(index->owner);
    uint32_t t = parent && parent->storage ? parent->storage->row_count : 0;
    // The average number of child rows per parent, rounded by adding half of t. With 1000 child
    // rows, 300 parents and 10 outer rows: 10 * 1150 / 300 = 38.
    if (t && rows > t) return est_muldiv(outer, est_add(rows, t / 2), t);
    return outer;
  }
  return 0;
}

// Walks the sorted main chain once, opening an account at each scan, narrowing it with the
// conditions that follow and closing it at the next scan or the anchor. The chain must already be
// sorted and its indexes bound, which plan_levels does. A returned position below the base of the
// caller's rotation tells plan_search_order that rearranging the loops from there on cannot help.
uint16_t est_plan(QueryBlock* block, int16_t ordered) {
  // A surcharge that grows with the search: 0 before any arrangement is counted, 1 up to 100, then
  // the excess over 100. At 150 arrangements a plan of 970 counts as 1020 and no longer displaces
  // a best of 1000, so a late plan must win by a clear margin.
  uint32_t S = block->arrangements == 0 ? 0 : block->arrangements <= 100 ? 1 : block->arrangements - 100;
  ScanRecord r = {S, 0, 1, 1, 1};
  ConditionItem* first_start = nullptr;
  ConditionItem* scan = nullptr;       // the current scan-next item
  ConditionItem* candidate = nullptr;  // back-up candidate
  ConditionItem* previous = nullptr;
  bool lookup = false;
  auto backup = [&](ConditionItem* passed) -> uint16_t {
    ConditionItem* c = candidate ? candidate : passed;
    // The position of the back-up candidate wins over that of the scan whose cost passed the
    // limit; with neither, the block's own level is returned.
    return c ? c->u.scan.node->position : block->level;
  };
  for (ConditionItem* i = block->start_item; i; previous = i, i = i->exhausted) {
    switch (i->kind) {
      case PRED_SCAN_START:
        if (!first_start) first_start = i;
        // A scan directly followed by another loop's start has no condition of its own to cut its
        // rows. The first such scan, other than the outermost, becomes the place to back up to.
        if (!candidate && previous && previous->kind == PRED_SCAN_NEXT && previous != first_start->u.start.partner &&
            previous->u.scan.node != i->u.start.partner->u.scan.node)
          candidate = previous;
        break;
      case PRED_SCAN_NEXT: {
        if (scan) {
          est_scan_cost(scan, &r);
          if (r.cost > block->best_cost) return backup(scan);
        }
        scan = i;
        TableCursor* node = i->u.scan.node;
        r.table_rows = table_rows(node);
        uint32_t lr = node->index ? est_lookup_rows(r.outer, node->table, node->index, i->u.scan.equal_keys) : 0;
        lookup = lr != 0;
        // A lookup figure already covers all outer rows; without one the whole table is read for
        // each of them.
        r.rows_read = r.yielded = lookup ? lr : est_mul(r.table_rows, r.outer);
        break;
      }
      case PRED_GROUP:
        // The subquery's cost counts once per outer row, and the loops after it run once per row
        // it delivers, a count the child's own estimate left in the shared context.
        r.cost = est_add(r.cost, est_mul(r.outer, i->u.group.child->best_cost));
        r.outer = block->context->result_rows;
        break;
      case PRED_COUNTER:
        // Before the first scan there is no yield to multiply, so the counter raises the number of
        // runs instead.
        if (scan) r.yielded = est_mul(r.yielded, i->u.counter.n);
        else r.outer = est_mul(r.outer, i->u.counter.n);
        break;
      case PRED_COMPARE:
      case PRED_EXISTS:
      case PRED_PATTERN:
      case PRED_NULL_TEST:
        // est_lookup_rows has already allowed for comparisons bound to the key; applying their
        // selectivity again would count them twice.
        if (i->kind == PRED_COMPARE && i->key_column >= 0 && lookup) break;
        if (i->kind == PRED_EXISTS)
          r.cost = est_add(r.cost, est_mul(r.yielded, i->u.child->best_cost) / 2);
        // An EXISTS is charged above for the rows reaching it, before its own selectivity thins
        // them out.
        r.yielded = est_muldiv(r.yielded, i->selectivity, PRED_FULL);
        // A condition bound to a key column also spares the fetch, so it lowers rows_read; any
        // other condition is tested after the row is read and lowers only yielded.
        if (!lookup && i->key_column >= 0) r.rows_read = est_muldiv(r.rows_read, i->selectivity, PRED_FULL);
        break;
      case PRED_OUTER_JOIN:
        for (PredCell* c = i->u.oj.preserved; c; c = c->next) {
          auto* t = static_cast<TableCursor*>(c->item);
          if (t->table && t->table->id == 0xFFFF) continue;
          // The preserved side must be placed before the inner side begins. An arrangement that
          // breaks this is dropped whatever its cost, and the best plan stays untouched.
          if (t->position > i->u.oj.first_inner) return i->u.oj.first_inner;
        }
        break;
      case PRED_ANCHOR: {
        if (scan) est_scan_cost(scan, &r);
        // The rows need a sort: the pages for 62 bytes a row are added, then the whole running
        // cost is multiplied. With cost 100, 1000 rows and 2048-byte pages: 100 + 30 = 130, times
        // 8 = 1040.
        if (!ordered) {
          r.cost = est_add(r.cost, est_muldiv(r.outer, 62, page_size()));
          r.cost = est_sort_factor(r.cost, r.outer);
        }
        // A tie passes this test, so among equal costs the later arrangement becomes the best.
        if (r.cost > block->best_cost) return backup(scan);
        // A start item's level is its loop's position plus 2; plan_prepare takes the 2 off again
        // to restore the winning order after the search has moved the loops.
        for (ConditionItem* k = block->items; k; k = k->next)
          if (k->kind == PRED_SCAN_START || k->kind == PRED_COUNTER_START) k->u.start.best_level = k->level;
        // The cost began at S and has only grown, so the subtraction cannot wrap.
        block->best_cost = r.cost - S;
        // Published for the PRED_GROUP step of an enclosing block, which reads it as its new outer
        // row count.
        if (!block->first_child) block->context->result_rows = r.outer;
        return EST_BEST;
      }
      default: break;
    }
  }
  return EST_BEST;
}

// Walks sort keys and index columns side by side and returns the number of index columns used, or
// 0 if the index does not give the order. Columns are compared without their table, so the caller
// must first check keys_from_table. It may flip QB_REVERSE even when it returns 0, which is why
// est_order_by_index clears the flag after a failure.
int16_t est_index_order(QueryBlock* block, IndexDef* index, uint16_t n) {
  uint16_t col = 0;
  bool order_matched = false;
  OrderEntry* k = block->sort_keys;
  while (k && is_constant(k->value)) k = k->next;
  while (k) {
    if (col >= index->key_count) {
      // The index is used up with sort keys left over. They cannot change the order if its columns
      // already single out one row, which takes a unique index with no nullable column.
      if (!(index->flags & INDEX_UNIQUE)) return 0;
      for (uint16_t j = 0; j < col; j++)
        if (index->keys[j].column->flags & COLUMN_NULLABLE) return 0;
      return (int16_t)col;
    }
    const ColumnDef* kc = index->keys[col].column;
    bool is_key = is_column(k->value) && expr_column_source(k->value) &&
                  expr_column_source(k->value)->column == kc;
    if (is_key) {
      bool asc = (index->keys[col].id_order & INDEX_KEY_ASCENDING) != 0;
      bool reverse = (block->flags & QB_REVERSE) != 0;
      // The direction this index column cannot deliver as now read: 2 when it comes out ascending,
      // 1 when descending.
      uint16_t v = reverse != asc ? 2 : 1;
      bool compatible = k->direction == 0 || k->direction != v;
      if (!compatible) {
        // The first key with a direction may turn the whole scan round; later ones must agree with
        // it. On an index with a and b ascending, a DESC, b DESC works in reverse, but a DESC, b
        // ASC fails at b.
        if (order_matched) return 0;
        block->flags ^= QB_REVERSE;
      }
      if (k->direction) order_matched = true;
      col++;
      do k = k->next;
      while (k && is_constant(k->value));
    } else {
      // An index column that is no sort key may be skipped only while equality holds it to one
      // value. With an index on (a, b) and a = 5, ordering by b skips a and returns 2.
      if (col >= n) return 0;
      col++;
    }
  }
  return (int16_t)col;
}

int16_t est_order_by_index(QueryBlock* block, ConditionItem* s, int16_t rebind) {
  block->flags &= (uint8_t)~QB_REVERSE;
  if (!block->sort_keys) return 1;
  // Conditions that need no loop may stand before the first loop.
  while (s && s->kind >= PRED_COMPARE) s = s->exhausted;
  if (!s) return 0;
  if (s->kind == PRED_WORK_READ) engine_assert_fail(51200);
  if (s->kind == PRED_GROUP_START) {
    if (child_order(block, s->u.start.partner->u.group.child)) return 1;
  } else if (s->kind == PRED_SCAN_START) {
    ConditionItem* scan = s->u.start.partner;
    TableCursor* node = scan->u.scan.node;
    // Only the outermost loop decides the order of the result, so all keys have to come from its
    // table.
    if (keys_from_table(block, node)) {
      uint16_t eq = scan->u.scan.equal_keys;
      if (node->index && est_index_order(block, node->index, eq) >= 1) return 1;
      block->flags &= (uint8_t)~QB_REVERSE;
      if (rebind) {
        for (IndexDef* i = node->table->indexes; i; i = i->next) {
          // The replacement must start with the same equality-bound columns, so that it keeps the
          // equality lookup of the index it replaces.
          if (i == node->index || !i->root || !same_leading_keys(node->index, i, eq)) continue;
          if (est_index_order(block, i, eq) < 1) {
            block->flags &= (uint8_t)~QB_REVERSE;
            continue;
          }
          uint8_t reverse = block->flags & QB_REVERSE;
          // This changes the plan itself: the scan is bound again to the new index, and the
          // est_plan call that follows costs that index, not the one choose_indexes picked.
          node->index = i;
          scan->u.scan.equal_keys = 0;
          plan_index_score(block, scan, i);
          block->flags = (uint8_t)((block->flags & ~QB_REVERSE) | reverse);
          return 1;
        }
      }
    }
  }
  block->flags &= (uint8_t)~QB_REVERSE;
  return 0;
}

// ---- Sort keys -------------------------------------------------------------------------------

void sort_key_add(QueryBlock* block, Value* value) {
  auto* e = static_cast<OrderEntry*>(mem_alloc(block, TCUR_TAG_ORDER_ENTRY, sizeof(OrderEntry)));
  e->value = value;
  // Direction 0 marks a grouping key, which either index direction satisfies.
  e->direction = 0;
  OrderEntry** link = &block->sort_keys;
  while (*link) link = &(*link)->next;
  *link = e;
}

void sort_keys_from_groups(QueryBlock* block) {
  for (OrderEntry* e = block->sort_keys; e;) {
    OrderEntry* next = e->next;
    mem_free(e);
    e = next;
  }
  block->sort_keys = nullptr;
  for (Value* g = block->group_list; g; g = g->next) sort_key_add(block, g->slot_count ? g->slots[0].arg : g);
  if (block->ordering_node) {
    // Inside each group, after every grouping key: ascending, so that no
    // index order puts it before a grouping key (it is no grouping key).
    sort_key_add(block, block->ordering_node->slot_count ? block->ordering_node->slots[0].arg : block->ordering_node);
    OrderEntry* last = block->sort_keys;
    while (last->next) last = last->next;
    last->direction = 1;
  }
  sort_keys_prune(block);
}

TableCursor* sort_key_table(Value* value) {
  bool several = false;
  TableCursor* t = key_table(value, &several, 0);
  return several ? nullptr : t;
}

// A key is redundant when it is constant or when the keys before it already fix a single row of
// its table. With a unique index on a non-null id, ordering by id, name does not need name. A key
// that depends on several tables, or on none, is kept unless it is constant.
int16_t sort_key_redundant(QueryBlock* block, OrderEntry* key) {
  if (is_constant(key->value)) return 1;
  TableCursor* node = sort_key_table(key->value);
  if (!node || !node->table) return 0;
  for (IndexDef* i = node->table->indexes; i; i = i->next) {
    // An index without key columns would pass the loop below untested, so it is left out here.
    if (!(i->flags & INDEX_UNIQUE) || !i->key_count) continue;
    bool ok = true;
    for (uint16_t j = 0; j < i->key_count && ok; j++) {
      const ColumnDef* c = i->keys[j].column;
      if (!c || (c->flags & COLUMN_NULLABLE)) {
        ok = false;
        break;
      }
      bool earlier = false;
      // Only keys ahead of this one count, as a later key cannot settle ties at this point.
      for (OrderEntry* e = block->sort_keys; e && e != key; e = e->next)
        if (key_is_column(e, node, c)) earlier = true;
      ok = earlier;
    }
    if (ok) return 1;
  }
  return 0;
}

// The order among grouping keys is free, so they may be rearranged to suit an index: GROUP BY b, a
// with an index on (a, b, c) becomes a, b. This is tried only if the grouping keys are all plain
// columns of one table, and the first index in the table's list whose leading n columns cover them
// decides.
void sort_groups_by_index(QueryBlock* block) {
  TableCursor* node = nullptr;
  uint16_t n = 0;
  for (OrderEntry* k = block->sort_keys; k; k = k->next) {
    if (k->direction != 0) continue;
    if (!is_column(k->value)) return;
    ColumnRef* ref = expr_column_source(k->value);
    if (!ref || (node && ref->cursor != node)) return;
    node = ref->cursor;
    n++;
  }
  if (!node || !node->table) return;
  for (IndexDef* i = node->table->indexes; i; i = i->next) {
    if (i->key_count < n) continue;
    bool covers = true;
    for (uint16_t j = 0; j < n && covers; j++) {
      bool found = false;
      for (OrderEntry* k = block->sort_keys; k; k = k->next)
        if (k->direction == 0 && key_is_column(k, node, i->keys[j].column)) found = true;
      covers = found;
    }
    if (!covers) continue;
    // Grouping keys in the index's key order, in front of the others.
    OrderEntry* ordered = nullptr;
    OrderEntry** tail = &ordered;
    for (uint16_t j = 0; j < n; j++)
      for (OrderEntry** link = &block->sort_keys; *link; link = &(*link)->next)
        if ((*link)->direction == 0 && key_is_column(*link, node, i->keys[j].column)) {
          // Entries are moved between the lists, not copied, so those still in sort_keys at the
          // end are the keys with a direction and follow behind.
          OrderEntry* e = *link;
          *link = e->next;
          e->next = nullptr;
          *tail = e;
          tail = &e->next;
          break;
        }
    *tail = block->sort_keys;
    block->sort_keys = ordered;
    return;
  }
}

void sort_keys_prune(QueryBlock* block) {
  // Reordering comes first because redundancy depends on which keys stand earlier.
  if (block->group_list) sort_groups_by_index(block);
  for (OrderEntry** link = &block->sort_keys; *link;) {
    OrderEntry* e = *link;
    // After a removal link stays put, so the next key is judged against the keys that remain.
    if (sort_key_redundant(block, e)) {
      *link = e->next;
      mem_free(e);
    } else {
      link = &e->next;
    }
  }
}

}  // extern "C"
