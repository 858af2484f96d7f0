// Work tables for ordering, grouping and keysets.
#include "engine/query/worktab.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/query/planest.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/sched.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"

extern "C" {
const uint8_t wt_layout_column[] = {2 + offsetof(WorkColumn, type), 2 + offsetof(WorkColumn, next),
                                    2 + offsetof(WorkColumn, source), 2 + offsetof(WorkColumn, node), 0xFF};
}

namespace {

#define WT_ORDER_INDEX_ID 1
#define WT_ROW_INDEX_ID 2

bool is_constant(const Value* v) { return !v || (v->node & NODE_CONSTANT); }
bool grouping_subquery(const QueryBlock* b) {
  return (b->flags & QB_SUBQUERY) && !b->ordering_node && !(b->flags2 & QB2_SINGLE_ROW);
}
bool keyset(const QueryBlock* b) { return (b->flags2 & QB2_KEYSET) != 0; }

WorkColumn* first_column(TableDef* t) { return reinterpret_cast<WorkColumn*>(t->columns); }

// The saved position of a block while it runs the plan behind its node.
struct SavedPosition {
  int32_t position;
  int32_t pending;
  ConditionItem* start;
  ConditionItem* resume;
  uint8_t reverse;
};

SavedPosition save_position(QueryBlock* b, WorkTableNode* n) {
  SavedPosition s = {b->position, b->pending, b->start_item, b->resume_item, (uint8_t)(b->flags & QB_REVERSE)};
  b->start_item = n->plan_start;
  b->resume_item = n->plan_resume;
  b->flags &= (uint8_t)~QB_REVERSE;
  return s;
}

void restore_position(QueryBlock* b, WorkTableNode* n, const SavedPosition& s) {
  n->plan_resume = b->resume_item;
  b->position = s.position;
  b->pending = s.pending;
  b->start_item = s.start;
  b->resume_item = s.resume;
  b->flags = (uint8_t)((b->flags & ~QB_REVERSE) | s.reverse);
}

WorkTableNode* node_of_block(QueryBlock* b) {
  ConditionItem* s = b->start_item;
  return s && s->kind == PRED_WORK_READ ? wt_node_of(s->u.start.partner) : nullptr;
}

bool has_column_for(TableDef* t, const Value* v) {
  for (WorkColumn* c = first_column(t); c; c = c->next)
    if (c->source == v && (c->kind == WT_KIND_VALUE || c->kind == WT_KIND_AGGREGATE)) return true;
  return false;
}

// The copy evaluator of a column's vector value: its source's value.

void eval_copy(Value* node) {
  Value* source = val_eval_slot(&node->slots[0]);
  type_clear(node);
  if (source->state & VAL_NULL) {
    node->state |= VAL_VALID | VAL_NULL;
    return;
  }
  type_assign_value(node, source);
}

WorkColumn* column_new(QueryBlock* block, TableDef* t, uint16_t kind, const TypeOps* type, uint16_t length,
                       Value* source) {
  auto* c = static_cast<WorkColumn*>(mem_alloc(block, WT_TAG_COLUMN, sizeof(WorkColumn)));
  c->type = type;
  c->length = length;
  c->flags = COLUMN_NULLABLE | ((type->kind & TYPE_KIND_FIXED) ? COLUMN_FIXED_SIZE : 0);
  c->kind = kind;
  c->source = source;
  c->row.slot = ROW_NO_SLOT;
  uint16_t n = 0;
  WorkColumn* last = first_column(t);
  for (; last && last->next; last = last->next) n++;
  if (last) {
    last->next = c;
    n++;
  } else {
    t->columns = reinterpret_cast<ColumnDef*>(c);
  }
  c->column_id = (uint16_t)(n + 1);
  c->position = n;
  t->column_count++;
  t->nullable_count++;
  return c;
}

WorkColumn* column_for_value(QueryBlock* block, TableDef* t, Value* v, uint16_t kind) {
  const TypeOps* type = v->type ? v->type : TypeTable[TYPE_NULL];
  uint16_t size = v->size;
  if (type->code == TYPE_NULL) size = 2;
  return column_new(block, t, kind, type, size, v);
}

IndexDef* index_new(QueryBlock* block, TableDef* t, uint16_t keys, uint16_t id) {
  auto* ix = static_cast<IndexDef*>(
      mem_alloc(block, MEM_TAG_PLAN, (uint16_t)(sizeof(IndexDef) + keys * sizeof(IndexKeyColumn))));
  ix->id = id;
  ix->flags = INDEX_ORDINARY;
  ix->flags2 = 0x01;  // key columns loaded
  ix->key_count = keys;
  ix->root = btree_create(t);
  return ix;
}

void set_key(IndexDef* ix, uint16_t k, WorkColumn* c, bool ascending) {
  ix->keys[k].column = reinterpret_cast<ColumnDef*>(c);
  ix->keys[k].id_order = (uint16_t)((c->column_id & 0x7FFF) | (ascending ? INDEX_KEY_ASCENDING : 0));
}

void free_index(IndexDef* ix) {
  if (!ix) return;
  btree_empty_index(ix, 1);
  mem_free(ix);
}

// The work table of the block with its columns and its index.
TableDef* wt_create(QueryBlock* block, OrderEntry* keys) {
  TableDef* t = tdef_work_table_hook ? tdef_work_table_hook(block) : nullptr;
  t->storage->page_count = 0;
  if (keys) {
    uint16_t n = 0;
    for (OrderEntry* k = keys; k; k = k->next)
      if (!is_constant(k->value) && !has_column_for(t, k->value)) {
        column_for_value(block, t, k->value, WT_KIND_VALUE)->row.page = k->direction;
        n++;
      }
    if (n) {
      IndexDef* ix = index_new(block, t, n, WT_ORDER_INDEX_ID);
      uint16_t i = 0;
      for (WorkColumn* c = first_column(t); c; c = c->next, i++) {
        set_key(ix, i, c, c->row.page != 2);
        c->row.page = 0;
      }
      if (grouping_subquery(block)) ix->flags |= INDEX_UNIQUE;
      if (tdef_index_key_prefix_hook) tdef_index_key_prefix_hook(ix);
      t->indexes = ix;
    }
  }
  if (!grouping_subquery(block)) {
    for (SelectEntry* e = block->select_list; e; e = e->next) {
      Value* v = e->value;
      if (is_constant(v) || has_column_for(t, v)) continue;
      // The changed-value node compares each row with the one before it in
      // the block's order: it runs as the sorted rows are read, never as
      // they are stored.
      if (v == block->ordering_node) continue;
      // Values of the blocks below (a grouping block's aggregates and
      // grouping values) are stored with the row; an outer block's stay
      // where they are.
      if (v->owner && v->owner != block && !expr_block_in_tree(static_cast<QueryBlock*>(v->owner), block)) continue;
      column_for_value(block, t, v, WT_KIND_VALUE);
    }
    if (keyset(block)) column_new(block, t, WT_KIND_SNAPSHOT, TypeTable[TYPE_INT], 4, nullptr);
    for (TableCursor* node = block->table_nodes; node; node = node->next_node) {
      if (node->marks & TCUR_MARK_NOT_TARGET) continue;
      column_new(block, t, WT_KIND_ROW_ID, TypeTable[TYPE_RECORD_ID], 5, nullptr)->node = node;
    }
  } else {
    for (Value* g = block->group_list; g; g = g->next) {
      Value* v = g->slot_count ? g->slots[0].arg : g;
      if (!is_constant(v) && !has_column_for(t, g)) column_for_value(block, t, g, WT_KIND_VALUE);
    }
    for (Value* a = block->aggregate_list; a; a = a->next) column_for_value(block, t, a, WT_KIND_AGGREGATE);
  }
  return t;
}

// The vector of the work table's column values: copies of the sources for
// kinds 0 and 1, own values for kinds 2 to 4.
ValueVector* column_vector(QueryBlock* block, TableDef* t) {
  ValueVector* v = vec_alloc(block, t->column_count);
  for (WorkColumn* c = first_column(t); c; c = c->next) {
    Value* x = val_alloc(block->context, c->source ? 1 : 0);
    x->type = c->type;
    type_init(x, c->length & 0xFF, c->length >> 8);
    x->size = c->length;
    x->owner = block;
    if (c->source) {
      x->slots[0].arg = c->source;
      x->eval = eval_copy;
      x->node |= NODE_LEAF;
      x->state |= VAL_OWN_NULLS;
    }
    // A row-id column's value keeps its data in the column record itself.
    if (c->kind == WT_KIND_ROW_ID) x->d.data = reinterpret_cast<uint8_t*>(&c->row);
    x->next = block->values;
    block->values = x;
    vec_set(v, c->position, x);
  }
  return v;
}

void truncate_table(WorkTableNode* n) {
  tscan_reset(n->scan);
  tscan_truncate_table(n->table, 0);
  if (n->table->indexes) btree_empty_index(n->table->indexes, 0);
}

Value* column_value(WorkTableNode* n, const WorkColumn* c) { return vec_get(n->values, c->position); }

void set_int(Value* v, int32_t x) {
  type_clear(v);
  v->d.i32 = x;
  v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
}

void set_row_id(Value* v, const RowId& r) {
  type_clear(v);
  memcpy(v->d.data, &r, sizeof r);
  v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
}

RowId row_id_of(Value* v) {
  RowId r = {0, ROW_NO_SLOT};
  if (v && !(v->state & VAL_NULL) && v->d.data) memcpy(&r, v->d.data, sizeof r);
  return r;
}

// The newest change sequence among the base rows of the keyset row.
uint32_t base_change(WorkTableNode* n, uint32_t since) {
  uint32_t newest = since;
  for (WorkColumn* c = first_column(n->table); c; c = c->next) {
    if (c->kind != WT_KIND_ROW_ID || c->row.slot == ROW_NO_SLOT) continue;
    uint32_t s = lock_row_last_change(&c->row, since);
    if (s > newest) newest = s;
  }
  return newest;
}

WorkColumn* snapshot_column(WorkTableNode* n) {
  for (WorkColumn* c = first_column(n->table); c; c = c->next)
    if (c->kind == WT_KIND_SNAPSHOT) return c;
  return nullptr;
}

// A keyset holds the lock sequence taken when its cursor opens: an entry of
// the database's open cursors, so that transaction ends keep the change
// history of its rows from that sequence on.  The entry lives in the default
// heap (it outlives reloads of the statement heap) and is found again by its
// sequence, which no other holder shares.
void hold_open_sequence(WorkColumn* snap) {
  if (!db_current) {
    snap->row.page = 0;
    return;
  }
  auto* k = static_cast<LockCursor*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(LockCursor)));
  memset(k, 0, sizeof *k);
  k->owner = conn_current && conn_current != conn_system ? conn_current->handle : 0;
  const uint32_t s = lock_take_sequence(1);
  k->sequence = s;
  k->holds = 1;
  lock_cursor_open(k);
  snap->row.page = s;
}

