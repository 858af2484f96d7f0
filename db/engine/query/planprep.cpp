// Plan preparation.
#include "engine/query/planprep.h"

#include <stdint.h>

#include "engine/storage/tabledef.h"
#include "engine/values/exprnode.h"
#include "engine/query/planest.h"
#include "engine/base/fatal.h"
#include "engine/base/memheap.h"

#include <initializer_list>

namespace {

bool is_column(const Value* v) { return v && (v->state & VAL_COLUMN); }

// The computed-level marks of a value list cleared, so that levels are worked
// out again for the next arrangement.
void clear_marks(Value* v) {
  for (; v; v = v->next) v->node &= (uint8_t)~NODE_LEVEL_DONE;
}

// A loop's position: a scan's table node holds it, a counter its value's spare
// word.
uint16_t loop_position(const ConditionItem* i) {
  return i->kind == PRED_SCAN_NEXT ? i->u.scan.node->position : i->u.counter.counter->unused;
}
void set_loop_position(ConditionItem* i, uint16_t p) {
  if (i->kind == PRED_SCAN_NEXT) i->u.scan.node->position = p;
  else i->u.counter.counter->unused = p;
}

// The table node of a column value, and whether it is that node's column.
bool column_of_node(Value* v, const TableCursor* node, const ColumnDef* column) {
  if (!is_column(v)) return false;
  ColumnRef* ref = expr_column_source(v);
  return ref && ref->cursor == node && ref->column == column;
}

// Every condition bound to the scan's index unbound again: no key column,
// ascending, the key on the left; the key counts back to 0.
void clear_bindings(ConditionItem* scan) {
  for (ConditionItem* b = scan->bound; b;) {
    ConditionItem* next = b->bound;
    b->key_column = -1;
    b->flags = (uint8_t)((b->flags | PRED_F_ASCENDING) & ~PRED_F_KEY_RIGHT);
    b->bound = nullptr;
    b = next;
  }
  scan->bound = nullptr;
  scan->u.scan.equal_keys = 0;
  scan->u.scan.bound_keys = 0;
}

// The item at the end of the scan's bound chain, in the order keys bind.
void append_bound(ConditionItem* scan, ConditionItem* item) {
  ConditionItem** link = &scan->bound;
  while (*link) link = &(*link)->bound;
  *link = item;
  item->bound = nullptr;
}

// The index-readable marks of the node's column values: the key columns the
// index's stored prefix holds.
void mark_index_columns(TableCursor* node, IndexDef* index) {
  ValueVector* row = node->row;
  if (!row) return;
  for (uint16_t i = 0; i < row->count; i++)
    if (Value* v = vec_get(row, i)) v->state &= (uint8_t)~VAL_INDEX_READABLE;
  if (!index) return;
  uint16_t n = index->prefix_columns < index->key_count ? index->prefix_columns : index->key_count;
  for (uint16_t k = 0; k < n; k++) {
    const ColumnDef* c = index->keys[k].column;
    if (c && c->position < row->count)
      if (Value* v = vec_get(row, c->position)) v->state |= VAL_INDEX_READABLE;
  }
}

bool index_readable(const Value* v) { return v && (v->state & VAL_INDEX_READABLE); }

// Binds conditions of the chain after the scan to one key column: 2 an
// equality or null test, an operator code for a range, 0 none.  The items
// bound here are appended to the scan's bound chain.
uint8_t bind_key_column(QueryBlock* block, ConditionItem* scan, const IndexDef* index, uint16_t k) {
  TableCursor* node = scan->u.scan.node;
  const ColumnDef* kc = index->keys[k].column;
  bool asc = (index->keys[k].id_order & INDEX_KEY_ASCENDING) != 0;
  uint8_t result = 0;
  ConditionItem* range = nullptr;
  for (ConditionItem* i = scan->exhausted; i && i->kind >= PRED_COMPARE; i = i->exhausted) {
    if (i->kind == PRED_PATTERN || i->kind == PRED_EXISTS || i->kind >= PRED_OUTER_JOIN) continue;
    if (i->key_column >= 0) continue;  // already bound to an earlier key column
    if (i->kind == PRED_NULL_TEST) {
      if (!i->on_false && column_of_node(i->u.operand, node, kc)) {
        append_bound(scan, i);
        return 2;
      }
      continue;
    }
    PredCompare& c = i->u.cmp;
    if (i->on_false || i->on_unknown || c.op == (CMP_GREATER | CMP_LESS)) continue;
    bool left = column_of_node(c.left_raw, node, kc), right = column_of_node(c.right_raw, node, kc);
    if (!left && !right) continue;
    if (plan_value_level(block, c.left) == plan_value_level(block, c.right)) continue;
    bool key_right = !left;
    uint8_t op = c.op;
    if (key_right) op = (uint8_t)((op & CMP_EQUAL) | ((op & CMP_GREATER) ? CMP_LESS : 0) |
                                  ((op & CMP_LESS) ? CMP_GREATER : 0));
    i->flags = (uint8_t)((i->flags & ~PRED_F_KEY_RIGHT) | (key_right ? PRED_F_KEY_RIGHT : 0));
    if (op == CMP_EQUAL) {
      if (result) continue;  // a range is bound already: the equality stays a condition
      append_bound(scan, i);
      return 2;
    }
    append_bound(scan, i);
    if (!range || (op & (asc ? CMP_GREATER : CMP_LESS))) {
      range = i;
      result = op;
    }
  }
  return result;
}

// The fraction per 100000 of the rows the bound key columns leave.
uint32_t bind_index(QueryBlock* block, ConditionItem* scan, IndexDef* index) {
  clear_bindings(scan);
  uint64_t e = 100000;
  for (uint16_t k = 0; k < index->key_count; k++) {
    ConditionItem* before = scan->bound;
    uint16_t had = 0;
    for (ConditionItem* b = before; b; b = b->bound) had++;
    uint8_t r = bind_key_column(block, scan, index, k);
    if (!r) break;
    scan->u.scan.bound_keys++;
    uint16_t j = 0;
    bool desc = !(index->keys[k].id_order & INDEX_KEY_ASCENDING);
    for (ConditionItem* b = scan->bound; b; b = b->bound, j++) {
      if (j < had) continue;
      if (desc) b->flags &= (uint8_t)~PRED_F_ASCENDING;
      b->key_column = (int16_t)k;
      // 64-bit: 100000 times a selectivity passes 2^31.
      e = e * b->selectivity / PRED_FULL;
    }
    if (r != 2) break;
    scan->u.scan.equal_keys++;
  }
  mark_index_columns(scan->u.scan.node, index);
  return (uint32_t)e;
}

// The index with the best score above 1, or none.
IndexDef* best_index(QueryBlock* block, ConditionItem* scan) {
  TableCursor* node = scan->u.scan.node;
  IndexDef* best = nullptr;
  uint32_t best_score = 1;
  for (IndexDef* i = node->table->indexes; i; i = i->next) {
    uint32_t s = plan_index_score(block, scan, i);
    clear_bindings(scan);
    if (s > best_score) {
      best = i;
      best_score = s;
    }
  }
  return best;
}

// Each scan of the main chain takes its best index for the arrangement now,
// its bindings left in place; a scan without one reads the table.
void choose_indexes(QueryBlock* block) {
  for (ConditionItem* i = block->start_item; i; i = i->exhausted) {
    if (i->kind != PRED_SCAN_NEXT) continue;
    TableCursor* node = i->u.scan.node;
    node->index = best_index(block, i);
    if (node->index) plan_index_score(block, i, node->index);
    else mark_index_columns(node, nullptr);
  }
}

// The main chain ordered by level, then selectivity; items that compare equal
// keep their order.
void sort_chain(QueryBlock* block) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (ConditionItem** link = &block->start_item; *link && (*link)->exhausted; link = &(*link)->exhausted) {
      ConditionItem* a = *link;
      ConditionItem* b = a->exhausted;
      if (a->level > b->level || (a->level == b->level && a->selectivity > b->selectivity)) {
        a->exhausted = b->exhausted;
        b->exhausted = a;
        *link = b;
        swapped = true;
      }
    }
  }
}

