// FROM clauses, joins and views.
#include "engine/statements/fromclause.h"

#include <stddef.h>

#include "engine/statements/binder.h"
#include "engine/catalog/catalog.h"
#include "engine/statements/condcomp.h"
#include "engine/statements/qcompile.h"
#include "engine/catalog/systables.h"
#include "engine/values/exprnode.h"
#include "engine/values/exprops.h"
#include "engine/query/pexec.h"
#include "engine/query/pred.h"
#include "engine/base/valvec.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/base/memheap.h"

namespace {

// Turns the parse tree of a FROM list into the table cursors and join conditions of a query block.
// from_compile walks the tree recursively, so by the time a join gets its condition the cursors of
// both its sides exist and can be found again by name. join_condition then pairs the tables of the
// two sides, and examine_pair decides how a pair is related. view_compile compiles a view's query
// into the same block, redirecting the block's lists for that time and putting them back
// afterwards. Failures are left as a pending status, which the steps test before going on.
ParseNode* node_of(void* n) { return static_cast<ParseNode*>(n); }
void* operand(void* n, int i) { return node_of(n)->operand[i]; }
uint16_t kind_of(void* n) { return node_of(n)->kind; }

const char* name_text(const TableCursor* t) {
  if (t && t->correlation) return t->correlation->text;
  return t && t->table && t->table->name ? t->table->name->text : "";
}
bool is_view(const TableDef* t) { return t && (t->kind == TABLE_KIND_VIEW || (t->flags & TABLE_VIEW)); }

// Second argument of the coalesce in view_compile: a WHERE condition that is unknown for a new row
// counts as 0, that is, as not met.
const int16_t kNoTruth = 0;

// Views being compiled inside one another.
int view_depth = 0;

// The view cursor's own cursor list seen as the cursor list of a block: the
// target of the cursors made while its query compiles.  Only the first
// field (the cursor list) of a target block is ever used.
QueryBlock* view_list_target(TableCursor* view) {
  // A write to a later field through this pointer would land in the members that follow next_node
  // in the cursor.
  return reinterpret_cast<QueryBlock*>(reinterpret_cast<uint8_t*>(view) + offsetof(TableCursor, next_node));
}

// ---- Join conditions --------------------------------------------------------------------

struct JoinState {
  QueryBlock* block;
  uint16_t kind;
  void* on;
  // Set once the current pair of items is settled; join_condition clears it before the next pair.
  uint16_t done;
  // The first two tables compared, kept to name both sides in the status when no pair fits.
  TableCursor* first_x;
  TableCursor* first_y;
};

struct KeyJoinMatch {
  TableCursor* foreign_side;
  IndexDef* foreign_key;
  TableCursor* referenced_side;
  IndexDef* referenced_key;
  // 0 nothing found, 1 one foreign key without a role match, 2 several of those, 3 one role match,
  // 4 several role matches. A higher state wins, so a single role match outranks any number of
  // plain ones.
  uint8_t state;
};

// Kinds 40 to 42 keep only matching rows, 43 to 45 preserve operand 0 and 46 to 48 operand 1; in
// each group the second kind is natural and the third keyed.
bool natural(uint16_t k) { return k == 41 || k == 44 || k == 47; }
bool keyed(uint16_t k) { return k == 42 || k == 45 || k == 48; }

// The comma-separated items of a join operand, the second operand of a
// comma before its first.
template <typename F>
void each_item(void* n, F f) {
  if (!n) return;
  if (kind_of(n) == 38) {
    each_item(operand(n, 1), f);
    each_item(operand(n, 0), f);
  } else if (kind_of(n) == NODE_PARENTHESES) {
    each_item(operand(n, 0), f);
  } else {
    f(n);
  }
}

// The table references of a side; second_first: the second operand of a
// join before its first.
template <typename F>
bool each_table(void* n, bool second_first, F f) {
  // A false from f ends the whole walk and is handed up; a null node or a kind not handled here
  // counts as walked.
  if (!n) return true;
  uint16_t k = kind_of(n);
  if (k == NODE_TABLE_REF) return f(n);
  if (k == NODE_PARENTHESES) return each_table(operand(n, 0), second_first, f);
  if (k >= 36 && k <= 48) {
    if (second_first) return each_table(operand(n, 1), second_first, f) && each_table(operand(n, 0), second_first, f);
    return each_table(operand(n, 0), second_first, f) && each_table(operand(n, 1), second_first, f);
  }
  return true;
}

IndexDef* index_with_root(TableDef* t, PageId root) {
  // A foreign key carries the root page of the key it references, which is how the two are
  // matched. Foreign keys are skipped because in a table that references itself they sit in the
  // same list with the same root.
  for (IndexDef* i = t->indexes; i; i = i->next)
    if (i->root == root && !(i->flags & INDEX_FOREIGN_KEY)) return i;
  return nullptr;
}

// Foreign keys of f's table that reference r's table, role name n preferred.
void key_search(TableCursor* r, TableCursor* f, NameEntry* n, KeyJoinMatch* m, int depth) {
  // Two role matches cannot be outranked, so the search ends there. The depth limit ends a descent
  // through views that contain themselves.
  if (m->state == 4 || depth > FROM_VIEW_DEPTH_LIMIT) return;
  if (is_view(r->table)) {
    // A view has no foreign keys of its own, so the cursors of its query stand in for it, first on
    // the referenced side, then on the foreign side.
    for (TableCursor* c = r->next_node; c && m->state != 4; c = c->next_cursor) key_search(c, f, n, m, depth + 1);
    return;
  }
  if (is_view(f->table)) {
    for (TableCursor* c = f->next_node; c && m->state != 4; c = c->next_cursor) key_search(r, c, n, m, depth + 1);
    return;
  }
  for (IndexDef* k = f->table->indexes; k; k = k->next) {
    if ((k->flags & (INDEX_CONSTRAINT | INDEX_FOREIGN_KEY)) != (INDEX_CONSTRAINT | INDEX_FOREIGN_KEY)) continue;
    // In a foreign key, owner is compared with the id of the referenced table, not of the table
    // that holds the key.
    if (k->owner != r->table->id) continue;
    IndexDef* referenced = index_with_root(r->table, k->root);
    if (!referenced) continue;
    bool role = n && k->name && (k->name == n || ptree_compare_names(k->name->text, n->text) == 0);
    if (role) {
      if (m->state == 3) {
        m->state = 4;
        return;
      }
      // Replaces a plain match found earlier; the fields below are then overwritten with this key.
      m->state = 3;
    } else if (m->state == 0) {
      m->state = 1;
    } else {
      // The first match stays recorded, but state 2 makes key_join report an ambiguity unless a
      // role match still follows.
      if (m->state == 1) m->state = 2;
      continue;
    }
    m->foreign_side = f;
    m->foreign_key = k;
    m->referenced_side = r;
    m->referenced_key = referenced;
  }
}

Value* column_value(TableCursor* t, ColumnDef* c) { return expr_column(tcur_column_ref_add(t, c)); }

// 1 when the pair is done (a relationship found or an ambiguity reported).
bool key_join(JoinState* j, TableCursor* x, TableCursor* y) {
  KeyJoinMatch a = {}, b = {};
  // Either side may hold the foreign key, so both directions are searched, each with the
  // referenced side's correlation name as the role.
  key_search(x, y, x->correlation, &a, 0);
  key_search(y, x, y->correlation, &b, 0);
  KeyJoinMatch* m = a.state >= b.state ? &a : &b;
  uint8_t state = m->state;
  // Equal states in both directions are ambiguous. A table that references itself, read as e and
  // m, gives 1 and 1, hence 2; if its foreign key is named m, the second search gives 3 against 1,
  // and e's foreign key references m.
  if (a.state && a.state == b.state) state = 2;
  if (state == 0) return false;
  if (state == 2 || state == 4) {
    stmt_set_status_texts(FROM_STATUS_KEY_AMBIGUOUS, name_text(x), name_text(y));
    return true;
  }
  QueryBlock* block = j->block;
  // Marks where the block's conditions stood, so that the estimate can be confined to the
  // comparisons added below.
  ConditionItem* before = block->items;
  uint16_t n = m->foreign_key->key_count;
  if (m->referenced_key->key_count < n) n = m->referenced_key->key_count;
  for (uint16_t i = 0; i < n; i++) {
    ColumnDef* rc = m->referenced_key->keys[i].column;
    ColumnDef* fc = m->foreign_key->keys[i].column;
    if (!rc || !fc) continue;
    pred_compare(block, column_value(m->referenced_side, rc), column_value(m->foreign_side, fc), CMP_EQUAL);
  }
  TableStorage* s = m->referenced_side->table->storage;
  uint32_t rows = s ? s->row_count : 0;
  // Testing for zero rows comes before the division. With 3 rows the estimate is 33, with 60 rows
  // integer division gives 1, and a table without storage counts as empty and gets 100.
  int16_t p = rows > 100 ? 1 : rows == 0 ? 100 : (int16_t)(100 / rows);
  pred_set_estimate(block, p, before);
  return true;
}

bool natural_join(JoinState* j, TableCursor* x, TableCursor* y) {
  bool matched = false;
  // Names are compared as pointers, so two columns match only when they share one name entry. A
  // view takes part with its own columns here; unlike in key_search, its inner tables are not
  // looked at. Each equal name adds one more comparison.
  for (ColumnDef* cx = x->table->columns; cx; cx = cx->next)
    for (ColumnDef* cy = y->table->columns; cy; cy = cy->next) {
      if (!cx->name || cx->name != cy->name) continue;
      pred_compare(j->block, column_value(x, cx), column_value(y, cy), CMP_EQUAL);
      matched = true;
    }
  return matched;
}

void examine_pair(JoinState* j, TableCursor* x, TableCursor* y) {
  if (j->done) return;
  if (!j->first_x) {
    j->first_x = x;
    j->first_y = y;
  }
  if (natural(j->kind)) {
    if (natural_join(j, x, y)) j->done = 1;
  } else if (keyed(j->kind) || !j->on) {
    if (key_join(j, x, y)) j->done = 1;
  } else {
    // With an ON condition nothing is derived from the tables, so the first pair settles the
    // items; the condition itself is compiled later by join_condition.
    j->done = 1;
  }
}

// The cursor of a table reference, or null after a status (-142, -137).
TableCursor* side_cursor(StatementContext* c, void* ref) { return from_cursor_of(c, ref); }

void join_condition(QueryBlock* block, void* join) {
  StatementContext* c = block->context;
  JoinState j = {block, kind_of(join), kind_of(join) == 38 || kind_of(join) == 39 ? nullptr : operand(join, 2), 0,
                 nullptr, nullptr};
  // Each item on the left must find a partner among the tables of each item on the right.
  // each_item cannot be stopped, so after an error the remaining calls return at once.
  each_item(operand(join, 0), [&](void* left) {
    each_item(operand(join, 1), [&](void* right) {
      if (sqlca_error_pending()) return;
      j.done = 0;
      j.first_x = j.first_y = nullptr;
      // The walk starts with the tables nearest to the join: in (a JOIN b) KEY JOIN c, b with c is
      // tried before a with c, and the first pair that is related ends both walks.
      each_table(left, true, [&](void* xr) {
        TableCursor* x = side_cursor(c, xr);
        if (!x) return false;
        return each_table(right, false, [&](void* yr) {
          TableCursor* y = side_cursor(c, yr);
          if (!y) return false;
          // Both sides resolve by name to one and the same cursor, so there are no two row sets to
          // join.
          if (x == y) {
            stmt_set_status_text(FROM_STATUS_SELF_JOIN, name_text(x));
            return false;
          }
          examine_pair(&j, x, y);
          return !j.done && !sqlca_error_pending();
        });
      });
      if (!j.done && !sqlca_error_pending() && j.first_x)
        stmt_set_status_texts(FROM_STATUS_NO_JOIN, name_text(j.first_x), name_text(j.first_y));
    });
  });
  // Compiled once for the whole join, not per pair, and after the derived comparisons; by now the
  // cursors of both sides exist.
  if (!sqlca_error_pending() && j.on) cond_compile_where(block, j.on);
}

// ---- Views ---------------------------------------------------------------------------------

// The base-table cursors of a view, nested views descended.
template <typename F>
void each_base_cursor(TableCursor* view, F f, int depth) {
  if (depth > FROM_VIEW_DEPTH_LIMIT) return;
  for (TableCursor* t = view->next_node; t; t = t->next_cursor) {
    if (is_view(t->table)) each_base_cursor(t, f, depth + 1);
    else f(t);
  }
}

// The WHERE conditions of the SELECT bodies of a view's query, UNION
// operands second before first.
template <typename F>
void each_where(void* q, F f) {
  if (!q) return;
  uint16_t k = kind_of(q);
  if (k == NODE_PARENTHESES) {
    each_where(operand(q, 0), f);
  } else if (k == 36 || k == 37) {
    each_where(operand(q, 1), f);
    each_where(operand(q, 0), f);
  } else if (k == NODE_SELECT) {
    SelectNode* s = static_cast<SelectNode*>(q);
    if (s->where) f(s->where);
  }
}

}  // namespace