// Closing the keyset's cursor releases its sequence.
void release_open_sequence(WorkTableNode* n) {
  WorkColumn* snap = n->table ? snapshot_column(n) : nullptr;
  if (!snap || !db_current) return;
  for (LockCursor* k = db_current->open_cursors; k; k = k->next)
    if (k->holds && k->sequence == snap->row.page) {
      lock_cursor_close(k);
      mem_free(k);
      return;
    }
}


// The aggregates of the vector take the current row; 1 when one changed.
int16_t wt_accumulate(WorkTableNode* n) {
  int16_t changed = 0;
  for (WorkColumn* c = first_column(n->table); c; c = c->next) {
    if (c->kind != WT_KIND_AGGREGATE) continue;
    Value* a = column_value(n, c);
    // The vector value is the aggregate's stored state; the aggregate node
    // itself runs over it.
    Value* agg = c->source;
    type_clear(agg);
    if (!(a->state & VAL_NULL)) {
      type_assign_value(agg, a);
    } else if (a->state & VAL_VALID) {
      agg->state |= VAL_VALID | VAL_NULL;
    } else {
      agg->state = (uint8_t)((agg->state | VAL_NULL) & ~VAL_VALID);
    }
    // An aggregate started by this row (count starts at 0) is stored even
    // when the row itself adds nothing to it.
    bool started = !(agg->state & VAL_VALID);
    if (wt_aggregate_take_row(agg) || started) {
      changed = 1;
      type_clear(a);
      if (agg->state & VAL_NULL) {
        a->state |= VAL_VALID | VAL_NULL;
      } else {
        type_assign_value(a, agg);
      }
      a->node |= NODE_CHANGED;
    }
  }
  return changed;
}

