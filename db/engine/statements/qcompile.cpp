// Query compilation.
#include "engine/statements/qcompile.h"

#include <string.h>

#include "engine/statements/binder.h"
#include "engine/catalog/catalog.h"
#include "engine/statements/condcomp.h"
#include "engine/statements/fromclause.h"
#include "engine/catalog/lookup.h"
#include "engine/catalog/perm.h"
#include "engine/statements/sqlda.h"
#include "engine/catalog/systables.h"
#include "engine/catalog/users.h"
#include "engine/values/exprbind.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/query/pred.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/sql/ptree.h"
#include "engine/base/memheap.h"

namespace {

ParseNode* node_of(const void* n) { return static_cast<ParseNode*>(const_cast<void*>(n)); }
void* operand(const void* n, int i) { return node_of(n)->operand[i]; }
uint16_t kind_of(const void* n) { return node_of(n)->kind; }
bool is_view(const TableDef* t) { return t && (t->kind == TABLE_KIND_VIEW || (t->flags & TABLE_VIEW)); }

// A copy of the value in the current block, kept among the block's grouping
// values (the copy values a grouped or duplicate-removing block compares).
Value* value_copy(StatementContext* c, Value* v) {
  QueryBlock* b = c->current_block;
  Value* copy = expr_copy(c, v);
  // The copy may sit at the head of the block's values list. A value has only one next link, so it
  // leaves that list here, before the link is cleared and reused for the grouping list.
  if (b->values == copy) b->values = copy->next;
  copy->next = nullptr;
  // Appending at the tail keeps the grouping values in the order of the calls, that is, the order
  // of the GROUP BY items or select items.
  Value** link = &b->group_list;
  while (*link) link = &(*link)->next;
  *link = copy;
  return copy;
}

// Frees the entries but not the values they point at; each next link is read before its entry
// goes.
void free_select_list(QueryBlock* b) {
  for (SelectEntry* e = b->select_list; e;) {
    SelectEntry* next = e->next;
    mem_free(e);
    e = next;
  }
  b->select_list = nullptr;
}

// Hands the current block's select list to its parent. Each value is copied while this block is
// current, so the copy joins this block's grouping values, and is then selected with the parent
// current, since tcur_select_add works through the context. The block must have a parent, and it
// is current again on return.
void move_select_up(StatementContext* c) {
  QueryBlock* b = c->current_block;
  for (SelectEntry* e = b->select_list; e; e = e->next) {
    Value* copy = value_copy(c, e->value);
    c->current_block = b->parent;
    tcur_select_add(c, copy);
    c->current_block = b;
  }
  free_select_list(b);
}

// ---- Star items ------------------------------------------------------------------------

// Inserts column references of every column of the cursor's table at the
// link (qualified by its correlation name); the link after the last one.
ListNode** expand_table(StatementRecord* root, TableCursor* t, ListNode** link) {
  ParserState state;
  ptree_init_builder(&state, root);
  const char* correlation = t->correlation ? t->correlation->text : t->table->name ? t->table->name->text : "";
  char* qualifier = ptree_intern_name(root, NAME_KIND_IDENTIFIER, correlation, -1);
  // Columns come in ascending column number, not in the order of the table's column list.
  for (ColumnDef* col = column_next_by_number(t->table, -1); col;
       col = column_next_by_number(t->table, col->column_id)) {
    char* name = ptree_intern_name(root, NAME_KIND_IDENTIFIER, col->name ? col->name->text : "", -1);
    ListNode* cell = ptree_cons(&state, ptree_new_column_ref(&state, qualifier, name), nullptr);
    // Each new cell goes in front of what the link points at, and the link then moves past it.
    // With columns a and b and a remaining item x, the list grows from x to a, x and then a, b, x.
    cell->next = *link;
    *link = cell;
    link = &cell->next;
  }
  return link;
}

// The FROM list's tables in the order of the text.
template <typename F>
void each_from_table(void* n, F f) {
  if (!n) return;
  uint16_t k = kind_of(n);
  if (k == NODE_TABLE_REF) {
    f(n);
  } else if (k == NODE_PARENTHESES) {
    each_from_table(operand(n, 0), f);
  } else if (k >= 36 && k <= 48) {
    // The left operand is visited before the right, which gives the order of the text. Node kinds
    // not tested here end the walk on their branch.
    each_from_table(operand(n, 0), f);
    each_from_table(operand(n, 1), f);
  }
}

// The cursor of the current block (or an enclosing one) with that
// correlation name, without a status when there is none.
TableCursor* find_correlation_quietly(StatementContext* c, const char* name) {
  // Correlation names are compared by entry pointer, so a name with no entry cannot belong to a
  // cursor and the search ends at once.
  NameEntry* e = mem_name_find(name);
  if (!e) return nullptr;
  for (QueryBlock* b = c->current_block; b; b = b->parent) {
    // For an enclosing block the cursors are taken through its newest child when it has one; the
    // current block always uses its own target block.
    TableCursor* list = b->newest_child && b != c->current_block ? b->newest_child->target_block->cursors
                                                                  : b->target_block->cursors;
    for (TableCursor* t = list; t; t = t->next_cursor)
      if (t->correlation == e) return t;
  }
  return nullptr;
}

// Rewrites the select list of the parse tree in place, replacing every column reference that has
// no column name with references to real columns. The cursors must exist already, so this runs
// after from_compile and with the block that holds the FROM list current.
void expand_stars(StatementContext* c, SelectNode* s) {
  StatementRecord* root = s->statement;
  if (!root) return;
  for (ListNode** link = &s->select_list; *link;) {
    ListNode* cell = *link;
    auto* ref = static_cast<ColumnRefNode*>(cell->item);
    if (!ref || ref->kind != NODE_COLUMN_REF || ref->column) {
      link = &cell->next;
      continue;
    }
    if (ref->qualifier) {
      TableCursor* t = find_correlation_quietly(c, ref->qualifier);
      if (!t) {
        stmt_set_status_text(TCUR_STATUS_NO_CORRELATION, ref->qualifier);
        return;
      }
      *link = cell->next;
      mem_free(ref);
      mem_free(cell);
      // The link returned lies behind the inserted columns, so the loop goes on with the item that
      // followed the star.
      link = expand_table(root, t, link);
      continue;
    }
    *link = cell->next;
    mem_free(ref);
    mem_free(cell);
    each_from_table(s->from, [&](void* table_ref) {
      // The walk over the FROM list cannot be stopped from inside, so after an error the remaining
      // tables are passed over here and the error is tested again after the walk.
      if (sqlca_error_pending()) return;
      TableCursor* t = from_cursor_of(c, table_ref);
      if (t) link = expand_table(root, t, link);
    });
    if (sqlca_error_pending()) return;
  }
}

// ---- SELECT bodies -------------------------------------------------------------------------

bool needs_grouping(SelectNode* s) {
  // HAVING or an aggregate in the select list is enough: SELECT count(*) FROM t needs a grouping
  // block without any GROUP BY.
  if (s->group_by || s->having) return true;
  for (ListNode* l = s->select_list; l; l = l->next)
    if (bind_has_aggregate(l->item)) return true;
  return false;
}

// Equal means the same builtin with pairwise equal arguments and equally long argument lists. The
// index is checked against BUILTIN_COUNT before it is used on the table. Aggregates never compare
// equal, so one is never taken for a GROUP BY value.
int16_t equal_call(const FunctionCallNode* x, const FunctionCallNode* y) {
  if (x->index != y->index || x->index >= BUILTIN_COUNT) return 0;
  if (BuiltinFunctions[x->index].flags & BUILTIN_AGGREGATE) return 0;
  const ListNode* a = x->arguments;
  const ListNode* b = y->arguments;
  for (; a && b; a = a->next, b = b->next)
    if (!ptree_equal(a->item, b->item)) return 0;
  return !a && !b ? 1 : 0;
}

// The compiled GROUP BY value of an equal function call, or null.
Value* match_group_item(void* item, ListNode* group_by, Value** compiled) {
  if (!item || kind_of(item) != NODE_FUNCTION_CALL) return nullptr;
  // The counter advances even for items that are not function calls, because compiled has one slot
  // per GROUP BY item.
  uint16_t i = 0;
  for (ListNode* g = group_by; g; g = g->next, i++)
    if (g->item && kind_of(g->item) == NODE_FUNCTION_CALL &&
        equal_call(static_cast<FunctionCallNode*>(item), static_cast<FunctionCallNode*>(g->item)))
      return compiled[i];
  return nullptr;
}

// WHERE filters rows in the block that reads the tables; HAVING filters groups and so is compiled
// in the parent block. That block is made current meanwhile, because binding goes by the context's
// current block.
void compile_conditions(StatementContext* c, SelectNode* s) {
  QueryBlock* b = c->current_block;
  cond_compile_where(b, s->where);
  if (s->having && b->parent && !sqlca_error_pending()) {
    c->current_block = b->parent;
    cond_compile_where(b->parent, s->having);
  }
  c->current_block = b;
}

// Stacks up to three blocks: b0 receives the result, b1 removes duplicates, b2 groups and reads
// the tables; a block not needed is the same as the one above it. SELECT DISTINCT a, count(*) FROM
// t GROUP BY a uses all three, while SELECT a FROM t has b0, b1 and b2 equal. The select node is
// read from b0's query_spec, which the caller must set.
void compile_select(StatementContext* c) {
  QueryBlock* b0 = c->current_block;
  SelectNode* s = reinterpret_cast<SelectNode*>(b0->query_spec);
  QueryBlock* b1 = b0;
  if (s->quantifier == 2) {
    b1 = pred_add_subquery(b0);
    b1->flags |= QB_DISTINCT_ROWS;
    b1->query_spec = b0->query_spec;
    c->current_block = b1;
  }
  QueryBlock* b2 = b1;
  if (needs_grouping(s)) {
    b2 = pred_add_subquery(b1);
    b2->query_spec = b0->query_spec;
    c->current_block = b2;
  }
  b2->flags2 &= (uint8_t)~QB2_SINGLE_ROW;
  if (s->quantifier & 4) b2->flags2 |= QB2_SINGLE_ROW;
  if (!from_compile(b2, s->from)) {
    c->current_block = b0;
    return;
  }
  uint16_t groups = ptree_list_length(s->group_by);
  Value** compiled = groups ? static_cast<Value**>(mem_alloc_default((uint16_t)(4u * groups))) : nullptr;
  bool calls = false;
  uint16_t i = 0;
  for (ListNode* g = s->group_by; g; g = g->next, i++) {
    // Bound while b2 is current, so the copies become b2's grouping values; slot i belongs to the
    // i-th GROUP BY item.
    compiled[i] = value_copy(c, bind_expression(c, g->item));
    if (g->item && kind_of(g->item) == NODE_FUNCTION_CALL) calls = true;
  }
  if (s->group_by) b2->flags |= QB_SUBQUERY;
  // The table cursors are found from b2, so stars are expanded before the current block moves up
  // to b1. Expansion adds only column references, so the earlier grouping decision still holds.
  expand_stars(c, s);
  c->current_block = b1;
  for (ListNode* l = s->select_list; l && !sqlca_error_pending(); l = l->next) {
    Value* v = nullptr;
    // With GROUP BY f(a), a select item f(a) takes the value already compiled for the group
    // instead of being bound anew above it. An alias is looked through for this match only;
    // without a match the whole item, alias included, is bound.
    if (calls) {
      void* item = l->item;
      if (item && kind_of(item) == NODE_ALIAS) item = static_cast<AliasNode*>(item)->expression;
      v = match_group_item(item, s->group_by, compiled);
    }
    if (!v) v = bind_expression(c, l->item);
    if (sqlca_error_pending()) break;
    tcur_select_add(c, v);
  }
  // Only the pointer array is freed, and before the error test, so that both ways out release it.
  if (compiled) mem_free(compiled);
  if (sqlca_error_pending()) return;
  // With DISTINCT the list was built in b1. Moving it leaves copies in b1 as the values to compare
  // for duplicates and gives b0 the result columns.
  if (b1 != b0) move_select_up(c);
  c->current_block = b2;
  if (!sqlca_error_pending()) compile_conditions(c, s);
  c->current_block = b0;
}

// ---- Unions --------------------------------------------------------------------------------

void free_cells(PredCell* cell) {
  // Frees the list cells only; the branch blocks they point at stay.
  while (cell) {
    PredCell* next = cell->next;
    mem_free(cell);
    cell = next;
  }
}

// Walks the select lists of all n branches in step and makes one result column per position: a
// function whose arguments are the block counter and then the branches' values. For branches (a,
// b) and (x, y) the columns get (counter, a, x) and (counter, b, y).
void compile_union(PredCell* branches, StatementContext* c, uint16_t n, uint16_t kind) {
  QueryBlock* u = c->current_block;
  Value** args = static_cast<Value**>(mem_alloc_default((uint16_t)(4u * (n + 1))));
  args[0] = expr_block_counter(c);
  SelectEntry** at = static_cast<SelectEntry**>(mem_alloc_default((uint16_t)(4u * n)));
  uint16_t j = 0;
  for (PredCell* b = branches; b; b = b->next) at[j++] = static_cast<QueryBlock*>(b->item)->select_list;
  for (;;) {
    // The lists must all end in the same round. With two and three columns, the third round finds
    // one entry present and one missing, which is the column count error.
    bool any = false, all = true;
    for (j = 0; j < n; j++) {
      if (at[j]) any = true;
      else all = false;
    }
    if (!any) break;
    if (!all) {
      stmt_set_status(QUERY_STATUS_UNION_COLUMNS);
      mem_free(at);
      mem_free(args);
      free_cells(branches);
      return;
    }
    // The argument array is refilled for every column, so expr_function must not keep a pointer to
    // it.
    for (j = 0; j < n; j++) {
      args[j + 1] = at[j]->value;
      at[j] = at[j]->next;
    }
    tcur_select_add(c, expr_function(c, args, (uint16_t)(n + 1), sig_argn, 0));
  }
  mem_free(at);
  // The branches are tied to the same counter that every result column has as its first argument.
  // The cells are handed over here and, unlike on the error path, not freed.
  pred_add_value_list(u, branches, args[0]);
  mem_free(args);
  // Kind 36 was compiled in a block of its own, so its columns move up to the parent. With
  // newest_child cleared, find_correlation_quietly sees the parent's own cursors again rather than
  // the union's.
  if (kind == 36) {
    move_select_up(c);
    c->current_block = u->parent;
    u->parent->newest_child = nullptr;
  }
}

// A new branch block under u, compiled from the node; its cell in front of
// the list.
void compile_branch(StatementContext* c, QueryBlock* u, void* node, PredCell** list, uint16_t* n) {
  QueryBlock* br = tcur_query_block_new(c);
  br->next_sibling = u->first_child;
  u->first_child = br;
  br->parent = u;
  auto* cell = static_cast<PredCell*>(mem_alloc(u, PRED_TAG_CELL, sizeof(PredCell)));
  cell->item = br;
  cell->next = *list;
  *list = cell;
  (*n)++;
  // The node may itself be a SELECT, a parenthesised query or another union; recursion compiles it
  // into the new block. The union block is current again afterwards, also after an error.
  c->current_block = br;
  query_compile_expression(c, node);
  c->current_block = u;
}

}  // namespace