extern "C" {

void from_begin_statement(void) { view_depth = 0; }

StatementRecord* from_stored_text(TableDef* table) {
  cat_table_text_load(table);
  MemHeap* heap = table->text_heap;
  if (!heap) return nullptr;
  // The parse's root is the first block of its heap's first page.
  auto* root = reinterpret_cast<StatementRecord*>(reinterpret_cast<uint8_t*>(heap) + MEM_FIRST_BLOCK_FIRST_PAGE + 2);
  // The returned parse lies inside the table's text heap, so it is usable only until that heap is
  // unloaded. A heap that begins with something else gives null.
  return mem_block_tag(root) == PTREE_TAG_STATEMENT ? root : nullptr;
}

int16_t from_compile(QueryBlock* block, void* from) {
  // Done once per FROM list; the recursion goes through from_compile_item, which leaves the root
  // alone.
  pred_root(block);
  return from_compile_item(block, from);
}

int16_t from_compile_item(QueryBlock* block, void* node) {
  if (!node) return 1;
  StatementContext* c = block->context;
  uint16_t k = kind_of(node);
  switch (k) {
    case NODE_TABLE_REF: {
      TableCursor* t = table_lookup_for_compile(c, node);
      if (!t) return 0;
      // A view's own tables joined the open outer joins as its query compiled.
      if (!is_view(t->table) && !pred_outer_join_add_table(block, t)) {
        stmt_set_status_text(FROM_STATUS_OUTER_JOIN, name_text(t));
        return 0;
      }
      return 1;
    }
    case 36: case 37: case 38: case 39:
      // The second operand is taken first, so for "a, b" the cursor of b is made before that of a.
      // A failure on it skips the other operand.
      return from_compile_item(block, operand(node, 1)) && from_compile_item(block, operand(node, 0)) ? 1 : 0;
    case NODE_PARENTHESES: return from_compile_item(block, operand(node, 0));
    case 43: case 44: case 45: case 46: case 47: case 48: {
      bool left = k <= 45;
      void* preserved = operand(node, left ? 0 : 1);
      void* null_side = operand(node, left ? 1 : 0);
      // The order of these calls tells the outer join which tables belong to which side: those
      // compiled before pred_outer_join_inner are preserved, those after it may be null-supplied.
      pred_outer_join_begin(block);
      if (!from_compile_item(block, preserved)) return 0;
      pred_outer_join_inner(block);
      if (!from_compile_item(block, null_side)) return 0;
      // Must come before pred_outer_join_end, so that the condition is added while the outer join
      // is still open.
      join_condition(block, node);
      pred_outer_join_end(block);
      return sqlca_error_pending() ? 0 : 1;
    }
    case 40: case 41: case 42:
      if (!from_compile_item(block, operand(node, 1)) || !from_compile_item(block, operand(node, 0))) return 0;
      join_condition(block, node);
      return sqlca_error_pending() ? 0 : 1;
    default: return 1;
  }
}

TableCursor* from_cursor_of(StatementContext* context, void* table_ref) {
  TableRefNode* r = static_cast<TableRefNode*>(table_ref);
  return tcur_cursor_by_correlation(context, r->correlation ? r->correlation : r->table);
}

int16_t from_single_table(StatementContext* context) {
  QueryBlock* b = context->current_block;
  return !b->first_child && b->table_nodes && !b->table_nodes->next_node ? 1 : 0;
}

void view_compile(StatementContext* context, TableCursor* view) {
  TableDef* table = view->table;
  // Gives the view its column references up front, since the loop further down walks them in step
  // with the query's select list.
  tcur_add_all_column_refs(view);
  // Tested before the text is loaded, so this path has nothing to unload.
  if (view_depth >= FROM_VIEW_DEPTH_LIMIT) {
    cat_report_invalid(table);
    return;
  }
  StatementRecord* root = from_stored_text(table);
  ViewRecord* record = root ? static_cast<ViewRecord*>(root->node) : nullptr;
  if (!record || !record->query) {
    stmt_set_status(FROM_STATUS_NO_VIEW_TEXT);
    return;
  }
  QueryBlock* b = context->current_block;
  // The view's query runs in the reader's own block, so the fields it would disturb are saved here
  // and put back at the end.
  QueryBlock* saved_target = b->target_block;
  QueryBlock* saved_child = b->newest_child;
  SelectEntry* saved_select = b->select_list;
  uint8_t saved_flag = (uint8_t)(b->flags & QB_SUBQUERY);
  b->target_block = view_list_target(view);
  b->newest_child = nullptr;
  b->select_list = nullptr;
  b->flags &= (uint8_t)~QB_SUBQUERY;
  // A view inside this one comes back to view_compile during the next call and must see the raised
  // count.
  view_depth++;
  query_compile_expression(context, record->query);
  if ((record->flags & 1) && !sqlca_error_pending()) {
    // While this bit is set, column names in the WHERE condition bind to the values of the new row
    // instead of the stored one.
    b->check_binding |= 1;
    // Only the view's own query is searched; the condition of a view nested in it counts when that
    // view has a check option itself.
    each_where(record->query, [&](void* where) {
      Value* truth = bind_expression(context, where);
      Value* args[2] = {truth, expr_constant_of_type(context, &kNoTruth, TYPE_SMALLINT)};
      truth = expr_function(context, args, 2, sig_coalesce, 0);
      each_base_cursor(view, [&](TableCursor* t) {
        // A nested view was compiled first, so its base table may already hold a check c1; this
        // makes it c1 AND c2.
        t->check_value = t->check_value ? expr_binary(context, sig_and, t->check_value, truth) : truth;
      }, 0);
    });
    b->check_binding &= (uint16_t)~1;
  }
  // The view's columns read the values of its select list.
  SelectEntry* e = b->select_list;
  // Pairs the first reference with the first select value, and so on, until either list ends; the
  // column's position, not the running count, picks the slot in the row.
  for (ColumnRef* r = view->column_refs; r && e && !sqlca_error_pending(); r = r->next, e = e->next)
    if (view->row && r->column->position < view->row->count) vec_set(view->row, r->column->position, e->value);
  for (SelectEntry* s = b->select_list; s;) {
    SelectEntry* next = s->next;
    // Only the list entry goes; the value it points to is not freed, as the view's row refers to
    // it.
    mem_free(s);
    s = next;
  }
  view_depth--;
  b->target_block = saved_target;
  b->newest_child = saved_child;
  b->select_list = saved_select;
  // OR-ing back just the saved bit keeps changes made to the other flags during the compile.
  b->flags = (uint8_t)(b->flags | saved_flag);
  // Comes last because record and its query lie in this text.
  cat_table_text_unload(table);
}

}  // extern "C"