// An item's level: the band after which its operands are known.  An item of an
// outer join's inner side is not evaluated before that side begins; any other
// item whose level falls inside the join moves past its end.
void item_level(QueryBlock* block, ConditionItem* i) {
  switch (i->kind) {
    case PRED_ANCHOR: i->level = 0xFFFF; return;
    case PRED_SCAN_START: i->level = (uint16_t)(i->u.start.partner->u.scan.node->position + 2); return;
    case PRED_SCAN_NEXT: i->level = (uint16_t)(i->u.scan.node->position + 3); return;
    case PRED_COUNTER_START: i->level = (uint16_t)(i->u.start.partner->u.counter.counter->unused + 2); return;
    case PRED_COUNTER: i->level = (uint16_t)(i->u.counter.counter->unused + 3); return;
    case PRED_EXISTS: i->level = (uint16_t)(i->u.child->level + 7); break;
    case PRED_COMPARE:
    case PRED_PATTERN:
    case PRED_NULL_TEST: {
      Value* a;
      Value* b = nullptr;
      if (i->kind == PRED_COMPARE) {
        a = i->u.cmp.left;
        b = i->u.cmp.right;
      } else if (i->kind == PRED_PATTERN) {
        a = i->u.pattern.value;
        b = i->u.pattern.pattern;
        if (i->u.pattern.escape &&
            (!b || plan_value_level(block, i->u.pattern.escape) > plan_value_level(block, b)))
          b = i->u.pattern.escape;
      } else {
        a = i->u.operand;
      }
      i->flags |= PRED_F_INDEXABLE;
      uint16_t la = plan_value_level(block, a), lb = b ? plan_value_level(block, b) : 0;
      if (b && la == lb && !index_readable(b)) i->flags &= (uint8_t)~PRED_F_INDEXABLE;
      Value* high = (b && lb > la) ? b : a;
      uint16_t level = la > lb ? la : lb;
      if (!index_readable(high)) i->flags &= (uint8_t)~PRED_F_INDEXABLE;
      uint16_t add = (i->flags & PRED_F_INDEXABLE) ? (i->kind == PRED_COMPARE && i->u.cmp.op == CMP_EQUAL ? 4 : 5) : 6;
      i->level = (uint16_t)(level + add);
      break;
    }
    default: return;  // loops placed by the search, outer-join markers
  }
  // Conditions and outer joins.
  for (ConditionItem* j = block->items; j; j = j->next) {
    if (j->kind != PRED_OUTER_JOIN) continue;
    uint16_t first = j->u.oj.first_inner;
    if (i->outer_join == j) {
      if (i->level < first + 1) i->level = (uint16_t)(first + 1);
    } else if (i->level >= first && i->level <= j->level && first) {
      i->level = (uint16_t)(j->level + 1);
    }
  }
}

