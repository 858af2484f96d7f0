// INSERT and LOCK TABLE (see dmlstmt.h).
#include "engine/statements/dmlstmt.h"

#include "engine/statements/binder.h"
#include "engine/catalog/catalog.h"
#include "engine/statements/condcomp.h"
#include "engine/statements/dml.h"
#include "engine/statements/fromclause.h"
#include "engine/catalog/lookup.h"
#include "engine/catalog/perm.h"
#include "engine/statements/qcompile.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlda.h"
#include "engine/statements/tran.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/query/pred.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"

namespace {

constexpr uint16_t kDefaultLeaf = 69;  // the keyword DEFAULT in a VALUES list

// The tables a connection holds in SHARE mode (default heap).
constexpr uint16_t kSharedTablesMax = 32;
struct SharedTables {
  uint16_t count;
  TableDef* tables[kSharedTablesMax];
};

bool error_now() { return sqlca_error_pending() != 0; }

bool is_default(const void* item) {
  return item && static_cast<const ParseNode*>(item)->kind == kDefaultLeaf;
}

// The base table a view takes inserts into: each view level reads exactly
// one table through its own cursor list, with no grouping, duplicate
// removal or union (no block under the statement's own); null when the
// view cannot take them.
TableCursor* view_insert_base(StatementContext* c, TableCursor* view) {
  QueryBlock* b = c->current_block;
  if (b->first_child || b->group_list || b->aggregate_list || (b->flags & QB_DISTINCT_ROWS)) return nullptr;
  TableCursor* t = view;
  while (t && t->table->kind == TABLE_KIND_VIEW) {
    TableCursor* own = t->next_node;
    if (!own || own->next_cursor) return nullptr;
    t = own;
  }
  return t;
}

}  // namespace

