// Statement execution support.
#include "engine/statements/stmtexec.h"

#include "engine/statements/procexec.h"

#include <stdio.h>
#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/statements/dmlrow.h"
#include "engine/statements/dmlstmt.h"
#include "engine/statements/options.h"
#include "engine/catalog/perm.h"
#include "engine/statements/plantext.h"
#include "engine/statements/qcompile.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlda.h"
#include "engine/statements/sqlvars.h"
#include "engine/values/exprnode.h"
#include "engine/values/fnstring.h"
#include "engine/values/fnsystem.h"
#include "engine/query/pexec.h"
#include "engine/query/planest.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/base/valvec.h"
#include "engine/sql/parser.h"
#include "engine/sql/procstmt.h"
#include "engine/sql/ptree.h"
#include "engine/sql/scanner.h"
#include "engine/sql/sqldialect.h"
#include "engine/sql/stmtrec.h"
#include "engine/sql/unparse.h"
#include "engine/storage/dbflags.h"
#include "engine/base/memheap.h"
#include "engine/base/conn.h"

extern "C" {

// A subquery: a new block under the current block (after its last nested
// block), the query compiled into it; null when it cannot be compiled.
QueryBlock* stmt_compile_nested_block(StatementContext* context, void* query) {
  if (sqlca_error_pending() || !query) return nullptr;
  QueryBlock* parent = context->current_block;
  QueryBlock* b = tcur_query_block_new(context);
  b->flags |= QB_SUBQUERY;
  b->parent = parent;
  QueryBlock** link = &parent->first_child;
  while (*link) link = &(*link)->next_sibling;
  *link = b;
  context->current_block = b;
  query_compile_expression(context, query);
  context->current_block = parent;
  return sqlca_error_pending() ? nullptr : b;
}

int16_t stmt_value_may_be_null(Value* v) {
  if (!v) return 1;
  if (v->node & NODE_CONSTANT) return (v->state & VAL_NULL) ? 1 : 0;
  if (v->state & VAL_COLUMN) {
    ColumnRef* r = expr_column_source(v);
    if (!r || !r->column) return 1;
    return (r->column->flags & COLUMN_NULLABLE) || (r->cursor && (r->cursor->marks & TCUR_MARK_NULL_SIDE)) ? 1 : 0;
  }
  if (!v->slot_count) return 1;
  for (uint16_t i = 0; i < v->slot_count; i++)
    if (stmt_value_may_be_null(v->slots[i].arg)) return 1;
  return 0;
}

}  // extern "C"