// First the levels no operand gives (union counters, counters, outer join
// starts and ends), then every item's; a top-level item rises to the highest
// level of the items listed after it up to the next one, which belong to it.
void special_levels(QueryBlock* block) {
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->kind == PRED_UNION && i->u.uni.counter) {
      i->u.uni.counter->unused = i->level;
      i->u.uni.counter->node |= NODE_LEVEL_DONE;
    } else if (i->kind == PRED_COUNTER) {
      i->u.counter.counter->node |= NODE_LEVEL_DONE;
    } else if (i->kind == PRED_INNER_START && i->outer_join) {
      uint16_t low = 0xFFFF;
      for (PredCell* c = i->outer_join->u.oj.null_side; c; c = c->next) {
        auto* t = static_cast<TableCursor*>(c->item);
        if (t->table && t->table->id == 0xFFFF) continue;
        if (t->position < low) low = t->position;
      }
      if (low == 0xFFFF) low = 0;
      i->level = low;
      i->outer_join->u.oj.first_inner = low;
    } else if (i->kind == PRED_OUTER_END && i->outer_join) {
      uint16_t high = 0;
      for (PredCell* c = i->outer_join->u.oj.null_side; c; c = c->next) {
        auto* t = static_cast<TableCursor*>(c->item);
        if (t->position > high) high = t->position;
      }
      i->outer_join->level = (uint16_t)(high + 9);
      i->level = (uint16_t)(high + 8);
    }
  }
  ConditionItem* top = nullptr;
  for (ConditionItem* i = block->items; i; i = i->next) {
    item_level(block, i);
    if (i->flags & PRED_F_TOP) top = i;
    else if (top && i->level > top->level) top->level = i->level;
  }
}

}  // namespace

