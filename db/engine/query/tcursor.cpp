// Table cursors, statement contexts and query blocks.
#include "engine/query/tcursor.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/base/optionset.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/query/pred.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tablescan.h"

// Layouts: offsets from the block header, which lies 2 bytes before the record.
#define L(type, field) (uint8_t)(2 + offsetof(type, field))
extern "C" {
// The entries are single bytes, so a listed field's offset plus 2 has to stay below 256: a field
// at offset 10 gives entry 12. TCUR_LAYOUT_END closes each array, and the arrays are registered
// per block tag at the end of the file.
const uint8_t tcur_layout_context[] = {L(StatementContext, values),        L(StatementContext, host_values),
                                       L(StatementContext, main_block),    L(StatementContext, blocks),
                                       L(StatementContext, current_block), L(StatementContext, free_values),
                                       TCUR_LAYOUT_END};
const uint8_t tcur_layout_block[] = {
    L(QueryBlock, cursors),      L(QueryBlock, table_nodes),    L(QueryBlock, target_block),
    L(QueryBlock, values),       L(QueryBlock, group_list),     L(QueryBlock, aggregate_list),
    L(QueryBlock, ordering_node), L(QueryBlock, row_anchor),    L(QueryBlock, table_anchor),
    L(QueryBlock, select_list),  L(QueryBlock, sort_keys),      L(QueryBlock, value_entries),
    L(QueryBlock, items),        L(QueryBlock, resume_item),    L(QueryBlock, start_item),
    L(QueryBlock, anchor_item),  L(QueryBlock, context),        L(QueryBlock, next),
    L(QueryBlock, first_child),  L(QueryBlock, next_sibling),   L(QueryBlock, parent),
    L(QueryBlock, newest_child), L(QueryBlock, query_spec),     TCUR_LAYOUT_END};
const uint8_t tcur_layout_cursor[] = {
    L(TableCursor, table),       L(TableCursor, index),       L(TableCursor, column_refs),
    L(TableCursor, block),       L(TableCursor, row),         L(TableCursor, changes),
    L(TableCursor, second),      L(TableCursor, next_cursor), L(TableCursor, correlation),
    L(TableCursor, check_value), L(TableCursor, next_node),   L(TableCursor, scan),
    TCUR_LAYOUT_END};
const uint8_t tcur_layout_column_ref[] = {L(ColumnRef, column), L(ColumnRef, next), L(ColumnRef, cursor),
                                          TCUR_LAYOUT_END};
const uint8_t tcur_layout_select_entry[] = {L(SelectEntry, next), L(SelectEntry, value), L(SelectEntry, source),
                                            L(SelectEntry, cached), TCUR_LAYOUT_END};
const uint8_t tcur_layout_order_entry[] = {L(OrderEntry, next), L(OrderEntry, value), TCUR_LAYOUT_END};
const uint8_t tcur_layout_host_entry[] = {L(HostValueEntry, next), L(HostValueEntry, value), TCUR_LAYOUT_END};
}
#undef L

