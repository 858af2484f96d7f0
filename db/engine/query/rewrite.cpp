// Query rewrite passes.
#include "engine/query/rewrite.h"

#include <initializer_list>

#include "engine/storage/tabledef.h"
#include "engine/values/exprbind.h"
#include "engine/values/exprnode.h"
#include "engine/values/fnaggr.h"
#include "engine/query/pexec.h"
#include "engine/query/planest.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"

namespace {

// A simple item is a top-level conjunct that rejects the row when it is false or unknown, so it
// holds for every row the block delivers. The passes below rely on this to move, copy or reuse a
// condition without changing the result.
bool simple(const ConditionItem* i) { return (i->flags & PRED_F_TOP) && !i->on_false && !i->on_unknown; }
bool is_constant(const Value* v) { return v && (v->node & NODE_CONSTANT); }
bool is_column(const Value* v) { return v && (v->state & VAL_COLUMN); }

bool is_ancestor(const QueryBlock* a, const QueryBlock* of) {
  for (const QueryBlock* p = of ? of->parent : nullptr; p; p = p->parent)
    if (p == a) return true;
  return false;
}

// A constant, or a value that belongs to an ancestor of the block.
bool in_ancestors(const Value* v, const QueryBlock* block) {
  if (is_constant(v)) return true;
  return v && v->owner && is_ancestor(static_cast<const QueryBlock*>(v->owner), block);
}

// Compares the cursor as well as the column, so two uses of the same table in one block are told
// apart.
bool column_is(const Value* v, const TableCursor* node, const ColumnDef* column) {
  if (!is_column(v)) return false;
  ColumnRef* r = expr_column_source(const_cast<Value*>(v));
  return r && r->cursor == node && r->column == column;
}

// A simple equality of the block between the node's column and a value that
// satisfies the test; the other operand, or null.
template <typename Test>
Value* bound_by_equality(QueryBlock* block, const TableCursor* node, const ColumnDef* column, Test&& ok) {
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->kind != PRED_COMPARE || i->u.cmp.op != CMP_EQUAL || !simple(i)) continue;
    // The raw operands are examined because a converted operand may be a conversion around the
    // column and would then not be recognised as one.
    Value* l = i->u.cmp.left_raw;
    Value* r = i->u.cmp.right_raw;
    if (column_is(l, node, column) && ok(r)) return r;
    if (column_is(r, node, column) && ok(l)) return l;
  }
  return nullptr;
}

// Visits the addresses of the true, false and unknown links so that the callback can retarget
// them. The bound, exhausted and outer_join links are not visited.
template <typename F>
void each_link(QueryBlock* block, F&& f) {
  for (ConditionItem* i = block->items; i; i = i->next)
    for (ConditionItem** l : {&i->on_true, &i->on_false, &i->on_unknown}) f(l);
}

// The reference cells of the block whose values the owner owns are dropped.
void drop_references(QueryBlock* block, const QueryBlock* owner) {
  // Cells are matched by the value's current owner, so this has to run before values are handed to
  // another block. prev moves only past cells that are kept, which keeps the relinking right when
  // several neighbours are dropped.
  auto* prev = static_cast<ExprReference*>(nullptr);
  for (auto* c = static_cast<ExprReference*>(block->value_entries); c;) {
    auto* next = c->next;
    if (c->value && c->value->owner == owner) {
      if (prev) prev->next = next;
      else block->value_entries = next;
      mem_free(c);
    } else {
      prev = c;
    }
    c = next;
  }
}

// Adds the child at the end of the sibling list. The child's own next_sibling is cleared, so a
// caller walking a list must read the next block before the call.
void append_child(QueryBlock* parent, QueryBlock* child) {
  child->parent = parent;
  child->next_sibling = nullptr;
  QueryBlock* last = parent->first_child;
  if (!last) {
    parent->first_child = child;
    return;
  }
  while (last->next_sibling) last = last->next_sibling;
  last->next_sibling = child;
}

// The value that the select item of a subquery value stands for: the
// subquery block, or null.
QueryBlock* subquery_of(Value* v) {
  // A subquery value has two slots, the first holding a value whose evaluation function runs the
  // subquery. That function identifies the form, and the owner of the value is the block.
  if (!v || v->slot_count != 2 || !v->slots[0].arg) return nullptr;
  Value* corr = v->slots[0].arg;
  if (corr->eval != pexec_subquery_value) return nullptr;
  return static_cast<QueryBlock*>(corr->owner);
}