extern "C" {

int16_t insert_assign_values(StatementContext* c, InsertRecord* body, int16_t output) {
  // A view's own cursor, else the table's (a view's tables come first
  // among the table nodes).
  TableCursor* target = c->current_block->cursors;
  if (!target || target->table->kind != TABLE_KIND_VIEW) target = c->current_block->table_nodes;
  if (!target) return 0;
  TableDef* t = target->table;
  ListNode* names = body->columns;
  ListNode* value = body->values;
  // A source query: compiled into a child block, its select list paired.
  SelectEntry* item = nullptr;
  QueryBlock* block = c->current_block;
  QueryBlock* source = nullptr;
  if (body->query) {
    source = pred_add_subquery(block);
    c->current_block = source;
    query_compile_expression(c, body->query->query);
    OrderItem* order = body->order_by ? body->order_by : body->query->order_by;
    if (order && !error_now()) query_compile_order_by(c, order);
    c->current_block = block;
    if (error_now()) return 0;
    item = source->select_list;
    // The target's columns are named in the statement's own block.
    block->newest_child = nullptr;
  }
  int32_t last_id = -1;
  for (;;) {
    ColumnRef* ref = nullptr;
    TableCursor* column_of = target;
    if (names) {
      auto* name = static_cast<const char*>(names->item);
      int16_t from_child = 0;
      ref = tcur_resolve_column(c->current_block, nullptr, name, &from_child);
      if (!ref) {
        if (source) block->newest_child = source;
        stmt_set_status_text(BIND_STATUS_NO_COLUMN, name);
        return 0;
      }
      names = names->next;
    } else if (!body->columns) {
      ColumnDef* col = column_next_by_number(t, last_id);
      if (col) {
        last_id = col->column_id;
        ref = tcur_column_ref_add(target, col);
      }
    }
    bool more = body->query ? item != nullptr : value != nullptr;
    if (!ref || !more) {
      if (source) block->newest_child = source;
      if (ref || more) {
        stmt_set_status(DMLSTMT_STATUS_COUNT);
        return 0;
      }
      return 1;
    }
    if (ref->cursor->table->kind == TABLE_KIND_VIEW) {
      // Through a view: the column its select item names, which must be a
      // plain column, is the one that takes the value.
      ColumnRef* base = tcur_view_base_column(ref);
      if (!base) {
        err_set(0);
        stmt_set_status_text(DMLSTMT_STATUS_EXPRESSION, ref->column->name ? ref->column->name->text : "");
        return 0;
      }
      column_of = base->cursor;
    } else {
      column_of = ref->cursor;
    }
    column_of->marks |= PERM_TARGET_MARK;
    if (body->query) {
      tcur_column_assign(ref, item->value);
      item = item->next;
    } else {
      if (!is_default(value->item)) {
        Value* v = bind_expression(c, value->item);
        if (error_now()) return 0;
        tcur_column_assign(ref, v);
      }
      value = value->next;
    }
    if (output) tcur_select_add(c, expr_column(ref));
  }
}

StatementContext* stmt_insert_compile(InsertRecord* body, uint32_t in, int16_t output) {
  if (!body || !body->table) return nullptr;
  StatementContext* c = tcur_context_new(nullptr);
  tcur_set_options(c, -1, 0, 0);
  TableCursor* target = table_lookup_for_compile(c, body->table);
  if (target && !error_now() && target->table->kind == TABLE_KIND_VIEW) {
    TableCursor* base = view_insert_base(c, target);
    if (!base) {
      stmt_set_status(DMLSTMT_STATUS_READ_ONLY);
    } else if (!base->changes) {
      // The base table's row is built even when no value is given, so that
      // its defaults fill it.
      base->changes = vec_alloc(c, base->table->column_count);
    }
  }
  if (target && !error_now() && query_bind_host_values(c, in)) {
    insert_assign_values(c, body, output);
  }
  if (!target || error_now()) {
    tcur_context_free(c);
    return nullptr;
  }
  return c;
}

void insert_return_row(StatementContext* c, uint32_t out) {
  TableCursor* target = c->main_block->table_nodes;
  uint16_t n = 0, allocated = 0;
  uint16_t used = sqlda_get_count(out, &allocated);
  for (SelectEntry* e = c->main_block->select_list; e && n < used; e = e->next, n++) {
    // A view's column is returned from the base column it names.
    ColumnRef* ref = e->source && target ? tcur_view_base_column(e->source) : nullptr;
    ValueVector* row = ref ? ref->cursor->changes : nullptr;
    Value* v = row && ref->column->position < row->count ? vec_get(row, ref->column->position) : nullptr;
    if (v) sqlda_store_value(c, v, out, n);
    else sqlda_set_indicator(out, n, -1);
  }
}

void stmt_insert(InsertRecord* body, uint32_t in, uint32_t out) {
  StatementContext* c = stmt_insert_compile(body, in, out ? 1 : 0);
  if (!c) return;
  if (!perm_check_statement(c, PERM_INSERT)) {
    tcur_context_free(c);
    return;
  }
  // The defaults of a query's rows are filled row by row.
  if (!body->query) dml_fill_insert_defaults(c);
  uint32_t mark = conn_atomic_begin();
  uint32_t count = 0;
  if (!error_now() && body->query) {
    count = dml_insert_from_query(c);
  } else if (!error_now()) {
    dml_insert_row(c);
    if (!error_now()) {
      count = 1;
      if (out) insert_return_row(c, out);
    }
  }
  if (error_now()) {
    if (err_pending() == SQLSTATE5('5', '7', '0', '1', '4')) conn_atomic_defer_rollback(mark);
    else conn_atomic_rollback(mark);
    count = 0;
  } else {
    conn_atomic_end(mark);
    if (!count) stmt_set_status(DMLSTMT_STATUS_NO_ROW);
  }
  sqlca_set_row_count(count);
  tcur_context_free(c);
}

void stmt_lock_table(LockRecord* body) {
  if (!body || !body->table) return;
  if (body->object != 1) {
    stmt_set_status_text(SQLSTATE5('0', 'A', '0', '0', '0'), "LOCK DBSPACE");
    return;
  }
  bool exclusive = body->mode != 1;
  TableDef* t = table_lookup_checked(body->table->owner, body->table->table, exclusive ? PERM_ALTER : PERM_SELECT);
  if (!t) return;
  Connection* c = conn_current;
  auto* held = c ? static_cast<SharedTables*>(c->shared_tables) : nullptr;
  if (exclusive && held) {
    // Its own SHARE lock gives way to the exclusive one.
    for (uint16_t i = 0; i < held->count; i++)
      if (held->tables[i] == t) {
        held->tables[i] = held->tables[--held->count];
        cat_table_release(t);
        break;
      }
  }
  if (exclusive) {
    if (cat_table_lock_exclusive(t)) stmt_status_with_user(CAT_STATUS_LOCK_CONFLICT, t);
    // The exclusive owner is given up at the end of the transaction.
    else if (c) c->table_flags |= 0x01;
  }
  if (c) c->flags |= CONN_FLAG_STORAGE;
  // SHARE: the lookup's use stays until the transaction ends, so that other
  // connections' exclusive locks and schema changes are refused meanwhile.
  bool kept = false;
  if (!exclusive && c && c != conn_system) {
    if (!held) {
      held = static_cast<SharedTables*>(mem_alloc_default(sizeof(SharedTables)));
      held->count = 0;
      c->shared_tables = held;
    }
    bool already = false;
    for (uint16_t i = 0; i < held->count; i++) already = already || held->tables[i] == t;
    if (!already && held->count < kSharedTablesMax) {
      held->tables[held->count++] = t;
      kept = true;
    }
  }
  if (!kept) cat_table_release(t);
}

void stmt_lock_release_shared(void) {
  Connection* c = conn_current;
  auto* held = c ? static_cast<SharedTables*>(c->shared_tables) : nullptr;
  if (!held) return;
  for (uint16_t i = 0; i < held->count; i++) cat_table_release(held->tables[i]);
  mem_free(held);
  c->shared_tables = nullptr;
}

}  // extern "C"