namespace {

// A count as the reply reports it.
int32_t reported(uint32_t n) { return n > 2147483647u ? -2147483647 : (int32_t)n; }

uint16_t select_items(QueryBlock* b) {
  uint16_t n = 0;
  for (SelectEntry* e = b ? b->select_list : nullptr; e; e = e->next) n++;
  return n;
}

// The top block is one row of aggregates: it reads only a grouped
// subquery that aggregates without grouping values.
bool single_aggregate_row(StatementContext* c) {
  QueryBlock* b = c->main_block;
  if (!b || b->table_nodes) return false;
  bool group = false;
  for (ConditionItem* i = b->items; i; i = i->next) {
    if (i->kind == PRED_SCAN_NEXT || i->kind == PRED_UNION || i->kind == PRED_COUNTER) return false;
    if (i->kind != PRED_GROUP) continue;
    QueryBlock* child = i->u.group.child;
    if (group || !child || child->group_list || !child->aggregate_list) return false;
    group = true;
  }
  return group;
}

// With an error pending the context is dropped: true.
bool dropped_on_error(StatementContext* c) {
  if (!sqlca_error_pending()) return false;
  stmt_context_drop(c);
  return true;
}

bool row_counts_on() { return db_current && (db_current->options[0] & DBO1_ROW_COUNTS); }

// The exact row count: to row 1,000,000,000 and back before the first row.
bool exact_row_count(StatementContext* c, int32_t* rows) {
  int32_t moved = 0;
  pexec_fetch(c, 1, 1000000000, &moved);
  if (sqlca_error_pending()) return false;
  *rows = 999999999 - moved;
  pexec_fetch(c, 1, 0, &moved);
  return !sqlca_error_pending();
}

bool materialises(QueryBlock* b) { return b->start_item && b->start_item->kind == PRED_WORK_READ; }

// One block's table list: its table nodes by ascending table number.
void summary_tables(QueryBlock* b, ValueReader* t) {
  TableCursor* last = nullptr;
  for (;;) {
    TableCursor* next = nullptr;
    for (TableCursor* n = b->table_nodes; n; n = n->next_node) {
      uint16_t id = n->table ? n->table->id : 0;
      auto after = [](TableCursor* x, uint16_t xid, TableCursor* y) {
        uint16_t yid = y->table ? y->table->id : 0;
        return xid > yid || (xid == yid && x > y);
      };
      if (last && !after(n, id, last)) continue;
      if (!next || after(next, next->table ? next->table->id : 0, n)) next = n;
    }
    if (!next) return;
    if (last) longval_append_cstr(t, ", ");
    longval_append_cstr(t, next->table && next->table->name ? next->table->name->text : "");
    if (next->index) {
      longval_append_cstr(t, " (");
      longval_append_cstr(t, next->index->name ? next->index->name->text : "");
      longval_append_cstr(t, ")");
    } else {
      longval_append_cstr(t, " (seq)");
    }
    last = next;
  }
}

void summary_writer(ValueReader* t, void* argument) {
  auto* c = static_cast<StatementContext*>(argument);
  QueryBlock* top = c->main_block;
  bool first = true;
  for (QueryBlock* b = top; b; b = plan_next_block(b, top)) {
    if (!b->table_nodes) continue;
    if (!first) longval_append_cstr(t, ": ");
    first = false;
    if (materialises(b)) longval_append_cstr(t, "TEMPORARY TABLE ");
    summary_tables(b, t);
  }
}

void plan_writer(ValueReader* t, void* argument) { plan_text_statement(static_cast<StatementContext*>(argument), t); }

// The statement of a plan() or explanation() argument compiled into a
// context of the heap (a query or a view's query) or by its own compiler
// (DELETE, INSERT, UPDATE); null for a statement that has no plan.
StatementContext* compile_for_text(MemHeap* heap, StatementRecord* root) {
  switch (root->kind) {
    case 6: return root->node ? stmt_delete_compile(static_cast<DeleteRecord*>(root->node), 0) : nullptr;
    case 15: return root->node ? stmt_insert_compile(static_cast<InsertRecord*>(root->node), 0, 0) : nullptr;
    case 17: return root->node ? stmt_update_compile(static_cast<UpdateRecord*>(root->node), 0) : nullptr;
    case 16: {
      auto* q = static_cast<OrderedQuery*>(root->node);
      return q ? query_compile(heap, q->query, q->order_by, 0, -1, 0) : nullptr;
    }
    case 5: {
      auto* view = static_cast<ViewRecord*>(root->node);
      return view ? query_compile_plain(heap, view->query) : nullptr;
    }
    default: return nullptr;
  }
}

// A text image as a string value of the context (freed with it).
Value* context_text(StatementContext* c, uint8_t* image) {
  Value* v = unparse_as_string_constant(image);
  v->state |= VAL_LISTED;
  v->next = c->values;
  c->values = v;
  return v;
}

}  // namespace