// Calls f with the block as the context's current block and restores the previous one, so that
// building a value here does not disturb the caller's context.
Value* in_block(QueryBlock* block, Value* (*f)(StatementContext*, Value*, uint16_t), Value* v, uint16_t code) {
  StatementContext* c = block->context;
  QueryBlock* saved = c->current_block;
  c->current_block = block;
  Value* r = f(c, v, code);
  c->current_block = saved;
  return r;
}

// Whether a value is built only from the union's result values (nodes that
// select by the union's counter) and constants, with at least one of them.
bool branch_mappable(const Value* v, const Value* counter, bool* any, int depth) {
  // The depth limit bounds the recursion; a deeper expression is simply not pushed. The counter
  // test comes before the column test, so a union result value is accepted before a plain column
  // is refused.
  if (!v || depth > 32) return false;
  if (is_constant(v)) return true;
  if (v->slot_count && v->slots[0].arg == counter) {
    *any = true;
    return true;
  }
  // A column outside the union has no counterpart in a branch, and a non-constant value without
  // arguments has nothing to rebuild from.
  if (is_column(v) || !v->slot_count) return false;
  for (uint16_t i = 0; i < v->slot_count; i++)
    if (!branch_mappable(v->slots[i].arg, counter, any, depth + 1)) return false;
  return true;
}

// The value rebuilt inside branch j (from 1): the branch's own argument in
// place of a union result value, other expressions copied with their
// arguments rebuilt (owned by the branch), constants kept.
Value* branch_value(QueryBlock* branch, Value* v, const Value* counter, uint16_t j) {
  if (is_constant(v)) return v;
  // Slot 0 of a union result value is the counter and slot j the argument of branch j. For the
  // slots (counter, x, y), branch 2 gets y.
  if (v->slot_count && v->slots[0].arg == counter) return v->slot_count > j ? v->slots[j].arg : nullptr;
  Value* n = val_alloc(branch->context, v->slot_count);
  n->type = v->type;
  n->size = v->size;
  n->state = (uint8_t)(v->state & (VAL_OWN_NULLS | VAL_NULL));
  // The copy starts as NULL and takes over neither the validity nor the column bit of the
  // original.
  n->state |= VAL_NULL;
  n->node = (uint8_t)(v->node & (NODE_LEAF | NODE_AGGREGATE));
  n->eval = v->eval;
  n->owner = branch;
  // The copy is linked into the branch's values before its arguments are built, so it stays on
  // that list even if an argument cannot be rebuilt and null is returned.
  n->next = branch->values;
  branch->values = n;
  for (uint16_t i = 0; i < v->slot_count; i++) {
    Value* a = branch_value(branch, v->slots[i].arg, counter, j);
    if (!a) return nullptr;
    n->slots[i].arg = a;
  }
  return n;
}

}  // namespace

