// Condition items.
#include "engine/query/pred.h"

#include <string.h>

#include <initializer_list>

#include "engine/storage/tabledef.h"
#include "engine/query/estimate.h"
#include "engine/values/exprbind.h"
#include "engine/values/exprnode.h"
#include "engine/values/fnsystem.h"
#include "engine/query/worktab.h"
#include "engine/storage/idxscan.h"
#include "engine/base/memheap.h"

namespace {

// The size of each kind's data.
constexpr uint8_t kind_data[PRED_KINDS] = {
    0,                              // 0 anchor
    sizeof(PredStart),              // 1
    sizeof(PredScanNext),           // 2
    4,                              // 3
    sizeof(PredGroup),              // 4
    4,                              // 5
    sizeof(PredUnion),              // 6
    4,                              // 7
    WT_NODE_SIZE,                   // 8
    4,                              // 9
    sizeof(PredCounter),            // 10
    sizeof(PredCompare),            // 11
    sizeof(PredPattern),            // 12
    4,                              // 13
    4,                              // 14
    sizeof(PredOuterJoin),          // 15
    0, 0,                           // 16 17
};

// Each layout entry is a field's byte offset plus 2, and 0xFF ends the list. The seven offsets of
// COMMON are the pointers every item has, so the longer layouts only append the pointers of the
// kind's own data, which start at offset 36.
#define H(x) (uint8_t)(2 + (x))
#define COMMON H(8), H(12), H(16), H(20), H(24), H(28), H(32)
constexpr uint8_t layout_common[] = {COMMON, 0xFF};
constexpr uint8_t layout_one[] = {COMMON, H(36), 0xFF};
constexpr uint8_t layout_two[] = {COMMON, H(36), H(40), 0xFF};
constexpr uint8_t layout_three[] = {COMMON, H(36), H(40), H(44), 0xFF};
constexpr uint8_t layout_four[] = {COMMON, H(36), H(40), H(44), H(48), 0xFF};
constexpr uint8_t layout_work[] = {COMMON, H(36), H(40), H(44), H(48), H(52), H(56), H(60), H(64), 0xFF};
#undef COMMON
#undef H

bool is_column(const Value* v) { return v && (v->state & VAL_COLUMN); }

// The share of an index's entries equal to a key: the index positions the
// search for the last equal key on that entry, so the difference of the two
// fractions counts one entry fewer than there are; the entry is added back.
uint16_t equal_share(TableDef* t, IndexDef* index, ValueVector* keys) {
  // The last argument picks the side of the equal keys: 0 stops before the first of them, 1 goes
  // to the last.
  uint16_t below = iscan_estimate_key_fraction(t, index, keys, 0);
  uint16_t upto = iscan_estimate_key_fraction(t, index, keys, 1);
  uint32_t d = upto > below ? (uint32_t)(upto - below) : (uint32_t)(below - upto);
  uint32_t rows = t->storage ? t->storage->row_count : 0;
  // The division rounds up, so a table with more than PRED_FULL rows still adds 1 and the share of
  // an existing key does not sink to 0. With one row the addition alone is PRED_FULL, which the
  // cap below keeps in range.
  if (rows) d += (PRED_FULL + rows - 1) / rows;
  return (uint16_t)(d > PRED_FULL ? PRED_FULL : d);
}
bool is_constant(const Value* v) { return v && (v->node & NODE_CONSTANT); }

// Runs f with the block as its context's current block.
template <typename F>
auto in_block(QueryBlock* block, F&& f) {
  // The expression builders work on the context's current block, so it is switched for the call
  // and put back afterwards. The result is held in a variable meanwhile, so f must return
  // something; callers with no result return 0.
  StatementContext* c = block->context;
  QueryBlock* saved = c->current_block;
  c->current_block = block;
  auto r = f(c);
  c->current_block = saved;
  return r;
}

// Swapping the operands exchanges the less and greater bits and leaves the equal bit alone: >=
// becomes <=, while = and <> stay as they are.
uint8_t mirror(uint8_t op) {
  return (uint8_t)((op & CMP_EQUAL) | ((op & CMP_GREATER) ? CMP_LESS : 0) | ((op & CMP_LESS) ? CMP_GREATER : 0));
}

// Only the cells are passed to mem_free, not the tables or blocks they point to. The next link is
// read before its cell goes, and the head is cleared so that the list reads as empty.
void free_cells(PredCell** list) {
  for (PredCell* c = *list; c;) {
    PredCell* next = c->next;
    mem_free(c);
    c = next;
  }
  *list = nullptr;
}

bool in_cells(const PredCell* list, const void* item) {
  for (; list; list = list->next)
    if (list->item == item) return true;
  return false;
}

// A value that can be computed now: a constant, or a valid value that is no
// column of a row.
bool computable(const Value* v) { return v && (is_constant(v) || ((v->state & VAL_VALID) && !is_column(v))); }

// The newest outer-join item of the block that is not closed.
ConditionItem* open_join(QueryBlock* block) {
  // New items go to the head of the list, so the first match is the newest join. Nested joins are
  // therefore matched like brackets, innermost first.
  for (ConditionItem* i = block->items; i; i = i->next)
    if (i->kind == PRED_OUTER_JOIN && !(i->u.oj.join_flags & PRED_OJ_CLOSED)) return i;
  return nullptr;
}

// Estimates a range comparison from the position of its key in an index led by the column. When no
// such index or computable key exists it returns 0 and leaves *source untouched, which is how the
// caller tells "no answer" from a real estimate of 0.
uint16_t range_estimate(Value* column, Value* value, uint8_t op, uint16_t* source) {
  ValueVector* keys = nullptr;
  IndexDef* index = pred_index_for_column(column, value, &keys);
  if (!index) return 0;
  ColumnRef* ref = pred_column_of(column);
  bool ascending = (index->keys[0].id_order & INDEX_KEY_ASCENDING) != 0;
  // The cut must fall after the equal keys for > and <=, and before them for >= and <. A
  // descending index has its entries the other way round, so there the side is flipped and the
  // complement of the fraction is taken.
  int16_t g = (op == CMP_GREATER || op == (CMP_LESS | CMP_EQUAL)) ? 1 : 0;
  uint16_t fraction =
      iscan_estimate_key_fraction(ref->cursor->table, index, keys, ascending ? g : (int16_t)!g);
  pred_free_key(keys);
  uint16_t r = ascending ? fraction : (uint16_t)(PRED_FULL - fraction);
  *source = 16;
  // At this point r is the share of entries on the low side of the cut. If a quarter of the
  // entries are <= 10, then c <= 10 yields a quarter and c > 10 yields the remaining three
  // quarters.
  return (op & CMP_GREATER) ? (uint16_t)(PRED_FULL - r) : r;
}

// The stored per-column selectivity of a column value.
uint16_t column_selectivity(Value* column) {
  ColumnRef* ref = pred_column_of(column);
  return ref ? ref->column->estimate[0] : 0;
}

// The estimate functions of the values floor ask the optimizer through this.
const int pred_estimator_installed = (fsys_estimator = pred_estimate_for_functions, 1);

}  // namespace