RowId insert_row(QueryBlock* block, WorkTableNode* n) {
  RowId none = {0, ROW_NO_SLOT};
  TableDef* t = n->table;
  IndexDef* ix = t->indexes;
  if (!grouping_subquery(block)) {
    WorkColumn* snap = snapshot_column(n);
    for (WorkColumn* c = first_column(t); c; c = c->next) {
      if (c->kind != WT_KIND_ROW_ID) continue;
      ScanState* s = c->node->scan;
      RowId r = {0, ROW_NO_SLOT};
      if (s && s->current_page && s->row.slot != ROW_NO_SLOT) r = s->row;
      c->row = r;
      set_row_id(column_value(n, c), r);
    }
    if (snap) {
      // The change sequence the row is known at: the newest change of its
      // base rows, at least the sequence of the cursor's open.
      uint32_t open = snap->row.page;
      set_int(column_value(n, snap), (int32_t)base_change(n, open));
    }
    vec_eval(n->values);
    // A row whose values could not be computed is not stored.
    if (status_is_error(err_pending())) return none;
  } else {
    for (Value* g = block->group_list; g; g = g->next)
      if (g->state & VAL_VALID) val_invalidate(g);
    for (WorkColumn* c = first_column(t); c; c = c->next)
      if (c->kind != WT_KIND_AGGREGATE) val_eval(column_value(n, c));
    if (status_is_error(err_pending())) return none;
    RowId found;
    ValueVector* keys = ix ? dml_index_keys(ix, n->values) : nullptr;
    bool exists = keys && iscan_find_key(t, ix, keys, &found);
    if (exists) {
      for (WorkColumn* c = first_column(t); c; c = c->next)
        if (c->kind == WT_KIND_AGGREGATE) {
          Value* a = column_value(n, c);
          val_invalidate(a);
          a->node &= (uint8_t)~NODE_CHANGED;
        }
      // Only the aggregates are read back: the other entries stay as they are.
      ValueVector* agg = vec_alloc(nullptr, n->values->count);
      for (WorkColumn* c = first_column(t); c; c = c->next)
        if (c->kind == WT_KIND_AGGREGATE) vec_set(agg, c->position, column_value(n, c));
      row_read_values(&found, t, agg);
      if (wt_accumulate(n)) row_update_values(&found, t, agg);
      for (WorkColumn* c = first_column(t); c; c = c->next)
        if (c->kind == WT_KIND_AGGREGATE) column_value(n, c)->node &= (uint8_t)~NODE_CHANGED;
      mem_free(agg);
      mem_free(keys);
      return found;
    }
    for (WorkColumn* c = first_column(t); c; c = c->next)
      if (c->kind == WT_KIND_AGGREGATE) {
        Value* a = column_value(n, c);
        type_clear(a);
        a->state = (uint8_t)((a->state | VAL_NULL) & ~VAL_VALID);
      }
    wt_accumulate(n);
    for (WorkColumn* c = first_column(t); c; c = c->next)
      if (c->kind == WT_KIND_AGGREGATE) column_value(n, c)->node &= (uint8_t)~NODE_CHANGED;
    mem_free(keys);
  }
  if (ix && (ix->flags & INDEX_UNIQUE)) {
    // A unique work table merges duplicates: an equal key is stored once.
    RowId found;
    ValueVector* keys = dml_index_keys(ix, n->values);
    bool exists = iscan_find_key(t, ix, keys, &found);
    mem_free(keys);
    if (exists) return found;
  }
  RowId r = {0, ROW_NO_SLOT};
  row_insert_image(&r, t, n->values);
  if (ix) {
    ValueVector* keys = dml_index_keys(ix, n->values);
    Status st = btree_insert(t, ix, keys, &r);
    mem_free(keys);
    if (st) {
      row_delete_now(&r, t);
      return none;
    }
  }
  return r;
}