extern "C" {

// Unlinks the item from the block's list, leads every true, false or unknown link that pointed at
// it to its own TRUE continuation, and frees it. With A leading to X and X to B, A leads to B
// afterwards, as if X were always true. The item must not be used after the call.
void opt_remove_item(QueryBlock* block, ConditionItem* item) {
  if (block->items == item) {
    block->items = item->next;
  } else {
    for (ConditionItem* i = block->items; i; i = i->next)
      if (i->next == item) {
        i->next = item->next;
        break;
      }
  }
  ConditionItem* to = item->on_true;
  each_link(block, [&](ConditionItem** l) {
    if (*l == item) *l = to;
  });
  if (block->start_item == item) block->start_item = to;
  pred_free_item(item);
}

// Tells whether the child can yield at most one row for each row of its ancestors: every table
// must have a unique index whose key columns are all fixed by simple equalities. Such a child can
// be joined into its parent without multiplying the parent's rows. Groups, aggregates, sorting and
// a newest child rule it out; a child without tables passes.
int16_t opt_single_row_child(QueryBlock* child) {
  if (child->newest_child || child->group_list || child->aggregate_list || child->sort_keys || child->ordering_node)
    return 0;
  for (TableCursor* t = child->table_nodes; t; t = t->next_node) {
    bool keyed = false;
    for (IndexDef* u = t->table->indexes; u && !keyed; u = u->next) {
      if (!(u->flags & INDEX_UNIQUE) || !u->key_count) continue;
      keyed = true;
      // One unbound key column is enough to refuse the index. With a unique key (a, b), a = 5
      // alone can match many rows, while a = 5 and b = an outer value matches at most one.
      // Equality with a column of the child's own other tables does not count, since that value's
      // owner is the child.
      for (uint16_t k = 0; k < u->key_count && keyed; k++)
        keyed = bound_by_equality(child, t, u->keys[k].column,
                                  [&](Value* v) { return in_ancestors(v, child); }) != nullptr;
    }
    if (!keyed) return 0;
  }
  return 1;
}

// Dissolves the child into its parent: nested blocks, items, cursors, tables, values and reference
// cells all move over. The caller must have established that the join keeps the row count, and
// must deal with the item that referred to the child. The emptied child keeps only its anchor
// item.
void opt_merge_child(QueryBlock* child, QueryBlock* parent) {
  // 1. The child's children become the parent's; the child leaves.
  if (parent->first_child == child) {
    parent->first_child = child->next_sibling;
  } else {
    for (QueryBlock* s = parent->first_child; s; s = s->next_sibling)
      if (s->next_sibling == child) {
        s->next_sibling = child->next_sibling;
        break;
      }
  }
  if (parent->newest_child == child) parent->newest_child = nullptr;
  for (QueryBlock* g = child->first_child; g;) {
    // append_child overwrites next_sibling, so the successor is read first.
    QueryBlock* next = g->next_sibling;
    append_child(parent, g);
    g = next;
  }
  child->first_child = child->newest_child = nullptr;
  child->next_sibling = nullptr;
  // 2. Its items go in front of the parent's; links to its anchor lead on.
  ConditionItem* anchor = child->anchor_item;
  // Taken before the lists are joined: where the child's evaluation ended at its anchor, it now
  // continues with what was the parent's newest item.
  ConditionItem* head = parent->items;
  each_link(child, [&](ConditionItem** l) {
    if (*l == anchor) *l = head;
  });
  ConditionItem* first = nullptr;
  ConditionItem* last = nullptr;
  for (ConditionItem* i = child->items; i;) {
    ConditionItem* next = i->next;
    // The anchor stays behind, because the merged list already ends with the parent's own items.
    // The other items keep their relative order.
    if (i != anchor) {
      if (last) last->next = i;
      else first = i;
      last = i;
    }
    i = next;
  }
  if (first) {
    last->next = parent->items;
    parent->items = first;
  }
  child->items = anchor;
  if (anchor) anchor->next = nullptr;
  // 3. Its cursors belong to the parent; its tables join the parent's.
  for (TableCursor* t = child->cursors; t; t = t->next_cursor) t->block = parent;
  if (child->cursors) {
    TableCursor* tail = parent->cursors;
    if (!tail) {
      parent->cursors = child->cursors;
    } else {
      while (tail->next_cursor) tail = tail->next_cursor;
      tail->next_cursor = child->cursors;
    }
  }
  TableCursor* nodes = child->table_nodes;
  // The mark tells these tables apart from the parent's original ones after the two lists are
  // joined.
  for (TableCursor* t = nodes; t; t = t->next_node) t->marks |= TCUR_MARK_NOT_TARGET;
  if (nodes) {
    TableCursor* tail = parent->table_nodes;
    if (!tail) {
      parent->table_nodes = nodes;
    } else {
      while (tail->next_node) tail = tail->next_node;
      tail->next_node = nodes;
    }
  }
  child->cursors = child->table_nodes = nullptr;
  // 4. Values and reference cells.
  drop_references(parent, child);
  Value* values = child->values;
  // The owner changes only after the parent's references to the child's values were dropped, since
  // that search goes by the old owner.
  for (Value* v = values; v; v = v->next) v->owner = parent;
  if (values) {
    Value* tail = values;
    while (tail->next) tail = tail->next;
    tail->next = parent->values;
    parent->values = values;
  }
  child->values = nullptr;
  for (auto* c = static_cast<ExprReference*>(child->value_entries); c;) {
    auto* next = c->next;
    // A reference from the child to a value of the parent, including those just moved, is now a
    // reference within one block and is freed. References to blocks further out remain true for
    // the parent and move to its list.
    if (c->value && c->value->owner == parent) {
      mem_free(c);
    } else {
      c->next = static_cast<ExprReference*>(parent->value_entries);
      parent->value_entries = c;
    }
    c = next;
  }
  child->value_entries = nullptr;
}

// Turns one top-level EXISTS over a single-row child into a join and returns 1, or returns 0 when
// there is none. It stops after one because the item list has changed; opt_rewrite calls it again.
int16_t opt_flatten_exists(QueryBlock* block) {
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->kind != PRED_EXISTS || !simple(i) || !opt_single_row_child(i->u.child)) continue;
    // The merge comes first, as it needs the child from the item. If the EXISTS item was the
    // parent's newest, the child's items now lead to it, and removing it passes those links on to
    // its successor.
    opt_merge_child(i->u.child, block);
    opt_remove_item(block, i);
    return 1;
  }
  return 0;
}