namespace {

// Either mark is enough, the table kind or the flag; each_cursor makes the same test by hand.
bool is_view(const TableDef* t) { return t->kind == TABLE_KIND_VIEW || (t->flags & TABLE_VIEW); }

// The name's entry of the pool without adding a reference (null: none has it,
// so no cursor can carry it).
NameEntry* name_of(const char* text) { return text ? mem_name_find(text) : nullptr; }

// The column of one of the cursors whose row vector holds the value (a
// view's column holds the value of its select item): null when none does.
ColumnRef* row_source(TableCursor* cursors, Value* value) {
  // The match is by identity of the Value record, not by its content. A cursor without a row
  // vector is passed over, and a position beyond the vector's count is not read. Cursor lists are
  // built by pushing at the front, so the newest matching cursor wins.
  for (TableCursor* t = cursors; t; t = t->next_cursor)
    for (ColumnRef* r = t->column_refs; r && t->row; r = r->next)
      if (r->column->position < t->row->count && vec_get(t->row, r->column->position) == value) return r;
  return nullptr;
}

// Sets a name error unless one is pending.
void name_error(Status s, const char* name) {
  // The first error stays, so a lookup that fails as a result of an earlier failure doesn't hide
  // its cause.
  if (!err_pending()) err_set_text(s, name);
}

// Unlinks every value of a chain (pass one of a release: every value still
// alive while the slots are taken out).
void unlink_chain(Value* v) {
  for (; v; v = v->next) val_unlink(v);
}
// Pass two of a release. It must run only after unlink_chain has gone over every chain, since
// unlinking still reads the records that are freed here.
void free_chain(Value** head) {
  for (Value* v = *head; v;) {
    Value* next = v->next;
    mem_free(v);
    v = next;
  }
  *head = nullptr;
}

// For records linked by a next member that merely point at values: the cells are freed, what they
// point at is left alone.
template <typename T>
void free_plain(T** head) {
  for (T* e = *head; e;) {
    T* next = e->next;
    mem_free(e);
    e = next;
  }
  *head = nullptr;
}

// Every cursor of a cursor list, the own cursors of its views included (the
// cursors of a view's query are listed under the view's cursor); the next
// link is read before the visit, which may free the cursor.
template <typename F>
void each_cursor(TableCursor* list, F f, int depth = 0) {
  for (TableCursor* t = list; t;) {
    TableCursor* next = t->next_cursor;
    // next_node has two uses: in a view's cursor it heads the cursors of the view's query, in
    // others it links the table nodes of a block. The test on the table keeps the two apart.
    // Descending comes before f(t), because f may free the cursor that holds the link. The depth
    // limit ends the descent after 32 nested levels.
    if (depth < 32 && t->table && (t->table->kind == TABLE_KIND_VIEW || (t->table->flags & TABLE_VIEW)))
      each_cursor(t->next_node, f, depth + 1);
    f(t);
    t = next;
  }
}

// The value chains of the context and its blocks, released in two passes.
void free_context_lists(StatementContext* c) {
  // This loop covers all blocks before anything in a chain is freed, because a value in one block
  // may have an argument in another block or in the context's own chain. Merging the two loops
  // over the blocks would let val_unlink meet freed records.
  for (QueryBlock* b = c->blocks; b; b = b->next) {
    each_cursor(b->cursors, [](TableCursor* t) {
      // Vectors hold values of the chains; they go with them.
      mem_free(t->row);
      mem_free(t->changes);
      mem_free(t->second);
      t->row = t->changes = t->second = nullptr;
      t->check_value = nullptr;
    });
    // These pointers are cleared along with the chains, so that a block kept by tcur_context_reset
    // holds no stale address.
    b->row_anchor = b->table_anchor = b->ordering_node = nullptr;
    unlink_chain(b->values);
    unlink_chain(b->group_list);
    unlink_chain(b->aggregate_list);
  }
  unlink_chain(c->values);
  unlink_chain(c->free_values);
  for (QueryBlock* b = c->blocks; b; b = b->next) {
    free_plain(&b->select_list);
    free_plain(&b->sort_keys);
    // The entries are ExprReference cells, chained by next like the other lists, hence the cast
    // before free_plain.
    free_plain(reinterpret_cast<ExprReference**>(&b->value_entries));
    free_chain(&b->values);
    free_chain(&b->group_list);
    free_chain(&b->aggregate_list);
  }
  free_chain(&c->values);
  // free_chain takes the address of a head pointer, which must be aligned, so it works on a local
  // copy and the field is cleared by hand afterwards.
  Value* free_values = c->free_values;  // an unaligned field of the packed record
  free_chain(&free_values);
  c->free_values = nullptr;
  free_plain(&c->host_values);
}

// Brings a cursor back to its state before execution, while its table, correlation name and column
// refs stay. The lock settings chosen in tcur_cursor_new are saved around tscan_init and put back,
// since nothing sets them again later.
void reset_cursor(TableCursor* t) {
  // View cursors have no scan.
  if (t->scan) {
    tscan_close(t->scan);
    uint8_t mode = t->scan->lock_mode, options = t->scan->lock_options, flags = t->scan->flags;
    tscan_init(t->scan);
    t->scan->lock_mode = mode;
    t->scan->lock_options = options;
    // Of the flags only TSCAN_WAKE_A survives, as it belongs to the lock settings; the other bits
    // describe the scan that was just closed.
    t->scan->flags = (uint8_t)(flags & TSCAN_WAKE_A);
  }
  t->reset_word = 0;
  t->exec_byte = 0;
}

// Frees the cursor with what it owns: scan, column refs and its reference to the correlation name.
// The row vectors are not touched here, so free_context_lists has to run first. The scan is closed
// before its memory goes.
void free_cursor(TableCursor* t) {
  if (t->scan) {
    tscan_close(t->scan);
    mem_free(t->scan);
  }
  // The list head is copied to a local because the field is unaligned in the packed cursor.
  ColumnRef* refs = t->column_refs;
  free_plain(&refs);
  t->column_refs = nullptr;
  if (t->correlation) mem_name_release(t->correlation);
  tdef_table_release(t->table);
  mem_free(t);
}

// Whether the value depends on nothing but constants (value flag 0x04).
bool is_constant(const Value* v) { return v && (v->node & NODE_CONSTANT); }

// The small-value free list of a statement context (the second value chain);
// other owners keep none.
void* context_free_list(const void* owner) {
  // A heap named as the owner is its first page, no block (no tag before
  // it); heap pages lie on boundaries of their size, at least 512.
  if ((reinterpret_cast<uintptr_t>(owner) & 0x1FF) == 0) return nullptr;
  // Only a context block has the free_values field, so the tag is checked before the cast. The
  // result is the address of the list head, not of its first value.
  if (mem_block_tag(owner) != TCUR_TAG_CONTEXT) return nullptr;
  auto* c = static_cast<StatementContext*>(const_cast<void*>(owner));
  return reinterpret_cast<uint8_t*>(c) + offsetof(StatementContext, free_values);
}

}  // namespace