// Reads the current work-table row into the vector and gives every source
// its stored value; the base table nodes stand on their stored rows.
// Returns 0, 1 (a base row changed since recorded) or 2 (one is gone).
uint8_t load_row(QueryBlock* block, WorkTableNode* n) {
  ScanState* s = n->scan;
  if (!s->current_page || s->row.slot == ROW_NO_SLOT) return PEXEC_DELETED;
  TableDef* t = n->table;
  for (WorkColumn* c = first_column(t); c; c = c->next)
    if (c->source && (c->source->state & VAL_VALID)) val_invalidate(c->source);
  vec_invalidate(n->values);
  for (uint16_t i = 0; i < n->values->count; i++) {
    Value* v = vec_get(n->values, i);
    if (v) v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID);
  }
  row_read_values(&s->row, t, n->values);
  uint8_t status = PEXEC_ROW;
  // While a keyset still grows, the base scans keep the position of the plan
  // behind it: the base rows are only looked at.
  bool growing = (n->flags & WT_INCREMENTAL) && !(n->flags & WT_COMPLETE);
  for (WorkColumn* c = first_column(t); c; c = c->next) {
    Value* v = column_value(n, c);
    if (c->kind != WT_KIND_ROW_ID) continue;
    c->row = row_id_of(v);
    ScanState* base = c->node->scan;
    if (!base) continue;
    if (growing) {
      if (c->row.slot == ROW_NO_SLOT) continue;
      ScanState probe;
      tscan_init(&probe);
      int16_t there = tscan_position_at_row(&probe, c->node->table, &c->row);
      tscan_reset(&probe);
      if (!there) {
        vec_clear(n->values);
        return PEXEC_DELETED;
      }
      continue;
    }
    pexec_node_free_row(c->node);
    if (c->row.slot == ROW_NO_SLOT) {
      tscan_reset(base);
      continue;
    }
    if (!tscan_position_at_row(base, c->node->table, &c->row)) {
      vec_clear(n->values);
      return PEXEC_DELETED;
    }
  }
  if (WorkColumn* snap = snapshot_column(n)) {
    Value* v = column_value(n, snap);
    uint32_t stored = (uint32_t)v->d.i32;
    uint32_t now = base_change(n, stored);
    if (now > stored) {
      set_int(v, (int32_t)now);
      v->node |= NODE_CHANGED;
      ValueVector* one = vec_alloc(nullptr, n->values->count);
      vec_set(one, snap->position, v);
      row_update_values(&s->row, t, one);
      mem_free(one);
      v->node &= (uint8_t)~NODE_CHANGED;
      status = PEXEC_CHANGED;
    }
  }
  for (WorkColumn* c = first_column(t); c; c = c->next) {
    if (!c->source) continue;
    Value* v = column_value(n, c);
    Value* src = c->source;
    type_clear(src);
    if (v->state & VAL_NULL) {
      src->state |= VAL_VALID | VAL_NULL;
    } else {
      type_assign_value(src, v);
    }
    // A column value given its stored value belongs to its node's row
    // buffer until the node moves.
    if (src->state & VAL_COLUMN) src->node |= NODE_TEMP;
  }
  return status;
}