// Replaces a single-row subquery on the right of a simple comparison by its select expression and
// joins its tables. An empty subquery would give NULL and so reject the row; the join finds no row
// and has the same effect. Only the right operand is looked at.
int16_t opt_flatten_scalar(QueryBlock* block) {
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->kind != PRED_COMPARE || !simple(i)) continue;
    QueryBlock* s = subquery_of(i->u.cmp.right_raw);
    if (!s || s->parent != block || !s->select_list || !opt_single_row_child(s)) continue;
    Value* item = s->select_list->value;
    Value* expression = item && item->slot_count == 2 ? item->slots[1].arg : item;
    drop_references(block, s);
    Value* corr = item->slots[0].arg;
    val_unlink(corr);
    corr->eval = val_eval_nothing;
    // Whether the operand was converted, and to which type, is read before both operand fields are
    // overwritten; the conversion is then rebuilt around the bare expression.
    bool converted = i->u.cmp.right != i->u.cmp.right_raw;
    uint16_t code = i->u.cmp.right && i->u.cmp.right->type ? i->u.cmp.right->type->code : 0;
    i->u.cmp.right_raw = expression;
    i->u.cmp.right = converted && code ? in_block(block, expr_coerce, expression, code) : expression;
    opt_merge_child(s, block);
    return 1;
  }
  return 0;
}

// Removes a table p that is joined only through its unique key to a foreign key of another table
// a. Each non-NULL foreign key has exactly one row in p, so the join neither drops nor multiplies
// rows, and p's key values can be read from a. Returns 1 after one table, 0 when none qualifies.
int16_t opt_drop_fk_join(QueryBlock* block) {
  for (TableCursor* p = block->table_nodes; p; p = p->next_node) {
    if (p->marks & TCUR_MARK_NULL_SIDE || p->changes) continue;
    for (IndexDef* u = p->table->indexes; u; u = u->next) {
      if (!(u->flags & INDEX_UNIQUE) || !(u->flags & INDEX_CONSTRAINT) || !u->key_count) continue;
      // p is used only through u's key columns.
      bool only_keys = true;
      // The row vector is indexed by column position, and an entry is set only for a column in
      // use. With a key on column 0, an entry at position 3 means that p is still needed for
      // something else.
      if (p->row)
        for (uint16_t k = 0; k < p->row->count && only_keys; k++) {
          Value* v = vec_get(p->row, k);
          if (!v) continue;
          bool key = false;
          for (uint16_t x = 0; x < u->key_count; x++) key = key || u->keys[x].column->position == k;
          only_keys = key;
        }
      for (SelectEntry* e = block->select_list; e && only_keys; e = e->next)
        if (e->source && e->source->cursor == p) only_keys = false;
      if (!only_keys) continue;
      for (TableCursor* a = block->table_nodes; a; a = a->next_node) {
        if (a == p || (a->marks & TCUR_MARK_NULL_SIDE) || btree_fk_has_pending(p->table, a->table)) continue;
        for (IndexDef* f = a->table->indexes; f; f = f->next) {
          // The foreign key must refer to this very index: both constraint entries carry the same
          // root and the same number of key columns.
          if ((f->flags & (INDEX_CONSTRAINT | INDEX_FOREIGN_KEY)) != (INDEX_CONSTRAINT | INDEX_FOREIGN_KEY) ||
              f->root != u->root || f->key_count != u->key_count)
            continue;
          // Every key column of u paired with the foreign key's column of a.
          ConditionItem* pairs[16];
          // Keys of more than 16 columns are left alone: with 17 columns n is 16, paired starts
          // false and nothing is rewritten.
          uint16_t n = u->key_count < 16 ? u->key_count : 16;
          bool paired = n == u->key_count;
          for (uint16_t k = 0; k < n && paired; k++) {
            pairs[k] = nullptr;
            for (ConditionItem* i = block->items; i; i = i->next) {
              if (i->kind != PRED_COMPARE || i->u.cmp.op != CMP_EQUAL || !simple(i)) continue;
              Value* l = i->u.cmp.left_raw;
              Value* r = i->u.cmp.right_raw;
              // The columns are paired by key position and the operands may stand in either order.
              // Every position needs its own equality, since part of a key does not determine one
              // row of p.
              if ((column_is(l, p, u->keys[k].column) && column_is(r, a, f->keys[k].column)) ||
                  (column_is(r, p, u->keys[k].column) && column_is(l, a, f->keys[k].column))) {
                pairs[k] = i;
                break;
              }
            }
            paired = pairs[k] != nullptr;
          }
          if (!paired) continue;
          for (uint16_t k = 0; k < n; k++) {
            ConditionItem* i = pairs[k];
            // The comparison will soon compare the foreign key with itself, so it counts as 100%
            // and the estimate is marked final.
            i->selectivity = PRED_FULL;
            i->flags |= PRED_F_FINAL;
            // The column of p is identified here, while its value still carries the column bit
            // that is cleared below.
            Value* pv = column_is(i->u.cmp.left_raw, p, u->keys[k].column) ? i->u.cmp.left_raw : i->u.cmp.right_raw;
            Value* av = pv == i->u.cmp.left_raw ? i->u.cmp.right_raw : i->u.cmp.left_raw;
            // Conditions on p's column read the foreign-key column instead.
            for (ConditionItem* c = block->items; c; c = c->next) {
              if (c == i || c->kind != PRED_COMPARE) continue;
              for (Value** o : {&c->u.cmp.left_raw, &c->u.cmp.right_raw, &c->u.cmp.left, &c->u.cmp.right})
                if (*o == pv) *o = av;
            }
            // The column value becomes a copy of the foreign-key column.
            pv->state = (uint8_t)(pv->state & ~(VAL_COLUMN | VAL_VALID));
            pv->slot_count = 1;
            pv->slots[0].link = VAL_SLOT_UNLINKED;
            pv->slots[0].arg = av;
            type_install_copy(pv);
            // The test stays in the block as av = av. This is true for any value but unknown for
            // NULL, so rows with a NULL foreign key are still rejected, as they were by the join.
            i->u.cmp.left = i->u.cmp.right = i->u.cmp.left_raw = i->u.cmp.right_raw = av;
            i->u.cmp.op = CMP_EQUAL;
          }
          // p leaves the block's table nodes.
          if (block->table_nodes == p) {
            block->table_nodes = p->next_node;
          } else {
            for (TableCursor* t = block->table_nodes; t; t = t->next_node)
              if (t->next_node == p) {
                t->next_node = p->next_node;
                break;
              }
          }
          // Only the table node list changes; p remains on the block's cursor list.
          p->next_node = nullptr;
          return 1;
        }
      }
    }
  }
  return 0;
}

