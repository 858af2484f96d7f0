// Row operations (see dml.h).
#include "engine/statements/dml.h"

#include <limits.h>
#include <initializer_list>
#include <math.h>
#include <string.h>

#include "engine/statements/binder.h"
#include "engine/catalog/catrows.h"
#include "engine/catalog/catalog.h"
#include "engine/statements/ddldrop.h"
#include "engine/statements/ddltable.h"
#include "engine/statements/dmlrow.h"
#include "engine/catalog/lookup.h"
#include "engine/statements/options.h"
#include "engine/statements/procexec.h"
#include "engine/catalog/sqlca.h"
#include "engine/catalog/systables.h"
#include "engine/statements/tran.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/query/planest.h"
#include "engine/query/pred.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/query/worktab.h"
#include "engine/base/conn.h"
#include "engine/sql/reqparse.h"
#include "engine/base/sched.h"
#include "engine/sql/ptree.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/base/memheap.h"
#include "engine/storage/replay.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/undo.h"

extern "C" void engine_assert_fail(int32_t code);

namespace {

RowId dml_last_row = {0, ROW_NO_SLOT};

const char* name_of(const NameEntry* n) { return n ? n->text : ""; }
const char* table_name(const TableDef* t) { return t ? name_of(t->name) : ""; }
const char* column_name(const ColumnDef* c) { return c ? name_of(c->name) : ""; }

Value* entry(ValueVector* v, uint16_t i) { return v && i < v->count ? vec_get(v, i) : nullptr; }

bool error_now() { return status_is_error(err_pending()); }

// A row trigger of the operation reads the column through its old or new
// row (the trigger's load marks it): the row must carry its value.
bool trigger_reads(const DmlOperation* op, const ColumnDef* c) {
  return (op->flags & DML_ROW_TRIGGERS) && (c->flags & COLUMN_TRIGGER_ROW);
}

// Runs with the node's block as the block that owns new nodes.
struct BlockScope {
  StatementContext* context;
  QueryBlock* saved;
  explicit BlockScope(TableCursor* node) : context(node->block->context), saved(context->current_block) {
    context->current_block = node->block;
  }
  ~BlockScope() { context->current_block = saved; }
};

// Walks a check value's nodes (bounded: a check is a small expression).
template <typename F>
void walk_nodes(Value* v, F&& visit, int depth, int* budget) {
  if (!v || depth > 64 || --*budget < 0) return;
  if (!visit(v)) return;
  for (uint16_t i = 0; i < v->slot_count; i++) walk_nodes(v->slots[i].arg, visit, depth + 1, budget);
}

void dml_check_refresh(Value* check) {
  int budget = 4096;
  walk_nodes(check, [](Value* v) {
    if (v->eval == dml_new_row_value) val_invalidate(v);
    return true;
  }, 0, &budget);
}

ColumnDef* dml_check_first_column(Value* check) {
  ColumnDef* found = nullptr;
  int budget = 4096;
  walk_nodes(check, [&](Value* v) {
    if (found) return false;
    if (v->eval == dml_new_row_value && v->slot_count) {
      ColumnRef* ref = expr_column_source(v->slots[0].arg);
      if (ref) found = ref->column;
      return false;
    }
    if (ColumnRef* ref = (v->state & VAL_COLUMN) ? expr_column_source(v) : nullptr) {
      found = ref->column;
      return false;
    }
    return true;
  }, 0, &budget);
  return found;
}

// The keys of every index of the table from the node's row vector: deleted
// (undo: inserted back), inserted (undo: deleted).
Status delete_keys(TableDef* table, ValueVector* row_values, const RowId* row, IndexDef** failed) {
  for (IndexDef* ix = table->indexes; ix; ix = ix->next) {
    ValueVector* k = dml_index_keys(ix, row_values);
    Status s = btree_delete(table, ix, k, row);
    mem_free(k);
    if (s) {
      *failed = ix;
      return s;
    }
  }
  return STATUS_OK;
}

void put_keys_back(TableDef* table, ValueVector* row_values, const RowId* row, IndexDef* upto, bool insert,
                   int32_t assertion) {
  for (IndexDef* ix = table->indexes; ix && ix != upto; ix = ix->next) {
    ValueVector* k = dml_index_keys(ix, row_values);
    Status s = insert ? btree_insert(table, ix, k, row) : btree_delete(table, ix, k, row);
    mem_free(k);
    if (s) engine_assert_fail(assertion);
  }
}

void replace_back(TableDef* table, ValueVector* old_row, ValueVector* new_row, const RowId* row, IndexDef* upto) {
  for (IndexDef* ix = table->indexes; ix && ix != upto; ix = ix->next) {
    if (!dml_index_key_changed(new_row, ix)) continue;
    ValueVector* ok = dml_index_keys(ix, old_row);
    ValueVector* nk = dml_index_keys(ix, new_row);
    Status s = btree_replace(table, ix, nk, ok, row);
    mem_free(ok);
    mem_free(nk);
    if (s) engine_assert_fail(51801);
  }
}

// The values put before `kept` on a chain of the firing statement since the
// row began (the NEW values a before-row trigger set and their conversions
// to the columns' types) are the row's own: freed when it is done, and
// taken out of the second vector that still names them.  A chain whose
// old head is gone is left as it stands.
void drop_row_values(Value** head, Value* kept, ValueVector* second) {
  Value* v = *head;
  while (v && v != kept) v = v->next;
  if (v != kept) return;
  while (*head != kept) {
    v = *head;
    *head = v->next;
    for (uint16_t i = 0; second && i < second->count; i++)
      if (vec_get(second, i) == v) vec_set(second, i, nullptr);
    if (v->type) type_clear(v);
    val_free(v);
  }
}

// The change vector's entries as the statement made them, put back when
// the row is done: NEW values a before-row trigger assigned are the row's
// change, never the next row's, and the values made for them go with the
// row (a statement of many rows would otherwise hold them all until it
// ends, and run the engine out of buffers).
struct ChangeSnapshot {
  TableCursor* node = nullptr;
  ValueVector* saved = nullptr;
  StatementContext* context = nullptr;
  Value* constants = nullptr;
  QueryBlock* blocks[2] = {nullptr, nullptr};
  Value* block_values[2] = {nullptr, nullptr};
  explicit ChangeSnapshot(DmlOperation* op) {
    if (!(op->flags & DML_BEFORE_ROW) || !op->node->changes) return;
    node = op->node;
    saved = vec_alloc(nullptr, node->changes->count);
    for (uint16_t i = 0; i < saved->count; i++) vec_set(saved, i, vec_get(node->changes, i));
    context = node->block ? node->block->context : nullptr;
    if (!context) return;
    constants = context->values;
    blocks[0] = node->block;
    if (context->current_block != node->block) blocks[1] = context->current_block;
    for (int b = 0; b < 2; b++)
      if (blocks[b]) block_values[b] = blocks[b]->values;
  }
  ~ChangeSnapshot() {
    if (!saved) return;
    if (node->changes)
      for (uint16_t i = 0; i < saved->count && i < node->changes->count; i++)
        vec_set(node->changes, i, vec_get(saved, i));
    mem_free(saved);
    if (!context) return;
    drop_row_values(&context->values, constants, node->second);
    for (int b = 0; b < 2; b++)
      if (blocks[b]) drop_row_values(&blocks[b]->values, block_values[b], node->second);
  }
  ChangeSnapshot(const ChangeSnapshot&) = delete;
  ChangeSnapshot& operator=(const ChangeSnapshot&) = delete;
};

bool temp_without_undo(TableDef* table) {
  return (table->kind == TABLE_KIND_TEMP && undo_temp_tables_off()) || !(db_current->options[0] & DBO1_UNDO);
}

}  // namespace