// ---- Searched UPDATE and DELETE -----------------------------------------------------------

namespace {

StatementContext* new_context(uint32_t in) {
  StatementContext* c = tcur_context_new(nullptr);
  tcur_set_options(c, -1, 0, 0);
  if (!query_bind_host_values(c, in)) {
    tcur_context_free(c);
    return nullptr;
  }
  return c;
}

StatementContext* fail_free(StatementContext* c) {
  tcur_context_free(c);
  return nullptr;
}

// The SET list: each value compiled and assigned as its column's new value,
// the target mark on the reference that finally holds the column.
void compile_assignments(StatementContext* c, QueryBlock* block, AssignmentRecord* set) {
  for (AssignmentRecord* a = set; a && !error_now(); a = a->next) {
    Value* v = bind_expression(c, a->expression);
    if (error_now()) break;
    int16_t from_child = 0;
    ColumnRef* ref = tcur_resolve_column(block, a->column->qualifier, a->column->column, &from_child);
    if (!ref) {
      stmt_set_status_text(BIND_STATUS_NO_COLUMN, a->column->column);
      break;
    }
    tcur_column_assign(ref, v);
    if (ColumnRef* base = tcur_view_base_column(ref)) base->cursor->marks |= PERM_TARGET_MARK;
  }
}

// The row count, and 02000 when no row changed.
void report_count(uint32_t n) {
  sqlca_set_row_count(n);
  if (n == 0 && !err_pending()) err_set_status_only(DMLSTMT_STATUS_NO_ROW);
}

}  // namespace

extern "C" {

StatementContext* stmt_update_compile(UpdateRecord* body, uint32_t in) {
  if (!body) return nullptr;
  StatementContext* c = new_context(in);
  if (!c) return nullptr;
  QueryBlock* block = c->current_block;
  if (!from_compile(block, body->tables) || (body->from && !from_compile(block, body->from))) return fail_free(c);
  compile_assignments(c, block, body->set);
  if (error_now() || !perm_check_statement(c, PERM_UPDATE)) return fail_free(c);
  if (body->where) cond_compile_where(block, body->where);
  if (body->order_by) query_compile_order_by(c, body->order_by);
  if (error_now()) return fail_free(c);
  block->flags2 &= (uint8_t)~QB2_SINGLE_ROW;
  if (block->group_list || block->aggregate_list) {
    stmt_set_status(DMLSTMT_STATUS_GROUPED);
    return fail_free(c);
  }
  if (body->quantifier & 4) block->flags2 |= QB2_SINGLE_ROW;
  return c;
}

void stmt_update_searched(UpdateRecord* body, uint32_t in) {
  StatementContext* c = stmt_update_compile(body, in);
  if (!c) return;
  report_count(dml_update_all(c));
  tcur_context_free(c);
}

StatementContext* stmt_delete_compile(DeleteRecord* body, uint32_t in) {
  if (!body || !body->table) return nullptr;
  StatementContext* c = new_context(in);
  if (!c) return nullptr;
  TableCursor* target = table_lookup_for_compile(c, body->table);
  if (!target || error_now()) return fail_free(c);
  if (!from_single_table(c)) {
    stmt_set_status(DMLSTMT_STATUS_READ_ONLY);
    return fail_free(c);
  }
  QueryBlock* block = c->current_block;
  block->flags2 &= (uint8_t)~QB2_SINGLE_ROW;
  target->marks |= PERM_TARGET_MARK;
  if (body->from && !from_compile(block, body->from)) return fail_free(c);
  if (body->where) cond_compile_where(block, body->where);
  if (error_now()) return fail_free(c);
  if (body->quantifier & 4) block->flags2 |= QB2_SINGLE_ROW;
  return c;
}

void stmt_delete_searched(DeleteRecord* body, uint32_t in) {
  StatementContext* c = stmt_delete_compile(body, in);
  if (!c) return;
  if (perm_check_statement(c, PERM_DELETE)) report_count(dml_delete_all(c));
  tcur_context_free(c);
}

}  // extern "C"

// ---- Positioned UPDATE and DELETE ------------------------------------------------------