// Copies simple comparisons on grouping values into the grouped child, where they filter rows
// before the groups are formed. The originals stay in the block, so a comparison that cannot be
// mapped costs only speed.
void opt_push_into_group(QueryBlock* block) {
  QueryBlock* target = block->newest_child;
  if (!target)
    for (QueryBlock* c = block->first_child; c && !target; c = c->next_sibling)
      if (c->group_list) target = c;
  if (!target) return;
  // Maps an operand to its meaning inside the child: a grouping value becomes the expression it
  // groups by, and constants and ancestors' values stay as they are. Null means not expressible
  // there, which covers the child's other values, such as results that exist only after grouping.
  auto map = [&](Value* v) -> Value* {
    for (Value* g = target->group_list; g; g = g->next)
      if (g == v) return g->slot_count ? g->slots[0].arg : nullptr;
    // A value of the block's own tables changes with the block's rows,
    // which the grouped child does not run inside of (a grouped view
    // joined with a table).
    if (v && !is_constant(v) && v->owner == block && block->table_nodes) return nullptr;
    return in_ancestors(v, target) ? v : nullptr;
  };
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->kind != PRED_COMPARE || !simple(i)) continue;
    Value* l = map(i->u.cmp.left);
    Value* r = map(i->u.cmp.right);
    if (!l || !r) continue;
    StatementContext* c = block->context;
    QueryBlock* saved = c->current_block;
    c->current_block = target;
    pred_root(target);
    ConditionItem* copy = pred_compare(target, l, r, i->u.cmp.op);
    c->current_block = saved;
    if (i->flags & PRED_F_FINAL) {
      copy->selectivity = i->selectivity;
      copy->flags |= PRED_F_FINAL;
    }
  }
}