// The sources forget the values a read of the work table gave them, so that
// the plan behind computes them again.
void forget_sources(WorkTableNode* n) {
  vec_invalidate(n->values);
  for (WorkColumn* c = first_column(n->table); c; c = c->next)
    if (c->source && (c->source->state & VAL_VALID) && c->kind != WT_KIND_AGGREGATE) val_invalidate(c->source);
}

int32_t fill(QueryBlock* block, WorkTableNode* n) {
  if (n->flags & WT_INCREMENTAL) return 0;
  forget_sources(n);
  SavedPosition saved = save_position(block, n);
  block->resume_item = nullptr;
  pexec_reset_counts(block);
  truncate_table(n);
  int32_t result = 0;
  while (pexec_block_fetch_next(block)) insert_row(block, n);
  if (err_pending()) result = -1;
  block->resume_item = nullptr;
  pexec_reset(block);
  wt_reset(n);
  if (result >= 0 && n->row_index) {
    Value* key = vec_get(n->row_keys, 0);
    set_int(key, 0);
    uint8_t activity = conn_current ? conn_current->activity : 0;
    if (conn_current) conn_current->activity = 2;
    tscan_start(n->table, nullptr, n->scan);
    while (n->scan->current_page && n->scan->row.slot != ROW_NO_SLOT) {
      set_int(key, key->d.i32 + 1);
      RowId r = n->scan->row;
      btree_insert(n->table, n->row_index, n->row_keys, &r);
      tscan_next(n->scan);
    }
    tscan_reset(n->scan);
    if (conn_current) conn_current->activity = activity;
    n->numbered = key->d.i32;
    n->flags |= WT_COMPLETE;
  }
  n->plan_resume = nullptr;
  restore_position(block, n, saved);
  n->plan_resume = nullptr;
  if (result >= 0) result = (int32_t)n->table->storage->row_count;
  return result;
}

// A keyset extension: one more row of the plan behind in direction dir.
int16_t fetch_more(QueryBlock* block, WorkTableNode* n, int16_t dir, RowId* added) {
  if (!(n->flags & WT_INCREMENTAL)) engine_assert_fail(51203);
  SavedPosition saved = save_position(block, n);
  forget_sources(n);
  block->position = block->resume_item ? (dir > 0 ? 1 : -2) : (dir > 0 ? 0 : -1);
  block->pending = 0;
  pexec_move_relative(block, dir);
  int16_t got = pexec_run(block) == PEXEC_ROW ? 1 : 0;
  if (got) *added = insert_row(block, n);
  restore_position(block, n, saved);
  return got;
}

uint8_t keyset_seek(QueryBlock* block, WorkTableNode* n, int32_t k) {
  Value* key = vec_get(n->row_keys, 0);
  set_int(key, k);
  block->pending = 0;
  block->position = k;
  tscan_reset(n->scan);
  iscan_seek_key(n->table, n->row_index, n->scan, n->row_keys, 1, 0);
  block->flags &= (uint8_t)~QB_ON_ROW;
  uint8_t st = load_row(block, n);
  if (st <= PEXEC_DELETED) block->flags |= QB_ON_ROW;
  return st;
}

