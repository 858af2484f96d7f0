// Stored triggers and procedures (see procdef.h).
#include "engine/catalog/procdef.h"

#include "engine/catalog/procrecords.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/catalog/sqlca.h"
#include "engine/catalog/systables.h"
#include "engine/query/tcursor.h"
#include "engine/catalog/users.h"
#include "engine/values/collation.h"
#include "engine/query/pexec.h"
#include "engine/values/strtypes.h"
#include "engine/values/valtext.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/ptree.h"
#include "engine/storage/dbfile.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"

namespace {

// Loads triggers and procedures from system tables 15 to 17, compiles their texts and manages the
// activations of their bodies. Rows are copied out of the scan first and compiled afterwards, all
// on the system connection. A ProcedureDef owns its body's heap; the parse root in that heap leads
// to an activation table whose slots each head a stack of activations. The root and all behind it
// can be reached only while the body has a use. Procedures sit in the catalog state's list and are
// found by name and owner, while triggers are linked to their table.
constexpr uint8_t KIND_TRIGGER = 45;
constexpr uint8_t KIND_PROCEDURE = 39;

// Treats a missing value, NULL and a value not marked valid alike.
bool null_value(Value* v) { return !v || (v->state & VAL_NULL) || !(v->state & VAL_VALID); }

// The first letter of a one-letter column, 0 for NULL.
char letter_of(Value* v) {
  if (null_value(v) || !v->d.data) return 0;
  // The characters start after one leading byte, so the first letter is at index 1; an empty
  // string gives 0.
  return str_length(v->d.data) ? (char)v->d.data[1] : 0;
}

// NULL reads as 0, and the 16 bits are taken as unsigned, so a stored -1 becomes 65535.
uint16_t word_of(Value* v) { return null_value(v) ? 0 : (uint16_t)v->d.i16; }

ColumnDef* column_named(TableDef* table, const char* name) {
  for (ColumnDef* c = table->columns; c; c = c->next)
    if (c->name && coll_compare(c->name->text, name) == 0) return c;
  return nullptr;
}

const char* table_name(const TableDef* t) { return t && t->name ? t->name->text : ""; }

// A parse's root is the first block of its heap's first page.
StatementRecord* root_of(MemHeap* heap) {
  return reinterpret_cast<StatementRecord*>(reinterpret_cast<uint8_t*>(heap) + MEM_FIRST_BLOCK_FIRST_PAGE + 2);
}

// After a compile the body heap is given back, and unloaded until a call
// loads it; a parse holding a record that cannot be relocated (a comment
// too long for a typed block) keeps its use and stays loaded.
void release_compiled_body(ProcedureDef* d) {
  // The root is null when there is no parse, so a definition without a body gives back no use
  // here.
  StatementRecord* root = cat_body_root(d);
  if (!root || !ptree_relocatable(root)) return;
  cat_body_release(d);
}

ActivationTable* table_of(ProcedureDef* d) {
  StatementRecord* root = d ? cat_body_root(d) : nullptr;
  if (!root) return nullptr;
  // The root's first reserved word holds the activation table.
  ActivationTable* t;
  // The pointer is kept in plain reserved bytes and is copied out, just as cat_compiled_def_new
  // copied it in.
  memcpy(&t, root->reserved, sizeof t);
  return t;
}

// A row of system table 17 as loaded, before its text is compiled.
struct TriggerRow {
  uint16_t id, order, foreign_table, foreign_key;
  uint8_t event, timing, action;
  Value* text;  // a copy owned by the row (default heap), null for NULL
};

}  // namespace

