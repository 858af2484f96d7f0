// Cursor execution.
#include "engine/query/pexec.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/query/estimate.h"
#include "engine/values/exprnode.h"
#include "engine/query/planest.h"
#include "engine/query/planprep.h"
#include "engine/query/rewrite.h"
#include "engine/values/valtext.h"
#include "engine/query/worktab.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/base/status.h"
#include "engine/storage/idxscan.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablescan.h"

namespace {

// Block flags: scanned against the cursor's order, at most one row, rows
// numbered in a keyset; and a scan whose row was deleted under it.
bool reverse(const QueryBlock* b) { return (b->flags & QB_REVERSE) != 0; }
bool single_row(const QueryBlock* b) { return (b->flags2 & QB2_SINGLE_ROW) != 0; }
bool keyset(const QueryBlock* b) { return (b->flags2 & QB2_KEYSET) != 0; }
bool row_deleted(const ScanState* s) { return s && (s->flags & TSCAN_ON_NEXT); }

// A table node's row vector as the row readers take it.
RowBuffer buffer_of(TableCursor* node) {
  RowBuffer b;
  b.vector = node->row;
  b.end = node->row ? vec_used_end(node->row) : nullptr;
  b.holds_row = (node->exec_byte & TCUR_EXEC_ROW_HELD) ? 1 : 0;
  b.scan = node->scan;
  return b;
}

// Statuses of a lock request: granted, would wait, anything else a conflict.
bool would_wait(Status s) { return s == LOCK_STATUS_NOT_CACHED; }

// Waits for the holder of the row a request was refused on: 0 when the
// wait ended, else its status.
Status lock_wait() { return sched_wait_for_blocker(); }

// The failed wait's own status, or the row-locked status naming the holder's
// user; an error already pending stays as it is.
void report_lock_error(Status wait_status) {
  if (err_pending()) return;
  if (wait_status && wait_status != PEXEC_STATUS_ROW_LOCKED) {
    err_set(wait_status);
    return;
  }
  const char* holder = "";
  if (conn_current && conn_current->blocker != 0xFFFF)
    if (Connection* c = conn_lookup(conn_current->blocker))
      if (c->login_user && pexec_user_name_hook) holder = pexec_user_name_hook(c->login_user);
  err_set_text(PEXEC_STATUS_ROW_LOCKED, holder);
}

// Runs a scan move until its lock is granted: a would-wait pauses and tries
// again, a conflict waits for the holder.  false after a failed wait (the
// error reported).
template <typename Move>
bool locked_move(QueryBlock* block, Move&& move, bool* waited = nullptr) {
  for (;;) {
    Status st = move();
    if (st == 0) return true;
    if (would_wait(st)) {
      sched_pause_point();
      continue;
    }
    Status w = lock_wait();
    if (w) {
      report_lock_error(w);
      pexec_free_row_values(block);
      return false;
    }
    if (waited) *waited = true;
  }
}

// The number of leading keys given in a start-key vector.
uint16_t keys_given(const ValueVector* v) {
  uint16_t n = 0;
  while (n < v->count && vec_get(v, n)) n++;
  return n;
}

// The anchor: every condition held, so the row is emitted with its table rows
// locked as the cursor needs; 1 when that completes the move.  A row whose lock
// had to be waited for may have changed meanwhile: with `requalify` it is not
// emitted then (*waited set, its values released, to be tested again as it is).
int16_t emit_row(QueryBlock* block, int16_t dir, bool requalify = false, bool* waited = nullptr) {
  for (TableCursor* t = block->table_nodes; t; t = t->next_node) {
    ScanState* s = t->scan;
    if (!s || !s->current_page) continue;
    if (row_deleted(s)) return 0;
    bool for_update = (t->exec_byte & TCUR_EXEC_FOR_UPDATE) != 0;
    if (!for_update && s->lock_mode != 1) continue;
    bool held = false;
    bool ok = locked_move(
        block,
        [&]() -> Status {
          if (for_update) return lock_row_exclusive(&s->row, 1);
          return tscan_lock_current_row(s);
        },
        &held);
    if (!ok) return 0;
    if (held && requalify) {
      pexec_free_row_values(block);
      *waited = true;
      return 0;
    }
  }
  block->position += dir;
  block->pending -= dir;
  return block->pending == 0 ? 1 : 0;
}

// A scan starts again (the item is its scan-next partner) at the start key of
// the direction, or at that end of the table: on_true at its first row,
// on_false when there is none, null after a failed lock wait.
ConditionItem* step_scan_start(QueryBlock* block, ConditionItem* next, int16_t dir) {
  TableCursor* node = next->u.scan.node;
  ScanState* s = node->scan;
  TableDef* t = node->table;
  IndexDef* index = node->index;
  bool no_row = false;
  bool ok = locked_move(block, [&]() -> Status {
    pexec_node_free_row(node);
    tscan_reset(s);
    s->status = 0;
    no_row = false;
    ValueVector* keys = dir < 0 ? next->u.scan.backward_keys : next->u.scan.forward_keys;
    Status st;
    if (!keys || !index) {
      st = dir < 0 ? tscan_start_last(t, index, s) : tscan_start(t, index, s);
    } else {
      uint16_t given = keys_given(keys);
      if (given == index->key_count && next->u.scan.equal_keys < given) {
        // A range bound on the last key column starts the range: the seek
        // stops at the first entry beyond it, whether or not an entry
        // equals it (a seek by every key column otherwise finds only an
        // equal one).  The one empty entry more tells the seek so.
        ValueVector* start = vec_create(nullptr, (uint16_t)(given + 1));
        for (uint16_t k = 0; k < given; k++) vec_set(start, k, vec_get(keys, k));
        st = iscan_seek_key(t, index, s, start, (uint16_t)(given + 1), dir < 0 ? 1 : 0);
        mem_free(start);
      } else {
        st = iscan_seek_key(t, index, s, keys, given, dir < 0 ? 1 : 0);
      }
      // A NULL key value: no entry can match.
      if (st > 0 && st < 0x10000) {
        no_row = true;
        st = 0;
      }
    }
    return st;
  });
  if (!ok) return nullptr;
  if (!no_row && s->current_page && s->row.slot != ROW_NO_SLOT) {
    pexec_feed_estimates(next, 3);
    return next->on_true;
  }
  return next->on_false;
}

// A scan's next row in the direction: on_true on a row, on_false past the end,
// null after an error.  Each new page (each step of an index scan) gives a
// cancel the chance to stop the statement.
ConditionItem* step_scan_next(QueryBlock* block, ConditionItem* item, int16_t dir) {
  TableCursor* node = item->u.scan.node;
  ScanState* s = node->scan;
  if (row_deleted(s) && !s->page && dir < 0) return step_scan_start(block, item, dir);
  pexec_node_free_row(node);
  if (s->kind != TSCAN_KIND_TABLE || s->current_page != node->reset_word) {
    node->reset_word = s->current_page;
    if (sched_switch_check(1)) {
      if (!err_pending()) err_set(PEXEC_STATUS_INTERRUPTED);
      return nullptr;
    }
  }
  bool ok = locked_move(block, [&]() -> Status {
    s->status = 0;
    return dir < 0 ? tscan_prior(s) : tscan_next(s);
  });
  if (!ok) return nullptr;
  if (s->current_page && s->row.slot != ROW_NO_SLOT) return item->on_true;
  pexec_feed_estimates(item, 1);
  return item->on_false;
}

// A comparison: a NULL operand is unknown, or ends a bound key's range read
// backward.  A false comparison goes on while the direction's continue mask
// allows; past that no later row of the range can match: the range is exhausted.
ConditionItem* step_compare(ConditionItem* item, int16_t dir) {
  PredCompare& c = item->u.cmp;
  Value* l = val_eval(c.left);
  Value* r = val_eval(c.right);
  if ((l->state & VAL_NULL) || (r->state & VAL_NULL))
    return (item->key_column < 0 || dir > 0) ? item->on_unknown : item->exhausted;
  uint8_t x = type_compare(l, r);
  if (x & c.op) {
    c.matches += (uint32_t)(int32_t)dir;
    return item->on_true;
  }
  uint8_t mask = dir < 0 ? c.backward_mask : c.forward_mask;
  if (x & mask) return item->on_false;
  pexec_feed_estimates(item->on_false, 3);
  return item->exhausted;
}

// LIKE, with its escape character when one is given; a NULL operand is unknown.
ConditionItem* step_pattern(ConditionItem* item) {
  Value* v = val_eval(item->u.pattern.value);
  Value* p = val_eval(item->u.pattern.pattern);
  if ((v->state & VAL_NULL) || (p->state & VAL_NULL)) return item->on_unknown;
  uint8_t escape = 0;
  if (item->u.pattern.escape) {
    Value* e = val_eval(item->u.pattern.escape);
    if (!(e->state & VAL_NULL)) escape = (uint8_t)val_text(e)[0];
  }
  const char* text = val_text(p);
  return longval_like_match(v->d.data, reinterpret_cast<const uint8_t*>(text), (uint16_t)strlen(text), escape)
             ? item->on_true
             : item->on_false;
}

// Grouped subqueries: the group start and the group items.  group_same is 1
// while the child's row has the current group's values (its first row saves them).
int16_t group_same(QueryBlock* b) {
  for (Value* g = b->group_list; g; g = g->next) {
    Value* cur = g->slot_count ? val_eval(g->slots[0].arg) : nullptr;
    if (!cur) continue;
    // The saved value of a group element is the element itself (node flag
    // 0x10 while it holds one).
    if (g->node & NODE_PLAN1) {
      bool gn = (g->state & VAL_NULL) != 0, cn = (cur->state & VAL_NULL) != 0;
      if (gn != cn) return 0;
      if (!gn && type_compare(g, cur) != CMP_EQUAL) return 0;
    } else {
      type_clear(g);
      type_assign(g, cur);
      g->state |= VAL_VALID;
      g->node |= NODE_PLAN1;
    }
  }
  return 1;
}

// A new group: its values forgotten, the aggregates back to NULL and started.
void group_begin(QueryBlock* b) {
  // Invalidated with what was computed from them (the values of the block
  // above read the group's values).
  for (Value* g = b->group_list; g; g = g->next) {
    g->node &= (uint8_t)~NODE_PLAN1;
    val_invalidate(g);
  }
  for (Value* a = b->aggregate_list; a; a = a->next) {
    val_invalidate(a);
    a->state = (uint8_t)((a->state | VAL_NULL) & ~VAL_VALID);
  }
  if (b->ordering_node) {
    // A group's first value is never "the same as the one before".
    val_invalidate(b->ordering_node);
    Value* previous = b->ordering_node->slot_count > 1 ? b->ordering_node->slots[1].arg : nullptr;
    if (previous) {
      type_clear(previous);
      previous->state = VAL_VALID | VAL_NULL;
    }
  }
  // The first call of an aggregate that is not valid only initialises it.
  for (Value* a = b->aggregate_list; a; a = a->next) a->eval(a);
}

// The child's current row taken into every aggregate of the group.
void group_accumulate(QueryBlock* b) {
  if (b->ordering_node) val_invalidate(b->ordering_node);
  for (Value* a = b->aggregate_list; a; a = a->next) wt_aggregate_take_row(a);
}

// The child stands before its first group in the direction.  A child without
// rows still gives one group when it has no grouping values (aggregates of
// nothing), else none.
ConditionItem* step_group_start(ConditionItem* item, int16_t dir) {
  ConditionItem* g = item->u.start.partner;
  QueryBlock* child = g->u.group.child;
  g->u.group.rows = 0;
  pexec_move_absolute(child, dir);
  if (pexec_run(child) == PEXEC_ROW) {
    if (dir > 0) {
      pexec_move_relative(child, -1);
      pexec_run(child);
    }
    return g;
  }
  if (child->group_list) return g->on_false;
  group_begin(child);
  return g->on_true;
}

// The next group: the child's rows taken while they belong to it; the boundary
// row is read again as the next group's first.  A materialised child without
// ordering gives one group per row.
ConditionItem* step_group_next(ConditionItem* item, int16_t dir) {
  QueryBlock* child = item->u.group.child;
  pexec_move_relative(child, dir > 0 ? 1 : -(int32_t)item->u.group.rows);
  bool per_row = (child->flags & QB_MATERIALISED) && !child->ordering_node && !single_row(child);
  if (!per_row) group_begin(child);
  uint32_t count = 0;
  while (pexec_run(child) == PEXEC_ROW) {
    if (per_row) {
      item->u.group.rows = 1;
      return item->on_true;
    }
    if (!group_same(child)) break;
    group_accumulate(child);
    count++;
    pexec_move_relative(child, dir);
  }
  // Back over the boundary row so that it is read again.
  pexec_move_relative(child, dir > 0 ? -1 : (int32_t)count);
  item->u.group.rows = count;
  return count ? item->on_true : item->on_false;
}

// Unions: the union start and the union items.  The union's counter names the
// branch the row comes from, 1 the first.
void set_counter(Value* counter, int16_t v) {
  if (!counter) return;
  val_invalidate(counter);
  counter->d.i16 = v;
  counter->state = (uint8_t)((counter->state | VAL_VALID) & ~VAL_NULL);
}

// The union begins at its first branch, or its last when reading backward.
ConditionItem* step_union_start(ConditionItem* item, int16_t dir) {
  ConditionItem* u = item->u.start.partner;
  PredCell* c = u->u.uni.branches;
  int16_t n = 1;
  if (dir < 0)
    while (c && c->next) {
      c = c->next;
      n++;
    }
  set_counter(u->u.uni.counter, n);
  if (!c) return u->on_false;
  auto* branch = static_cast<QueryBlock*>(c->item);
  pexec_move_absolute(branch, dir);
  u->u.uni.current = branch;
  branch->pending = 0;
  return u;
}

// The rows of the current branch, then of the next branch in the direction;
// on_false after the last one, null on an error.
ConditionItem* step_union_next(ConditionItem* item, int16_t dir) {
  QueryBlock* branch = item->u.uni.current;
  if (!branch) return item->on_false;
  branch->pending = dir;
  for (;;) {
    if (pexec_run(branch) == PEXEC_ROW) return item->on_true;
    if (err_pending()) return nullptr;
    PredCell* cur = item->u.uni.branches;
    PredCell* prev = nullptr;
    while (cur && cur->item != branch) {
      prev = cur;
      cur = cur->next;
    }
    PredCell* to = dir < 0 ? prev : (cur ? cur->next : nullptr);
    if (!to) return item->on_false;
    Value* counter = item->u.uni.counter;
    set_counter(counter, (int16_t)((counter ? counter->d.i16 : 0) + dir));
    branch = static_cast<QueryBlock*>(to->item);
    pexec_move_absolute(branch, dir);
    item->u.uni.current = branch;
  }
}

// Counters: a loop over 1..n, the counter value its position.
ConditionItem* step_counter(ConditionItem* item, int16_t dir) {
  Value* counter = item->u.counter.counter;
  int32_t v = counter->d.i16 + dir;
  val_invalidate(counter);
  if (v <= 0 || v > item->u.counter.n) return item->on_false;
  counter->d.i16 = (int16_t)v;
  counter->state = (uint8_t)((counter->state | VAL_VALID) & ~VAL_NULL);
  return item->on_true;
}

// An outer join without a match: the null-supplying tables let go of their
// rows, so that their columns read as NULL.
void null_inner_rows(ConditionItem* join) {
  for (PredCell* c = join->u.oj.null_side; c; c = c->next) {
    auto* t = static_cast<TableCursor*>(c->item);
    if (t->table && t->table->id == 0xFFFF) continue;
    pexec_node_free_row(t);
    if (t->scan) tscan_reset(t->scan);
  }
}

// Planning an absolute move (pending holds the target): from where the block
// stands when that is no farther (a keyset always), else from the end the
// target counts from, the block reset.
void plan_move(QueryBlock* b) {
  int32_t t = b->pending;
  bool from_start = t >= 0;
  if (!(b->flags & QB_POSITION_UNKNOWN)) {
    int32_t p = b->position;
    bool same = from_start ? p >= 0 : p < 0;
    if (same) {
      bool relative = keyset(b) || (from_start ? (int64_t)p <= 2 * (int64_t)t : (int64_t)p > 2 * (int64_t)t);
      if (relative) {
        b->pending = pexec_bound_move((int64_t)t - p);
        return;
      }
    }
  }
  // A keyset keeps the rows it numbered: only its position starts again.
  if (!keyset(b)) pexec_reset(b);
  b->position = from_start ? 0 : -1;
  b->flags &= (uint8_t)~QB_POSITION_UNKNOWN;
  b->pending = pexec_bound_move((int64_t)t - b->position);
}

// The state of the row the block stands on: a keyset asks its work table
// whether the base row changed or went; otherwise a deleted row of any table.
uint8_t block_row_status(QueryBlock* b) {
  if (!(b->flags & QB_ON_ROW)) return PEXEC_NO_ROW;
  if (keyset(b)) {
    pexec_free_row_values(b);
    ConditionItem* s = b->start_item;
    if (!s || s->kind != PRED_WORK_READ) return PEXEC_NO_ROW;
    return wt_keyset_row_status(b, wt_node_of(s->u.start.partner));
  }
  for (TableCursor* t = b->table_nodes; t; t = t->next_node)
    if (row_deleted(t->scan)) return PEXEC_DELETED;
  return PEXEC_ROW;
}

// A subquery on its first row: 1 when it has one.
int16_t subquery_first_row(QueryBlock* child) {
  pexec_move_absolute(child, 1);
  return pexec_run(child) == PEXEC_ROW ? 1 : 0;
}

}  // namespace