extern "C" {

// ---- Opening ---------------------------------------------------------------------------------

int16_t stmt_open_cursor(StatementContext* c, int16_t row_count, int16_t warn) {
  pexec_open(c);
  if (dropped_on_error(c)) return 0;
  int32_t rows;
  if (uint32_t plain = tscan_cursor_table_rows(c)) {
    rows = reported(plain);
  } else if (single_aggregate_row(c)) {
    rows = 1;
  } else if (row_count && row_counts_on()) {
    if (!exact_row_count(c, &rows)) {
      stmt_context_drop(c);
      return 0;
    }
  } else {
    rows = c->result_rows ? -reported(c->result_rows) : -1;
  }
  sqlca_set_row_count((uint32_t)rows);
  int16_t work = stmt_plan_summary(c, 0);
  if (work && warn) stmt_set_status(STMT_STATUS_PLAN_WORK_TABLE);
  return 1;
}

int16_t stmt_reopen_cursor(StatementContext* c, int16_t isolation, uint16_t options) {
  tcur_set_options(c, isolation, (options & STMT_OPTION_KEYSET) ? 1 : 0, (options & STMT_OPTION_SECOND) ? 1 : 0);
  return stmt_open_cursor(c, 1, 1);
}

void stmt_cursor_reset(StatementContext* c) {
  if (!c || !c->current_block) return;
  pexec_restart(c->current_block);
}

void stmt_context_drop(StatementContext* c) { tcur_context_free(c); }

StatementContext* stmt_open_query(const void* heap, OrderedQuery* query, uint32_t sqlda, int16_t isolation,
                                  uint16_t options) {
  if (!query) return nullptr;
  StatementContext* c = query_compile(heap, query->query, query->order_by, sqlda, isolation, options);
  if (!c || !stmt_open_cursor(c, 1, 1)) return nullptr;
  return c;
}

// The INTO variables of a query: those of its (first) SELECT body.
static ListNode* into_list_of(void* node) {
  for (int guard = 0; node && guard < 256; guard++) {
    ParseNode* p = static_cast<ParseNode*>(node);
    if (p->kind == NODE_SELECT) return static_cast<SelectNode*>(node)->into;
    if (p->kind != NODE_PARENTHESES && p->kind != 36 && p->kind != 37) return nullptr;
    node = p->operand[0];
  }
  return nullptr;
}

int16_t stmt_query_is_result_set(OrderedQuery* query) { return query && !into_list_of(query->query) ? 1 : 0; }

void stmt_select_into(OrderedQuery* query, uint32_t in, uint32_t out) {
  if (!query) return;
  Connection* conn = conn_current;
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  StatementContext* c = stmt_open_query(heap, query, in, -1, 0);
  if (c) {
    MemHeap* saved_heap = conn ? conn->current_heap : nullptr;
    if (conn) conn->current_heap = heap;
    if (stmt_fetch_rows(c, 1, 1, out, 0, 0) && !sqlca_error_pending()) {
      ListNode* into = into_list_of(query->query);
      if (into) var_select_into(c, into);
      if (!sqlca_error_pending()) {
        // A second row makes it no single-row query; otherwise the first
        // fetch's status and row count stand.
        Status first = err_pending();
        uint32_t rows = conn ? conn->row_count : 0;
        err_set_status_only(0);
        if (stmt_fetch_rows(c, 0, 1, 0, 0, 0)) {
          err_set(0);
          stmt_set_status(STMT_STATUS_SECOND_ROW);
        } else if (!sqlca_error_pending()) {
          err_set_status_only(first);
          if (conn) conn->row_count = rows;
        }
      }
    }
    if (conn) conn->current_heap = saved_heap;
    stmt_context_drop(c);
  }
  mem_heap_destroy(&heap);
}

StatementContext* stmt_compile_query(const void* heap, OrderedQuery* query) {
  return query ? query_compile(heap, query->query, query->order_by, 0, -1, 0) : nullptr;
}

StatementContext* stmt_open_insert_cursor(const void* heap, InsertRecord* insert, uint32_t sqlda, int16_t isolation,
                                          uint16_t options) {
  if (!insert || !insert->table) return nullptr;
  StatementContext* c = tcur_context_new(heap);
  tcur_set_options(c, isolation, (options & STMT_OPTION_KEYSET) ? 1 : 0, (options & STMT_OPTION_SECOND) ? 1 : 0);
  TableCursor* target = table_lookup_for_compile(c, insert->table);
  if (target && query_bind_host_values(c, sqlda)) {
    if (insert->columns) {
      for (ListNode* l = insert->columns; l && !sqlca_error_pending(); l = l->next) {
        auto* name = static_cast<const char*>(l->item);
        int16_t from_child = 0;
        ColumnRef* ref = tcur_resolve_column(c->current_block, nullptr, name, &from_child);
        if (!ref) {
          stmt_set_status_text(BIND_STATUS_NO_COLUMN, name);
          break;
        }
        tcur_select_add(c, expr_column(ref));
      }
    } else {
      tcur_add_all_column_refs(target);
      tcur_select_all(c);
    }
  }
  if (!sqlca_error_pending() && perm_check_statement(c, PERM_INSERT) && stmt_open_cursor(c, 0, 1)) return c;
  tcur_context_free(c);
  return nullptr;
}

uint16_t stmt_describe_into_sqlda(OrderedQuery* query, uint32_t sqlda, uint16_t first, StatementContext* compiled) {
  StatementContext* c = compiled;
  MemHeap* heap = nullptr;
  if (!c) {
    mem_heap_create(&heap);
    c = query ? query_compile_plain(heap, query->query) : nullptr;
  }
  uint16_t next = c ? stmt_describe_context(c, query ? query->query : nullptr, sqlda, first) : first;
  if (!compiled) {
    tcur_context_free(c);
    mem_heap_destroy(&heap);
  }
  return next;
}

StatementContext* stmt_context_of_heap(MemHeap* heap) {
  if (!heap) return nullptr;
  // The first block of a heap lies at a fixed place of its first page.
  auto* first = reinterpret_cast<uint8_t*>(heap) + MEM_FIRST_BLOCK_FIRST_PAGE + 2;
  if (mem_block_tag(first) != TCUR_TAG_CONTEXT || mem_block_size(first) < sizeof(StatementContext) + 2)
    return nullptr;
  return reinterpret_cast<StatementContext*>(first);
}

// ---- Fetching ---------------------------------------------------------------------------------

int16_t stmt_fetch_rows(StatementContext* c, int16_t direction, int32_t offset, uint32_t sqlda, uint16_t options,
                        uint16_t count) {
  uint16_t n = sqlda ? sqlda_get_count(sqlda, nullptr) : 0;
  uint16_t k = select_items(c->main_block);
  uint16_t m;
  uint32_t most = count ? count : 1;
  if (count > 0) {
    m = k < n ? k : n;
    // Never more rows than the entries in use hold.
    if (count > 1 && k) most = n / k ? (n / k < count ? n / k : count) : 1;
  } else {
    m = n;
  }
  uint32_t stored = 0;
  bool ended_with_rows = false;
  for (bool first = true;; first = false) {
    int32_t step = first ? offset : 1;
    int32_t moved = 0;
    // A warning of a row stored (a truncated value) is no error of the next
    // move: it is kept aside and stands again unless the move sets another.
    Status warning = status_is_error(err_pending()) ? 0 : err_pending();
    if (warning) err_set_status_only(0);
    uint8_t st = pexec_fetch(c, first && direction == 1 ? 1 : 0, step, &moved);
    if (warning && !err_pending()) err_set_status_only(warning);
    if (first) sqlca_set_row_count((uint32_t)((int64_t)step - moved));
    if (st == PEXEC_ROW || st == PEXEC_CHANGED) {
      if (options & STMT_OPTION_LOCK_FETCHED) {
        dml_lock_current_rows(c);
        if (sqlca_error_pending()) break;
      }
      if (st == PEXEC_CHANGED) stmt_set_status(STMT_STATUS_ROW_WARNING);
      int16_t ok = 1;
      if (sqlda) ok = sqlda_store_row(c, sqlda, (uint16_t)(stored * k), (uint16_t)(stored * k + m));
      stored++;
      if (!ok) break;
      if (stored >= most || st == PEXEC_CHANGED) {
        ended_with_rows = true;
        break;
      }
      continue;
    }
    if (st == PEXEC_DELETED) {
      stmt_set_status(STMT_STATUS_NO_CURRENT_ROW);
    } else if (st == PEXEC_NO_ROW && stored) {
      // Back onto the last row stored.
      if (pexec_fetch(c, 0, -1, &moved) == PEXEC_CHANGED) stmt_set_status(STMT_STATUS_ROW_WARNING);
      ended_with_rows = true;
    }
    break;
  }
  if (!sqlca_error_pending() && !stored) stmt_set_status(STMT_STATUS_NO_ROW);
  if (count > 1) {
    for (uint32_t i = stored * k; i < n; i++) sqlda_set_indicator(sqlda, (uint16_t)i, -1);
    sqlca_set_row_count(stored);
  }
  return ended_with_rows && !sqlca_error_pending() ? 1 : 0;
}

void stmt_get_column_data(StatementContext* c, uint16_t column, uint32_t offset, uint32_t sqlda) {
  uint8_t st = pexec_row_status(c);
  if (st != PEXEC_ROW && st != PEXEC_CHANGED) {
    stmt_set_status(STMT_STATUS_NO_CURRENT_ROW);
    return;
  }
  SelectEntry* e = c->main_block->select_list;
  for (uint16_t i = 1; e && i < column; i++) e = e->next;
  if (!column || !e) {
    stmt_set_status(STMT_STATUS_NO_ITEM);
    return;
  }
  if (offset == 0) {
    sqlda_store_entry(c, e, sqlda, 0);
    return;
  }
  Value* v = val_eval(e->value);
  bool text = v->type && (v->type->kind & TYPE_KIND_STRING);
  bool long_value = text && !(v->state & VAL_NULL) &&
                    ((v->type->kind & TYPE_KIND_LONG) || (v->d.data && v->d.data[0] == TYPE_LONG_MARKER));
  if (!long_value) {
    stmt_set_status(STMT_STATUS_NOT_LONG);
    return;
  }
  uint16_t sqln = 0, length = 0;
  sqlda_get_count(sqlda, &sqln);
  uint16_t code = 0;
  if (!sqlda_var_info(sqlda, 0, &code, nullptr, nullptr)) return;
  sqlda_get_var(sqlda, 0, &length, nullptr);
  uint16_t host_type = sqlda_host_conversion_type(sqlda_client_type(code));
  uint32_t piece = longval_string_data_length(host_type, length);
  uint32_t total = str_length(v->d.data);
  uint32_t n = offset >= total ? 0 : (total - offset < piece ? total - offset : piece);
  // The piece is a text of the entry's own type when that is a text type,
  // so that storing it makes no conversion node and it can go at once.
  bool own = host_type >= TYPE_STRING && host_type <= TYPE_LONG_BINARY;
  Value* part = val_alloc(c, 0);
  val_set_type(part, own ? host_type : v->type->code, 0, 0);
  fstr_set_part(part, v->d.data, offset, n);
  part->state = (uint8_t)((part->state | VAL_VALID) & ~VAL_NULL);
  part->size = (uint16_t)(n > 32767 ? 32767 : n);
  sqlda_store_value(c, part, sqlda, 0);
  if (own) {
    type_release_data(part);
    val_free(part);
  } else {
    part->state |= VAL_LISTED;
    part->next = c->values;
    c->values = part;
  }
  sqlca_set_row_count(total);
}

// ---- Plan summary and description ---------------------------------------------------------------

Value* stmt_plan_summary_value(StatementContext* c, int16_t* work_table) {
  int16_t work = 0;
  for (QueryBlock* b = c->main_block; b; b = plan_next_block(b, c->main_block))
    if (materialises(b)) work = 1;
  if (work_table) *work_table = work;
  return context_text(c, plan_text_build(summary_writer, c));
}

int16_t stmt_plan_summary(StatementContext* c, uint32_t sqlda) {
  if (!sqlca_error_pending() && c->main_block) sqlca_set_estimate(c->main_block->best_cost);
  int16_t work = 0;
  Value* text = stmt_plan_summary_value(c, &work);
  if (sqlda) {
    sqlda_store_value(c, text, sqlda, 0);
  } else {
    err_append_argument(val_text(text));
  }
  // The rows the plan read give back their pages.
  pexec_unpin_all(c);
  return work;
}

}  // extern "C"