namespace {

// The cursor's current row is there: 22W02 (-208) when it changed since it
// was read, 09W03 (-197) when it is deleted or there is none.
bool current_row_present(StatementContext* cursor) {
  switch (pexec_row_status(cursor)) {
    case PEXEC_ROW: return true;
    case PEXEC_CHANGED: stmt_set_status(DMLSTMT_STATUS_ROW_CHANGED); return false;
    default: stmt_set_status(DMLSTMT_STATUS_NO_CURRENT_ROW); return false;
  }
}

void clear_changes(StatementContext* cursor) {
  for (TableCursor* t = cursor->current_block->table_nodes; t; t = t->next_node)
    if (t->changes)
      for (uint16_t i = 0; i < t->changes->count; i++) vec_set(t->changes, i, nullptr);
}

// The values of the input descriptor's entries that supply one, each
// assigned to the cursor's select item of its number, which must be a plain
// column (53W02); false after a status.
bool assign_from_descriptor(StatementContext* cursor, uint32_t in) {
  uint16_t n = sqlda_get_count(in, nullptr);
  SelectEntry* e = cursor->main_block ? cursor->main_block->select_list : nullptr;
  for (uint16_t i = 0; i < n && !error_now(); i++, e = e ? e->next : nullptr) {
    if (!sqlda_var_supplied(in, i)) continue;
    ColumnRef* ref = e && e->value && (e->value->state & VAL_COLUMN) ? expr_column_source(e->value) : nullptr;
    if (!ref) {
      stmt_set_status(DMLSTMT_STATUS_EXPRESSION);
      return false;
    }
    Value* v = bind_sqlda_variable(cursor, in, i);
    if (error_now() || !v) return false;
    tcur_column_assign(ref, v);
    ColumnRef* base = tcur_view_base_column(ref);
    if (!base) return false;
    base->cursor->marks |= PERM_TARGET_MARK;
  }
  return !error_now();
}

}  // namespace

extern "C" {

void stmt_cursor_update(UpdateRecord* body, uint32_t in, StatementContext* cursor) {
  sqlca_set_row_count(0);
  if (!cursor || !current_row_present(cursor)) return;
  if (body) {
    if (in && !query_bind_host_values(cursor, in)) return;
    compile_assignments(cursor, cursor->current_block, body->set);
  } else {
    // The positioned-update request: the values come from the descriptor.
    assign_from_descriptor(cursor, in);
  }
  if (!error_now() && perm_check_statement(cursor, PERM_UPDATE)) dml_update_current(cursor);
  if (!error_now()) sqlca_set_row_count(1);
  else expr_release_context(cursor);
  clear_changes(cursor);
}

void stmt_cursor_insert(StatementContext* cursor, uint32_t in, uint32_t out) {
  if (!cursor) return;
  sqlca_set_row_count(0);
  // The target keeps a change vector even when no value is supplied, so
  // that the defaults fill a row.
  TableCursor* first = cursor->current_block ? cursor->current_block->table_nodes : nullptr;
  if (first && !first->changes) first->changes = vec_alloc(cursor, first->table->column_count);
  if (first) first->marks |= PERM_TARGET_MARK;
  uint32_t mark = conn_atomic_begin();
  if (assign_from_descriptor(cursor, in) && perm_check_statement(cursor, PERM_INSERT)) {
    dml_fill_insert_defaults(cursor);
    if (!error_now()) dml_insert_row(cursor);
  }
  if (error_now()) {
    conn_atomic_rollback(mark);
  } else {
    conn_atomic_end(mark);
    sqlca_set_row_count(1);
    if (out) insert_return_row(cursor, out);
  }
  expr_release_context(cursor);
  clear_changes(cursor);
}

void stmt_cursor_delete(const char* table, StatementContext* cursor) {
  sqlca_set_row_count(0);
  if (!cursor || !current_row_present(cursor)) return;
  TableCursor* node = nullptr;
  if (table) {
    for (TableCursor* t = cursor->current_block->table_nodes; t && !node; t = t->next_node)
      if (t->correlation && ptree_compare_names(t->correlation->text, table) == 0) node = t;
    for (TableCursor* t = cursor->current_block->table_nodes; t && !node; t = t->next_node)
      if (t->table->name && ptree_compare_names(t->table->name->text, table) == 0) node = t;
    if (!node) {
      stmt_set_status_text(DMLSTMT_STATUS_NO_TABLE, table);
      return;
    }
  }
  if (node) node->marks |= PERM_TARGET_MARK;
  else if (TableCursor* first = dml_first_target_node(cursor)) first->marks |= PERM_TARGET_MARK;
  if (!perm_check_statement(cursor, PERM_DELETE)) return;
  if (dml_delete_current_in(cursor, node) && !error_now()) sqlca_set_row_count(1);
}

}  // extern "C"