extern "C" {

// ---- The operation ------------------------------------------------------------------

void dml_op_begin(DmlOperation* op, TableCursor* node, uint8_t kind) {
  op->node = node;
  op->old_rows = op->new_rows = nullptr;
  op->flags &= DML_KEPT;
  op->kind = kind;
  if (!db_current || !(db_current->options[2] & DBO3_TRIGGERS) || !node || !node->table) return;
  // The packed definition's list heads are read through the member (a
  // pointer to them would not be aligned).
  TableDef* t = node->table;
  if (TriggerDef* first = t->triggers[kind]) {
    op->flags |= DML_ROW_TRIGGERS;
    if (first->timing == 4) {
      op->flags |= DML_INSTEAD;
      return;
    }
    op->flags |= DML_BEFORE_ROW;
  }
  if (t->triggers[kind + 1]) op->flags |= DML_BEFORE_STATEMENT | DML_TRANSITION;
  if (t->triggers[kind + 2]) op->flags |= DML_AFTER_ROW | DML_ROW_TRIGGERS;
  if (t->triggers[kind + 3]) op->flags |= DML_AFTER_STATEMENT | DML_TRANSITION;
  if (op->flags & DML_ROW_TRIGGERS) {
    StatementContext* context = node->block->context;
    if (node->changes && !node->second) node->second = vec_alloc(context, t->column_count);
  }
  if (op->flags & DML_TRANSITION) {
    if (kind != DML_INSERT) op->old_rows = cat_create_declared_temp_table(t);
    if (kind != DML_DELETE) op->new_rows = cat_create_declared_temp_table(t);
  }
}

void dml_op_end(DmlOperation* op) {
  for (TableDef** at : {&op->old_rows, &op->new_rows}) {
    if (!*at) continue;
    // Dropped whatever happened to the statement.
    Status pending = err_pending();
    ddl_drop_table_by_id((*at)->id);
    if (pending && !err_pending()) err_set_status_only(pending);
    *at = nullptr;
  }
}

Status dml_fire_triggers(DmlOperation* op, uint16_t list) {
  if (!op->node || list >= 12) return STATUS_OK;
  TriggerDef* first = op->node->table->triggers[list];
  if (!first) return STATUS_OK;
  if (!first->body) {
    stmt_set_status_text(DML_STATUS_NO_TRIGGER_BODY, name_of(first->new_name));
    return err_pending();
  }
  TableCursor* node = op->node;
  for (TriggerDef* t = first; t && !error_now(); t = t->next) {
    if (t->columns) {
      // UPDATE OF: only when a listed column is assigned.
      ValueVector* assigned = node->second ? node->second : node->changes;
      bool any = false;
      for (TriggerColumn* c = t->columns; c && !any; c = c->next) any = entry(assigned, c->position) != nullptr;
      if (!any) continue;
    }
    // An ON UPDATE CASCADE action runs with the connection's cascade word
    // set (the connection's own, applied to the database's Wait_for_commit
    // bit only while this connection runs).
    bool cascade = t->foreign_table && t->action == 1 && t->event == 3;
    uint16_t saved = cascade ? option_cascade_enter() : 0;
    if (proc_trigger_enter(t, op)) {
      proc_run_trigger_body(t->body);
      proc_trigger_leave(t, op);
    }
    if (cascade) option_cascade_leave(saved);
  }
  return err_pending();
}

void dml_fire_before_statement(DmlOperation* op) {
  if (op->flags & DML_BEFORE_STATEMENT) dml_fire_triggers(op, (uint16_t)(op->kind + 1));
}

void dml_new_row_from_changes(DmlOperation* op) {
  TableCursor* node = op->node;
  if (!node->changes) return;
  if (!node->second) engine_assert_fail(51802);
  dml_merge_pick(nullptr, node->changes, node->second);
}

void dml_trigger_cleanup(DmlOperation* op) {
  TableCursor* node = op->node;
  if (!node->changes || !node->second) return;
  for (uint16_t i = 0; i < node->changes->count && i < node->second->count; i++) {
    Value* n = vec_get(node->second, i);
    if (n && n != vec_get(node->changes, i)) vec_set(node->changes, i, n);
  }
}

void dml_transition_rows(DmlOperation* op) {
  TableCursor* node = op->node;
  if (op->old_rows) dml_transition_insert(op->old_rows, node->row, nullptr);
  if (op->new_rows) dml_transition_insert(op->new_rows, node->changes, node->row);
}

void dml_transition_insert(TableDef* table, ValueVector* values, ValueVector* fallback) {
  if (!table || error_now()) return;
  ValueVector* v = vec_alloc(nullptr, table->column_count);
  for (uint16_t i = 0; i < v->count; i++) {
    Value* x = entry(values, i);
    if (!x) x = entry(fallback, i);
    if (x) val_eval(x);
    vec_set(v, i, x);
  }
  for (int attempt = 0; attempt < 2 && !error_now(); attempt++) {
    RowId row = {0, ROW_NO_SLOT};
    row_insert_image(&row, table, v);
    if (error_now()) break;
    IndexDef* failed = nullptr;
    Status s = STATUS_OK;
    for (IndexDef* ix = table->indexes; ix && !s; ix = ix->next) {
      ValueVector* k = dml_index_keys(ix, v);
      s = btree_insert(table, ix, k, &row);
      mem_free(k);
      if (s) failed = ix;
    }
    if (!s) break;
    put_keys_back(table, v, &row, failed, false, 51100);
    row_delete_now(&row, table);
    if (s != STATUS(28673, 526) || !fallback) {
      stmt_set_status_texts(s, name_of(failed->name), table_name(table));
      break;
    }
    // The row of that key goes; the insert is made again.
    dml_delete_replaced_row(table, failed, v);
  }
  mem_free(v);
}

void dml_delete_replaced_row(TableDef* table, IndexDef* index, ValueVector* values) {
  // The row whose key columns hold the values.
  ValueVector* match = vec_alloc(nullptr, table->column_count);
  for (uint16_t i = 0; i < index->key_count; i++) {
    uint16_t at = index->keys[i].column->position;
    vec_set(match, at, entry(values, at));
  }
  RowId found = {0, ROW_NO_SLOT};
  int16_t hit = dml_find_row(table, match, &found);
  mem_free(match);
  if (!hit) engine_assert_fail(51804);
  ValueVector* old = vec_for_table(table);
  row_read_values(&found, table, old);
  put_keys_back(table, old, &found, nullptr, false, 51804);
  row_delete_now(&found, table);
  vec_free(old);
}

// ---- Values of the row ---------------------------------------------------------------

int16_t dml_check_constraint(TableCursor* node) {
  Value* check = node->check_value;
  if (!check) return 1;
  dml_check_refresh(check);
  val_invalidate(check);
  Value* r = val_eval(check);
  if (error_now()) return 0;
  if (r && !(r->state & VAL_NULL) && r->d.i16 == 0) {
    stmt_set_status_texts(DML_STATUS_CHECK_FAILED, column_name(dml_check_first_column(check)),
                          table_name(node->table));
    return 0;
  }
  return 1;
}

int32_t val_to_long(Value* value) {
  int32_t n = 0;
  dml_value_to_long(value, nullptr, &n);
  return n;
}

int16_t dml_value_to_long(Value* value, ColumnDef* column, int32_t* out) {
  *out = 0;
  if (!value || !value->type) return 1;
  double d;
  switch (value->type->code) {
    case TYPE_SMALLINT: *out = value->d.i16; return 1;
    case TYPE_INT: *out = value->d.i32; return 1;
    case TYPE_FLOAT: d = value->d.f32; break;
    case TYPE_DOUBLE: {
      const double* p = reinterpret_cast<const double*>(value->d.data);
      if (!p) return 1;
      memcpy(&d, p, sizeof d);
      break;
    }
    default: return 1;
  }
  if (!(d >= (double)INT32_MIN && d < 2147483648.0)) {
    if (column) stmt_set_status_text(DML_STATUS_OUT_OF_RANGE, column_name(column));
    return 0;
  }
  *out = (int32_t)d;
  return 1;
}

Value* dml_column_value(TableCursor* node, ColumnDef* column) {
  if (Value* v = entry(node->row, column->position)) return v;
  BlockScope scope(node);
  ColumnRef* ref = tcur_column_ref_add(node, column);
  return ref ? expr_column(ref) : nullptr;
}

void dml_index_key_values(TableCursor* node, IndexDef* index) {
  for (uint16_t i = 0; i < index->key_count; i++) dml_column_value(node, index->keys[i].column);
}

uint16_t dml_merge_pick(ValueVector* row, ValueVector* changes, ValueVector* out) {
  for (uint16_t i = 0; i < out->count; i++) {
    Value* c = entry(changes, i);
    vec_set(out, i, c ? c : entry(row, i));
  }
  return out->count;
}

ValueVector* dml_merge_rows(ValueVector* row, ValueVector* changes) {
  ValueVector* m = vec_alloc(nullptr, row->count);
  dml_merge_pick(row, changes, m);
  return m;
}

int16_t dml_index_key_changed(ValueVector* new_row, IndexDef* index) {
  for (uint16_t i = 0; i < index->key_count; i++) {
    Value* v = entry(new_row, index->keys[i].column->position);
    if (v && (v->node & DML_KEY_CHANGED)) return 1;
  }
  return 0;
}

void dml_autoinc_raise(TableCursor* node) {
  for (ColumnDef* c = node->table->columns; c; c = c->next) {
    if (!(c->flags & COLUMN_AUTOINCREMENT)) continue;
    Value* v = entry(node->changes, c->position);
    if (!v || (v->state & VAL_NULL)) continue;
    int32_t n;
    if (!dml_value_to_long(v, c, &n)) return;
    if (n > (int32_t)c->autoincrement_max) c->autoincrement_max = (uint32_t)n;
  }
}

TableCursor* dml_insert_target(StatementContext* cursor) {
  TableCursor* found = nullptr;
  for (TableCursor* t = cursor->current_block->table_nodes; t; t = t->next_node) {
    if (!t->changes) continue;
    if (found) {
      stmt_set_status(DML_STATUS_SEVERAL_TARGETS);
      return nullptr;
    }
    found = t;
  }
  return found;
}

void dml_fill_insert_defaults(StatementContext* cursor) {
  TableCursor* node = dml_insert_target(cursor);
  if (!node) return;
  QueryBlock* block = cursor->main_block;
  for (ColumnDef* c = node->table->columns; c && !error_now(); c = c->next) {
    bool autoinc = (c->flags & COLUMN_AUTOINCREMENT) != 0;
    if (!autoinc && !c->default_text) continue;
    Value* assigned = entry(node->changes, c->position);
    if (assigned) val_eval(assigned);
    if (error_now()) return;
    BlockScope scope(node);
    if (autoinc) {
      bool is_null = assigned && (assigned->state & VAL_NULL);
      if (assigned && (assigned->state & VAL_VALID) && !is_null) {
        int32_t n;
        if (!dml_value_to_long(assigned, c, &n)) return;
        if (n > (int32_t)c->autoincrement_max) c->autoincrement_max = (uint32_t)n;
        continue;
      }
      if (assigned && !(is_null && !(c->flags & COLUMN_NULLABLE))) continue;
      // The next number, refused past the largest int (it would wrap).
      if ((int32_t)c->autoincrement_max == INT32_MAX) {
        stmt_set_status_text(DML_STATUS_OUT_OF_RANGE, column_name(c));
        return;
      }
      int32_t next = (int32_t)c->autoincrement_max + 1;
      c->autoincrement_max = (uint32_t)next;
      if (conn_current) conn_current->last_identity = (uint32_t)next;
      uint8_t flags = block->flags;
      block->flags |= QB_OPEN;
      tcur_column_assign(tcur_column_ref_add(node, c), expr_constant(cursor, &next, 4, TYPE_INT));
      block->flags = flags;
    } else if (!assigned) {
      StatementRecord* root = req_parse_text(c->default_text, REQ_START_EXPRESSION);
      if (!root) return;
      Value* v = bind_expression(cursor, root->node);
      if (v && !error_now()) tcur_column_assign(tcur_column_ref_add(node, c), v);
      ptree_destroy_statement(root);
    }
  }
}

int16_t dml_mark_changes(TableCursor* node) {
  ValueVector* changes = node->changes;
  if (!changes) return 0;
  for (uint16_t i = 0; i < changes->count; i++)
    if (Value* v = vec_get(changes, i)) v->node &= (uint8_t)~(NODE_CHANGED | DML_KEY_CHANGED);
  int16_t any = 0;
  for (ColumnDef* c = node->table->columns; c; c = c->next) {
    Value* nv = entry(changes, c->position);
    if (!nv) continue;
    Value* cv = dml_column_value(node, c);
    if (!cv) continue;
    val_eval(nv);
    val_eval(cv);
    if (error_now()) return 0;
    bool n_null = nv->state & VAL_NULL, c_null = cv->state & VAL_NULL;
    bool equal = false, exact = false;
    if (n_null && c_null) continue;
    if (!n_null && !c_null) {
      equal = type_compare(nv, cv) == CMP_EQUAL;
      exact = equal && type_compare_exact(nv, cv) == CMP_EQUAL;
      if (exact) continue;
    }
    if (n_null && !(c->flags & COLUMN_NULLABLE)) {
      stmt_set_status_texts(DML_STATUS_NULL_REFUSED, column_name(c), table_name(node->table));
      return 0;
    }
    nv->node |= NODE_CHANGED;
    if (!equal) nv->node |= DML_KEY_CHANGED;
    any = 1;
  }
  return any;
}

ValueVector* dml_new_row(DmlOperation* op) {
  TableCursor* node = op->node;
  TableDef* t = node->table;
  for (IndexDef* ix = t->indexes; ix; ix = ix->next) {
    bool touched = false;
    for (uint16_t i = 0; i < ix->key_count && !touched; i++)
      touched = entry(node->changes, ix->keys[i].column->position) != nullptr;
    if (touched) dml_index_key_values(node, ix);
  }
  for (ColumnDef* c = t->columns; c; c = c->next)
    if (entry(node->changes, c->position) || c->type->kind & TYPE_KIND_LONG || (op->flags & DML_TRANSITION) ||
        trigger_reads(op, c))
      dml_column_value(node, c);
  if (!node->row) node->row = vec_alloc(node->block->context, t->column_count);
  return dml_merge_rows(node->row, node->changes);
}

void dml_prepare_delete(DmlOperation* op) {
  TableCursor* node = op->node;
  TableDef* t = node->table;
  for (IndexDef* ix = t->indexes; ix; ix = ix->next) dml_index_key_values(node, ix);
  for (ColumnDef* c = t->columns; c; c = c->next)
    if (c->type->kind & TYPE_KIND_LONG || (op->flags & DML_TRANSITION) || trigger_reads(op, c))
      dml_column_value(node, c);
}

RowId dml_inserted_row(void) { return dml_last_row; }

// ---- Locks and errors ---------------------------------------------------------------------

int16_t dml_lock_error(Status status, TableCursor* node, IndexDef* index) {
  if (status == LOCK_STATUS_HELD) {
    Status w = sched_wait_for_blocker();
    if (!w) return 1;
    stmt_status_with_user(w, node->table);
    return 0;
  }
  stmt_set_status_texts(status, index ? name_of(index->name) : "", table_name(node->table));
  return 0;
}

void dml_next_row_guard(TableDef* table, const RowId* row) {
  // Only readers at isolation level 3 hold the index locks this guards
  // against; without any the scan is not made.
  if (!lock_indexed_count()) return;
  ScanState scan;
  tscan_init(&scan);
  tscan_position_copy(&scan, table, row);
  scan.lock_mode = 3;
  scan.lock_options = TSCAN_TEST_ONLY;
  Status s = tscan_next(&scan);
  tscan_release_page(&scan);
  tscan_close(&scan);
  if (s == LOCK_STATUS_HELD) {
    if (Status w = lock_row_shared_wait(row, -3)) stmt_status_with_user(w, table);
  } else if (status_is_error(s)) {
    stmt_set_status_text(s, table_name(table));
  }
}

int16_t dml_atomic_end(uint32_t mark) {
  if (status_is_error(err_pending())) {
    if (err_pending() == DML_STATUS_INTERRUPTED) conn_atomic_defer_rollback(mark);
    else conn_atomic_rollback(mark);
    return 1;
  }
  conn_atomic_end(mark);
  return 0;
}

// ---- Rows ------------------------------------------------------------------------------

void dml_insert_row(StatementContext* cursor) {
  TableCursor* node = dml_insert_target(cursor);
  if (!node) return;
  // A table whose stored check did not parse takes no new rows.
  if (!cat_table_check_change(node->table)) return;
  DmlOperation op = {};
  dml_op_begin(&op, node, DML_INSERT);
  dml_fire_before_statement(&op);
  if (!error_now()) row_insert_with_upkeep(cursor, &op);
  if (!error_now() && (op.flags & DML_AFTER_STATEMENT)) {
    sqlca_set_row_count(1);
    dml_fire_triggers(&op, DML_INSERT + 3);
  }
  dml_op_end(&op);
}

void row_insert_with_upkeep(StatementContext* cursor, DmlOperation* op) {
  TableCursor* node = op->node;
  TableDef* t = node->table;
  // (1) The new row: every column has a value, NULL only where allowed.
  if (!node->changes) node->changes = vec_alloc(cursor, t->column_count);
  vec_eval(node->changes);
  if (error_now()) return;
  for (ColumnDef* c = t->columns; c; c = c->next) {
    Value* v = entry(node->changes, c->position);
    if (!v) vec_set(node->changes, c->position, v = expr_null(cursor));
    if ((v->state & VAL_NULL) && !(c->flags & COLUMN_NULLABLE)) {
      stmt_set_status_texts(DML_STATUS_NULL_REFUSED, column_name(c), table_name(t));
      return;
    }
  }
  // (2) Before-row triggers; what they assign to the new row is this row's
  // change only.
  ChangeSnapshot snapshot(op);
  if (op->flags & DML_ROW_TRIGGERS) dml_new_row_from_changes(op);
  if (op->flags & (DML_BEFORE_ROW | DML_INSTEAD)) {
    dml_fire_triggers(op, DML_INSERT);
    if (error_now() || (op->flags & DML_INSTEAD)) return;
    dml_trigger_cleanup(op);
  }
  // (3) The check constraint.
  if (node->check_value && !dml_check_constraint(node)) {
    if (op->flags & DML_ROW_TRIGGERS) dml_trigger_cleanup(op);
    return;
  }
  for (;;) {
    // (4) Near its key's neighbours when the table is clustered.
    for (IndexDef* ix = t->indexes; ix; ix = ix->next)
      if (ix->flags & INDEX_PRIMARY_KEY) {
        row_pick_insert_page(t, ix, node->changes);
        break;
      }
    // (5) The row.
    RowId row = {0, ROW_NO_SLOT};
    row_insert_image(&row, t, node->changes);
    if (error_now()) return;
    bool guarded = false;
    if (db_current->row_locks) {
      dml_next_row_guard(t, &row);
      guarded = error_now();
    }
    // (6) The keys; (7) all in: the row lock, the undo record, after-row work.
    Status failure = STATUS_OK;
    IndexDef* upto = t->indexes;  // the keys before it are in
    if (!guarded) {
      for (; upto; upto = upto->next) {
        ValueVector* k = dml_index_keys(upto, node->changes);
        failure = btree_insert(t, upto, k, &row);
        mem_free(k);
        if (failure) break;
      }
      if (!failure) {
        failure = lock_row_exclusive_wait(&row);
        if (failure && failure != LOCK_STATUS_HELD) engine_assert_fail(51101);
      }
      if (!failure) {
        undo_record_insert(&row, t);
        replay_log_hook();
        dml_last_row = row;
        if (op->flags & DML_AFTER_ROW) dml_fire_triggers(op, DML_INSERT + 2);
        if (op->flags & DML_ROW_TRIGGERS) dml_trigger_cleanup(op);
        if (op->flags & DML_TRANSITION) dml_transition_rows(op);
        return;
      }
    }
    // (8) The keys already in and the row go again; a lock wait retries.
    put_keys_back(t, node->changes, &row, upto, false, 51100);
    row_delete_now(&row, t);
    if (!guarded && dml_lock_error(failure, node, upto)) {
      err_set(0);
      continue;
    }
    t->storage->insert_page = 0;
    if (op->flags & DML_ROW_TRIGGERS) dml_trigger_cleanup(op);
    return;
  }
}

void dml_delete_row(StatementContext* cursor, DmlOperation* op, const RowId* row) {
  TableCursor* node = op->node;
  TableDef* t = node->table;
  vec_eval(node->row);
  pexec_unpin_all(cursor);
  if (error_now()) return;
  if (!cat_table_check_change(t)) return;
  // Before-row or INSTEAD triggers.
  if (op->flags & (DML_BEFORE_ROW | DML_INSTEAD)) {
    dml_fire_triggers(op, DML_DELETE);
    if (error_now() || (op->flags & DML_INSTEAD)) return;
  }
  for (;;) {
    IndexDef* failed = nullptr;
    Status s = delete_keys(t, node->row, row, &failed);
    if (!s) {
      undo_record_delete(row, t);
      if (temp_without_undo(t)) row_delete_now(row, t);
      else row_delete(row, t);
      replay_log_hook();
      if (op->flags & DML_AFTER_ROW) dml_fire_triggers(op, DML_DELETE + 2);
      if (op->flags & DML_TRANSITION) dml_transition_rows(op);
      return;
    }
    put_keys_back(t, node->row, row, failed, true, 51800);
    if (!dml_lock_error(s, node, failed)) return;
  }
}

void dml_update_row(StatementContext* cursor, DmlOperation* op, const RowId* row, ValueVector* new_row) {
  TableCursor* node = op->node;
  TableDef* t = node->table;
  vec_eval(node->row);
  vec_eval(node->changes);
  pexec_unpin_all(cursor);
  if (error_now()) return;
  if (!cat_table_check_change(t)) return;
  ChangeSnapshot snapshot(op);
  if (op->flags & DML_ROW_TRIGGERS) {
    dml_new_row_from_changes(op);
    if (op->flags & (DML_BEFORE_ROW | DML_INSTEAD)) {
      dml_fire_triggers(op, DML_UPDATE);
      if (error_now() || (op->flags & DML_INSTEAD)) return;
      dml_merge_pick(node->row, node->second, new_row);
      dml_trigger_cleanup(op);
    }
  }
  if (!dml_mark_changes(node)) {
    if (op->flags & DML_ROW_TRIGGERS) dml_trigger_cleanup(op);
    return;
  }
  if (node->check_value && !dml_check_constraint(node)) return;
  for (;;) {
    if (t->flags & TABLE_AUTOINCREMENT) dml_autoinc_raise(node);
    if (error_now()) return;
    IndexDef* failed = nullptr;
    Status s = STATUS_OK;
    for (IndexDef* ix = t->indexes; ix; ix = ix->next) {
      if (!dml_index_key_changed(new_row, ix)) continue;
      ValueVector* ok = dml_index_keys(ix, node->row);
      ValueVector* nk = dml_index_keys(ix, new_row);
      s = btree_replace(t, ix, ok, nk, row);
      mem_free(ok);
      mem_free(nk);
      if (s) {
        failed = ix;
        break;
      }
    }
    if (!s) {
      undo_record_update(node->row, new_row, row, t);
      row_update_values(row, t, node->changes);
      replay_log_hook();
      if (op->flags & DML_AFTER_ROW) dml_fire_triggers(op, DML_UPDATE + 2);
      if (op->flags & DML_ROW_TRIGGERS) dml_trigger_cleanup(op);
      if (op->flags & DML_TRANSITION) dml_transition_rows(op);
      return;
    }
    replace_back(t, node->row, new_row, row, failed);
    if (!dml_lock_error(s, node, failed)) {
      if (op->flags & DML_ROW_TRIGGERS) dml_trigger_cleanup(op);
      return;
    }
  }
}

// ---- Index helpers ------------------------------------------------------------------------

int16_t dml_index_changed(IndexDef* index, ValueVector* changed) {
  for (uint16_t i = 0; i < index->key_count; ++i) {
    Value* v = entry(changed, index->keys[i].column->position);
    if (v && (v->node & NODE_CHANGED)) return 1;
  }
  return 0;
}

Status dml_index_insert_all(TableDef* table, ValueVector* row_values, const RowId* row) {
  for (IndexDef* ix = table->indexes; ix; ix = ix->next) {
    ValueVector* k = dml_index_keys(ix, row_values);
    Status s = btree_insert(table, ix, k, row);
    mem_free(k);
    if (s) return s;
  }
  return STATUS_OK;
}

Status dml_index_delete_all(TableDef* table, ValueVector* row_values, const RowId* row) {
  IndexDef* failed = nullptr;
  return delete_keys(table, row_values, row, &failed);
}

Status dml_index_replace_changed(TableDef* table, ValueVector* old_values, ValueVector* new_values,
                                 ValueVector* changed, const RowId* row) {
  for (IndexDef* ix = table->indexes; ix; ix = ix->next) {
    if (!dml_index_changed(ix, changed)) continue;
    ValueVector* ok = dml_index_keys(ix, old_values);
    ValueVector* nk = dml_index_keys(ix, new_values);
    Status s = btree_replace(table, ix, ok, nk, row);
    mem_free(ok);
    mem_free(nk);
    if (s) return s;
  }
  return STATUS_OK;
}

// ---- Rows by table and vector -----------------------------------------------------------------

namespace {

// A statement context over the table for one row operation; its table node
// holds a use of the table.
TableCursor* row_context(TableDef* table, StatementContext** out) {
  *out = nullptr;
  if (Status s = cat_table_acquire(table)) {
    err_set_status_only(s);
    return nullptr;
  }
  StatementContext* c = tcur_context_new(nullptr);
  TableCursor* node = tcur_cursor_new(c, table, nullptr);
  *out = c;
  return node;
}

// The node's row vector holds the stored row (values of the caller's vector).
void hold_row(TableCursor* node, ValueVector* stored) {
  node->row = vec_alloc(node->block->context, stored->count);
  for (uint16_t i = 0; i < stored->count; i++) vec_set(node->row, i, vec_get(stored, i));
}

// The status of the failure, 0 when the operation went through (a warning
// stays pending but is no failure).
Status failure() { return status_is_error(err_pending()) ? err_pending() : STATUS_OK; }

Status row_done(StatementContext* c) {
  tcur_context_free(c);
  return failure();
}

// The context of a change of a stored row: the row locked without waiting,
// read into *stored (the caller frees it) and held by the node.
TableCursor* row_context_at(TableDef* table, const RowId* row, StatementContext** c, ValueVector** stored) {
  if (failure()) return nullptr;
  if (Status s = lock_row_exclusive(row, 1)) {
    err_set_status_only(s);
    return nullptr;
  }
  TableCursor* node = row_context(table, c);
  if (!node) {
    if (*c) tcur_context_free(*c);
    return nullptr;
  }
  *stored = vec_for_table(table);
  row_read_values(row, table, *stored);
  hold_row(node, *stored);
  return node;
}

}  // namespace

Status dml_table_insert(TableDef* table, ValueVector* values, RowId* out) {
  if (Status s = failure()) return s;
  StatementContext* c;
  TableCursor* node = row_context(table, &c);
  if (!node) return c ? row_done(c) : failure();
  node->changes = vec_alloc(c, table->column_count);
  for (uint16_t i = 0; i < values->count && i < table->column_count; i++)
    vec_set(node->changes, i, vec_get(values, i));
  dml_insert_row(c);
  if (out && !failure()) *out = dml_inserted_row();
  return row_done(c);
}

Status dml_table_delete(TableDef* table, const RowId* row) {
  StatementContext* c;
  ValueVector* stored;
  TableCursor* node = row_context_at(table, row, &c, &stored);
  if (!node) return failure();
  DmlOperation op = {};
  dml_op_begin(&op, node, DML_DELETE);
  dml_prepare_delete(&op);
  dml_delete_row(c, &op, row);
  dml_op_end(&op);
  Status s = row_done(c);
  vec_free(stored);
  return s;
}

Status dml_table_update(TableDef* table, const RowId* row, ValueVector* new_values) {
  StatementContext* c;
  ValueVector* stored;
  TableCursor* node = row_context_at(table, row, &c, &stored);
  if (!node) return failure();
  node->changes = vec_alloc(c, table->column_count);
  for (uint16_t i = 0; i < new_values->count && i < table->column_count; i++) {
    Value* v = vec_get(new_values, i);
    if (v && (v->node & NODE_CHANGED)) vec_set(node->changes, i, v);
  }
  DmlOperation op = {};
  dml_op_begin(&op, node, DML_UPDATE);
  ValueVector* merged = dml_new_row(&op);
  dml_update_row(c, &op, row, merged);
  dml_op_end(&op);
  mem_free(merged);
  Status s = row_done(c);
  vec_free(stored);
  return s;
}

int16_t dml_find_row(TableDef* table, ValueVector* match, RowId* out) {
  // The replay cursor: a statement context over the table with an equality
  // (or an is-null test) on every column the key gives, run to its first row.
  // The cursor holds one use of the table, dropped when it is freed.
  Status st = 0;
  cat_table_use(table->id, &st);
  StatementContext* c = tcur_context_new(nullptr);
  TableCursor* cursor = tcur_cursor_new(c, table, nullptr);
  int16_t found = 0;
  if (cursor) {
    QueryBlock* b = c->current_block;
    pred_root(b);
    for (ColumnDef* col = table->columns; col; col = col->next) {
      Value* want = entry(match, col->position);
      if (!want) continue;
      Value* have = expr_column(tcur_column_ref_add(cursor, col));
      if (want->state & VAL_NULL) pred_is_null(b, have);
      else pred_compare(b, have, want, CMP_EQUAL);
    }
    pexec_open(c);
    if (pexec_fetch_next(c)) {
      if (out) *out = *pexec_current_row_id(c);
      found = 1;
    }
  }
  tcur_context_free(c);
  return found;
}

}  // extern "C"