// Copies simple conditions on the union's result columns into each branch, rewritten in terms of
// that branch's own select expressions. The originals stay in the block, so a branch where the
// rewrite fails merely delivers more rows to the outer test.
void opt_push_into_union(QueryBlock* block) {
  if (!block->first_child) return;
  for (ConditionItem* u = block->items; u; u = u->next) {
    if (u->kind != PRED_UNION) continue;
    Value* counter = u->u.uni.counter;
    for (ConditionItem* i = block->items; i; i = i->next) {
      if (!simple(i) || (i->kind != PRED_COMPARE && i->kind != PRED_NULL_TEST && i->kind != PRED_PATTERN)) continue;
      Value* ops[3] = {nullptr, nullptr, nullptr};
      uint16_t n = 0;
      if (i->kind == PRED_COMPARE) {
        ops[0] = i->u.cmp.left_raw;
        ops[1] = i->u.cmp.right_raw;
        n = 2;
      } else if (i->kind == PRED_NULL_TEST) {
        ops[0] = i->u.operand;
        n = 1;
      } else {
        // The pattern's value was converted to a string: the conversion is
        // rebuilt with it.
        ops[0] = i->u.pattern.value;
        ops[1] = i->u.pattern.pattern;
        ops[2] = i->u.pattern.escape;
        n = 3;
      }
      bool any_union = false;
      bool mappable = true;
      for (uint16_t k = 0; k < n && mappable; k++)
        if (ops[k]) mappable = branch_mappable(ops[k], counter, &any_union, 0);
      // A condition without any union result value says nothing about the branches and is not
      // copied.
      if (!mappable || !any_union) continue;
      // Branch numbers start at 1 to match the slots of the result values, where slot 0 is the
      // counter.
      uint16_t j = 1;
      for (PredCell* c = u->u.uni.branches; c; c = c->next, j++) {
        auto* branch = static_cast<QueryBlock*>(c->item);
        StatementContext* ctx = block->context;
        QueryBlock* saved = ctx->current_block;
        ctx->current_block = branch;
        pred_root(branch);
        Value* m[3];
        for (uint16_t k = 0; k < 3; k++) m[k] = ops[k] ? branch_value(branch, ops[k], counter, j) : nullptr;
        ConditionItem* copy = nullptr;
        if (i->kind == PRED_COMPARE && m[0] && m[1]) copy = pred_compare(branch, m[0], m[1], i->u.cmp.op);
        else if (i->kind == PRED_NULL_TEST && m[0]) copy = pred_is_null(branch, m[0]);
        else if (i->kind == PRED_PATTERN && m[0] && m[1]) copy = pred_like(branch, m[0], m[1], m[2]);
        ctx->current_block = saved;
        if (copy && (i->flags & PRED_F_FINAL)) {
          copy->selectivity = i->selectivity;
          copy->flags |= PRED_F_FINAL;
        }
      }
    }
  }
}

// The bytes needed to select among n alternatives: 36, plus 8 for each of the n + 1 arguments, the
// extra one being the counter. Three alternatives need 36 + 8 * 4 = 68.
uint16_t opt_selection_size(uint16_t n) { return (uint16_t)(36 + 8u * (n + 1u)); }

// Returns the number of alternatives when the item starts an OR whose branches compare the same
// values with constants, otherwise 0. For (a = 1 AND b = 2) OR (a = 3 AND b = 4) the width is 2
// and the result 2. All alternatives must have the same width and lead to the same item when true.
uint16_t opt_count_or_chain(ConditionItem* item) {
  // The first alternative's chain: its comparisons and where it leads.
  auto chain = [](ConditionItem* a, ConditionItem** out, uint16_t max, ConditionItem** end) -> uint16_t {
    uint16_t n = 0;
    for (ConditionItem* c = a; c; c = c->on_true) {
      // The first top-level item after the start is where the alternative is complete. A chain
      // that runs out before reaching one gives 0.
      if (c->flags & PRED_F_TOP && c != a) {
        *end = c;
        return n;
      }
      if (c->kind != PRED_COMPARE || c->u.cmp.op != CMP_EQUAL || !is_constant(c->u.cmp.right_raw) || n >= max)
        return 0;
      out[n++] = c;
    }
    return 0;
  };
  ConditionItem* first[8];
  ConditionItem* end = nullptr;
  uint16_t width = chain(item, first, 8, &end);
  if (!width || !end) return 0;
  uint16_t n = 0;
  for (ConditionItem* alt = item; alt; alt = alt->on_false) {
    if (alt->on_false != alt->on_unknown) return 0;
    ConditionItem* mine[8];
    ConditionItem* e = nullptr;
    if (chain(alt, mine, 8, &e) != width || e != end) return 0;
    for (uint16_t k = 0; k < width; k++) {
      // The left sides must be the same value object, position by position, not merely equal
      // expressions.
      if (mine[k]->u.cmp.left_raw != first[k]->u.cmp.left_raw) return 0;
      // Within an alternative every comparison fails to the next one.
      if (k && mine[k]->on_false != alt->on_false) return 0;
    }
    n++;
    // The bound keeps the count within the arrays of or_to_counter, 256 alternatives and 257
    // arguments.
    if (n > 250) return 0;
  }
  return n;
}