extern "C" {

// ---- Contexts and blocks -----------------------------------------------------------------

StatementContext* tcur_context_new(const void* owner) {
  // Installing the hook here means it is in place before the first value of any context is
  // allocated; setting it again for later contexts changes nothing.
  val_free_list_of = context_free_list;
  // The record's fields are read without being set first (tcur_query_block_new reads blocks at
  // once), so this relies on mem_alloc returning zeroed memory.
  auto* c = static_cast<StatementContext*>(mem_alloc(owner, TCUR_TAG_CONTEXT, sizeof(StatementContext)));
  QueryBlock* b = tcur_query_block_new(c);
  c->main_block = b;
  c->current_block = b;
  return c;
}

// The block goes to the front of the context's list and starts as its own target block, so its
// cursors are listed in itself until target_block is changed. Linking it to a parent is left to
// the caller.
QueryBlock* tcur_query_block_new(StatementContext* context) {
  auto* b = static_cast<QueryBlock*>(mem_alloc(context, TCUR_TAG_QUERY_BLOCK, sizeof(QueryBlock)));
  b->target_block = b;
  b->context = context;
  b->next = context->blocks;
  context->blocks = b;
  return b;
}

// Sets the locking that later cursors take over. tcur_cursor_new copies lock_mode and
// isolation_flags into each scan, so cursors made before this call keep the old values. Isolation
// 0 gives lock mode 0, levels 1 and 2 give 1 or 2 depending on the rejected rows option, and
// higher levels give 3.
void tcur_set_options(StatementContext* context, int16_t isolation, int16_t keyset, int16_t second) {
  QueryBlock* m = context->main_block;
  m->flags2 = (uint8_t)((m->flags2 & ~(QB2_KEYSET | QB2_SECOND)) | (keyset ? QB2_KEYSET : 0) |
                        (second ? QB2_SECOND : 0));
  OptionSet* set = option_current_set();
  // -1 asks for the level in the current option set; without a set or without that option it is 0.
  if (isolation == -1) {
    isolation = 0;
    if (set && set->slot[OPT_ISOLATION_LEVEL]) isolation = (int16_t)set->slot[OPT_ISOLATION_LEVEL]->value;
  }
  context->lock_mode = 0;
  context->isolation_flags &= (uint8_t)~SC_ISOLATION_1;
  if (isolation > 2) {
    context->lock_mode = 3;
  } else if (isolation >= 1) {
    // With isolation 1 and the option on, lock_mode becomes 2 and SC_ISOLATION_1 is set; with
    // isolation 2 and the option off, lock_mode is 1 and the flag stays clear.
    bool rejected = set && set->slot[OPT_LOCK_REJECTED_ROWS] && set->slot[OPT_LOCK_REJECTED_ROWS]->value;
    context->lock_mode = rejected ? 2 : 1;
    if (isolation == 1) context->isolation_flags |= SC_ISOLATION_1;
  }
}

// Ends execution and drops the values and lists but keeps blocks, cursors and column refs.
// Execution is closed first, while the values it works on still exist. Clearing QB_OPEN makes the
// next tcur_fetch_next open the statement again.
void tcur_context_reset(StatementContext* context) {
  pexec_close(context);
  free_context_lists(context);
  for (QueryBlock* b = context->blocks; b; b = b->next) {
    each_cursor(b->cursors, reset_cursor);
    b->flags &= (uint8_t)~QB_OPEN;
  }
}

// Same order as a reset, then the cursors, each block, and the context last. A block's cursors go
// before the block, since the list head lies in it. Null is accepted.
void tcur_context_free(StatementContext* context) {
  if (!context) return;
  pexec_close(context);
  free_context_lists(context);
  for (QueryBlock* b = context->blocks; b;) {
    QueryBlock* next = b->next;
    each_cursor(b->cursors, free_cursor);
    mem_free(b);
    b = next;
  }
  mem_free(context);
}

// ---- Cursors -------------------------------------------------------------------------------

TableCursor* tcur_cursor_find(StatementContext* context, TableDef* table, const char* correlation) {
  // Names are compared as pool entries, by pointer. Without a correlation the table's own name
  // stands in, the same rule by which tcur_cursor_new names its cursors.
  NameEntry* name = correlation ? name_of(correlation) : table->name;
  if (!name) return nullptr;
  QueryBlock* target = context->current_block->target_block;
  for (TableCursor* t = target->cursors; t; t = t->next_cursor) {
    if (t->correlation != name) continue;
    // The id is compared too, so another TableDef record of the same table still finds the cursor.
    if (t->table == table || (t->table && t->table->id == table->id)) return t;
    // One name for two different tables is an error. Null thus has two meanings, and a caller must
    // look at err_pending to tell this case from a name not yet used.
    name_error(TCUR_STATUS_NAME_REUSED, name->text);
    return nullptr;
  }
  return nullptr;
}

TableCursor* tcur_cursor_new(StatementContext* context, TableDef* table, const char* correlation) {
  // Asking twice for the same table under the same name gives the same cursor. The error check
  // after it keeps a reused name from getting a second cursor.
  if (TableCursor* found = tcur_cursor_find(context, table, correlation)) return found;
  if (err_pending()) return nullptr;
  QueryBlock* block = context->current_block;
  auto* t = static_cast<TableCursor*>(mem_alloc(context, TCUR_TAG_CURSOR, sizeof(TableCursor)));
  t->table = table;
  // A view is read through its query's cursors, so it gets a row vector further down instead of a
  // scan and a place among the table nodes.
  if (!is_view(table)) {
    // The scan has no owner block, so it lives until free_cursor frees it explicitly.
    t->scan = static_cast<ScanState*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(ScanState)));
    tscan_init(t->scan);
    // Tables with creator 0 keep the lock settings from tscan_init, whatever the statement's
    // isolation.
    if (table->creator != 0) {
      t->scan->lock_mode = context->lock_mode;
      t->scan->lock_options = context->isolation_flags;
      if (context->lock_mode) t->scan->flags |= TSCAN_WAKE_A;
    }
  }
  if (table->storage) {
    t->change_snapshot = table->storage->change_counter;
    t->second_snapshot = table->storage->delete_counter;
  }
  if (correlation) {
    t->correlation = mem_name_intern_cstr(correlation);
  } else if (table->name) {
    // The shared name gets a reference of its own, because free_cursor releases the correlation in
    // either case.
    t->correlation = table->name;
    mem_name_addref(t->correlation);
  }
  t->block = block;
  // The cursor is listed in the target block, while t->block and the table nodes use the current
  // block. The two differ when target_block points elsewhere.
  QueryBlock* target = block->target_block;
  t->next_cursor = target->cursors;
  target->cursors = t;
  if (is_view(table)) {
    t->row = vec_alloc(context, table->column_count);
  } else {
    // Table nodes by ascending row count: before the first strictly larger.
    uint32_t rows = table->storage ? table->storage->row_count : 0;
    // A table without storage counts as 0 rows. With nodes of 10, 50 and 200 rows, a new table of
    // 50 rows goes between 50 and 200, so equal counts keep their order of creation.
    TableCursor** link = &block->table_nodes;
    while (*link && !((*link)->table->storage && (*link)->table->storage->row_count > rows))
      link = &(*link)->next_node;
    t->next_node = *link;
    *link = t;
  }
  return t;
}