// ---- The catalog's row operations ----------------------------------------------------
namespace {

void dml_catalog_update(StatementContext* context, TableCursor* node, const RowId* row) {
  DmlOperation op = {};
  dml_op_begin(&op, node, DML_UPDATE);
  ValueVector* new_row = dml_new_row(&op);
  dml_update_row(context, &op, row, new_row);
  mem_free(new_row);
  dml_op_end(&op);
}

void dml_catalog_delete(StatementContext* context, TableCursor* node, const RowId* row) {
  DmlOperation op = {};
  dml_op_begin(&op, node, DML_DELETE);
  dml_prepare_delete(&op);
  dml_delete_row(context, &op, row);
  dml_op_end(&op);
}

// The catalog's system-table rows change through the same row operations.
const int dml_catalog_hooks_installed = (cat_row_insert_hook = dml_insert_row,
                                         cat_row_update_hook = dml_catalog_update,
                                         cat_row_delete_hook = dml_catalog_delete, 1);

}  // namespace

// ---- Searched UPDATE and DELETE over cursors ------------------------------------------------

namespace {

// The collected row ids of a searched statement, in chunks of the default
// heap (in the order the plan gave them).
struct RowChunk {
  RowChunk* next;
  uint16_t n;
  RowId rows[64];  // small enough for a heap block of any page size
};

void free_chunks(RowChunk* c) {
  while (c) {
    RowChunk* next = c->next;
    mem_free(c);
    c = next;
  }
}

// Every row the plan yields (locked as the node's scan stops on it): their
// ids, or null with *count 0.
RowChunk* collect_rows(StatementContext* cursor, TableCursor* node, bool single, uint32_t* count) {
  RowChunk* first = nullptr;
  RowChunk* last = nullptr;
  *count = 0;
  while (!error_now() && pexec_fetch_next(cursor)) {
    if (!last || last->n == 64) {
      auto* c = static_cast<RowChunk*>(mem_alloc_default(sizeof(RowChunk)));
      c->next = nullptr;
      c->n = 0;
      if (last) last->next = c;
      else first = c;
      last = c;
    }
    last->rows[last->n++] = node->scan->row;
    ++*count;
    if (single) break;
  }
  return first;
}

// The node stands on the collected row again (its values read afresh);
// false when the row is gone.
bool stand_on(TableCursor* node, const RowId* row) {
  pexec_node_free_row(node);
  if (!tscan_position_at_row(node->scan, node->table, row)) return false;
  tscan_position_copy(node->scan, node->table, row);
  vec_invalidate(node->row);
  return true;
}

// Runs change(row id) on every row the opened plan yields: collected first
// (then each row read afresh) or as the plan goes; stops at an error and
// after one row of a single-row block.  The count of rows changed; -1 when
// collecting found none (or failed).
template <typename F>
int32_t change_rows(StatementContext* cursor, TableCursor* node, bool collect, bool single, uint32_t* mark,
                    F&& change) {
  RowChunk* rows = nullptr;
  if (collect) {
    uint32_t k;
    rows = collect_rows(cursor, node, single, &k);
    // No row to change is no error: the statement goes on with 0 rows, so
    // that its after-statement triggers fire as its before-statement ones did.
    if (!k && error_now()) return -1;
    dml_unmark_for_update(cursor);
  }
  *mark = conn_atomic_begin();
  int32_t count = 0;
  if (collect) {
    for (RowChunk* c = rows; c && !error_now(); c = c->next)
      for (uint16_t i = 0; i < c->n && !error_now(); i++) {
        if (!stand_on(node, &c->rows[i])) continue;
        change(&c->rows[i]);
        if (!error_now()) count++;
      }
    free_chunks(rows);
    return count;
  }
  while (!error_now() && pexec_fetch_next(cursor)) {
    RowId r = node->scan->row;
    change(&r);
    if (error_now()) break;
    count++;
    if (single) break;
  }
  return count;
}

bool block_reads_table(QueryBlock* block, TableDef* table, int depth) {
  if (!block || depth > 64) return false;
  for (TableCursor* t = block->cursors; t; t = t->next_cursor)
    if (t->table == table) return true;
  for (QueryBlock* child = block->first_child; child; child = child->next_sibling)
    if (block_reads_table(child, table, depth + 1)) return true;
  return false;
}

}  // namespace