extern "C" {

// A cell holds two pointers, at offsets 0 and 4, written with the same added 2 as the item
// layouts.
const uint8_t pred_layout_cell[] = {2, 6, 0xFF};

uint16_t pred_item_size(uint8_t kind) {
  return (uint16_t)(PRED_COMMON_SIZE + (kind < PRED_KINDS ? kind_data[kind] : 0));
}

// The layout has to agree with the data each kind keeps in the union: a pointer field added to a
// kind needs an entry here, or the fix routine will pass over it. Kinds without pointers of their
// own fall to the common layout.
const uint8_t* pred_layout_of_kind(uint8_t kind) {
  switch (kind) {
    case PRED_SCAN_START: case PRED_GROUP_START: case PRED_UNION_START: case PRED_WORK_READ:
    case PRED_COUNTER_START: case PRED_GROUP: case PRED_COUNTER: case PRED_NULL_TEST: case PRED_EXISTS:
      return layout_one;
    case PRED_OUTER_JOIN: return layout_two;
    case PRED_SCAN_NEXT: case PRED_UNION: case PRED_PATTERN: return layout_three;
    case PRED_COMPARE: return layout_four;
    case PRED_WORK_NODE: return layout_work;
    default: return layout_common;
  }
}

// ---- Creating items --------------------------------------------------------------------

ConditionItem* pred_new_item(QueryBlock* block, uint8_t kind) {
  // Pushes the item at the head, so the list runs from newest to oldest, and by default a true
  // result continues with the item created just before. Items start out final with full
  // selectivity, meaning they filter nothing; the creators of real conditions clear PRED_F_FINAL
  // so that pred_set_estimate and pred_analyse may still change the estimate.
  auto* i = static_cast<ConditionItem*>(mem_alloc(block, MEM_TAG_CONDITION, pred_item_size(kind)));
  i->kind = kind;
  i->flags = PRED_F_TOP | PRED_F_FINAL;
  i->key_column = -1;
  i->selectivity = PRED_FULL;
  i->next = i->on_true = block->items;
  block->items = i;
  return i;
}

// The anchor must be the first item of a block, because the list is emptied before it is made and
// anything pushed earlier would drop out. It thus stays the oldest item, and its true link leads
// back to itself. Later calls just return it.
ConditionItem* pred_root(QueryBlock* block) {
  if (block->anchor_item) return block->anchor_item;
  block->items = nullptr;
  ConditionItem* a = pred_new_item(block, PRED_ANCHOR);
  a->on_true = a;
  block->anchor_item = a;
  return a;
}

ConditionItem* pred_compare(QueryBlock* block, Value* left, Value* right, uint8_t op) {
  // A lone column is moved to the left, since the estimates and the range analysis look for it
  // there: 5 < c is stored as c > 5. With columns on both sides the order is kept.
  if (is_column(right) && !is_column(left)) {
    Value* t = left;
    left = right;
    right = t;
    op = mirror(op);
  }
  ConditionItem* i = pred_new_item(block, PRED_COMPARE);
  in_block(block, [&](StatementContext* c) {
    expr_note_reference(block, left);
    expr_note_reference(block, right);
    uint16_t code = expr_common_type(left->type ? left->type->base : 0, right->type ? right->type->base : 0);
    i->u.cmp.left = expr_coerce(c, left, code);
    i->u.cmp.right = expr_coerce(c, right, code);
    return 0;
  });
  // The operands are also kept as they were before coercion; the estimates and the range pairing
  // test these for being a column or constant.
  i->u.cmp.left_raw = left;
  i->u.cmp.right_raw = right;
  i->u.cmp.op = op;
  // The operator is a set of three bits for less, equal and greater, so 7 - op is the set of
  // outcomes that fail the comparison. For = that is less and greater. pred_analyse must keep this
  // relation when it changes op.
  i->u.cmp.forward_mask = i->u.cmp.backward_mask = (uint8_t)(7 - op);
  i->flags &= (uint8_t)~PRED_F_FINAL;
  uint16_t source;
  i->selectivity = pred_compare_estimate(left, right, op, PRED_ALL_SOURCES, &source);
  return i;
}

// Only the tested value is coerced to a string; pattern and escape are stored as given. The
// estimate is a flat 12800, that is 50 percent at 256 per percent.
ConditionItem* pred_like(QueryBlock* block, Value* value, Value* pattern, Value* escape) {
  ConditionItem* i = pred_new_item(block, PRED_PATTERN);
  i->u.pattern.value = in_block(block, [&](StatementContext* c) { return expr_coerce(c, value, TYPE_STRING); });
  i->u.pattern.pattern = pattern;
  i->u.pattern.escape = escape;
  i->selectivity = 12800;
  i->flags &= (uint8_t)~PRED_F_FINAL;
  return i;
}

ConditionItem* pred_is_null(QueryBlock* block, Value* operand) {
  ConditionItem* i = pred_new_item(block, PRED_NULL_TEST);
  i->u.operand = operand;
  i->selectivity = 1536;
  // An index led by the column replaces the fixed guess of 1536 (6 percent) by the actual share of
  // entries whose key is null.
  if (is_column(operand)) {
    ValueVector* keys = nullptr;
    IndexDef* index = pred_index_for_column(operand, expr_null(block->context), &keys);
    if (index) {
      i->selectivity = equal_share(pred_column_of(operand)->cursor->table, index, keys);
      pred_free_key(keys);
    }
  }
  i->flags &= (uint8_t)~PRED_F_FINAL;
  return i;
}

ConditionItem* pred_exists(QueryBlock* block, QueryBlock* child) {
  // An existence test keeps no use for the child's output columns, so the select entries are freed
  // here. The caller must not hold on to them afterwards.
  for (SelectEntry* e = child->select_list; e;) {
    SelectEntry* next = e->next;
    mem_free(e);
    e = next;
  }
  child->select_list = nullptr;
  ConditionItem* i = pred_new_item(block, PRED_EXISTS);
  i->u.child = child;
  i->selectivity = 12800;
  i->flags &= (uint8_t)~PRED_F_FINAL;
  return i;
}

// Both blocks get their anchors before any other item is pushed. The group item is created before
// its start item, so the start stands nearer the head and by default continues to the group item,
// which it also names as its partner.
QueryBlock* pred_add_subquery(QueryBlock* block) {
  pred_root(block);
  QueryBlock* child = tcur_query_block_new(block->context);
  child->flags |= 0x20;
  pred_root(child);
  ConditionItem* g = pred_new_item(block, PRED_GROUP);
  g->u.group.child = child;
  ConditionItem* s = pred_new_item(block, PRED_GROUP_START);
  s->u.start.partner = g;
  child->next_sibling = block->first_child;
  block->first_child = child;
  block->newest_child = child;
  child->parent = block;
  return child;
}

// Appends at the tail, so cells keep the order in which they were added. The walk moves the
// address of the link itself, which makes an empty list no special case.
PredCell* pred_cell_append(QueryBlock* block, PredCell** list, void* item) {
  auto* c = static_cast<PredCell*>(mem_alloc(block, PRED_TAG_CELL, sizeof(PredCell)));
  c->item = item;
  while (*list) list = &(*list)->next;
  *list = c;
  return c;
}

// The union item takes over the branch cells, and pred_free_item frees them with it. Each branch
// block gets its anchor here. The start item is returned, not the union item.
ConditionItem* pred_add_value_list(QueryBlock* block, PredCell* branches, Value* counter) {
  pred_root(block);
  ConditionItem* u = pred_new_item(block, PRED_UNION);
  u->u.uni.branches = branches;
  u->u.uni.counter = counter;
  ConditionItem* s = pred_new_item(block, PRED_UNION_START);
  s->u.start.partner = u;
  for (PredCell* c = branches; c; c = c->next) pred_root(static_cast<QueryBlock*>(c->item));
  return s;
}

// Builds the same start and partner pair as a subquery, but returns the counter value, so that the
// caller can use it in expressions.
Value* pred_add_counter(QueryBlock* block, uint16_t n) {
  ConditionItem* k = pred_new_item(block, PRED_COUNTER);
  k->u.counter.n = n;
  k->u.counter.counter = in_block(block, [](StatementContext* c) { return expr_block_counter(c); });
  ConditionItem* s = pred_new_item(block, PRED_COUNTER_START);
  s->u.start.partner = k;
  return k->u.counter.counter;
}

// An outer join passes through three states. Until pred_outer_join_inner is called, added tables
// go to the preserved side; from then on they go to the null-supplying side; after
// pred_outer_join_end the join takes no more tables.
ConditionItem* pred_outer_join_begin(QueryBlock* block) { return pred_new_item(block, PRED_OUTER_JOIN); }

void pred_outer_join_inner(QueryBlock* block) {
  ConditionItem* j = open_join(block);
  if (!j) return;
  j->u.oj.join_flags = PRED_OJ_OPEN;
  ConditionItem* s = pred_new_item(block, PRED_INNER_START);
  // The start marker names its join at once, and pred_outer_join_end relies on that to know where
  // to stop.
  s->outer_join = j;
}

void pred_outer_join_end(QueryBlock* block) {
  ConditionItem* j = open_join(block);
  if (!j) return;
  j->u.oj.join_flags = PRED_OJ_CLOSED;
  ConditionItem* e = pred_new_item(block, PRED_OUTER_END);
  e->outer_join = j;
  // Every item since the join's start that names no join yet belongs to it.
  for (ConditionItem* i = e->next; i && i != j; i = i->next) {
    // The inner start marker already names j and ends the walk, so only items created after it are
    // claimed. Items of a nested join keep that join, while the nested join's own item, which
    // names none, is given j.
    if (i->outer_join == j) break;
    if (!i->outer_join) i->outer_join = j;
  }
}

// A preserved-side table of the join that is null-supplying to a join on
// whose preserved side the new table stands.
static bool outer_join_conflict(QueryBlock* block, ConditionItem* join, TableCursor* node) {
  for (PredCell* p = join->u.oj.preserved; p; p = p->next) {
    auto* t = static_cast<TableCursor*>(p->item);
    // The mark is set whenever a table enters a null-supplying side, so an unmarked table cannot
    // be in any such list and the search over the other joins is skipped.
    if (!(t->marks & TCUR_MARK_NULL_SIDE)) continue;
    for (ConditionItem* o = block->items; o; o = o->next)
      if (o != join && o->kind == PRED_OUTER_JOIN && in_cells(o->u.oj.null_side, t) &&
          in_cells(o->u.oj.preserved, node))
        return true;
  }
  return false;
}

// Enters a new table into every join not yet closed, on the side that join is currently
// collecting, so a table inside a nested join also counts for the joins around it. Returns 0 at
// the first conflict, 1 otherwise.
int16_t pred_outer_join_add_table(QueryBlock* block, TableCursor* node) {
  for (ConditionItem* j = block->items; j; j = j->next) {
    if (j->kind != PRED_OUTER_JOIN) continue;
    uint8_t f = j->u.oj.join_flags;
    if (!(f & (PRED_OJ_OPEN | PRED_OJ_CLOSED))) {
      pred_cell_append(block, &j->u.oj.preserved, node);
    } else if (f & PRED_OJ_OPEN) {
      if (outer_join_conflict(block, j, node)) return 0;
      node->marks |= TCUR_MARK_NULL_SIDE;
      pred_cell_append(block, &j->u.oj.null_side, node);
    }
  }
  return 1;
}

// Sets the links of the newest item and takes PRED_F_TOP from the items between it and its oldest
// target, as they are now reached only through a branch. For "a or b" followed by r, with a
// newest, true leading to r and false to b, the oldest target is r: b loses the flag, while a and
// r keep it.
void pred_set_dependencies(QueryBlock* block, ConditionItem* on_true, ConditionItem* on_false,
                           ConditionItem* on_unknown) {
  ConditionItem* newest = block->items;
  if (!newest) return;
  newest->on_true = on_true;
  newest->on_false = on_false;
  newest->on_unknown = on_unknown;
  // The oldest of the targets in list order: the walk ends once every
  // distinct target has been met.
  ConditionItem* wanted[3] = {on_true, on_false != on_true ? on_false : nullptr,
                              on_unknown != on_true && on_unknown != on_false ? on_unknown : nullptr};
  int left = (wanted[0] ? 1 : 0) + (wanted[1] ? 1 : 0) + (wanted[2] ? 1 : 0);
  ConditionItem* oldest = nullptr;
  for (ConditionItem* i = newest->next; i && left; i = i->next)
    if (i == wanted[0] || i == wanted[1] || i == wanted[2]) {
      oldest = i;
      left--;
    }
  // With no target in the list, for instance when all three are null, no flag is changed.
  if (!oldest) return;
  for (ConditionItem* i = newest->next; i && i != oldest; i = i->next) i->flags &= (uint8_t)~PRED_F_TOP;
}

// Gives a caller's percentage to a whole condition: 30 becomes 7680, and values outside 0 to 100
// are clamped. The newest item carries the figure and the others up to stop get PRED_FULL, so it
// is not reduced a second time. All become final, which keeps pred_analyse from recomputing them.
void pred_set_estimate(QueryBlock* block, int16_t percent, ConditionItem* stop) {
  uint16_t s = percent < 0 ? 0 : percent > 100 ? PRED_FULL : (uint16_t)(percent * 256);
  bool first = true;
  for (ConditionItem* i = block->items; i && i != stop; i = i->next) {
    // Reaching a final item ends the walk even before stop, so estimates already fixed and
    // structural items are left alone.
    if (i->flags & PRED_F_FINAL) break;
    i->selectivity = first ? s : PRED_FULL;
    i->flags |= PRED_F_FINAL;
    first = false;
  }
}

// Releases what the item itself holds, by kind: scan keys, cell lists or the work table node.
// Child blocks, operand values and partner items are not freed here.
void pred_free_item(ConditionItem* item) {
  switch (item->kind) {
    case PRED_SCAN_NEXT:
      mem_free(item->u.scan.forward_keys);
      mem_free(item->u.scan.backward_keys);
      break;
    case PRED_UNION: free_cells(&item->u.uni.branches); break;
    case PRED_WORK_NODE: wt_node_free(reinterpret_cast<WorkTableNode*>(item->u.work)); break;
    case PRED_OUTER_JOIN:
      free_cells(&item->u.oj.preserved);
      free_cells(&item->u.oj.null_side);
      break;
    default: break;
  }
  mem_free(item);
}

void pred_free_items(QueryBlock* block) {
  for (ConditionItem* i = block->items; i;) {
    ConditionItem* next = i->next;
    pred_free_item(i);
    i = next;
  }
  // Clearing the anchor along with the list matters: pred_root would otherwise return the freed
  // item instead of starting a new list.
  block->items = block->anchor_item = block->start_item = block->resume_item = nullptr;
  block->flags &= (uint8_t)~(0x01 | 0x04);
}

// ---- Estimates ------------------------------------------------------------------------

ColumnRef* pred_column_of(Value* value) { return is_column(value) ? expr_column_source(value) : nullptr; }

void pred_free_key(ValueVector* keys) { mem_free(keys); }

// Finds an index whose first key column is the given column, and on request builds a search key
// from the value. Returns null if the value cannot be computed yet. A caller that passes keys must
// release the result with pred_free_key; passing null only asks for the choice of index.
IndexDef* pred_index_for_column(Value* column, Value* value, ValueVector** keys) {
  if (keys) *keys = nullptr;
  ColumnRef* ref = pred_column_of(column);
  if (!ref || !value || !computable(value) || !ref->cursor->table) return nullptr;
  IndexDef* best = nullptr;
  // Flag 0x04 ranks first, then 0x08, then the rest; within a rank fewer key columns win, and a
  // full tie keeps the earlier index. A three-column index with 0x04 therefore beats a one-column
  // index with neither flag.
  auto rank = [](const IndexDef* i) { return (i->flags & 0x04) ? 0 : (i->flags & 0x08) ? 1 : 2; };
  for (IndexDef* i = ref->cursor->table->indexes; i; i = i->next) {
    // The key count is tested before keys[0] is read, and an index without a root is passed over.
    if (!i->key_count || i->keys[0].column != ref->column || !i->root) continue;
    if (!best || rank(i) < rank(best) || (rank(i) == rank(best) && i->key_count < best->key_count)) best = i;
  }
  if (!best || !keys) return best;
  StatementContext* c = ref->cursor->block ? ref->cursor->block->context : nullptr;
  Value* key = value;
  // The key is converted to the column's own type and length so that it compares with the stored
  // keys. A null has nothing to convert and goes in as it is.
  if (c && value->type && value->type->base != TYPE_NULL)
    key = expr_convert(c, value, ref->column->type, ref->column->length);
  val_eval(key);
  // The vector has a slot for each key column, but only the first is set, so the search is by the
  // leading column alone.
  ValueVector* v = vec_alloc(nullptr, best->key_count);
  vec_set(v, 0, key);
  *keys = v;
  return best;
}

// Tries the permitted sources in a fixed order and reports the one used: 4 for column properties,
// 8 for looked-up statistics, 16 for an index probe, 1 for the default guess.
uint16_t pred_equal_estimate(Value* column, Value* value, uint16_t allowed, uint16_t* source) {
  ColumnRef* ref = pred_column_of(column);
  if (allowed & 0x04) {
    if (ref && (ref->column->flags & COLUMN_UNIQUE)) {
      *source = 4;
      return 0;
    }
    // A value not known before execution, or no value at all, leaves nothing to look up or probe,
    // so the stored selectivity of the column has to do.
    if (!computable(value)) {
      *source = 4;
      return column_selectivity(column);
    }
  }
  if ((allowed & 0x08) && computable(value) && ref) {
    uint16_t s = estimate_lookup(ref, value);
    // A result of 0 counts as "no statistics" and falls through to the index.
    if (s) {
      *source = 8;
      return s;
    }
  }
  if (allowed & 0x10) {
    ValueVector* keys = nullptr;
    IndexDef* index = pred_index_for_column(column, value, &keys);
    if (index) {
      uint16_t share = equal_share(ref->cursor->table, index, keys);
      pred_free_key(keys);
      *source = 16;
      return share;
    }
  }
  *source = 1;
  // Without a column the guess is 1280, or 5 percent.
  return ref ? estimate_base(ref) : 1280;
}

uint16_t pred_compare_estimate(Value* left, Value* right, uint8_t op, uint16_t allowed, uint16_t* source) {
  *source = 1;
  uint16_t r = 6400;
  switch (op) {
    case CMP_GREATER: case CMP_GREATER | CMP_EQUAL: case CMP_LESS: case CMP_LESS | CMP_EQUAL:
      if (is_column(left) && (allowed & 0x10)) {
        // s stays 0 unless the index gave an answer; otherwise the default of 6400 (25 percent)
        // stands.
        uint16_t s = 0;
        uint16_t e = range_estimate(left, right, op, &s);
        if (s) {
          *source = s;
          r = e;
        }
      }
      break;
    case CMP_EQUAL: case CMP_GREATER | CMP_LESS:
      r = 1280;
      if (is_column(left)) {
        if (is_column(right) && (allowed & 0x02)) {
          // Column against column multiplies the two stored selectivities, in 32 bits because the
          // product exceeds 16: 10 percent and 10 percent give 1 percent.
          r = (uint16_t)((uint32_t)column_selectivity(left) * column_selectivity(right) / PRED_FULL);
          *source = 2;
        } else {
          r = pred_equal_estimate(left, right, allowed, source);
        }
      }
      // Not-equal is the complement of equal, so on a unique column, where equal gives 0, it gives
      // PRED_FULL. The clamp keeps the subtraction from wrapping.
      if (op != CMP_EQUAL) r = (uint16_t)(PRED_FULL - (r > PRED_FULL ? PRED_FULL : r));
      break;
    default: break;
  }
  return r;
}

uint32_t pred_estimate_for_functions(Value* column, Value* value, uint16_t bits, uint16_t* source) {
  uint16_t s = 0;
  uint16_t r = value ? pred_compare_estimate(column, value, (uint8_t)bits, PRED_ALL_SOURCES, &s)
                     : pred_equal_estimate(column, nullptr, PRED_ALL_SOURCES, &s);
  *source = s;
  return r;
}

// ---- Condition analysis -----------------------------------------------------------------

// A range comparison of a column against a constant: 1 lower bound (> >=),
// 2 upper bound (< <=), 0 none.
static int range_side(const ConditionItem* i) {
  // Only a top-level comparison with no false or unknown branch qualifies. One that is part of an
  // OR does not have to hold for the row, so it cannot be joined with another bound.
  if (i->kind != PRED_COMPARE || !(i->flags & PRED_F_TOP) || i->on_false || i->on_unknown) return 0;
  if (!is_column(i->u.cmp.left_raw) || !is_constant(i->u.cmp.right_raw)) return 0;
  uint8_t op = i->u.cmp.op;
  if (op == CMP_GREATER || op == (CMP_GREATER | CMP_EQUAL)) return 1;
  if (op == CMP_LESS || op == (CMP_LESS | CMP_EQUAL)) return 2;
  return 0;
}

static ConditionItem* range_partner(QueryBlock* block, ConditionItem* item, int side) {
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i == item || (i->flags & PRED_F_FINAL)) continue;
    int s = range_side(i);
    // The column is matched by value pointer, so both comparisons must share the same value
    // object.
    if (s && s != side && i->u.cmp.left_raw == item->u.cmp.left_raw) return i;
  }
  return nullptr;
}