namespace {

// What DESCRIBE tells of one select item.
struct ItemDescription {
  uint16_t type;
  int16_t nullable;
  int32_t length;
  uint16_t scale;
  int16_t indicator;  // 8192 a column of a table, 10240 one with AUTOINCREMENT, else 0
  char name[130];
};

// The select list of the query's first SELECT (its items name the columns).
ListNode* first_select_items(void* query) {
  while (query && static_cast<ParseNode*>(query)->kind != 57) {
    auto* node = static_cast<ParseNode*>(query);
    if (node->kind == 15 || node->kind == 36 || node->kind == 37) query = node->operand[0];
    else query = nullptr;
  }
  return query ? static_cast<SelectNode*>(query)->select_list : nullptr;
}

// The column whose name labels a select item: the column the query reads
// it from (a view's own column, not the base column under it).  Where one
// cursor holds the value under two names (a view listing a column twice),
// a plain column reference is labelled by the name it was written with.
ColumnDef* label_column(SelectEntry* e, void* item) {
  ColumnRef* ref = e->source;
  if (!ref) return nullptr;
  auto* written = static_cast<ColumnRefNode*>(item);
  TableCursor* t = ref->cursor;
  if (written && written->kind == NODE_COLUMN_REF && written->column && t && t->row) {
    NameEntry* name = mem_name_find(written->column);
    for (ColumnRef* r = t->column_refs; r && name; r = r->next)
      if (r->column->name == name && r->column->position < t->row->count &&
          vec_get(t->row, r->column->position) == e->value)
        return r->column;
  }
  return ref->column;
}

// The description of a compiled select item and its parse item (null: none);
// its name at most `longest` characters.
void describe_item(SelectEntry* e, void* item, uint16_t longest, ItemDescription* out) {
  if (longest > sizeof out->name - 1) longest = sizeof out->name - 1;
  Value* v = e->value;
  uint16_t type = v->type ? v->type->code : TYPE_NULL;
  int32_t length = v->size;
  uint16_t scale = 0;
  switch (type) {
    case TYPE_NULL:
      type = TYPE_SMALLINT;
      length = 2;
      break;
    case TYPE_DECIMAL:
    case TYPE_BASE100:
    case TYPE_BASE100_RECORD:
      length = v->size & 0xFF;
      scale = (uint16_t)(v->size >> 8);
      break;
    case TYPE_DATE: length = (int32_t)strlen(option_text(OPT_DATE_FORMAT)); break;
    case TYPE_TIME: length = (int32_t)strlen(option_text(OPT_TIME_FORMAT)); break;
    case TYPE_DATETIME: length = (int32_t)strlen(option_text(OPT_TIMESTAMP_FORMAT)); break;
    default: break;
  }
  out->type = type;
  out->length = length;
  out->scale = scale;
  out->nullable = stmt_value_may_be_null(v);
  ColumnRef* ref = (v->state & VAL_COLUMN) ? expr_column_source(v) : e->source;
  ColumnDef* column = ref ? ref->column : nullptr;
  out->indicator = column ? (int16_t)((column->flags & COLUMN_AUTOINCREMENT) ? 10240 : 8192) : 0;
  // Name: the alias, the column's name, the expression's text.
  char* name = out->name;
  snprintf(name, (size_t)longest + 1, "expression");
  auto* node = static_cast<ParseNode*>(item);
  ColumnDef* labelled = label_column(e, item);
  if (!labelled) labelled = column;
  if (node && node->kind == 6 && static_cast<AliasNode*>(item)->name) {
    snprintf(name, (size_t)longest + 1, "%s", static_cast<AliasNode*>(item)->name);
  } else if (labelled && labelled->name) {
    snprintf(name, (size_t)longest + 1, "%s", labelled->name->text);
  } else if (node) {
    uint8_t* image = unparse_expression(node);
    ValueReader r;
    longval_reader_open(&r, image);
    // The unparsed text keeps the statement's line breaks (an expression
    // on the third line starts with two): a name is one line, its blanks
    // and breaks each one blank, none at its ends nor inside parentheses'
    // ends.
    char text[4 * sizeof out->name];
    uint32_t k = r.length < sizeof text ? r.length : (uint32_t)sizeof text;
    longval_read_bytes(&r, text, k);
    longval_reader_close(&r);
    unparse_release_text(image);
    uint32_t n = 0;
    for (uint32_t j = 0; j < k && n < longest; j++) {
      bool blank = text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n';
      if (blank && (n == 0 || name[n - 1] == ' ' || name[n - 1] == '(')) continue;
      if (text[j] == ')' && n > 0 && name[n - 1] == ' ') n--;
      name[n++] = blank ? ' ' : text[j];
    }
    while (n > 0 && name[n - 1] == ' ') n--;
    name[n] = 0;
    if (!n) snprintf(name, (size_t)longest + 1, "expression");
  }
}

// The longest name of a result column of a procedure (as its parameter rows
// keep names).
constexpr uint16_t kResultNameMax = 128;

}  // namespace