extern "C" void plan_main_chain(QueryBlock* block) {
  ConditionItem** tail = &block->start_item;
  *tail = nullptr;
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (!(i->flags & PRED_F_TOP)) continue;
    *tail = i;
    tail = &i->exhausted;
  }
  *tail = nullptr;
  ConditionItem* anchor = block->anchor_item;
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->kind == PRED_ANCHOR) continue;
    for (ConditionItem** l : {&i->on_true, &i->on_false, &i->on_unknown}) {
      if (!*l) continue;
      if ((*l)->kind == PRED_SCAN_NEXT) *l = nullptr;
      else if ((*l)->flags & PRED_F_TOP) *l = anchor;
    }
  }
}

namespace {

// The loops of the block, for rotations.
// They are the scans and counters at or after position base, in position order.
uint16_t loops_from(QueryBlock* block, uint16_t base, ConditionItem** out, uint16_t max) {
  uint16_t n = 0;
  for (ConditionItem* i = block->items; i && n < max; i = i->next)
    if ((i->kind == PRED_SCAN_NEXT || i->kind == PRED_COUNTER) && loop_position(i) >= base) out[n++] = i;
  // By position.
  for (uint16_t a = 1; a < n; a++)
    for (uint16_t b = a; b > 0 && loop_position(out[b - 1]) > loop_position(out[b]); b--) {
      ConditionItem* t = out[b];
      out[b] = out[b - 1];
      out[b - 1] = t;
    }
  return n;
}

constexpr uint16_t kMaxLoops = 64;

// One rotation of the join order from base: each loop takes the position of
// the one after it, the last the first's.  n rotations of n loops undo themselves.
void rotate_positions(QueryBlock* block, uint16_t base) {
  ConditionItem* loops[kMaxLoops];
  uint16_t n = loops_from(block, base, loops, kMaxLoops);
  if (n < 2) return;
  uint16_t first = loop_position(loops[0]);
  for (uint16_t k = 0; k + 1 < n; k++) set_loop_position(loops[k], loop_position(loops[k + 1]));
  set_loop_position(loops[n - 1], first);
}

// The loop at position base is a unique index fully bound by equalities.
bool fixed_lookup(QueryBlock* block, uint16_t base) {
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->kind != PRED_SCAN_NEXT || i->u.scan.node->position != base) continue;
    IndexDef* x = i->u.scan.node->index;
    return x && (x->flags & INDEX_UNIQUE) && i->u.scan.equal_keys == x->key_count;
  }
  return false;
}

// The estimate of the arrangement now, counted among the block's arrangements.
uint16_t estimate_now(QueryBlock* block) {
  block->arrangements++;
  int16_t ordered = plan_levels(block);
  return est_plan(block, ordered);
}