// Searches the current target block alone; tcur_find_correlation also searches the enclosing
// blocks.
TableCursor* tcur_cursor_by_correlation(StatementContext* context, const char* name) {
  NameEntry* e = name_of(name);
  if (e)
    for (TableCursor* t = context->current_block->target_block->cursors; t; t = t->next_cursor)
      if (t->correlation == e) return t;
  name_error(TCUR_STATUS_NO_CORRELATION, name);
  return nullptr;
}

// Walks from the current block outwards through the parents, so an inner name hides the same name
// further out. Where a block has a newest child, that child's cursors are searched in place of the
// block's own.
TableCursor* tcur_find_correlation(StatementContext* context, const char* name) {
  NameEntry* e = name_of(name);
  for (QueryBlock* b = context->current_block; e && b; b = b->parent) {
    TableCursor* list = b->newest_child ? b->newest_child->target_block->cursors : b->target_block->cursors;
    for (TableCursor* t = list; t; t = t->next_cursor)
      if (t->correlation == e) return t;
  }
  name_error(TCUR_STATUS_NO_CORRELATION, name);
  return nullptr;
}

// Keeps one ref per column, in ascending column id. With refs for ids 1, 3 and 7, adding id 5
// stops at 7 and links the new ref after 3; adding 3 again returns the ref that exists.
ColumnRef* tcur_column_ref_add(TableCursor* cursor, ColumnDef* column) {
  // (The list head lies unaligned in the packed cursor: walked by value.)
  ColumnRef* prev = nullptr;
  ColumnRef* at = cursor->column_refs;
  while (at && at->column->column_id < column->column_id) {
    prev = at;
    at = at->next;
  }
  if (at && at->column == column) return at;
  QueryBlock* b = cursor->block;
  auto* r = static_cast<ColumnRef*>(mem_alloc(b ? (const void*)b : (const void*)cursor, TCUR_TAG_COLUMN_REF,
                                              sizeof(ColumnRef)));
  r->column = column;
  r->cursor = cursor;
  r->next = at;
  if (prev) prev->next = r;
  else cursor->column_refs = r;
  return r;
}