extern "C" {

TableCursor* dml_first_target_node(StatementContext* cursor) {
  for (TableCursor* t = cursor->current_block->table_nodes; t; t = t->next_node)
    if (!(t->marks & TCUR_MARK_NOT_TARGET)) return t;
  return nullptr;
}

uint16_t dml_mark_for_update(TableCursor* from, int16_t changed_only) {
  uint16_t n = 0;
  for (TableCursor* t = from; t; t = t->next_node) {
    if (t->marks & TCUR_MARK_NOT_TARGET) continue;
    if (changed_only && !t->changes) continue;
    t->exec_byte |= TCUR_EXEC_FOR_UPDATE;
    n++;
  }
  return n;
}

void dml_unmark_for_update(StatementContext* cursor) {
  for (TableCursor* t = cursor->current_block->table_nodes; t; t = t->next_node)
    t->exec_byte &= (uint8_t)~TCUR_EXEC_FOR_UPDATE;
}

int16_t dml_table_in_blocks(QueryBlock* block, TableDef* table) {
  for (QueryBlock* child = block->first_child; child; child = child->next_sibling)
    if (block_reads_table(child, table, 0)) return 1;
  return 0;
}

int16_t dml_changes_touch_index(TableCursor* node, IndexDef* index) {
  for (IndexDef* ix = index ? index : node->table->indexes; ix; ix = index ? nullptr : ix->next)
    for (uint16_t i = 0; i < ix->key_count; i++)
      if (entry(node->changes, ix->keys[i].column->position)) return 1;
  return 0;
}

uint32_t dml_delete_all(StatementContext* cursor) {
  QueryBlock* block = cursor->current_block;
  TableCursor* node = dml_first_target_node(cursor);
  if (!node) return 0;
  DmlOperation op = {};
  dml_op_begin(&op, node, DML_DELETE);
  // One table is deleted from; more are refused rather than reported as no
  // rows.
  if (dml_mark_for_update(node, 0) != 1) {
    stmt_set_status(DML_STATUS_NOT_CHANGEABLE);
    dml_op_end(&op);
    return 0;
  }
  bool collect = node->next_node || node != block->table_nodes || (op.flags & (DML_ROW_TRIGGERS | DML_TRANSITION)) ||
                 dml_table_in_blocks(block, node->table);
  bool single = (block->flags2 & QB2_SINGLE_ROW) != 0;
  dml_prepare_delete(&op);
  dml_fire_before_statement(&op);
  if (error_now()) {
    dml_op_end(&op);
    return 0;
  }
  pexec_open(cursor);
  uint32_t mark = 0;
  int32_t changed = change_rows(cursor, node, collect, single, &mark,
                                [&](const RowId* r) { dml_delete_row(cursor, &op, r); });
  if (changed < 0) {
    dml_op_end(&op);
    return 0;
  }
  uint32_t count = (uint32_t)changed;
  if (!error_now() && (op.flags & DML_AFTER_STATEMENT)) {
    sqlca_set_row_count(count);
    dml_fire_triggers(&op, DML_DELETE + 3);
  }
  dml_atomic_end(mark);
  dml_op_end(&op);
  return error_now() ? 0 : count;
}

uint32_t dml_update_all(StatementContext* cursor) {
  QueryBlock* block = cursor->current_block;
  TableCursor* node = dml_first_target_node(cursor);
  if (!node) return 0;
  uint16_t n = dml_mark_for_update(node, 1);
  if (n == 0) return 0;
  // The first changed node is updated (several changed nodes of one
  // statement are refused).
  while (node && !node->changes) node = node->next_node;
  if (n != 1 || !node) {
    stmt_set_status(DML_STATUS_NOT_CHANGEABLE);
    return 0;
  }
  DmlOperation op = {};
  dml_op_begin(&op, node, DML_UPDATE);
  bool single = (block->flags2 & QB2_SINGLE_ROW) != 0;
  // The scanned index is chosen when the plan opens: any index whose key an
  // assignment touches makes the rows be collected first.
  bool collect = !single && (node != block->table_nodes || node->next_node ||
                             (op.flags & (DML_ROW_TRIGGERS | DML_TRANSITION)) ||
                             dml_table_in_blocks(block, node->table) || dml_changes_touch_index(node, nullptr));
  ValueVector* new_row = dml_new_row(&op);
  dml_fire_before_statement(&op);
  if (error_now()) {
    mem_free(new_row);
    dml_op_end(&op);
    return 0;
  }
  pexec_open(cursor);
  uint32_t mark = 0;
  int32_t changed = change_rows(cursor, node, collect, single, &mark,
                                [&](const RowId* r) { dml_update_row(cursor, &op, r, new_row); });
  if (changed < 0) {
    mem_free(new_row);
    dml_op_end(&op);
    return 0;
  }
  uint32_t count = (uint32_t)changed;
  mem_free(new_row);
  if (!error_now() && (op.flags & DML_AFTER_STATEMENT)) {
    sqlca_set_row_count(count);
    dml_fire_triggers(&op, DML_UPDATE + 3);
  }
  dml_op_end(&op);
  dml_atomic_end(mark);
  // The count is the rows updated, also for a single-row block.
  return error_now() ? 0 : count;
}

uint32_t dml_insert_from_query(StatementContext* cursor) {
  QueryBlock* block = cursor->current_block;
  TableCursor* target = block->table_nodes;
  QueryBlock* source = block->first_child;
  if (!target || !source) return 0;
  DmlOperation op = {};
  dml_op_begin(&op, target, DML_INSERT);
  TableDef* t = target->table;
  if (!target->changes) target->changes = vec_alloc(cursor, t->column_count);
  ValueVector* changes = target->changes;
  // The entries the source does not give: filled with the defaults (and
  // AUTOINCREMENT numbers) for every row, once its values can be read.
  ValueVector* given = vec_alloc(cursor, t->column_count);
  for (uint16_t i = 0; i < given->count; i++) vec_set(given, i, entry(changes, i));
  auto fill = [&]() {
    for (uint16_t i = 0; i < changes->count; i++)
      if (!vec_get(given, i)) vec_set(changes, i, nullptr);
    target->changes = changes;
    dml_fill_insert_defaults(cursor);
  };
  dml_fire_before_statement(&op);
  pexec_open(cursor);
  // The rows of a source that reads the target (or of any source when the
  // target has insert triggers) are collected first into the source's work
  // table, so that the rows inserted are the source's rows as they stood
  // before the first insert; the fetch below then reads the stored rows.
  bool collect = dml_table_in_blocks(block, t) ||
                 (db_current && (db_current->options[2] & DBO3_TRIGGERS) &&
                  (t->triggers[0] || t->triggers[1] || t->triggers[2] || t->triggers[3]));
  // The source block is made under the statement's block, but its rows are
  // kept as they come: the work table made for them is a plain one, never
  // one that merges duplicates the way a subquery's does.
  uint8_t nested = (uint8_t)(source->flags & QB_SUBQUERY);
  if (collect) {
    if (!(source->flags & QB_MATERIALISED)) source->flags &= (uint8_t)~QB_SUBQUERY;
    wt_count_rows(source);
  }
  uint32_t count = 0;
  while (!error_now() && pexec_block_fetch_next(source)) {
    pexec_unpin_all(cursor);
    fill();
    if (!error_now()) row_insert_with_upkeep(cursor, &op);
    if (error_now()) break;
    count++;
  }
  source->flags |= nested;
  target->changes = changes;
  if (!error_now() && (op.flags & DML_AFTER_STATEMENT)) {
    sqlca_set_row_count(count);
    dml_fire_triggers(&op, DML_INSERT + 3);
  }
  dml_op_end(&op);
  return error_now() ? 0 : count;
}

// ---- Positioned UPDATE and DELETE -------------------------------------------------------------

int16_t dml_delete_current_in(StatementContext* cursor, TableCursor* node) {
  if (!node) node = dml_first_target_node(cursor);
  if (!node || !node->scan) return 0;
  DmlOperation op = {};
  dml_op_begin(&op, node, DML_DELETE);
  RowId row = node->scan->row;
  if (row.slot == ROW_NO_SLOT || !dml_lock_row(node, &row)) {
    dml_op_end(&op);
    return 0;
  }
  dml_prepare_delete(&op);
  uint32_t mark = conn_atomic_begin();
  dml_fire_before_statement(&op);
  if (!error_now()) dml_delete_row(cursor, &op, &row);
  if (!error_now() && (op.flags & DML_AFTER_STATEMENT)) {
    sqlca_set_row_count(1);
    dml_fire_triggers(&op, DML_DELETE + 3);
  }
  dml_atomic_end(mark);
  dml_op_end(&op);
  expr_release_context(cursor);
  return error_now() ? 0 : 1;
}

int16_t dml_delete_current(StatementContext* cursor) { return dml_delete_current_in(cursor, nullptr); }

void dml_update_current(StatementContext* cursor) {
  uint32_t mark = conn_atomic_begin();
  for (TableCursor* node = cursor->current_block->table_nodes; node && !error_now(); node = node->next_node) {
    if (!node->changes || !node->scan) continue;
    RowId row = node->scan->row;
    if (row.slot == ROW_NO_SLOT || !dml_lock_row(node, &row)) break;
    DmlOperation op = {};
    dml_op_begin(&op, node, DML_UPDATE);
    ValueVector* new_row = dml_new_row(&op);
    dml_fire_before_statement(&op);
    if (!error_now()) dml_update_row(cursor, &op, &row, new_row);
    mem_free(new_row);
    if (!error_now() && (op.flags & DML_AFTER_STATEMENT)) {
      sqlca_set_row_count(1);
      dml_fire_triggers(&op, DML_UPDATE + 3);
    }
    dml_op_end(&op);
  }
  dml_atomic_end(mark);
  expr_release_context(cursor);
}

}  // extern "C"

// A reversal and a replay run the row and index operations through hooks.
static const int dml_storage_hooks = [] {
  undo_index_delete_hook = dml_index_delete_all;
  undo_index_insert_hook = dml_index_insert_all;
  undo_index_replace_hook = dml_index_replace_changed;
  replay_row_insert_hook = dml_table_insert;
  replay_row_delete_hook = dml_table_delete;
  replay_row_update_hook = dml_table_update;
  replay_find_row_hook = dml_find_row;
  return 0;
}();