// Rewrites the OR as a loop over 1..n: each comparison of the first alternative gets a selection
// by the counter as its right side. For a = 5 OR a = 7 the arguments are (counter, 5, 7), and a is
// compared with 5 on the first pass and with 7 on the second. first and n must come from
// opt_count_or_chain.
static void or_to_counter(QueryBlock* block, ConditionItem* first, uint16_t n) {
  StatementContext* c = block->context;
  QueryBlock* saved = c->current_block;
  c->current_block = block;
  Value* counter = pred_add_counter(block, n);
  // The alternatives and their comparisons, position by position.
  ConditionItem* alts[256];
  uint16_t count = 0;
  for (ConditionItem* a = first; a && count < n; a = a->on_false) alts[count++] = a;
  uint16_t width = 0;
  for (ConditionItem* x = first; x && x->kind == PRED_COMPARE && !(x != first && (x->flags & PRED_F_TOP));
       x = x->on_true)
    width++;
  auto comparison = [&](uint16_t alt, uint16_t pos) {
    ConditionItem* x = alts[alt];
    for (uint16_t k = 0; k < pos; k++) x = x->on_true;
    return x;
  };
  Value* args[257];
  Value* last_selection = nullptr;
  for (uint16_t pos = 0; pos < width; pos++) {
    args[0] = counter;
    // The alternatives' selectivities are added in 32 bits and capped at 100%: 15000 + 15000 gives
    // 25600. The sum is final only if every part was.
    uint32_t selectivity = 0;
    bool final = true;
    for (uint16_t a = 0; a < n; a++) {
      ConditionItem* x = comparison(a, pos);
      args[a + 1] = x->u.cmp.right_raw;
      selectivity += x->selectivity;
      if (!(x->flags & PRED_F_FINAL)) final = false;
    }
    // Alternatives equal in every constant give each row once: the later
    // ones select NULL at the last position.
    if (pos + 1 == width)
      for (uint16_t j = 0; j < n; j++)
        for (uint16_t k = (uint16_t)(j + 1); k < n; k++) {
          bool same = true;
          for (uint16_t q = 0; q < width && same; q++)
            same = val_equal(comparison(j, q)->u.cmp.right_raw, comparison(k, q)->u.cmp.right_raw) != 0;
          if (same) args[k + 1] = expr_null(c);
        }
    Value* selection = expr_function(c, args, (uint16_t)(n + 1), sig_argn, 0);
    last_selection = selection;
    ConditionItem* x = comparison(0, pos);
    x->u.cmp.right_raw = selection;
    // The selection has the constants' type, so it is converted when the left side's type differs.
    uint16_t code = x->u.cmp.left && x->u.cmp.left->type ? x->u.cmp.left->type->code : 0;
    x->u.cmp.right = code && selection->type && selection->type->code != code ? expr_coerce(c, selection, code)
                                                                               : selection;
    x->selectivity = (uint16_t)(selectivity > PRED_FULL ? PRED_FULL : selectivity);
    if (final) x->flags |= PRED_F_FINAL;
    else x->flags &= (uint8_t)~PRED_F_FINAL;
  }
  (void)last_selection;
  // The first alternative stands alone; the others go.
  ConditionItem* rest = first->on_false;
  for (ConditionItem* x = first; x && !(x != first && (x->flags & PRED_F_TOP)); x = x->on_true) {
    // Without false and unknown links and with the top flag, these comparisons become simple
    // conjuncts, which also keeps opt_or_chains from picking them again.
    x->on_false = x->on_unknown = nullptr;
    x->flags |= PRED_F_TOP;
  }
  for (ConditionItem* a = rest; a;) {
    ConditionItem* next = a->on_false;
    ConditionItem* end = a;
    ConditionItem* items[8];
    uint16_t k = 0;
    // The items are collected before any is removed, because opt_remove_item frees them and their
    // TRUE links could not be followed afterwards.
    for (ConditionItem* x = a; x && !(x->flags & PRED_F_TOP) && k < 8; x = x->on_true) items[k++] = x;
    (void)end;
    for (uint16_t q = 0; q < k; q++) opt_remove_item(block, items[q]);
    a = next;
  }
  c->current_block = saved;
}