// Finds the column by name among the cursors of one level, the newest child's if there is one.
// Null without a new error means the column isn't at this level; a missing correlation or an
// ambiguous column sets an error.
ColumnRef* tcur_resolve_column(QueryBlock* block, const char* correlation, const char* column, int16_t* from_child) {
  StatementContext* context = block->context;
  TableCursor* wanted = nullptr;
  if (correlation) {
    QueryBlock* saved = context->current_block;
    // tcur_find_correlation starts at the context's current block, so that is switched for the
    // call and restored before the early return.
    context->current_block = block;
    wanted = tcur_find_correlation(context, correlation);
    context->current_block = saved;
    if (!wanted) return nullptr;
  }
  bool child = block->newest_child != nullptr;
  // Set before the column is looked up, so it is valid even when no column is found, though not
  // when the correlation is unknown.
  if (from_child) *from_child = child ? 1 : 0;
  TableCursor* list = child ? block->newest_child->target_block->cursors : block->target_block->cursors;
  NameEntry* name = name_of(column);
  if (!name) return nullptr;
  TableCursor* found = nullptr;
  ColumnDef* found_column = nullptr;
  for (TableCursor* t = list; t; t = t->next_cursor) {
    // The correlation may have been found in an outer block. No cursor in this list carries its
    // name then, and the result is null.
    if (wanted && t->correlation != wanted->correlation) continue;
    for (ColumnDef* c = t->table->columns; c; c = c->next) {
      if (c->name != name) continue;
      // The search goes on after a hit just to notice a second cursor with the same column name.
      if (found) {
        name_error(TCUR_STATUS_AMBIGUOUS, column);
        return nullptr;
      }
      found = t;
      found_column = c;
      break;
    }
  }
  return found ? tcur_column_ref_add(found, found_column) : nullptr;
}