extern "C" {

uint16_t stmt_describe_context(StatementContext* c, void* query, uint32_t sqlda, uint16_t first) {
  uint16_t sqln = 0;
  sqlda_get_count(sqlda, &sqln);
  ListNode* items = first_select_items(query);
  uint16_t i = first;
  for (SelectEntry* e = c->main_block->select_list; e; e = e->next, i++) {
    void* item = items ? items->item : nullptr;
    if (items) items = items->next;
    // An item past the allocated entries is counted, not written: the count
    // tells the client how large an area the statement needs.
    if (i >= sqln) continue;
    ItemDescription d;
    describe_item(e, item, SQLDA_NAME_MAX, &d);
    if (!sqlda_describe_var(sqlda, i, d.type, d.nullable, d.length, d.scale, d.name, (uint16_t)strlen(d.name),
                            d.indicator))
      break;
  }
  return i;
}

void* stmt_describe_select(ParserState* state, OrderedQuery* query) {
  if (!state || !state->root || !query || !query->query) return nullptr;
  Status before = err_pending();
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  StatementContext* c = query_compile_plain(heap, query->query);
  ParamColumnDef* first = nullptr;
  ParamColumnDef* last = nullptr;
  if (c && c->main_block && !sqlca_error_pending()) {
    ListNode* items = first_select_items(query->query);
    for (SelectEntry* e = c->main_block->select_list; e; e = e->next) {
      void* item = items ? items->item : nullptr;
      if (items) items = items->next;
      ItemDescription d;
      describe_item(e, item, kResultNameMax, &d);
      auto* type = static_cast<DataTypeRecord*>(mem_alloc(state->root, MEM_TAG_BYTES, sizeof(DataTypeRecord)));
      type->type = d.type;
      type->length = d.length;
      type->scale = d.scale;
      char* name = ptree_intern_name(state->root, NAME_KIND_IDENTIFIER, d.name, -1);
      // A result-set column: class 1, mode 2 (OUT), as the grammar makes them.
      ParamColumnDef* column = ptree_new_column_def(state, name, type, nullptr, 1, 2);
      if (last) last->next = column;
      else first = column;
      last = column;
    }
  }
  tcur_context_free(c);
  mem_heap_destroy(&heap);
  // A query that does not compile gives no columns and leaves no status.
  if (!before && err_pending()) {
    err_set(0);
    first = nullptr;
  }
  return first;
}

// ---- SQL functions --------------------------------------------------------------------------------

void stmt_fn_plan(Value* node, Value* text, int16_t plan) {
  StatementRecord* root = sqldialect_parse_argument(node, text);
  if (!root) return;
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  StatementContext* c = compile_for_text(heap, root);
  uint8_t* image = nullptr;
  if (c) {
    // Explained only: the plan's estimates are those of the arrangement it
    // chose, free of the search handicap.
    c->statement_flags |= SC_PLAN_ESTIMATE;
    pexec_open(c);
    if (!sqlca_error_pending()) image = plan_text_build(plan ? plan_writer : summary_writer, c);
    tcur_context_free(c);
  }
  mem_heap_destroy(&heap);
  ptree_destroy_statement(root);
  if (image) {
    fstr_set_part(node, image, 0, str_length(image));
    unparse_release_text(image);
  } else {
    fstr_set_bytes(node, "", 0);
  }
}

int16_t stmt_text_routine(uint16_t kind, Value* text, Value* node) {
  if (kind == FSYS_TRACEBACK) return proc_fn_traceback(node);
  if (kind != FSYS_PLAN && kind != FSYS_EXPLANATION) return sqldialect_text_routine(kind, text, node);
  if (!text) return 0;
  stmt_fn_plan(node, text, kind == FSYS_PLAN ? 1 : 0);
  return 1;
}

DeclaredCursor* (*stmt_cursor_current_of_hook)(void* name_node, uint32_t input_sqlda) = nullptr;
void (*stmt_cursor_close_context_hook)(DeclaredCursor* cursor) = nullptr;
void (*stmt_cursor_close_hook)(DeclaredCursor* cursor) = nullptr;
void (*stmt_cursor_declare_hook)(void* declaration, const char* text) = nullptr;

}  // extern "C"

namespace {

// The SQL functions reach plan() and explanation() through the hook of the
// function layer; the other statement-text functions pass on to the dialect
// layer.  Set when the engine's library is loaded.
const int stmt_text_installed = (fsys_text_routine = stmt_text_routine, 1);

}  // namespace