// The links of the ordered main chain: a test that holds goes on to the next
// item, one that fails back to the innermost loop so far for its next row; an
// exhausted loop goes back to the loop around it, and the anchor to the innermost.
void thread_links(QueryBlock* block) {
  ConditionItem* e = nullptr;
  ConditionItem* anchor = block->anchor_item;
  for (ConditionItem* i = block->start_item; i; i = i->exhausted) {
    ConditionItem* next = i->exhausted;
    switch (i->kind) {
      case PRED_ANCHOR:
        i->on_true = i->on_false = e;
        return;
      case PRED_SCAN_START: case PRED_GROUP_START: case PRED_UNION_START: case PRED_COUNTER_START:
        i->on_true = i->on_false = i->u.start.partner;
        break;
      case PRED_SCAN_NEXT: case PRED_GROUP: case PRED_UNION: case PRED_COUNTER:
        i->on_unknown = e;
        i->on_true = next;
        i->on_false = i->on_unknown;
        e = i;
        break;
      case PRED_OUTER_JOIN:
        i->on_true = next;
        break;
      case PRED_INNER_START:
        i->on_true = next;
        if (i->outer_join) {
          i->outer_join->on_false = e;
          e = i->outer_join;
        }
        break;
      case PRED_OUTER_END: {
        ConditionItem* j = i->outer_join;
        i->on_true = j ? j->exhausted : next;
        break;
      }
      default:
        for (ConditionItem* c = i; c; c = c->next) {
          if (c != i && (c->flags & PRED_F_TOP)) break;
          for (ConditionItem** l : {&c->on_true, &c->on_false, &c->on_unknown}) {
            if (*l == anchor) *l = next;
            else if (!*l) *l = e;
          }
        }
        break;
    }
  }
}

// Each index scan gets its start keys, one vector per direction, from the values
// its bound conditions compare with; a bound comparison's continue masks tell
// when a row beyond the range ends it.
void key_vectors(QueryBlock* block) {
  for (ConditionItem* i = block->items; i; i = i->next) i->exhausted = i->on_false;
  StatementContext* context = block->context;
  QueryBlock* saved = context->current_block;
  context->current_block = block;
  for (ConditionItem* s = block->items; s; s = s->next) {
    if (s->kind != PRED_SCAN_NEXT || !s->bound) continue;
    IndexDef* index = s->u.scan.node->index;
    if (!index) continue;
    ValueVector* fwd = vec_create(block, index->key_count);
    ValueVector* bwd = vec_create(block, index->key_count);
    bool use_fwd = false, use_bwd = false;
    for (ConditionItem* b = s->bound; b; b = b->bound) {
      b->exhausted = b->on_false ? b->on_false->on_false : nullptr;
      if (b->key_column < 0 || b->key_column >= (int16_t)index->key_count) continue;
      const ColumnDef* kc = index->keys[b->key_column].column;
      Value* value = nullptr;
      bool to_fwd = true, to_bwd = true;
      bool asc = (b->flags & PRED_F_ASCENDING) != 0;
      if (b->kind == PRED_NULL_TEST) {
        // NULL sorts first, so the start of the NULL keys is the start of
        // the index; yet a key column bound after this one needs the NULL
        // in the forward start key too, or the scan would start before the
        // range that the later column's comparison ends.
        value = expr_null(context);
      } else {
        PredCompare& c = b->u.cmp;
        bool key_right = (b->flags & PRED_F_KEY_RIGHT) != 0;
        Value* other = key_right ? c.left_raw : c.right_raw;
        value = expr_convert(context, other, kc->type, kc->length);
        uint8_t op = c.op;
        if (key_right) op = (uint8_t)((op & CMP_EQUAL) | ((op & CMP_GREATER) ? CMP_LESS : 0) |
                                      ((op & CMP_LESS) ? CMP_GREATER : 0));
        if (op == CMP_EQUAL) {
          c.forward_mask = 0;
          c.backward_mask = key_right ? CMP_LESS : CMP_GREATER;
        } else if (op & CMP_GREATER) {
          if (asc) {
            to_bwd = false;
            c.backward_mask = 0;
          } else {
            to_fwd = false;
            c.forward_mask = 0;
          }
        } else {
          if (asc) {
            to_fwd = false;
            c.forward_mask = 0;
          } else {
            to_bwd = false;
            c.backward_mask = 0;
          }
        }
      }
      uint16_t k = (uint16_t)b->key_column;
      if (to_fwd && !vec_get(fwd, k)) {
        vec_set(fwd, k, value);
        use_fwd = true;
      }
      if (to_bwd && !vec_get(bwd, k)) {
        vec_set(bwd, k, value);
        use_bwd = true;
      }
    }
    if (!use_fwd) {
      mem_free(fwd);
      fwd = nullptr;
    }
    if (!use_bwd) {
      mem_free(bwd);
      bwd = nullptr;
    }
    s->u.scan.forward_keys = fwd;
    s->u.scan.backward_keys = bwd;
  }
  context->current_block = saved;
}

}  // namespace