void tcur_add_all_column_refs(TableCursor* cursor) {
  if (cursor->table->id >= 19 && err_pending()) return;
  // Columns that have a ref already are left as they are, so repeating the call adds nothing.
  for (ColumnDef* c = cursor->table->columns; c; c = c->next) tcur_column_ref_add(cursor, c);
}

// ---- Rows and select lists --------------------------------------------------------------

Value* tcur_column_value(ColumnRef* ref) {
  // Null stands for both a cursor without a row vector and a position outside it.
  ValueVector* row = ref->cursor->row;
  return row && ref->column->position < row->count ? vec_get(row, ref->column->position) : nullptr;
}

// Fetches one row as the system connection, inside the scheduler's exclusive section. The first
// call opens the statement. When no row is left it resets the context, which frees the select list
// and its values, so pointers to them must not be used after a result of 0.
int16_t tcur_fetch_next(StatementContext* context) {
  Connection* saved = conn_current;
  if (conn_current != conn_system) conn_set_current(conn_system);
  sched_enter_exclusive();
  QueryBlock* block = context->current_block;
  if (!(block->flags & QB_OPEN)) pexec_open(context);
  int16_t got = pexec_fetch_next(context);
  if (got) {
    // The select list is evaluated only when a row was fetched, as its values depend on the
    // current row.
    for (SelectEntry* e = block->select_list; e; e = e->next) val_eval(e->value);
  } else {
    tcur_context_reset(context);
  }
  // Left in reverse order of entry: the exclusive section first, then the caller's connection is
  // restored.
  sched_leave_exclusive();
  if (saved != conn_current) conn_set_current(saved);
  return got;
}