uint8_t keyset_end(QueryBlock* block, WorkTableNode* n, bool after, int64_t remaining) {
  block->position = after ? -1 : 0;
  block->pending = pexec_bound_move(remaining);
  block->flags &= (uint8_t)~QB_ON_ROW;
  block->resume_item = nullptr;
  tscan_reset(n->scan);
  return PEXEC_NO_ROW;
}

// One more row numbered in direction dir: the keyset's count moves by dir
// and (row number, work-table row) goes into the row-number index.  false
// when the plan has no more rows (the keyset is then complete).
bool grow(QueryBlock* block, WorkTableNode* n, int16_t dir) {
  RowId r = {0, ROW_NO_SLOT};
  if (!fetch_more(block, n, dir, &r)) {
    // A plan stopped by an error has more rows for a later step to number.
    if (!err_pending()) n->flags |= WT_COMPLETE;
    return false;
  }
  n->numbered += dir;
  // Row numbers are the rows' positions: 1 .. n forward, -2 .. n - 1 backward.
  Value* key = vec_get(n->row_keys, 0);
  set_int(key, dir > 0 ? n->numbered : n->numbered - 1);
  if ((key->state & (VAL_VALID | VAL_NULL)) != VAL_VALID) engine_assert_fail(51210);
  if (r.slot != ROW_NO_SLOT) btree_insert(n->table, n->row_index, n->row_keys, &r);
  return true;
}

uint8_t keyset_step(QueryBlock* block, WorkTableNode* n) {
  // The target row, in 64 bits: the position and the move are each 32.
  int64_t t = (int64_t)block->position + block->pending;
  bool from_end = block->position < 0;
  if (from_end) t += 1;
  if (!from_end && t <= 0) return keyset_end(block, n, false, t);
  if (from_end && t >= 0) return keyset_end(block, n, true, t);
  // A target on the other side of a keyset numbered so far: the keyset is
  // completed in its own direction first.
  if (!(n->flags & WT_COMPLETE) && n->numbered != 0 && ((n->numbered > 0) == (t <= 0))) {
    int16_t dir = n->numbered > 0 ? 1 : -1;
    while (grow(block, n, dir)) {
    }
    if (err_pending()) return PEXEC_ERROR;
  }
  int64_t count = n->numbered;
  if (n->flags & WT_COMPLETE) {
    if (count >= 0) {
      if (t < 0) {
        t = count + 1 + t;
        if (t <= 0) return keyset_end(block, n, false, t);
      } else if (t > count) {
        return keyset_end(block, n, true, t - (count + 1));
      }
    } else {
      if (t >= 0) {
        t = t + count - 1;
        if (t >= 0) return keyset_end(block, n, true, t);
      } else if (t < count) {
        return keyset_end(block, n, false, t - (count - 1));
      }
    }
  }
  int16_t dir;
  if (t > 0) {
    if (t <= count) return keyset_seek(block, n, (int32_t)t);
    if (count < 0) engine_assert_fail(51206);
    dir = 1;
  } else {
    if (t >= count) return keyset_seek(block, n, (int32_t)(t - 1));
    if (count > 0) engine_assert_fail(51207);
    dir = -1;
  }
  for (;;) {
    if (!grow(block, n, dir)) {
      if (err_pending()) return PEXEC_ERROR;
      return keyset_end(block, n, dir > 0, t - ((int64_t)n->numbered + dir));
    }
    if (n->numbered == t) {
      block->position = dir > 0 ? n->numbered : n->numbered - 1;
      return keyset_seek(block, n, block->position);
    }
  }
}

// The node's scan state lives in the default heap and names the work table,
// which moves with the statement's heap when that is unloaded between
// requests and loaded again: a step that resumes names it anew.
void rename_scan_table(WorkTableNode* n) {
  if (n->scan && n->scan->table) n->scan->table = n->table;
}

}  // namespace