void opt_or_chains(QueryBlock* block) {
  for (ConditionItem* i = block->items; i; i = i->next) {
    if (i->kind != PRED_COMPARE || i->u.cmp.op != CMP_EQUAL || !(i->flags & PRED_F_TOP) || !i->on_false ||
        !i->on_unknown)
      continue;
    // The caller has already seen a FALSE link, so a count other than 0 is at least 2.
    uint16_t n = opt_count_or_chain(i);
    if (n < 1) continue;
    // The selection is one object and must stay below the heap's block limit, which depends on the
    // page size of the current database if there is one. A longer OR is left as it is.
    uint16_t limit = db_current ? mem_block_limit_for(db_current->page_size) : mem_object_block_limit;
    if (opt_selection_size(n) >= limit) continue;
    or_to_counter(block, i, n);
    return opt_or_chains(block);  // the item list changed
  }
}

// Lets a subquery whose only aggregate is MIN or MAX of a column use an index: in key order, the
// first non-NULL key from the proper end is the result.
void opt_min_max_index(QueryBlock* block) {
  if (!(block->flags & QB_SUBQUERY) || block->group_list || block->ordering_node) return;
  Value* agg = block->aggregate_list;
  if (!agg || agg->next || (agg->eval != fagg_min && agg->eval != fagg_max) || agg->slot_count < 1) return;
  Value* column = agg->slots[0].arg;
  if (!is_column(column)) return;
  ColumnRef* ref = expr_column_source(column);
  TableCursor* node = ref->cursor;
  IndexDef* best = nullptr;
  int best_i = -1;
  for (IndexDef* x = node->table->indexes; x; x = x->next) {
    for (uint16_t i = 0; i < x->key_count; i++) {
      // Key columns before the aggregate's column must be fixed by equalities, or the index is not
      // ordered by that column within the rows wanted. For MIN(b) with a = an outer value, an
      // index on (a, b) qualifies at position 1; without the equality it is passed over.
      if (x->keys[i].column != ref->column) {
        bool bound = bound_by_equality(block, node, x->keys[i].column,
                                       [&](Value* v) { return in_ancestors(v, block); }) != nullptr;
        if (!bound) break;
        continue;
      }
      // The index with more bound leading columns wins. At the same position an ordinary index is
      // preferred to one that belongs to a constraint.
      bool better = (int)i > best_i || ((int)i == best_i && best && (best->flags & INDEX_CONSTRAINT) &&
                                        !(x->flags & INDEX_CONSTRAINT));
      if (better) {
        best = x;
        best_i = i;
      }
      break;
    }
  }
  if (!best) return;
  block->flags2 |= QB2_SINGLE_ROW;
  StatementContext* c = block->context;
  QueryBlock* saved = c->current_block;
  c->current_block = block;
  tcur_add_condition(c, column, agg->eval == fagg_min ? 1 : 0);
  pred_root(block);
  // Read after pred_root and before the null test is added, so it is the item that evaluation
  // should reach once the null test has let a row through.
  ConditionItem* head = block->items;
  pred_is_null(block, column);
  // NULL keys are passed over: IS NULL rejects the row, its FALSE goes on.
  pred_set_dependencies(block, nullptr, head, nullptr);
  c->current_block = saved;
}

// Runs all passes on one block with it as the current block. The flattening passes repeat until
// none finds work, since a merge can bring up nested subqueries or tables that now qualify; each
// success removes a block or a table, so the loop ends.
void opt_rewrite(QueryBlock* block) {
  StatementContext* c = block->context;
  QueryBlock* saved = c->current_block;
  c->current_block = block;
  for (;;) {
    int16_t a = opt_flatten_exists(block);
    int16_t b = opt_flatten_scalar(block);
    int16_t d = opt_drop_fk_join(block);
    if (!a && !b && !d) break;
  }
  // Both pushes take only simple items and so pass over the comparisons of an OR. opt_or_chains
  // makes such comparisons simple, with operands that depend on a counter of this block, and
  // therefore comes after them.
  opt_push_into_group(block);
  opt_push_into_union(block);
  opt_or_chains(block);
  opt_min_max_index(block);
  sort_keys_prune(block);
  c->current_block = saved;
}

}  // extern "C"