// Appends at the tail, so the order of calls is the order of the result columns. The source is the
// column behind the value, and stays null for a computed expression.
SelectEntry* tcur_select_add(StatementContext* context, Value* value) {
  QueryBlock* block = context->current_block;
  auto* e = static_cast<SelectEntry*>(mem_alloc(context, TCUR_TAG_SELECT_ENTRY, sizeof(SelectEntry)));
  e->value = value;
  // The row vectors are tried first, because a view's column shares the Value of its select item.
  // Asking expr_column_source first would name the column beneath the view instead of the view's
  // own.
  e->source = row_source(block->target_block->cursors, value);
  if (!e->source && (value->state & VAL_COLUMN)) {
    e->source = expr_column_source(value);
  } else if (!e->source && block->newest_child) {
    // A grouped column: the column of the child's cursor it groups.
    QueryBlock* child = block->newest_child;
    for (Value* g = child->group_list; g; g = g->next) {
      // Only the group value that is the selected one counts, and its first argument is the column
      // being grouped.
      if (g != value || !g->slot_count) continue;
      Value* arg = g->slots[0].arg;
      if (!arg || !(arg->state & VAL_COLUMN)) continue;
      e->source = row_source(child->target_block->cursors, arg);
      if (!e->source) e->source = expr_column_source(arg);
    }
  }
  SelectEntry** link = &block->select_list;
  while (*link) link = &(*link)->next;
  *link = e;
  expr_note_reference(block, value);
  return e;
}

// The entry goes to the context's current block, which need not be the block of the ref's cursor.
void tcur_fetch_column(ColumnRef* ref) {
  Value* v = expr_column(ref);
  tcur_select_add(ref->cursor->block->context, v);
}

// Selects only columns that already have refs, so tcur_add_all_column_refs must run first to get
// whole rows. The newest cursor comes first, and within a cursor the columns go by ascending id.
void tcur_select_all(StatementContext* context) {
  for (TableCursor* t = context->current_block->target_block->cursors; t; t = t->next_cursor)
    for (ColumnRef* r = t->column_refs; r; r = r->next) tcur_select_add(context, expr_column(r));
}

// Appends a sort key to the current block; earlier calls give the more significant keys. The
// direction is 1 for ascending and 2 for descending.
void tcur_add_condition(StatementContext* context, Value* value, int16_t ascending) {
  // A constant is equal in every row and can't affect the order, so it gets no key.
  if (is_constant(value)) return;
  QueryBlock* block = context->current_block;
  auto* e = static_cast<OrderEntry*>(mem_alloc(context, TCUR_TAG_ORDER_ENTRY, sizeof(OrderEntry)));
  e->value = value;
  e->direction = ascending ? 1 : 2;
  OrderEntry** link = &block->sort_keys;
  while (*link) link = &(*link)->next;
  *link = e;
  expr_note_reference(block, value);
}

// Adds the condition column = constant to the block of the ref's cursor. That block is made
// current while the condition is built, and the former one is put back.
static void key_equals(ColumnRef* ref, Value* constant) {
  QueryBlock* block = ref->cursor->block;
  StatementContext* context = block->context;
  QueryBlock* saved = context->current_block;
  context->current_block = block;
  pred_root(block);
  pred_compare(block, expr_column(ref), constant, CMP_EQUAL);
  context->current_block = saved;
}

// The bytes are taken in the column's own type without conversion, so data must already have that
// representation.
void tcur_key_equals(ColumnRef* ref, const void* data) {
  StatementContext* context = ref->cursor->block->context;
  key_equals(ref, expr_constant_of_type(context, data, ref->column->type->code));
}

void tcur_key_equals_text(ColumnRef* ref, const char* text) {
  StatementContext* context = ref->cursor->block->context;
  Value* c = expr_string_constant(context, text);
  // The text is converted once, here, to the column's type and length, so the comparison has like
  // types on both sides.
  key_equals(ref, expr_convert(context, c, ref->column->type, ref->column->length));
}