extern "C" {

// A value of an outer block is at that block's level, a column at its table's
// position, any other value at its operands' highest; kept while marked.
uint16_t plan_value_level(QueryBlock* block, Value* v) {
  if (!v) return 0;
  if (v->owner && v->owner != block) return static_cast<QueryBlock*>(v->owner)->level;
  if (v->node & NODE_LEVEL_DONE) return v->unused;
  uint16_t level = 0;
  if (is_column(v)) {
    ColumnRef* ref = expr_column_source(v);
    level = ref && ref->cursor ? ref->cursor->position : 0;
  } else {
    for (uint16_t i = 0; i < v->slot_count; i++) {
      uint16_t l = plan_value_level(block, v->slots[i].arg);
      if (l > level) level = l;
    }
  }
  v->unused = level;
  v->node |= NODE_LEVEL_DONE;
  return level;
}

// The highest level, seen from block, of the outside values that b and the
// blocks below it use: a child's own children (the grouping block of a
// grouped subquery) may hold its references to block's rows.  Values of
// the child's own subtree are its own business.
void subtree_reference_level(QueryBlock* block, QueryBlock* child, QueryBlock* b, uint16_t* level, int depth) {
  for (auto* r = static_cast<ExprReference*>(b->value_entries); r; r = r->next) {
    auto* owner = static_cast<QueryBlock*>(r->value ? r->value->owner : nullptr);
    if (owner && owner != block && expr_block_in_tree(owner, child)) continue;
    uint16_t x = plan_value_level(block, r->value);
    if (x > *level) *level = x;
  }
  if (depth < 64)
    for (QueryBlock* c = b->first_child; c; c = c->next_sibling) subtree_reference_level(block, child, c, level, depth + 1);
}

// Each child block's level: the highest level of the outside values its subtree
// uses, at least the parent's.
void plan_child_levels(QueryBlock* block, uint16_t level) {
  for (QueryBlock* c = block->first_child; c; c = c->next_sibling) {
    uint16_t l = level;
    subtree_reference_level(block, c, c, &l, 0);
    c->level = l;
    plan_child_levels(c, l);
  }
}

// 0 for an index without a root, not yet built, or not selective enough (its
// bindings undone); otherwise the higher the fewer rows it leaves, a unique
// index bound by equalities on every key column the highest.
uint32_t plan_index_score(QueryBlock* block, ConditionItem* scan, IndexDef* index) {
  if (!index->root || !(index->flags2 & 0x01)) return 0;
  uint32_t e = bind_index(block, scan, index);
  uint32_t score;
  if (e <= 5) {
    score = 20000;
  } else {
    score = (e / 2 + 100000) / e;
    if (score <= 5) {
      clear_bindings(scan);
      mark_index_columns(scan->u.scan.node, nullptr);
      return 0;
    }
  }
  if (scan->u.scan.equal_keys == index->key_count) {
    if (index->flags & INDEX_UNIQUE) score += 20000;
    if ((index->flags & INDEX_CONSTRAINT) && (index->flags & INDEX_FOREIGN_KEY) && (index->flags & INDEX_UNIQUE))
      score += 1;
  }
  return score;
}

int16_t plan_levels(QueryBlock* block) {
  for (ConditionItem* i = block->items; i; i = i->next) {
    i->key_column = -1;
    i->flags |= PRED_F_ASCENDING;
    if (i->kind == PRED_SCAN_NEXT) clear_bindings(i);
  }
  clear_marks(block->values);
  clear_marks(block->group_list);
  clear_marks(block->aggregate_list);
  plan_child_levels(block, block->level);
  special_levels(block);
  sort_chain(block);
  choose_indexes(block);
  special_levels(block);
  sort_chain(block);
  return est_order_by_index(block, block->start_item, 1);
}

// The join-order search over the n loops from position base (r the estimate of
// the arrangement now): rotations not pruned at base are searched on from
// base + 20, a unique lookup at base stays put.  The positions end as they began.
uint16_t plan_search_order(QueryBlock* block, uint16_t base, uint16_t r, uint16_t n) {
  // (A block of more loops than the search keeps keeps its first arrangement.)
  if (n < 2 || n > kMaxLoops) return r;
  uint16_t best = r;
  uint16_t rs[kMaxLoops + 1];
  rs[0] = r;
  uint16_t rotations = 0;
  bool phase_two = true;
  for (uint16_t i = 0;; i++) {
    if (rs[i] > base && fixed_lookup(block, base)) {
      best = plan_search_order(block, (uint16_t)(base + 20), rs[i], (uint16_t)(n - 1));
      phase_two = false;
      break;
    }
    rotate_positions(block, base);
    rotations++;
    if (rotations % n == 0) break;
    rs[i + 1] = estimate_now(block);
    if (rs[i + 1] < base) {
      phase_two = false;
      break;
    }
  }
  if (phase_two) {
    for (uint16_t j = 0; j < n; j++) {
      if (rs[j] > base) {
        uint16_t x = plan_search_order(block, (uint16_t)(base + 20), rs[j], (uint16_t)(n - 1));
        if (x < base) break;
        if (x > best) best = x;
      }
      rotate_positions(block, base);
      rotations++;
    }
  }
  while (rotations % n) {
    rotate_positions(block, base);
    rotations++;
  }
  return best;
}

// Plans the block: loops get positions 20 apart (grouped subqueries and unions
// first), the join-order search leaves each loop its best position, then levels,
// indexes, the chain's order, its links and the start keys are set for good.
void plan_prepare(QueryBlock* block) {
  pred_analyse(block);
  uint16_t f = 0;
  for (ConditionItem* i = block->items; i; i = i->next)
    if (i->kind == PRED_GROUP_START || i->kind == PRED_UNION_START) {
      i->level = (uint16_t)(f + 22);
      i->u.start.partner->level = (uint16_t)(f + 23);
      f = (uint16_t)(f + 20);
    }
  block->arrangements = 0;
  block->level = f;
  f = (uint16_t)(f + 20);
  uint16_t n = 0;
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->kind == PRED_SCAN_NEXT) i->u.scan.node->position = f;
    else if (i->kind == PRED_COUNTER) i->u.counter.counter->unused = f;
    else continue;
    f = (uint16_t)(f + 20);
    n++;
  }
  plan_main_chain(block);
  block->best_cost = EST_MAX;
  uint16_t r = estimate_now(block);
  plan_search_order(block, (uint16_t)(block->level + 20), r, n);
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->kind == PRED_SCAN_START) {
      if (!i->u.start.best_level) engine_assert_fail(58201);
      i->u.start.partner->u.scan.node->position = (uint16_t)(i->u.start.best_level - 2);
    } else if (i->kind == PRED_COUNTER_START) {
      i->u.start.partner->u.counter.counter->unused = (uint16_t)(i->u.start.best_level - 2);
    }
  }
  if ((block->context->statement_flags & SC_PLAN_ESTIMATE) && n > 0) {
    uint32_t tried = block->arrangements;
    block->arrangements = 0;
    block->best_cost = EST_MAX;
    est_plan(block, plan_levels(block));
    block->arrangements = tried;
  } else {
    plan_levels(block);
  }
  sort_chain(block);
  thread_links(block);
  key_vectors(block);
}

}  // extern "C"