extern "C" {

// Activation pointers: the previous activation and the two statement
// pointers, handlers, declarations and scope; the scope lives in the
// default heap, the rest in the body's heap.
const uint8_t proc_layout_activation[] = {
    2 + offsetof(ProcActivation, link),     2 + offsetof(ProcActivation, next_statement),
    2 + offsetof(ProcActivation, running),  2 + offsetof(ProcActivation, handlers),
    2 + offsetof(ProcActivation, declarations), 0xFF};

// Called for a table whose heap is relocated: it passes the heap pointer and each slot to the fix
// function, four bytes a slot. The count is read from the record itself, so a table grown to more
// slots has all of them adjusted.
void proc_fix_activation_table(uint8_t* record, void (*fix)(void* table, uint8_t* at), void* table) {
  fix(table, record + offsetof(ActivationTable, heap));
  uint16_t n;
  memcpy(&n, record + offsetof(ActivationTable, slot_count), 2);
  for (uint16_t i = 0; i < n; i++) fix(table, record + offsetof(ActivationTable, slots) + 4u * i);
}

// ---- Triggers ----------------------------------------------------------------

void cat_load_triggers(TableDef* table) {
  // System tables (ids below 19) and views get no triggers.
  if (!table || table->id < 19 || (table->flags & TABLE_VIEW) || table->kind == TABLE_KIND_VIEW) return;
  CatalogState* st = cat_state();
  // With no trigger id in use the catalog scan is skipped.
  if (!st->highest_trigger_id) return;
  Connection* saved = cat_enter_system_connection();
  cat_update_begin();
  // The rows first (their texts copied), then each compiled: compiling
  // reads no catalog, but the context is given back before it.
  // A table keeps at most 64 triggers.
  TriggerRow rows[64];
  uint16_t count = 0;
  if (StatementContext* c = tcur_systable_open(17)) {
    uint16_t id = table->id;
    tcur_key_equals(cat_system_column(CAT_COLUMN(17, 2)), &id);
    for (uint16_t k = 1; k <= 10; k++) tcur_fetch_column(cat_system_column(CAT_COLUMN(17, k)));
    // The count is tested before the fetch, so a full array ends the loop without reading a row it
    // could not store.
    while (count < sizeof rows / sizeof rows[0] && tcur_fetch_next(c)) {
      auto col = [](uint16_t k) { return tcur_column_value(cat_system_column(CAT_COLUMN(17, k))); };
      TriggerRow& r = rows[count++];
      r.id = word_of(col(1));
      // Letters become small codes here and below, with 0 for NULL or an unknown letter. 'C' gives
      // event 3, the one for which cat_compile_trigger builds a column list.
      switch (letter_of(col(3))) {
        case 'D': r.event = 1; break;
        case 'U': r.event = 2; break;
        case 'C': r.event = 3; break;
        default: r.event = 0;
      }
      switch (letter_of(col(4))) {
        case 'P': r.timing = 1; break;
        case 'A': r.timing = 2; break;
        case 'S': r.timing = 3; break;
        case 'I': r.timing = 4; break;
        default: r.timing = 0;
      }
      switch (letter_of(col(8))) {
        case 'C': r.action = 1; break;
        case 'N': r.action = 2; break;
        case 'D': r.action = 3; break;
        case 'R': r.action = 4; break;
        default: r.action = 0;
      }
      r.order = word_of(col(5));
      r.foreign_table = word_of(col(6));
      r.foreign_key = word_of(col(7));
      Value* text = col(10);
      r.text = nullptr;
      // The fetched value belongs to the scan, so the text is assigned to the row's own value and
      // detached before the context is reset.
      if (!null_value(text)) {
        r.text = val_new(nullptr, 0);
        val_set_type(r.text, TYPE_LONG_VARCHAR, 32767, 0);
        type_assign(r.text, text);
        type_detach(r.text);
        r.text->state = VAL_VALID;
      }
    }
    tcur_context_reset(c);
  }
  for (uint16_t i = 0; i < count; i++) {
    TriggerRow& r = rows[i];
    auto* t = static_cast<TriggerDef*>(mem_alloc(nullptr, CAT_TAG_TRIGGER, sizeof(TriggerDef)));
    t->id = r.id;
    t->event = r.event;
    t->timing = r.timing;
    t->action = r.action;
    t->order = r.order;
    t->foreign_table = r.foreign_table;
    t->foreign_key = r.foreign_key;
    // After an error the remaining rows are not compiled, but the loop goes on to free their
    // texts.
    if (!sqlca_error_pending()) cat_compile_trigger(table, t, r.text);
    if (r.text) {
      longval_release_value(r.text);
      val_free(r.text);
    }
    // cat_compile_trigger has already cleared what it put into a failed trigger, so only the
    // record is left to free.
    if (sqlca_error_pending()) mem_free(t);
    else cat_trigger_link(table, t);
  }
  cat_update_end();
  cat_leave_system_connection(saved);
}

// Answers 1 when the table has a trigger whose name is equal under the collation. An empty name,
// or a catalog without triggers, gives 0 with no scan.
int16_t cat_trigger_name_taken(uint16_t table_id, const char* name) {
  if (!name || !name[0] || !cat_state()->highest_trigger_id) return 0;
  Connection* saved = cat_enter_system_connection();
  cat_update_begin();
  int16_t taken = 0;
  if (StatementContext* c = tcur_systable_open(17)) {
    tcur_key_equals(cat_system_column(CAT_COLUMN(17, 2)), &table_id);
    tcur_fetch_column(cat_system_column(CAT_COLUMN(17, 9)));
    while (!taken && tcur_fetch_next(c)) {
      Value* v = tcur_column_value(cat_system_column(CAT_COLUMN(17, 9)));
      if (null_value(v) || !v->d.data) continue;
      uint32_t n = str_length(v->d.data);
      char stored[256];
      if (n >= sizeof stored) continue;  // longer than any name
      memcpy(stored, v->d.data + 1, n);
      // The test above leaves at most 255 bytes, so the terminator fits.
      stored[n] = 0;
      taken = coll_compare(stored, name) == 0 ? 1 : 0;
    }
    tcur_context_reset(c);
  }
  cat_update_end();
  cat_leave_system_connection(saved);
  return taken;
}

// The caller must have set the trigger's event, because it decides whether a column list is built.
// A missing text, or one that does not parse as a trigger, still gets a definition, but with no
// body. If an error is pending at the end, the trigger's contents are cleared again.
void cat_compile_trigger(TableDef* table, TriggerDef* trigger, Value* text) {
  trigger->old_name = trigger->new_name = nullptr;
  StatementRecord* root = nullptr;
  if (text && text->d.data) {
    uint32_t position = 0;
    root = req_parse(text->d.data, REQ_START_STATEMENT, &position);
    // A text that parses as another kind of statement is destroyed here, since no definition will
    // take over its heap.
    if (root && (root->kind != KIND_TRIGGER || !root->node)) {
      ptree_destroy_statement(root);
      root = nullptr;
    }
  }
  // From here the definition owns the heap of the parse.
  ProcedureDef* d = cat_compiled_def_new(root);
  trigger->body = d;
  if (root) {
    auto* parsed = static_cast<TriggerRecord*>(root->node);
    trigger->flags = parsed->granularity == 1 ? 0x01 : 0;
    if (TriggerCorrelation* r = parsed->correlation) {
      if (r->old_name) {
        trigger->old_name = mem_name_intern_cstr(r->old_name);
        cat_check_trigger_columns(r->old_columns, table);
      }
      if (r->new_name && !sqlca_error_pending()) {
        trigger->new_name = mem_name_intern_cstr(r->new_name);
        cat_check_trigger_columns(r->new_columns, table);
      }
    }
    if (trigger->event == 3 && !sqlca_error_pending()) trigger->columns = cat_trigger_column_list(parsed, table);
  } else {
    // Without a parse the flag is set as it is for granularity 1.
    trigger->flags = 0x01;
  }
  // 0xFFFF ends the owner lists, so it cannot match a searched owner; the definition is not put
  // into the procedure list either.
  d->creator = 0xFFFF;
  d->id = 0;
  d->definer = user_find_by_number(table->creator);
  if (!d->definer && !sqlca_error_pending()) err_set(0);
  // The body is released only after the last use of the parsed record, because the release may
  // unload it.
  if (sqlca_error_pending()) cat_trigger_def_clear(trigger);
  else release_compiled_body(d);
}

// Stops at the first unknown name with the status set and returns 0; columns flagged before it
// stay flagged. An empty list returns 1.
int16_t cat_check_trigger_columns(const void* names, TableDef* table) {
  for (auto* c = static_cast<const CorrelationColumn*>(names); c; c = c->next) {
    ColumnDef* col = column_named(table, c->column);
    if (!col) {
      stmt_set_status_texts(PROC_STATUS_NO_COLUMN, c->column, table_name(table));
      return 0;
    }
    col->flags |= COLUMN_TRIGGER_ROW;
  }
  return 1;
}

TriggerColumn* cat_trigger_column_list(const void* parsed_trigger, TableDef* table) {
  auto* parsed = static_cast<const TriggerRecord*>(parsed_trigger);
  TriggerColumn* list = nullptr;
  for (ListNode* l = parsed->update_columns; l; l = l->next) {
    auto* tc = static_cast<TriggerColumn*>(mem_alloc(nullptr, CAT_TAG_TRIGGER_COLUMN, sizeof(TriggerColumn)));
    // Linked before the name is looked up, so a list cut short by an unknown column still holds
    // every allocated entry for the caller. Each entry goes in front: columns a, b, c come out as
    // c, b, a.
    tc->next = list;
    list = tc;
    const char* name = static_cast<const char*>(l->item);
    ColumnDef* col = name ? column_named(table, name) : nullptr;
    if (!col) {
      stmt_set_status_texts(PROC_STATUS_NO_COLUMN, name ? name : "", table_name(table));
      return list;
    }
    tc->column_id = col->column_id;
    tc->position = col->position;
  }
  return list;
}

// ---- Compiled definitions --------------------------------------------------------

ProcedureDef* cat_compiled_def_new(StatementRecord* root) {
  auto* d = static_cast<ProcedureDef*>(mem_alloc(nullptr, CAT_TAG_PROCEDURE, sizeof(ProcedureDef)));
  // The new body counts as in use once; this is the use that release_compiled_body gives back.
  d->body_heap.users = 1;
  if (root) {
    MemHeap* heap = mem_heap_of(root);
    // Allocated from the root's heap, so the table is unloaded, relocated and destroyed together
    // with the parse.
    auto* t = static_cast<ActivationTable*>(
        mem_alloc(root, MEM_TAG_PROC_CACHE, (uint16_t)(offsetof(ActivationTable, slots) + 4 * CAT_ACTIVATION_SLOTS)));
    t->heap = heap;
    t->slot_count = CAT_ACTIVATION_SLOTS;
    memcpy(root->reserved, &t, sizeof t);
    d->body_heap.heap = heap;
  }
  return d;
}

// Takes the definition out of the procedure list, if it is there, before freeing anything. Trigger
// bodies are not in that list, so for them the walk finds nothing.
void cat_free_procedure_def(ProcedureDef* d) {
  if (!d) return;
  CatalogState* st = db_current ? cat_state() : nullptr;
  if (st) {
    for (ProcedureDef** at = &st->procedures; *at; at = &(*at)->next)
      if (*at == d) {
        *at = d->next;
        break;
      }
  }
  while (ProcParam* p = d->params) {
    d->params = p->next;
    if (p->name) mem_name_release(p->name);
    mem_free(p);
  }
  if (d->definer) user_release(d->definer);
  if (d->body_heap.heap) {
    // An unloaded body comes back to be destroyed.
    if (d->body_heap.users == 0) {
      mem_heap_load(&d->body_heap.heap);
      // cat_body_root reports a body without uses as absent, so the slots below would be passed
      // over if the count stayed 0.
      d->body_heap.users = 1;
    }
    // The activations live in the body's heap and are popped while that heap still exists.
    if (ActivationTable* t = table_of(d))
      for (uint16_t i = 0; i < t->slot_count; i++) cat_activation_slot_free({d, (int16_t)i});
    mem_heap_destroy(&d->body_heap.heap);
  }
  if (d->name) mem_name_release(d->name);
  mem_free(d);
}

// Loading can bring the heap back at another address, so callers must take the root returned here
// and not one kept from before a release.
StatementRecord* cat_body_acquire(ProcedureDef* d) {
  mem_heap_acquire(&d->body_heap);
  return cat_body_root(d);
}

// Once the last use is gone the heap may be unloaded, so no pointer into the body may be used
// after this.
void cat_body_release(ProcedureDef* d) {
  mem_heap_release(&d->body_heap);
}

StatementRecord* cat_body_root(const ProcedureDef* d) {
  // Wherever the heap came back, its root is its first block.
  return d->body_heap.heap && d->body_heap.users ? root_of(d->body_heap.heap) : nullptr;
}

// Frees all definitions without looking at their use counts, so no caller may still hold one. The
// loop ends because each call unlinks the head of the list.
void cat_free_released_tabledefs(void) {
  CatalogState* st = cat_state();
  while (ProcedureDef* d = st->procedures) cat_free_procedure_def(d);
}

// The result is a new zero-terminated block that the caller must free, or null for NULL.
char* cat_value_cstring(Value* value) {
  if (null_value(value) || !value->d.data) return nullptr;
  uint32_t n = str_length(value->d.data);
  // One byte is kept for the terminator: with a block limit of 4096, a text is cut to 4095 bytes.
  // A limit of 0 or 1 gives 0 instead of wrapping around.
  uint32_t limit = mem_default_block_limit > 1 ? mem_default_block_limit - 1u : 0u;
  if (n > limit) n = limit;
  char* out = static_cast<char*>(mem_alloc_default((uint16_t)(n + 1)));
  // A first byte of 255 marks a long value whose text does not follow directly and must be fetched
  // through the reader.
  if (value->d.data[0] != 255) {
    memcpy(out, value->d.data + 1, n);
  } else {
    ValueReader r;
    longval_reader_open(&r, value->d.data);
    longval_read_bytes(&r, out, n);
    longval_reader_close(&r);
  }
  out[n] = 0;
  return out;
}

// ---- Procedures ------------------------------------------------------------------

ProcedureDef* cat_procedure_find_by_id(uint16_t id) {
  for (ProcedureDef* d = cat_state()->procedures; d; d = d->next)
    if (d->id == id) return d;
  return nullptr;
}

namespace {

// One owner's walk: a definition of that name and creator, or null; *stop
// when a marked definition of the name ends the search for this owner.
ProcedureDef* owner_walk(NameEntry* name, uint16_t owner, bool* marked) {
  *marked = false;
  for (ProcedureDef* d = cat_state()->procedures; d; d = d->next) {
    // Names are interned, so equal names share one entry and comparing pointers is enough.
    if (d->name != name) continue;
    if (d->creator == owner) return d;
    // The mark says that no other definition of this name is loaded, so the rest of the list need
    // not be walked. It is tested after the creator, so that a marked definition of the wanted
    // owner is still found.
    if (d->flags & PROC_FLAG_ONLY_ONE) {
      *marked = true;
      return nullptr;
    }
  }
  return nullptr;
}

// The owner order decides: with owners 5, 0 and the end mark, a procedure of owner 5 hides one of
// the same name owned by 0.
ProcedureDef* owner_search(const uint16_t* owners, NameEntry* name) {
  if (!name) return nullptr;
  for (const uint16_t* o = owners; o && *o != 0xFFFF; o++) {
    bool marked = false;
    if (ProcedureDef* d = owner_walk(name, *o, &marked)) return d;
  }
  return nullptr;
}

}  // namespace

// Searches the loaded definitions first and reads the catalog only on a miss, then searches again.
// Success adds a use that the caller gives back with cat_procedure_release; on failure the status
// stays at not found.
ProcedureDef* cat_procedure_use_by_name(const uint16_t* owners, const char* name, Status* out) {
  if (out) *out = PROC_STATUS_NOT_FOUND;
  NameEntry* entry = mem_name_find(name);
  ProcedureDef* found = owner_search(owners, entry);
  if (!found) {
    ProcedureDef* first = cat_load_procedures_by_name(name);
    if (!first) return nullptr;
    // The first definition is marked as the only one of its name, and if the list holds another,
    // the mark is taken off all of them. Two owners with a procedure p therefore end up with two
    // unmarked definitions, and owner_walk looks at both.
    first->flags |= PROC_FLAG_ONLY_ONE;
    bool other = false;
    for (ProcedureDef* d = cat_state()->procedures; d; d = d->next)
      if (d != first && d->name == first->name) other = true;
    if (other)
      for (ProcedureDef* d = cat_state()->procedures; d; d = d->next)
        if (d->name == first->name) d->flags &= (uint8_t)~PROC_FLAG_ONLY_ONE;
    // The loaded definitions may all belong to owners outside the list, so this search can still
    // come back empty.
    found = owner_search(owners, first->name);
  }
  if (!found) return nullptr;
  found->use_count++;
  if (out) *out = STATUS_OK;
  return found;
}

// Only counts down, stopping at zero; the definition stays in the list for the next call.
void cat_procedure_release(ProcedureDef* d) {
  if (d && d->use_count) d->use_count--;
}

// Loads the procedures of this name for all creators and returns the definition of the first row,
// or null when there is none.
ProcedureDef* cat_load_procedures_by_name(const char* name) {
  if (!cat_state()->has_procedures) return nullptr;
  Connection* saved = cat_enter_system_connection();
  cat_update_begin();
  StatementContext* c = tcur_systable_open(15);
  ProcedureDef* first = nullptr;
  // The rows' ids, creators and texts first; each compiled after the scan.
  struct Row {
    uint16_t id, creator;
    Value* text;
  } rows[16];
  uint16_t n = 0;
  if (c) {
    tcur_key_equals_text(cat_system_column(CAT_COLUMN(15, 3)), name);
    for (uint16_t k = 1; k <= 4; k++) tcur_fetch_column(cat_system_column(CAT_COLUMN(15, k)));
    // As with triggers, the count is tested first, so at most 16 rows are fetched.
    while (n < 16 && tcur_fetch_next(c)) {
      auto col = [](uint16_t k) { return tcur_column_value(cat_system_column(CAT_COLUMN(15, k))); };
      Row& r = rows[n++];
      r.id = word_of(col(1));
      r.creator = word_of(col(2));
      r.text = nullptr;
      Value* t = col(4);
      if (!null_value(t)) {
        r.text = val_new(nullptr, 0);
        val_set_type(r.text, TYPE_LONG_VARCHAR, 32767, 0);
        type_assign(r.text, t);
        type_detach(r.text);
        r.text->state = VAL_VALID;
      }
    }
    tcur_context_reset(c);
  }
  // The scan's bracket is closed before compiling, but the system connection stays in force
  // because compiling reads the parameter rows from table 16.
  cat_update_end();
  for (uint16_t i = 0; i < n; i++) {
    // A procedure already loaded under this id is reused, which keeps duplicates out of the list.
    ProcedureDef* d = cat_procedure_find_by_id(rows[i].id);
    if (!d) d = cat_compile_procedure(rows[i].id, rows[i].creator, name, rows[i].text);
    if (!first) first = d;
    if (rows[i].text) {
      longval_release_value(rows[i].text);
      val_free(rows[i].text);
    }
  }
  cat_leave_system_connection(saved);
  return first;
}

// A text that is missing or does not parse as a procedure still yields a listed definition,
// without parameters or body. Callers see this when cat_body_root returns null.
ProcedureDef* cat_compile_procedure(uint16_t id, uint16_t creator, const char* name, Value* text) {
  StatementRecord* root = nullptr;
  if (text && text->d.data) {
    uint32_t position = 0;
    root = req_parse(text->d.data, REQ_START_STATEMENT, &position);
    if (root && (root->kind != KIND_PROCEDURE || !root->node)) {
      ptree_destroy_statement(root);
      root = nullptr;
    }
  }
  ProcedureDef* d = cat_compiled_def_new(root);
  if (root) {
    cat_load_proc_params(d, id);
    if (static_cast<ProcedureRecord*>(root->node)->flags & 0x01) d->flags |= PROC_FLAG_RESULT;
  }
  // The root must not be used after this, since the body may now be unloaded; the result flag is
  // therefore read above.
  release_compiled_body(d);
  d->creator = creator;
  d->id = id;
  d->name = mem_name_intern_cstr(name);
  d->definer = user_find_by_number(creator);
  CatalogState* st = cat_state();
  d->next = st->procedures;
  st->procedures = d;
  return d;
}

// Adds one record for each parameter row and leaves the definition without parameters if the table
// cannot be opened.
void cat_load_proc_params(ProcedureDef* d, uint16_t id) {
  StatementContext* c = tcur_systable_open(16);
  if (!c) return;
  tcur_key_equals(cat_system_column(CAT_COLUMN(16, 1)), &id);
  for (uint16_t k = 1; k <= 9; k++) tcur_fetch_column(cat_system_column(CAT_COLUMN(16, k)));
  // Sorted on the sequence as they arrive (the list is kept in order).
  while (tcur_fetch_next(c)) {
    auto col = [](uint16_t k) { return tcur_column_value(cat_system_column(CAT_COLUMN(16, k))); };
    auto* p = static_cast<ProcParam*>(mem_alloc(nullptr, CAT_TAG_PROC_PARAM, sizeof(ProcParam)));
    p->sequence = word_of(col(2));
    Value* nm = col(9);
    if (!null_value(nm)) p->name = mem_name_intern_cstr(val_text(nm));
    p->domain = word_of(col(6));
    p->width = (int16_t)word_of(col(7));
    p->scale = word_of(col(8));
    uint16_t mode = word_of(col(3));
    // Modes 0 to 4 are kept; a larger number becomes 0.
    p->mode = mode <= 4 ? (uint8_t)mode : 0;
    char in = letter_of(col(4)), out = letter_of(col(5));
    // In only gives 0 and out only gives 1. Everything else, such as both letters 'Y' or a NULL,
    // gives 2.
    p->direction = in == 'Y' && out == 'N' ? 0 : in == 'N' && out == 'Y' ? 1 : 2;
    // The walk passes equal sequences, so these keep their order of arrival; a 2 arriving after 1
    // and 3 lands between them.
    ProcParam** at = &d->params;
    while (*at && (*at)->sequence <= p->sequence) at = &(*at)->next;
    p->next = *at;
    *at = p;
    d->param_count++;
  }
}

// ---- Activations ------------------------------------------------------------------

ActivationTable* cat_activation_table(ProcedureDef* d) { return table_of(d); }

MemHeap* cat_activation_heap(ProcedureDef* d) {
  ActivationTable* t = table_of(d);
  return t ? t->heap : nullptr;
}

// Returns the index of a free slot with a first activation already on it, or -1 when the body is
// not loaded or the table cannot grow. A slot is free when its pointer is null.
int16_t cat_activation_slot_new(ProcedureDef* d) {
  ActivationTable* t = table_of(d);
  if (!t) return -1;
  int16_t slot = -1;
  for (uint16_t i = 0; i < t->slot_count && slot < 0; i++)
    if (!t->slots[i]) slot = (int16_t)i;
  if (slot < 0) {
    uint32_t bytes = offsetof(ActivationTable, slots) + 4u * (t->slot_count + CAT_ACTIVATION_SLOTS);
    // The grown table must fit one block, and the slot count must stay in the range of the signed
    // 16-bit slot number.
    if (bytes > mem_object_block_limit || t->slot_count > 0x7FF0) {
      stmt_set_status(PROC_STATUS_TOO_DEEP);
      return -1;
    }
    uint16_t old = t->slot_count;
    auto* grown = static_cast<ActivationTable*>(mem_realloc(t, (uint16_t)bytes));
    // The added slots are set to null explicitly, because null is what marks a slot as free.
    for (uint16_t i = old; i < old + CAT_ACTIVATION_SLOTS; i++) grown->slots[i] = nullptr;
    grown->slot_count = (uint16_t)(old + CAT_ACTIVATION_SLOTS);
    // Growing may move the table, so the pointer in the root is replaced; otherwise table_of would
    // follow the old address.
    memcpy(cat_body_root(d)->reserved, &grown, sizeof grown);
    t = grown;
    // The old count is the index of the first added slot: a table that was full with 8 slots hands
    // out slot 8.
    slot = (int16_t)old;
  }
  // The push is what marks the slot as taken.
  cat_activation_push({d, slot}, 0);
  return slot;
}

// Puts a new activation on top of the slot's stack. It takes over the scope and the resume flag of
// the one below, and null comes back for a bad slot or an unloaded body.
ProcActivation* cat_activation_push(ActivationPair pair, uint32_t value) {
  ActivationTable* t = table_of(pair.definition);
  if (!t || pair.slot < 0 || (uint16_t)pair.slot >= t->slot_count) return nullptr;
  // Allocated next to the table in the body's heap, so the layout registered at the end of the
  // file can adjust its pointers on relocation.
  auto* a = static_cast<ProcActivation*>(mem_alloc(t, CAT_TAG_ACTIVATION, sizeof(ProcActivation)));
  ProcActivation* previous = t->slots[pair.slot];
  a->link = previous;
  if (previous) {
    a->scope = previous->scope;
    a->flags = (uint8_t)(previous->flags & PROC_ACT_RESUME);
  }
  a->caller = value;
  t->slots[pair.slot] = a;
  return a;
}

ProcActivation* cat_activation_top(ActivationPair pair) {
  ActivationTable* t = table_of(pair.definition);
  if (!t || pair.slot < 0 || (uint16_t)pair.slot >= t->slot_count) return nullptr;
  return t->slots[pair.slot];
}

// Returns the activation that is now on top, not the removed one. Null means that the stack is
// empty, and the slot can then be handed out again by cat_activation_slot_new.
ProcActivation* cat_activation_pop(ActivationPair pair) {
  ActivationTable* t = table_of(pair.definition);
  if (!t || pair.slot < 0 || (uint16_t)pair.slot >= t->slot_count) return nullptr;
  ProcActivation* a = t->slots[pair.slot];
  if (!a) return nullptr;
  t->slots[pair.slot] = a->link;
  mem_free(a);
  return t->slots[pair.slot];
}

void cat_activation_slot_free(ActivationPair pair) {
  ActivationTable* t = table_of(pair.definition);
  if (!t || pair.slot < 0 || (uint16_t)pair.slot >= t->slot_count) return;
  // The pop returns null once the last activation is gone, which ends the loop and leaves the slot
  // free.
  while (cat_activation_pop(pair)) {
  }
}

}  // extern "C"

// The relocation layouts of activation records and of the cached
// definitions' activation tables (the heap and the slots after the count).
static const int proc_layouts = [] {
  // Registered during static initialization; the returned 0 only gives the constant a value.
  mem_set_tag_layout(CAT_TAG_ACTIVATION, proc_layout_activation, nullptr);
  mem_set_tag_layout(MEM_TAG_PROC_CACHE, nullptr, proc_fix_activation_table);
  return 0;
}();