// The part of the rows that gets through one link. A missing link passes none. A top-level target
// passes the whole share, since its own selectivity is counted separately; a sub-condition passes
// only its fraction, and so must be final beforehand.
static uint32_t link_part(const ConditionItem* target, uint16_t share) {
  if (!target) return 0;
  if (target->flags & PRED_F_TOP) return share;
  return (uint32_t)share * target->selectivity / PRED_FULL;
}

void pred_analyse(QueryBlock* block) {
  pred_root(block);
  // Negations left by NOT: turned into the complementary comparison.
  for (ConditionItem* i = block->items; i; i = i->next) {
    // An item with only a false link continues when the comparison fails. Complementing op and
    // moving the link to on_true says the same, and an unknown result still has no link to follow.
    if (i->kind != PRED_COMPARE || i->on_true || i->on_unknown || !i->on_false) continue;
    uint8_t old = i->u.cmp.op;
    i->on_true = i->on_false;
    i->on_false = nullptr;
    i->u.cmp.op = (uint8_t)(7 - old);
    i->u.cmp.forward_mask = i->u.cmp.backward_mask = old;
    uint16_t source;
    // The estimate belonged to the old operator and is redone, unless the caller had fixed it.
    if (!(i->flags & PRED_F_FINAL))
      i->selectivity = pred_compare_estimate(i->u.cmp.left_raw, i->u.cmp.right_raw, i->u.cmp.op,
                                             PRED_ALL_SOURCES, &source);
  }
  // Range pairs on one column.
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->flags & PRED_F_FINAL) continue;
    int side = range_side(i);
    if (!side) continue;
    ConditionItem* p = range_partner(block, i, side);
    if (!p) continue;
    // The two bounds overlap by the sum of their shares less the whole: 75 percent for c > 10 and
    // 40 percent for c < 20 leave 15 percent. A sum below PRED_FULL would go negative and is set
    // to 1.
    uint32_t sum = (uint32_t)i->selectivity + p->selectivity;
    i->selectivity = sum <= PRED_FULL - 1 ? 1 : (uint16_t)(sum - PRED_FULL);
    // The partner is neutralised and made final, so the pair is counted once, in i.
    p->selectivity = PRED_FULL;
    p->flags |= PRED_F_FINAL;
  }
  // Combined selectivities of sub-conditions.
  for (bool changed = true; changed;) {
    // Each pass settles the items whose sub-condition targets are already final, so results move
    // from the innermost conditions outwards whatever their list order. It ends with a pass that
    // settles nothing.
    changed = false;
    for (ConditionItem* i = block->items; i; i = i->next) {
      if (i->flags & PRED_F_FINAL) continue;
      bool ready = true;
      for (ConditionItem* t : {i->on_true, i->on_false, i->on_unknown})
        if (t && !(t->flags & (PRED_F_FINAL | PRED_F_TOP))) ready = false;
      if (!ready) continue;
      uint32_t s = i->selectivity;
      uint32_t e = link_part(i->on_true, (uint16_t)s);
      uint32_t f = link_part(i->on_false, (uint16_t)(PRED_FULL - s));
      uint32_t g = link_part(i->on_unknown, (uint16_t)(PRED_FULL - s));
      // For "a or b" with a at 50 percent and b at 20, the true link passes 50 and the false link
      // 20 percent of the other 50, giving 60. The false and unknown links are each charged the
      // full remainder, so the sum can exceed the whole and is capped.
      uint32_t total = e + f + g;
      i->selectivity = (uint16_t)(total > PRED_FULL ? PRED_FULL : total);
      i->flags |= PRED_F_FINAL;
      changed = true;
    }
  }
  // A scan pair per table node.
  for (TableCursor* t = block->table_nodes; t; t = t->next_node) {
    // The scan pairs are pushed after the estimates are done and land ahead of all conditions,
    // each start before its scan-next item. Every call adds another set, so a block should be
    // analysed once.
    ConditionItem* next = pred_new_item(block, PRED_SCAN_NEXT);
    next->u.scan.node = t;
    ConditionItem* start = pred_new_item(block, PRED_SCAN_START);
    start->u.start.partner = next;
  }
}

}  // extern "C"