extern "C" {

// Finds the smallest column number above n with a full scan, so the column list may be in any
// order. Numbers 3, 1, 7 are returned as 1, 3, 7 when the walk starts at -1 and passes the last
// number each time; then, as for a null table, the result is null.
ColumnDef* column_next_by_number(TableDef* table, int32_t n) {
  ColumnDef* best = nullptr;
  for (ColumnDef* c = table ? table->columns : nullptr; c; c = c->next)
    if ((int32_t)c->column_id > n && (!best || c->column_id < best->column_id)) best = c;
  return best;
}

// Structural equality of two parse trees, recursing through equal_call for function arguments.
// Node kinds without a case count as different, which for match_group_item only means that the
// select item is bound in the ordinary way.
int16_t ptree_equal(const void* x, const void* y) {
  if (!x || !y) return x == y ? 1 : 0;
  uint16_t k = kind_of(x);
  if (k != kind_of(y)) return 0;
  switch (k) {
    case NODE_FUNCTION_CALL:
      return equal_call(static_cast<const FunctionCallNode*>(x), static_cast<const FunctionCallNode*>(y));
    case NODE_COLUMN_REF: {
      auto* a = static_cast<const ColumnRefNode*>(x);
      auto* b = static_cast<const ColumnRefNode*>(y);
      // A missing qualifier matches only a missing qualifier: t.a and a are different here, even
      // if both would resolve to the same column.
      if (!a->qualifier != !b->qualifier || !a->column != !b->column) return 0;
      if (a->qualifier && ptree_compare_names(a->qualifier, b->qualifier) != 0) return 0;
      if (a->column && ptree_compare_names(a->column, b->column) != 0) return 0;
      return 1;
    }
    case NODE_DECIMAL: {
      auto* a = static_cast<const DecimalNode*>(x);
      auto* b = static_cast<const DecimalNode*>(y);
      if (a->digits != b->digits) return 0;
      // The digits' length comes from the size of the memory block less the 6 bytes ahead of them;
      // blocks of different size are unequal.
      uint16_t size = mem_block_size(a);
      return size == mem_block_size(b) && memcmp(a->decimal, b->decimal, size > 6 ? size - 6u : 0u) == 0 ? 1 : 0;
    }
    case NODE_INTEGER:
      return static_cast<const IntegerNode*>(x)->value == static_cast<const IntegerNode*>(y)->value ? 1 : 0;
    case NAME_KIND_STRING: {
      auto* a = static_cast<const NameNode*>(x);
      auto* b = static_cast<const NameNode*>(y);
      return a->length == b->length && memcmp(a->text, b->text, a->length) == 0 ? 1 : 0;
    }
    // Two NULL literals are equal as text, unlike NULL values in an SQL comparison.
    case NODE_LEAF_NULL: return 1;
    default: return 0;
  }
}

// Appends one entry per descriptor variable, keyed by its index from 0. Without a descriptor there
// is nothing to bind and the result is 1. After a failure the entries already linked stay with the
// context, which query_compile then frees.
int16_t query_bind_host_values(StatementContext* context, uint32_t sqlda) {
  if (!sqlda) return 1;
  uint16_t n = sqlda_get_count(sqlda, nullptr);
  if (sqlca_error_pending()) return 0;
  HostValueEntry** link = &context->host_values;
  while (*link) link = &(*link)->next;
  for (uint16_t i = 0; i < n; i++) {
    Value* v = bind_sqlda_variable(context, sqlda, i);
    if (sqlca_error_pending() || !v) return 0;
    auto* e = static_cast<HostValueEntry*>(mem_alloc(context, MEM_TAG_BYTES, sizeof(HostValueEntry)));
    e->value = v;
    e->key = i;
    *link = e;
    link = &e->next;
  }
  return 1;
}

// Compiles a SELECT or a union into the context's current block. Outer parentheses are dropped
// first, and any other node kind is left without a status.
void query_compile_expression(StatementContext* context, void* query) {
  while (query && kind_of(query) == NODE_PARENTHESES) query = operand(query, 0);
  if (!query || sqlca_error_pending()) return;
  uint16_t k = kind_of(query);
  QueryBlock* b = context->current_block;
  if (k == NODE_SELECT) {
    // compile_select takes its node from the block, so the block's former query_spec is put back
    // afterwards.
    ParseNode* saved = b->query_spec;
    b->query_spec = static_cast<ParseNode*>(query);
    compile_select(context);
    b->query_spec = saved;
    return;
  }
  if (k != 36 && k != 37) return;
  QueryBlock* u = b;
  if (k == 36) {
    u = pred_add_subquery(b);
    context->current_block = u;
  }
  PredCell* branches = nullptr;
  uint16_t n = 0;
  void* node = query;
  // Flattens a left-deep chain of one kind into a single list. For ((A, B), C) the right operands
  // C and B are compiled first and A last; as each cell goes in front, the list reads A, B, C. A
  // left operand of another kind, or one in parentheses, becomes one branch.
  for (;;) {
    compile_branch(context, u, operand(node, 1), &branches, &n);
    if (sqlca_error_pending()) break;
    void* left = operand(node, 0);
    if (left && kind_of(left) == k) {
      node = left;
      continue;
    }
    compile_branch(context, u, left, &branches, &n);
    break;
  }
  if (sqlca_error_pending()) {
    // compile_union is not reached after an error, so the cells are freed here.
    free_cells(branches);
    context->current_block = b;
    return;
  }
  compile_union(branches, context, n, k);
  context->current_block = b;
}

void query_compile_order_by(StatementContext* context, OrderItem* list) {
  for (OrderItem* item = list; item && !sqlca_error_pending(); item = item->next) {
    Value* key = nullptr;
    void* e = item->expression;
    if (e && kind_of(e) == NODE_INTEGER) {
      int32_t k = static_cast<IntegerNode*>(e)->value;
      SelectEntry* s = context->main_block->select_list;
      // An integer key is a position in the select list counted from 1: ORDER BY 2 takes one step
      // to the second entry. Zero or a negative number would leave the loop at the first entry,
      // hence the separate test of k.
      for (int32_t i = 1; s && i < k; i++) s = s->next;
      if (k < 1 || !s) {
        stmt_set_status(QUERY_STATUS_ORDER_ORDINAL);
        return;
      }
      key = s->value;
    } else {
      key = bind_expression(context, e);
    }
    if (sqlca_error_pending()) return;
    tcur_add_condition(context, key, item->direction == 1 ? 1 : 0);
  }
}

// Returns a context the caller must free, or null with the context already freed when binding,
// compiling or the permission check fails. Host values are bound before the query is compiled, and
// permissions are checked last, on a statement that compiled without error.
StatementContext* query_compile(const void* owner, void* query, OrderItem* order_by, uint32_t sqlda,
                                int16_t isolation, uint16_t options) {
  from_begin_statement();
  StatementContext* c = tcur_context_new(owner);
  tcur_set_options(c, isolation, (options & QUERY_OPTION_KEYSET) ? 1 : 0, (options & QUERY_OPTION_SECOND) ? 1 : 0);
  if (!query_bind_host_values(c, sqlda)) {
    tcur_context_free(c);
    return nullptr;
  }
  query_compile_expression(c, query);
  if (!sqlca_error_pending() && order_by) {
    QueryBlock* m = c->main_block;
    ParseNode* saved = m->query_spec;
    void* q = query;
    // While ORDER BY is bound, the main block refers to the query only if it is a bare SELECT; for
    // a union or a parenthesised query it is null.
    m->query_spec = q && kind_of(q) == NODE_SELECT ? static_cast<ParseNode*>(q) : nullptr;
    query_compile_order_by(c, order_by);
    m->query_spec = saved;
  }
  if (sqlca_error_pending() || !perm_check_statement(c, PERM_SELECT)) {
    tcur_context_free(c);
    return nullptr;
  }
  return c;
}

// Compiles the query alone, without host values or ORDER BY. The describe flag is set first so
// that it holds during the whole compilation.
StatementContext* query_compile_plain(const void* owner, void* query) {
  from_begin_statement();
  StatementContext* c = tcur_context_new(owner);
  c->statement_flags |= SC_DESCRIBE;
  tcur_set_options(c, -1, 0, 0);
  query_compile_expression(c, query);
  if (sqlca_error_pending() || !perm_check_statement(c, PERM_SELECT)) {
    tcur_context_free(c);
    return nullptr;
  }
  return c;
}

TableCursor* table_lookup_for_compile(StatementContext* context, void* table_ref) {
  TableRefNode* ref = static_cast<TableRefNode*>(table_ref);
  // Owner lists end with CAT_OWNERS_END. A written owner makes a list of one; without one the
  // candidates of the effective user apply, and owner 0 remains if there is no such list.
  uint16_t single[2] = {0, CAT_OWNERS_END};
  const uint16_t* owners = single;
  if (ref->owner && *ref->owner) {
    UserRecord* o = user_find_or_fail(ref->owner);
    if (!o) return nullptr;
    // The number is copied out before the user record is released.
    single[0] = o->number;
    user_release(o);
  } else {
    const uint16_t* list = user_candidate_owners(conn_current ? conn_current->effective_user : nullptr);
    if (list) owners = list;
  }
  TableCursor* t = tcur_cursor_by_name(context, owners, ref->table, ref->correlation);
  if (!t || sqlca_error_pending()) return nullptr;
  if (is_view(t->table)) {
    // A view cursor met again in the statement keeps the query compiled for it.
    if (t->row && t->row->count && !vec_get(t->row, 0)) view_compile(context, t);
  } else if (t->table->text_heap) {
    QueryBlock* b = context->current_block;
    // The check condition is bound only when the table is looked up in an outermost block.
    if (!b->parent) {
      // The stored check condition, its column names resolved against this
      // cursor under the table's own name whatever the statement calls it.
      b->check_binding |= 1;
      StatementRecord* root = from_stored_text(t->table);
      QueryBlock* target = b->target_block;
      // With the cursor alone in the list, a column name in the condition cannot resolve to
      // another table of the statement. List, link and correlation name are restored even when
      // binding fails, as nothing returns in between.
      TableCursor* saved_list = target->cursors;
      TableCursor* saved_next = t->next_cursor;
      NameEntry* saved_name = t->correlation;
      target->cursors = t;
      t->next_cursor = nullptr;
      t->correlation = t->table->name;
      if (root && root->node) t->check_value = bind_expression(context, root->node);
      target->cursors = saved_list;
      t->next_cursor = saved_next;
      t->correlation = saved_name;
      // The text is unloaded only after binding, which reads the parse tree made from it.
      cat_table_text_unload(t->table);
      b->check_binding &= (uint16_t)~1;
    }
  }
  return sqlca_error_pending() ? nullptr : t;
}

}  // extern "C"