extern "C" {

int16_t wt_aggregate_take_row(Value* a) {
  a->node &= (uint8_t)~NODE_AGGREGATE;
  // An aggregate that is not valid is initialised by its first call.
  if (!(a->state & VAL_VALID)) a->eval(a);
  bool take = !a->slot_count || (a->state & VAL_OWN_NULLS);
  if (!take) take = !(val_eval(a->slots[0].arg)->state & VAL_NULL);
  if (take) a->eval(a);
  return (a->node & NODE_AGGREGATE) ? 1 : 0;
}

void wt_count_value(Value* node) {
  auto* block = static_cast<QueryBlock*>(node->owner);
  WorkTableNode* n = block ? node_of_block(block) : nullptr;
  int32_t r = n ? fill(block, n) : 0;
  if (r < 0) {
    node->state &= (uint8_t)~VAL_VALID;
    return;
  }
  node->d.i32 = r;
  node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
}

void wt_materialise(QueryBlock* block, OrderEntry* keys) {
  if (block->flags & QB_MATERIALISED) return;
  TableDef* t = wt_create(block, keys);
  ValueVector* vector = column_vector(block, t);
  ConditionItem* node_item = pred_new_item(block, PRED_WORK_NODE);
  node_item->on_true = block->anchor_item;
  WorkTableNode* n = wt_node_of(node_item);
  n->values = vector;
  n->table = t;
  n->plan_start = block->start_item;
  StatementContext* c = block->context;
  QueryBlock* saved = c->current_block;
  c->current_block = block;
  n->count = expr_worktable_count(c, block);
  c->current_block = saved;
  n->scan = static_cast<ScanState*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(ScanState)));
  tscan_init(n->scan);
  ConditionItem* read = pred_new_item(block, PRED_WORK_READ);
  read->u.start.partner = node_item;
  read->on_true = node_item;
  read->on_false = nullptr;
  block->start_item = read;
  block->flags |= QB_MATERIALISED;
}

void wt_make_keyset(QueryBlock* block) {
  if (!(block->flags & QB_MATERIALISED)) {
    wt_materialise(block, nullptr);
    node_of_block(block)->flags |= WT_INCREMENTAL;
  }
  WorkTableNode* n = node_of_block(block);
  if (!n) engine_assert_fail(51204);
  if (WorkColumn* snap = snapshot_column(n)) hold_open_sequence(snap);
  auto* number = static_cast<WorkColumn*>(mem_alloc(block, WT_TAG_COLUMN, sizeof(WorkColumn)));
  number->type = TypeTable[TYPE_INT];
  number->length = 4;
  number->flags = COLUMN_FIXED_SIZE;
  number->kind = WT_KIND_ROW_NUMBER;
  number->column_id = 0x7FFF;
  number->row.slot = ROW_NO_SLOT;
  IndexDef* ix = index_new(block, n->table, 1, WT_ROW_INDEX_ID);
  set_key(ix, 0, number, true);
  if (tdef_index_key_prefix_hook) tdef_index_key_prefix_hook(ix);
  n->row_index = ix;
  Value* key = val_alloc(block->context, 0);
  key->type = TypeTable[TYPE_INT];
  key->size = 4;
  key->owner = block;
  key->next = block->values;
  block->values = key;
  number->source = key;
  n->row_keys = vec_alloc(block, 1);
  vec_set(n->row_keys, 0, key);
}

void wt_order_keys_by_size(QueryBlock* block) {
  // Exchange sort: keys whose values have the smaller largest stored image
  // first (a NULL-typed value counts as smallest), so that the index of a
  // work table that only merges duplicates keeps short keys in front.
  auto size = [](const OrderEntry* k) -> uint32_t {
    const Value* v = k->value;
    if (!v || !v->type || v->type->base == TYPE_NULL) return 0;
    return v->type->max_image(v->size);
  };
  for (bool swapped = true; swapped;) {
    swapped = false;
    OrderEntry* prev = nullptr;
    for (OrderEntry* a = block->sort_keys; a && a->next;) {
      OrderEntry* b = a->next;
      if (size(a) > size(b)) {
        a->next = b->next;
        b->next = a;
        if (prev) prev->next = b;
        else block->sort_keys = b;
        prev = b;
        swapped = true;
      } else {
        prev = a;
        a = b;
      }
    }
  }
}

void wt_prepare_order(QueryBlock* block) {
  if (!est_order_by_index(block, block->start_item, 1)) {
    if (grouping_subquery(block)) wt_order_keys_by_size(block);
    wt_materialise(block, block->sort_keys);
  }
  if (keyset(block)) wt_make_keyset(block);
}

int32_t wt_count_rows(QueryBlock* block) {
  wt_materialise(block, nullptr);
  WorkTableNode* n = node_of_block(block);
  n->flags &= (uint8_t)~WT_INCREMENTAL;
  Value* v = val_eval(n->count);
  return (v->state & VAL_VALID) ? v->d.i32 : -1;
}

int32_t wt_count_rows_of_cursor(StatementContext* cursor) { return wt_count_rows(cursor->current_block); }