extern "C" {

const char* (*pexec_user_name_hook)(const struct UserRecord* user) = nullptr;

// The values that the node's row buffer lent are given back; the node no
// longer holds its row.
void pexec_node_free_row(TableCursor* node) {
  if (node->row && node->scan) {
    RowBuffer b = buffer_of(node);
    row_release_buffer_values(&b);
  }
  node->exec_byte &= (uint8_t)~TCUR_EXEC_ROW_HELD;
}

void pexec_free_row_values(QueryBlock* block) {
  for (TableCursor* t = block->table_nodes; t; t = t->next_node) pexec_node_free_row(t);
}

// Every scan of the block back to its start, its row values given back.
void pexec_release_scans(QueryBlock* block) {
  for (TableCursor* t = block->table_nodes; t; t = t->next_node) {
    pexec_node_free_row(t);
    if (t->scan) tscan_reset(t->scan);
    t->reset_word = 0;
  }
}

// A column value read from its table node's current row.
void row_eval_column(Value* value) {
  ColumnRef* ref = expr_column_source(value);
  TableCursor* node = ref ? ref->cursor : nullptr;
  if (!node || !node->scan || !node->row) return;
  ScanState* s = node->scan;
  if (!s->current_page || s->row.slot == ROW_NO_SLOT) {
    // No row (the null-supplying side of an outer join): NULL, and marked as
    // a value of the buffer, so that the next move clears it again.
    type_clear(value);
    value->state |= VAL_VALID | VAL_NULL;
    value->node |= NODE_TEMP;
    return;
  }
  RowBuffer b = buffer_of(node);
  row_load_buffer_value(&b, &s->row, node->table, value);
  if (b.holds_row) node->exec_byte |= TCUR_EXEC_ROW_HELD;
}

// The block tree rewritten and planned, children first, and marked open; the
// plan stays until the cursor closes.
void pexec_prepare(QueryBlock* block) {
  opt_rewrite(block);
  for (QueryBlock* child = block->first_child; child; child = child->next_sibling) pexec_prepare(child);
  if (block->group_list || block->ordering_node) sort_keys_from_groups(block);
  plan_prepare(block);
  wt_prepare_order(block);
  block->flags |= QB_OPEN;
}

// Opens the cursor once: a block already open keeps its plan and position.
void pexec_open(StatementContext* cursor) {
  QueryBlock* b = cursor->current_block;
  if (b->flags & QB_OPEN) return;
  pexec_prepare(b);
  pexec_reset(b);
  b->pending = 0;
}

// Every block's condition items freed, an open block reset first.
void pexec_close(StatementContext* context) {
  for (QueryBlock* b = context->blocks; b; b = b->next) {
    if (b->flags & QB_OPEN) pexec_reset(b);
    pred_free_items(b);
  }
}

// Back before the first row (after the last, for a reverse block): the scans
// and work tables of the block and of its children start again.
void pexec_reset(QueryBlock* block) {
  block->resume_item = nullptr;
  block->position = reverse(block) ? -1 : 0;
  block->flags &= (uint8_t)~QB_ON_ROW;
  pexec_release_scans(block);
  if (block->start_item && block->start_item->kind == PRED_WORK_READ)
    wt_reset(wt_node_of(block->start_item->u.start.partner));
  for (ConditionItem* i = block->items; i; i = i->next)
    if (i->kind == PRED_SCAN_NEXT) pexec_feed_estimates(i, 0);
  for (QueryBlock* c = block->first_child; c; c = c->next_sibling) pexec_reset(c);
}

int32_t pexec_bound_move(int64_t n) {
  if (n > PEXEC_MOVE_LIMIT) return PEXEC_MOVE_LIMIT;
  if (n < -PEXEC_MOVE_LIMIT) return -PEXEC_MOVE_LIMIT;
  return (int32_t)n;
}

// The block reset, the row it stands on (or the move still pending) kept as
// a move from the end it counts from, so that the next fetch makes it again.
void pexec_restart(QueryBlock* block) {
  int64_t target = (int64_t)block->pending + block->position;
  pexec_reset(block);
  if (target < 0) {
    block->position = -1;
    target -= 1;
  }
  block->pending = pexec_bound_move(target);
}

void pexec_reset_counts(QueryBlock* block) {
  pexec_reset(block);
  block->pending = 0;
  block->flags &= (uint8_t)~QB_POSITION_UNKNOWN;
}

// A move by n rows.  A single-row block has only its few positions (before,
// on, after the row), so the target is worked out here at once.
void pexec_move_relative(QueryBlock* b, int32_t count) {
  int64_t n = reverse(b) ? -(int64_t)count : count;
  if (!single_row(b)) {
    b->pending = pexec_bound_move(b->pending + n);
    return;
  }
  int64_t t = (int64_t)b->position + b->pending;
  bool forward = n > 0 || (n == 0 && b->pending >= 0);
  if (forward) {
    if (t < 0) t += 3;
    t += n;
    if (t < 0) t = 0;
    else if (t > 1) t = -1;
  } else {
    if (t >= 0) t -= 3;
    t += n;
    if (t >= 0) t = -1;
    else if (t < -2) t = 0;
  }
  b->pending = (int32_t)t;
  plan_move(b);
}

// A move to row n, counted from the end when negative, mirrored for a reverse
// block.
void pexec_move_absolute(QueryBlock* b, int32_t row) {
  int64_t n = reverse(b) ? -(int64_t)row : row;
  if (n < 0 || (n == 0 && reverse(b))) n -= 1;
  if (single_row(b)) {
    if (n > 1) n = -1;
    else if (n == 1 && reverse(b)) n = -2;
    else if (n == -2 && !reverse(b)) n = 1;
    else if (n < -2) n = 0;
  }
  b->pending = pexec_bound_move(n);
  plan_move(b);
}

void pexec_set_move(QueryBlock* b, int16_t absolute, int32_t count) {
  if (absolute) pexec_move_absolute(b, count);
  else pexec_move_relative(b, count);
}

// A keyset's rows are its own and keep their positions whatever the tables do.
int16_t pexec_refresh_table_versions(QueryBlock* block) {
  if (keyset(block)) return 0;
  bool changed = false;
  for (TableCursor* t = block->table_nodes; t; t = t->next_node) {
    if (!t->table || !t->table->storage) continue;
    uint16_t now = t->table->storage->change_counter;
    if (now != t->change_snapshot) changed = true;
    t->change_snapshot = now;
  }
  for (QueryBlock* c = block->first_child; c; c = c->next_sibling)
    if (pexec_refresh_table_versions(c)) changed = true;
  if (changed) {
    block->flags |= QB_POSITION_UNKNOWN | QB_TABLES_CHANGED;
    if (block->table_anchor) val_invalidate(block->table_anchor);
  }
  return changed ? 1 : 0;
}

// The match counts of the equalities after a scan go into the estimates of
// their columns (bit 0 of mode lets the last bound one lower its estimate);
// with bit 1 the counts only start again and nothing is recorded.
void pexec_feed_estimates(ConditionItem* scan, int16_t mode) {
  if (!scan || scan->kind != PRED_SCAN_NEXT) return;
  TableCursor* node = scan->u.scan.node;
  QueryBlock* block = node->block;
  for (ConditionItem* i = scan->on_true; i; i = i->on_true) {
    if (i->kind == PRED_INNER_START) continue;
    if (i->kind != PRED_COMPARE || i->u.cmp.op != CMP_EQUAL) break;
    uint32_t count = i->u.cmp.matches;
    if (mode & 2) i->u.cmp.matches = 0;
    if (count < 2 || (mode & 2)) continue;
    // The operand that is a column of the inner table: the higher level.
    Value* l = i->u.cmp.left_raw;
    Value* r = i->u.cmp.right_raw;
    uint16_t ll = block ? plan_value_level(block, l) : 0, lr = block ? plan_value_level(block, r) : 0;
    if (ll == lr) continue;
    Value* column = ll > lr ? l : r;
    Value* other = ll > lr ? r : l;
    ColumnRef* ref = pred_column_of(column);
    if (!ref || !ref->cursor->table || !ref->cursor->table->storage) continue;
    uint32_t rows = ref->cursor->table->storage->row_count;
    if (!rows || count > rows) continue;
    // 64-bit: count times 25600 passes 2^31 for large tables.
    uint64_t s = ((uint64_t)count * PRED_FULL + rows - 1) / rows;
    bool last_bound = i->key_column < 0 || !i->bound;
    estimate_record(ref, other, (uint16_t)(s > PRED_FULL ? PRED_FULL : s), (mode & 1) && last_bound ? 1 : 0);
  }
}

// The interpreter: walks the block's items from where it stopped until a row is
// emitted (PEXEC_ROW) or the move runs off an end (PEXEC_NO_ROW, pending the
// rest); PEXEC_ERROR with the error pending.  A keyset may say changed or deleted.
uint8_t pexec_run(QueryBlock* b) {
  for (;;) {
    if (!b->resume_item) {
      if (b->pending == 0) return PEXEC_NO_ROW;
      bool at_start = b->position == 0 || b->position <= -2;
      bool at_end = b->position == -1 || b->position >= 1;
      if ((at_start && b->pending < 0) || (at_end && b->pending > 0)) return PEXEC_NO_ROW;
      break;
    }
    if (b->pending != 0) break;
    // A re-read of the current row.
    uint8_t s = block_row_status(b);
    if (keyset(b) && (s == PEXEC_CHANGED || s == PEXEC_DELETED)) return s;
    if (s != PEXEC_ROW) {
      b->pending = 1;
      break;
    }
    if (!(b->flags & QB_TABLES_CHANGED)) return PEXEC_ROW;
    b->pending = 1;
    uint8_t moved = pexec_run(b);
    if (moved == PEXEC_ERROR) return moved;
    b->pending = -1;
  }
  int16_t dir = b->pending > 0 ? 1 : -1;
  ConditionItem* cur = b->resume_item ? b->resume_item : b->start_item;
  if (b->row_anchor) val_invalidate(b->row_anchor);
  b->flags &= (uint8_t)~(QB_TABLES_CHANGED | QB_ON_ROW);
  // The conditions that follow the innermost scan's row, to test a row
  // again after a lock wait.
  ConditionItem* after_scan = nullptr;
  for (;;) {
    b->resume_item = cur;
    if (!cur) {
      b->pending -= dir;
      int32_t position = b->position + dir;
      bool unknown = (b->flags & QB_POSITION_UNKNOWN) != 0;
      pexec_reset(b);
      b->position = unknown ? (dir < 0 ? 0 : -1) : position;
      return PEXEC_NO_ROW;
    }
    if (err_pending()) return PEXEC_ERROR;
    ConditionItem* i = cur;
    switch (i->kind) {
      case PRED_ANCHOR: {
        bool waited = false;
        if (emit_row(b, dir, after_scan != nullptr, &waited)) {
          b->resume_item = i->on_true;
          b->flags |= QB_ON_ROW;
          return PEXEC_ROW;
        }
        cur = waited ? after_scan : i->on_true;
        break;
      }
      case PRED_SCAN_START:
        cur = step_scan_start(b, i->u.start.partner, dir);
        after_scan = cur && cur == i->u.start.partner->on_true ? cur : nullptr;
        break;
      case PRED_SCAN_NEXT:
        cur = step_scan_next(b, i, dir);
        after_scan = cur && cur == i->on_true ? cur : nullptr;
        break;
      case PRED_GROUP_START: cur = step_group_start(i, dir); break;
      case PRED_GROUP: cur = step_group_next(i, dir); break;
      case PRED_UNION_START: cur = step_union_start(i, dir); break;
      case PRED_UNION: cur = step_union_next(i, dir); break;
      case PRED_WORK_READ: cur = wt_read_step(b, i, dir); break;
      case PRED_WORK_NODE: return wt_node_step(b, i, dir);
      case PRED_COUNTER_START: {
        ConditionItem* k = i->u.start.partner;
        Value* counter = k->u.counter.counter;
        counter->d.i16 = (int16_t)(dir < 0 ? k->u.counter.n + 1 : 0);
        cur = step_counter(k, dir);
        break;
      }
      case PRED_COUNTER: cur = step_counter(i, dir); break;
      case PRED_COMPARE: cur = step_compare(i, dir); break;
      case PRED_PATTERN: cur = step_pattern(i); break;
      case PRED_NULL_TEST: {
        Value* v = val_eval(i->u.operand);
        cur = (v->state & VAL_NULL) ? i->on_true : dir < 0 ? i->on_false : i->exhausted;
        break;
      }
      case PRED_EXISTS: {
        QueryBlock* child = i->u.child;
        int16_t found = subquery_first_row(child);
        pexec_reset(child);
        cur = found ? i->on_true : i->on_false;
        break;
      }
      case PRED_OUTER_JOIN:
        if (i->u.oj.join_flags & PRED_OJ_MATCHED) {
          i->u.oj.join_flags &= (uint8_t)~PRED_OJ_MATCHED;
          null_inner_rows(i);
          cur = i->on_true;
        } else {
          cur = i->on_false;
        }
        break;
      case PRED_INNER_START:
        if (i->outer_join) i->outer_join->u.oj.join_flags |= PRED_OJ_MATCHED;
        cur = i->on_true;
        break;
      case PRED_OUTER_END:
        if (i->outer_join) i->outer_join->u.oj.join_flags &= (uint8_t)~PRED_OJ_MATCHED;
        cur = i->on_true;
        break;
      default: cur = nullptr; break;
    }
  }
}

// A move that ends in an error leaves nothing for the next fetch to make:
// the block stands before its first row.
uint8_t pexec_fetch(StatementContext* cursor, int16_t absolute, int32_t count, int32_t* moved) {
  QueryBlock* b = cursor->current_block;
  if (moved) *moved = 0;
  pexec_refresh_table_versions(b);
  pexec_set_move(b, absolute, count);
  uint8_t st = pexec_run(b);
  if (st > PEXEC_DELETED) {
    if (err_pending()) {
      pexec_reset_counts(b);
    } else {
      if (moved) *moved = reverse(b) ? -b->pending : b->pending;
      b->pending = 0;
    }
  }
  return st;
}

int16_t pexec_fetch_next(StatementContext* cursor) { return pexec_block_fetch_next(cursor->current_block); }

// One row on in the cursor's order: 1 on a row.
int16_t pexec_block_fetch_next(QueryBlock* b) {
  b->pending += reverse(b) ? -1 : 1;
  return pexec_run(b) == PEXEC_ROW ? 1 : 0;
}

uint8_t pexec_row_status(StatementContext* cursor) { return block_row_status(cursor->current_block); }

// The current row of the first table (a keyset's base row); null without a scan.
RowId* pexec_current_row_id(StatementContext* cursor) {
  if (keyset(cursor->current_block))
    if (RowId* r = wt_current_base_row(cursor->current_block)) return r;
  TableCursor* t = cursor->current_block->table_nodes;
  return t && t->scan ? &t->scan->row : nullptr;
}

// Values that point into cached pages get copies of their own and every scan
// lets go of its page, so that the cursor holds no page while it waits.
void pexec_unpin_all(StatementContext* context) {
  for (QueryBlock* b = context->blocks; b; b = b->next)
    for (TableCursor* t = b->table_nodes; t; t = t->next_node) {
      if (t->row)
        for (uint16_t i = 0; i < t->row->count; i++) {
          Value* v = vec_get(t->row, i);
          if (v && (v->state & VAL_IN_PAGE)) type_detach(v);
        }
      if (t->scan) tscan_release_page(t->scan);
    }
}

// EXISTS as a value: 1 when the subquery has a row; the subquery is reset after.
void pexec_exists_value(Value* node) {
  auto* child = static_cast<QueryBlock*>(node->owner);
  int16_t found = child ? subquery_first_row(child) : 0;
  node->d.i32 = 0;
  node->d.i16 = found;
  node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
  if (child) pexec_reset(child);
}

// A scalar subquery: its select values from its first row, NULL without one;
// a second row is an error.
void pexec_subquery_value(Value* node) {
  auto* child = static_cast<QueryBlock*>(node->owner);
  if (!child) return;
  for (SelectEntry* e = child->select_list; e; e = e->next) {
    Value* item = e->value;
    if (!item) continue;
    if (item->slot_count) val_eval_slot(&item->slots[0]);
    type_clear(item);
    item->state |= VAL_VALID | VAL_NULL;
  }
  if (subquery_first_row(child)) {
    for (SelectEntry* e = child->select_list; e; e = e->next) {
      Value* item = e->value;
      if (!item || item->slot_count < 2) continue;
      Value* x = val_eval(item->slots[1].arg);
      type_clear(item);
      type_assign(item, x);
      item->state |= VAL_VALID;
    }
    if (!single_row(child)) {
      child->pending = 1;
      if (pexec_run(child) == PEXEC_ROW && !err_pending()) err_set(PEXEC_STATUS_SUBQUERY_ROWS);
    }
  }
  pexec_reset(child);
}

uint32_t tscan_cursor_table_rows(StatementContext* context) {
  QueryBlock* b = context->current_block;
  TableCursor* t = b->table_nodes;
  if (!t || t->next_node || t->index || !t->table || !t->table->storage) return 0;
  for (ConditionItem* i = b->items; i; i = i->next)
    if (i->kind > PRED_SCAN_NEXT) return 0;
  return t->table->storage->row_count;
}

}  // extern "C"