// Follows a view column down to the table column beneath it, one view level per turn of the loop.
// A ref that is not on a view comes back unchanged. A select item that is an expression has no
// base column: it sets an error and gives null.
ColumnRef* tcur_view_base_column(ColumnRef* ref) {
  while (ref && is_view(ref->cursor->table) && ref->cursor->row) {
    // The view's select entry at the column's position: the value the
    // view's compiled row holds there, else the select list still kept.
    ValueVector* row = ref->cursor->row;
    Value* item = ref->column->position < row->count ? vec_get(row, ref->column->position) : nullptr;
    if (!item) {
      QueryBlock* view_block = ref->cursor->next_node ? ref->cursor->next_node->block : nullptr;
      SelectEntry* e = view_block ? view_block->select_list : nullptr;
      // Positions count from 0: for position 2 the loop takes two steps and stops at the third
      // entry.
      for (uint16_t i = 0; e && i < ref->column->position; i++) e = e->next;
      item = e ? e->value : nullptr;
    }
    if (!item || !(item->state & VAL_COLUMN)) {
      if (!err_pending()) {
        const char* column = ref->column->name ? ref->column->name->text : "";
        const char* view = ref->cursor->table->name ? ref->cursor->table->name->text : "";
        err_set_texts(TCUR_STATUS_VIEW_EXPRESSION, column, view);
      }
      return nullptr;
    }
    ref = expr_column_source(item);
  }
  return ref;
}

// Stores the new value with the base table's cursor, also when the ref names a view's column. If
// there is no base column nothing is stored.
void tcur_column_assign(ColumnRef* ref, Value* value) {
  ref = tcur_view_base_column(ref);
  if (!ref) return;
  TableCursor* t = ref->cursor;
  StatementContext* context = t->block->context;
  uint16_t n = t->table->column_count;
  // Both vectors are made at the first assignment and span all columns of the table, so a column's
  // position is its index. free_context_lists frees them.
  if (!t->changes) t->changes = vec_alloc(context, n);
  if (!t->second) t->second = vec_alloc(context, n);
  Value* v = expr_convert(context, value, ref->column->type, ref->column->length);
  vec_set(t->changes, ref->column->position, v);
}

void tcur_column_assign_int(ColumnRef* ref, int16_t value) {
  // 2 is the size of the int16_t in bytes; tcur_column_assign converts the constant to the
  // column's type.
  tcur_column_assign(ref, expr_constant(ref->cursor->block->context, &value, 2, TYPE_SMALLINT));
}

void tcur_column_assign_text(ColumnRef* ref, const char* text) {
  tcur_column_assign(ref, expr_string_constant(ref->cursor->block->context, text));
}

}  // extern "C"

// The conversion of a table's rows to a changed definition reaches the statement contexts through a hook.
static const int tcur_row_hooks = [] {
  // Runs during static initialization; the constant exists only to have the lambda called.
  row_context_new_hook = tcur_context_new;
  row_context_free_hook = tcur_context_free;
  return 0;
}();

// The relocation layouts of cursors, contexts and their entries.
static const int tcur_layouts = [] {
  // The layout arrays are constant-initialized, so they are complete before this code runs,
  // whatever the order of the other initializers.
  mem_set_tag_layout(TCUR_TAG_CURSOR, tcur_layout_cursor, nullptr);
  mem_set_tag_layout(TCUR_TAG_COLUMN_REF, tcur_layout_column_ref, nullptr);
  mem_set_tag_layout(TCUR_TAG_QUERY_BLOCK, tcur_layout_block, nullptr);
  mem_set_tag_layout(TCUR_TAG_CONTEXT, tcur_layout_context, nullptr);
  // Sort keys, order entries and reference cells: next, value.
  mem_set_tag_layout(TCUR_TAG_ORDER_ENTRY, tcur_layout_order_entry, nullptr);
  mem_set_tag_layout(TCUR_TAG_SELECT_ENTRY, tcur_layout_select_entry, nullptr);
  return 0;
}();
// Both record types are allocated under one tag, which can have just one layout. Moving a field in
// either record stops the build here, before relocation could patch the wrong bytes.
static_assert(EXPR_TAG_REFERENCE == TCUR_TAG_ORDER_ENTRY && offsetof(ExprReference, next) == offsetof(OrderEntry, next) &&
                  offsetof(ExprReference, value) == offsetof(OrderEntry, value),
              "reference cells share the order entries' layout");