ConditionItem* wt_read_step(QueryBlock* block, ConditionItem* item, int16_t dir) {
  ConditionItem* node_item = item->u.start.partner;
  WorkTableNode* n = wt_node_of(node_item);
  rename_scan_table(n);
  val_eval(n->count);
  if (err_pending()) return nullptr;
  if (keyset(block)) return node_item;
  ScanState* s = n->scan;
  for (;;) {
    for (;;) {
      s->status = 0;
      Status st;
      if (!s->current_page) st = dir < 0 ? tscan_start_last(n->table, n->table->indexes, s)
                                         : tscan_start(n->table, n->table->indexes, s);
      else st = dir < 0 ? tscan_prior(s) : tscan_next(s);
      if (st == LOCK_STATUS_NOT_CACHED) {
        sched_pause_point();
        continue;
      }
      break;
    }
    if (!s->current_page || s->row.slot == ROW_NO_SLOT) return node_item->on_false;
    if (load_row(block, n) < PEXEC_DELETED) break;
  }
  block->position += dir;
  block->pending -= dir;
  n->flags |= WT_JUST_READ;
  return node_item;
}

uint8_t wt_node_step(QueryBlock* block, ConditionItem* item, int16_t dir) {
  WorkTableNode* n = wt_node_of(item);
  rename_scan_table(n);
  bool just_read = (n->flags & WT_JUST_READ) != 0;
  n->flags &= (uint8_t)~WT_JUST_READ;
  if (keyset(block)) {
    pexec_free_row_values(block);
    return keyset_step(block, n);
  }
  ScanState* s = n->scan;
  // The row the read step has just loaded and checked is the current row.
  if (!block->pending && just_read) {
    block->flags |= QB_ON_ROW;
    return PEXEC_ROW;
  }
  pexec_free_row_values(block);
  if (block->pending) {
    for (;;) {
      if (sched_switch_check(1)) {
        if (!err_pending()) err_set(PEXEC_STATUS_INTERRUPTED);
        return PEXEC_ERROR;
      }
      Status st;
      do {
        s->status = 0;
        st = dir < 0 ? tscan_prior(s) : tscan_next(s);
        if (st == LOCK_STATUS_NOT_CACHED) sched_pause_point();
      } while (st == LOCK_STATUS_NOT_CACHED);
      if (!s->current_page || s->row.slot == ROW_NO_SLOT) {
        block->flags &= (uint8_t)~QB_ON_ROW;
        block->pending -= dir;
        int32_t pending = block->pending;
        pexec_reset(block);
        block->pending = pending;
        block->position = dir < 0 ? 0 : -1;
        return PEXEC_NO_ROW;
      }
      if (load_row(block, n) < PEXEC_DELETED) {
        block->position += dir;
        block->pending -= dir;
        if (block->pending == 0) break;
      }
    }
    block->flags |= QB_ON_ROW;
    return PEXEC_ROW;
  }
  uint8_t st = load_row(block, n);
  if (st >= PEXEC_DELETED) engine_assert_fail(58100);
  block->flags |= QB_ON_ROW;
  return st;
}

uint8_t wt_keyset_row_status(QueryBlock* block, WorkTableNode* node) { return load_row(block, node); }

RowId* wt_current_base_row(QueryBlock* block) {
  WorkTableNode* n = node_of_block(block);
  if (!n) return nullptr;
  for (WorkColumn* c = first_column(n->table); c; c = c->next)
    if (c->kind == WT_KIND_ROW_ID) return &c->row;
  return nullptr;
}

void wt_reset(WorkTableNode* n) {
  n->flags &= (uint8_t)~WT_JUST_READ;
  tscan_reset(n->scan);
  vec_invalidate(n->values);
  if (n->count && (n->count->state & VAL_VALID)) val_invalidate(n->count);
  if (!(n->flags & WT_COMPLETE)) {
    if (n->row_index) btree_empty_index(n->row_index, 0);
    if (n->flags & WT_INCREMENTAL) truncate_table(n);
    n->numbered = 0;
    n->plan_resume = nullptr;
  }
}

void wt_node_free(WorkTableNode* n) {
  release_open_sequence(n);
  if (n->scan) {
    tscan_close(n->scan);
    mem_free(n->scan);
    n->scan = nullptr;
  }
  mem_free(n->values);
  n->values = nullptr;
  free_index(n->row_index);
  n->row_index = nullptr;
  mem_free(n->row_keys);
  n->row_keys = nullptr;
  TableDef* t = n->table;
  if (!t) return;
  tscan_truncate_table(t, 1);
  free_index(t->indexes);
  for (WorkColumn* c = first_column(t); c;) {
    WorkColumn* next = c->next;
    mem_free(c);
    c = next;
  }
  if (t->storage) mem_free(t->storage);
  mem_free(t);
  n->table = nullptr;
}

}  // extern "C"

static const int wt_layouts = [] {
  mem_set_tag_layout(WT_TAG_COLUMN, wt_layout_column, nullptr);
  return 0;
}();