// Tag 4, condition items: the pointer fields of the common part and of the
// item's kind, chosen by its kind byte.
static void pred_fix_condition(uint8_t* record, MemFixPointer fix, void* table) {
  mem_fix_by_layout(record, pred_layout_of_kind(record[offsetof(ConditionItem, kind)]), fix, table);
}

// Tag 5, plan nodes.  A two-pointer cell (next, item: a union's branch, a
// table node of an outer join's lists) takes a 16-byte block; anything larger
// is an index definition of a work table: its next and name pointers and the
// column pointer of each 6-byte key column entry.
static void pred_fix_plan_node(uint8_t* record, MemFixPointer fix, void* table) {
  if (mem_block_size(record) <= 16) {
    mem_fix_by_layout(record, pred_layout_cell, fix, table);
    return;
  }
  fix(table, record + offsetof(IndexDef, next));
  fix(table, record + offsetof(IndexDef, name));
  uint16_t n;
  memcpy(&n, record + offsetof(IndexDef, key_count), 2);
  // No field offset is added for the column pointer, so it must remain the first member of
  // IndexKeyColumn.
  for (uint16_t k = 0; k < n; k++) fix(table, record + offsetof(IndexDef, keys) + k * sizeof(IndexKeyColumn));
}
// Both records share one tag and are told apart only by block size, so a larger PredCell or a
// smaller IndexDef would send records to the wrong branch.
static_assert(sizeof(PredCell) + 2 <= 16 && sizeof(IndexDef) + 2 > 16, "cells and index definitions apart by size");
static_assert(MEM_TAG_PLAN == PRED_TAG_CELL, "cells are plan nodes");

// The initialiser runs during static initialisation and registers both fix routines with the heap;
// the 0 it returns only serves to give the constant a value.
static const int pred_layouts = [] {
  mem_set_tag_layout(MEM_TAG_CONDITION, nullptr, pred_fix_condition);
  mem_set_tag_layout(MEM_TAG_PLAN, nullptr, pred_fix_plan_node);
  return 0;
}();
