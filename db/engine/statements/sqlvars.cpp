// SQL variables and Transact-SQL globals (see sqlvars.h).
#include "engine/statements/sqlvars.h"

#include <stdlib.h>
#include <string.h>

#include "engine/statements/binder.h"
#include "engine/statements/options.h"
#include "engine/statements/qcompile.h"
#include "engine/catalog/sqlca.h"
#include "engine/query/tcursor.h"
#include "engine/values/collation.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/statements/stmtexec.h"
#include "engine/sql/procstmt.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"

// Keeps a connection's SQL variables in a heap of their own and carries out their declaration,
// assignment, reference and removal, along with the values of the @@ globals. Code that touches a
// variable first takes a use of the heap with var_heap_enter or var_heap_get and gives it back
// with var_heap_leave; the heap is unloaded when the last use ends. Values pass between heaps by
// being written to a byte stream and read back. A compiled reference holds the variable's name,
// not its address, and looks it up at each evaluation.
#define L(T, f) (uint8_t)(2 + offsetof(T, f))
extern "C" {
// Each entry is a field's offset plus the 2 bytes in front of a block's contents, the same 2 that
// root_of adds. 0xFF ends the list, so a listed field has to lie low enough for its entry to stay
// below that in one byte.
const uint8_t var_layout_root[] = {L(VariableRoot, first),  L(VariableRoot, values),    L(VariableRoot, create),
                                   L(VariableRoot, scopes), L(VariableRoot, traceback), L(VariableRoot, bindings),
                                   0xFF};
const uint8_t var_layout_variable[] = {L(SqlVariable, next), L(SqlVariable, value), 0xFF};
// While this hook is null, a SET with a qualified target finds no row column and ends with
// VAR_STATUS_UNKNOWN.
VarRowTarget var_row_target = nullptr;
}
#undef L

namespace {

bool error_now() { return sqlca_error_pending() != 0; }

VariableRoot* root_of(Connection* c) {
  // A heap without uses may be unloaded, so no address inside it is handed out. This makes
  // var_find return null unless the caller holds a use.
  if (!c || !c->variable_heap || !c->variable_uses) return nullptr;
  // The root is the heap's first block, at a fixed place of its first page.
  return reinterpret_cast<VariableRoot*>(static_cast<uint8_t*>(c->variable_heap) + MEM_FIRST_BLOCK_FIRST_PAGE + 2);
}

MemHeap** heap_reference(Connection* c) { return reinterpret_cast<MemHeap**>(&c->variable_heap); }

// ---- Copies across heaps ------------------------------------------------------------
// A byte stream over a growing buffer of the C heap.
struct CopyStream {
  // Must stay the first member: the callbacks receive a ByteStream pointer and cast it to the
  // whole CopyStream.
  ByteStream io;
  uint8_t* data;
  uint32_t size, capacity, position;
};

int16_t copy_write(ByteStream* s, const void* buffer, uint16_t count) {
  CopyStream* c = reinterpret_cast<CopyStream*>(s);
  if (c->size + count > c->capacity) {
    // Doubles until the new bytes fit. With 250 bytes held, a capacity of 256 and 300 more to
    // write, 512 is still below 550, so the buffer grows to 1024.
    uint32_t want = c->capacity ? c->capacity * 2 : 256;
    while (want < c->size + count) want *= 2;
    // The result goes to a separate pointer because a failed realloc leaves the old buffer
    // allocated, and copy_value still has to free it.
    uint8_t* grown = static_cast<uint8_t*>(realloc(c->data, want));
    if (!grown) return 0;
    c->data = grown;
    c->capacity = want;
  }
  memcpy(c->data + c->size, buffer, count);
  c->size += count;
  return 1;
}

int16_t copy_read(ByteStream* s, void* buffer, uint16_t count) {
  CopyStream* c = reinterpret_cast<CopyStream*>(s);
  // A read past the end fails as a whole: nothing is copied and the position does not move.
  if (c->position + count > c->size) return 0;
  memcpy(buffer, c->data + c->position, count);
  c->position += count;
  return 1;
}

void set_null(Value* v) {
  // The old data is released before the state changes. NULL counts as a valid value, so both bits
  // are set.
  type_clear(v);
  v->state = (uint8_t)(v->state | VAL_VALID | VAL_NULL);
}

// The source's value (of the target's type) into the target, its data made
// in the target's own heap.
void copy_value(Value* target, Value* source) {
  val_eval(source);
  if (!source->type || source->type->base == TYPE_NULL || (source->state & VAL_NULL)) {
    set_null(target);
    return;
  }
  CopyStream s = {{copy_read, copy_write}, nullptr, 0, 0, 0};
  // The source is written out completely before the target is cleared, so clearing the target
  // cannot disturb the bytes to be read. The target reads them by its own type, which is why
  // callers compare types or convert first.
  int16_t ok = type_write(source, &s.io);
  type_clear(target);
  if (ok) ok = type_read(target, &s.io);
  free(s.data);
  if (ok) target->state = (uint8_t)((target->state | VAL_VALID) & ~VAL_NULL);
  else set_null(target);
}

// A type given without length and scale takes the defaults of variables.
void set_variable_type(Value* v, const DataTypeRecord* t) {
  // A missing record, a code outside the table, a code without a type and TYPE_NULL all fall back
  // to TYPE_STRING.
  uint16_t code = t && t->type < TYPE_CODES && TypeTable[t->type] && t->type != TYPE_NULL ? t->type : TYPE_STRING;
  uint16_t length = 0, scale = 0;
  bool sized = true;
  // A length of -1 means that none was given. A decimal then takes precision and scale from the
  // options, and a string, fixchar or varchar gets length 1. Other types keep the size type_init
  // gives them, and type_set_size is skipped.
  if (!t || t->length == -1) {
    if (code == TYPE_DECIMAL) {
      length = option_precision();
      scale = option_scale();
    } else if (code == TYPE_STRING || code == TYPE_FIXCHAR || code == TYPE_VARCHAR) {
      length = 1;
    } else {
      sized = false;
    }
  } else {
    length = (uint16_t)t->length;
    scale = t->scale;
  }
  v->type = TypeTable[code];
  type_init(v, length, scale);
  if (sized) type_set_size(v, length, scale);
}

SqlVariable* new_variable(VariableRoot* root, const char* name) {
  size_t n = name ? strlen(name) : 0;
  if (n > VAR_NAME_MAX) n = VAR_NAME_MAX;
  // The record is allocated with just enough room for its name: a name of 5 characters takes the
  // offset of name plus 6 bytes, the last for the terminator. Longer names are cut to
  // VAR_NAME_MAX.
  auto* v = static_cast<SqlVariable*>(mem_alloc(root, VAR_TAG_VARIABLE, (uint16_t)(offsetof(SqlVariable, name) + n + 1)));
  if (n) memcpy(v->name, name, n);
  v->name[n] = 0;
  Connection* c = conn_current;
  // The level is the scope at creation. var_find shows a variable to its own scope only, except
  // that level 0 is visible from any scope.
  v->level = c ? c->scope : 0;
  // The value node belongs to the root's create context and has no type yet. The caller sets one
  // before the variable is linked.
  v->value = val_new(root->create, 0);
  return v;
}

void link_first(VariableRoot* root, SqlVariable* v) {
  // The newest variable comes first. Lookup relies on this to prefer a later declaration, and
  // var_block_release to remove a block's variables from the front.
  v->next = root->first;
  root->first = v;
}

// The name of a variable reference or a text value's characters.
void text_of(Value* v, char* out, size_t size) {
  out[0] = 0;
  if (!v || (v->state & VAL_NULL) || !v->d.data) return;
  const uint8_t* counted = v->d.data;
  size_t n = counted[0] == TYPE_LONG_MARKER ? 255 : counted[0];
  // Cuts the text so that the terminator still fits in the caller's buffer.
  if (n >= size) n = size - 1;
  memcpy(out, counted + 1, n);
  out[n] = 0;
}

// A reference's evaluation: a copy of the variable's value now, NULL when
// the variable has gone or changed its type since the statement was
// compiled.
void eval_reference(Value* node) {
  char name[VAR_NAME_MAX + 1];
  text_of(val_eval_slot(&node->slots[0]), name, sizeof name);
  VariableRoot* root = var_heap_enter();
  SqlVariable* v = root ? var_find(name) : nullptr;
  // The node's type was fixed at compile time, and copy_value reads the bytes by the target's
  // type. A variable dropped and declared again with another type therefore reads as NULL here.
  if (v && v->value->type == node->type) copy_value(node, v->value);
  else set_null(node);
  if (root) var_heap_leave();
}

// ---- Globals ---------------------------------------------------------------------------
void set_int(Value* node, int32_t value) {
  node->d.i32 = value;
  node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
}
void set_small(Value* node, int16_t value) {
  // The wider member is cleared first, so the bytes beyond the 16-bit value are defined.
  node->d.i32 = 0;
  node->d.i16 = value;
  node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
}

void eval_rowcount(Value* n) { set_int(n, conn_current ? (int32_t)conn_current->row_count : 0); }
void eval_error(Value* n) {
  // No statement of the engine sets a Transact-SQL error value: it is 0.
  if (conn_current) conn_current->proc_flags |= CONN_PROC_STATUS_EXAMINED;
  set_int(n, 0);
}
void eval_trancount(Value* n) { set_small(n, conn_current ? (int16_t)conn_current->nesting : 0); }
void eval_identity(Value* n) { set_int(n, conn_current ? (int32_t)conn_current->last_identity : 0); }
void eval_isolation(Value* n) { set_small(n, (int16_t)option_value(OPT_ISOLATION_LEVEL)); }
void eval_sqlstatus(Value* n) {
  set_small(n, conn_current ? (int16_t)(conn_current->proc_flags & CONN_PROC_SQLSTATUS) : 0);
}
void eval_procid(Value* n) { set_small(n, conn_current ? (int16_t)conn_current->procedure_id : 0); }

// tsql_global tests the type before the evaluator. A string row gives the version text, and any
// other row with a null evaluator gives the smallint constant 1, so a constant with another value
// needs its own case there.
struct Global {
  const char* name;
  ValueEval eval;  // null: a constant
  uint16_t type;
};
constexpr Global kGlobals[] = {
    {"rowcount", eval_rowcount, TYPE_INT},    {"error", eval_error, TYPE_INT},
    {"tranchained", nullptr, TYPE_SMALLINT},  {"trancount", eval_trancount, TYPE_SMALLINT},
    {"identity", eval_identity, TYPE_INT},    {"isolation", eval_isolation, TYPE_SMALLINT},
    {"sqlstatus", eval_sqlstatus, TYPE_SMALLINT}, {"procid", eval_procid, TYPE_SMALLINT},
    {"version", nullptr, TYPE_STRING},
};

// A node read again at every evaluation, owned by the context's current
// block (never folded into a constant).
Value* live_node(StatementContext* context, ValueEval eval, uint16_t type, uint16_t slots) {
  Value* node = val_alloc(context, slots);
  node->type = TypeTable[type];
  // The size comes from the type alone, since a global has no declared length.
  node->size = expr_default_size(node->type);
  node->eval = eval;
  node->node = 0;
  return node;
}

}  // namespace

extern "C" {

// ---- The heap -------------------------------------------------------------------------

VariableRoot* var_heap_enter(void) {
  Connection* c = conn_current;
  if (!c || !c->variable_heap) return nullptr;
  // Only the first use loads the heap; nested uses just count. A SET takes the count from 0 to 1,
  // a reference evaluated inside it goes to 2 and back to 1, and the final leave reaches 0 and
  // unloads. Pointers into the heap must not be kept beyond that last leave.
  if (c->variable_uses == 0) mem_heap_load(heap_reference(c));
  c->variable_uses++;
  return root_of(c);
}

void var_heap_leave(void) {
  Connection* c = conn_current;
  if (!c || !c->variable_heap || c->variable_uses == 0) return;
  if (--c->variable_uses == 0) mem_heap_unload(heap_reference(c));
}

VariableRoot* var_heap_get(void) {
  Connection* c = conn_current;
  if (!c) return nullptr;
  // An existing heap is simply entered. Either way the caller ends up holding one use and must
  // give it back with var_heap_leave.
  if (c->variable_heap) return var_heap_enter();
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  // The root has to be the first allocation in the new heap, because root_of computes its address
  // instead of storing it. The assertion below stops the engine if the two disagree.
  auto* root = static_cast<VariableRoot*>(mem_alloc(heap, VAR_TAG_ROOT, sizeof(VariableRoot)));
  // Both connection fields are set before the check, since root_of returns null while either is
  // empty.
  c->variable_heap = heap;
  c->variable_uses = 1;
  if (root != root_of(c)) engine_assert_fail(50105);
  root->values = tcur_context_new(root);
  root->values->main_block->flags2 |= VAR_BLOCK_MARK;
  root->create = tcur_context_new(root);
  root->create->main_block->flags2 |= VAR_BLOCK_MARK;
  Value* traceback = val_new(root->create, 0);
  traceback->type = TypeTable[TYPE_LONG_VARCHAR];
  type_init(traceback, 0xFFFF, 0);
  traceback->size = 0xFFFF;
  set_null(traceback);
  root->traceback = traceback;
  return root;
}

void var_free_connection_heap(Connection* conn) {
  if (!conn || !conn->variable_heap) return;
  if (conn->variable_uses == 0) {
    // An unloaded heap's pages lie in its database's temporary file: loaded
    // only from that database; without it they go with the file.
    if (!db_current || db_current->number != conn->db_number) {
      conn->variable_heap = nullptr;
      return;
    }
    mem_heap_load(heap_reference(conn));
  }
  // Sets the count to 1 whatever it was, so that root_of answers. The heap is freed here even if
  // uses were still open.
  conn->variable_uses = 1;
  VariableRoot* root = root_of(conn);
  // The values and the traceback are cleared while the heap still exists. The variable records
  // need no unlinking, as they go with the heap.
  for (SqlVariable* v = root->first; v; v = v->next) type_clear(v->value);
  if (root->traceback) type_clear(root->traceback);
  MemHeap* heap = static_cast<MemHeap*>(conn->variable_heap);
  mem_heap_destroy(&heap);
  conn->variable_heap = nullptr;
  conn->variable_uses = 0;
}

// ---- Variables ---------------------------------------------------------------------------

SqlVariable* var_find(const char* name) {
  Connection* c = conn_current;
  VariableRoot* root = root_of(c);
  if (!root || !name) return nullptr;
  // The first match from the front wins. In scope 2, variables of level 2 and level 0 are seen,
  // while those of level 1 are hidden.
  for (SqlVariable* v = root->first; v; v = v->next)
    if ((v->level == c->scope || v->level == 0) && coll_compare(v->name, name) == 0) return v;
  return nullptr;
}

SqlVariable* var_new(VariableRoot* root, const char* name, const DataTypeRecord* type) {
  // The caller holds a use of the heap and has checked for a duplicate with var_name_exists; no
  // check is made here. The variable starts as NULL.
  SqlVariable* v = new_variable(root, name);
  set_variable_type(v->value, type);
  set_null(v->value);
  link_first(root, v);
  return v;
}

SqlVariable* var_declare_exception(VariableRoot* root, const ExceptionDecl* declaration) {
  SqlVariable* v = new_variable(root, declaration ? declaration->name : nullptr);
  DataTypeRecord t = {TYPE_STRING, 5, 0};
  set_variable_type(v->value, &t);
  const NameNode* s = declaration ? declaration->sqlstate : nullptr;
  // The value is five characters, filled with zeros on the right: a state given as 42 becomes
  // 42000, no state gives 00000, and a longer one is cut to five.
  uint8_t text[5] = {'0', '0', '0', '0', '0'};
  if (s) memcpy(text, s->text, s->length < 5 ? s->length : 5);
  uint8_t* p = str_alloc(v->value, 5);
  memcpy(p, text, 5);
  v->value->state = (uint8_t)((v->value->state | VAL_VALID) & ~VAL_NULL);
  link_first(root, v);
  return v;
}

int16_t var_name_exists(VariableRoot* root, const char* name) {
  Connection* c = conn_current;
  if (!root || !c || !name) return 0;
  for (SqlVariable* v = root->first; v; v = v->next)
    if (v->level == c->scope && coll_compare(v->name, name) == 0) {
      stmt_set_status_text(VAR_STATUS_EXISTS, name);
      return 1;
    }
  return 0;
}

void var_remove(VariableRoot* root, SqlVariable* variable) {
  if (!root || !variable) return;
  // Walks the links rather than the records, so the first variable is unlinked in the same way as
  // one further down.
  for (SqlVariable** at = &root->first; *at; at = &(*at)->next)
    if (*at == variable) {
      *at = variable->next;
      break;
    }
  // The data, the value node and the record are released in this order, because each is reached
  // through the next.
  type_clear(variable->value);
  val_free(variable->value);
  mem_free(variable);
}

void var_store(SqlVariable* variable, Value* value) {
  if (!variable || !value) return;
  Value* target = variable->value;
  val_eval(value);
  // Type and size must both match for a direct copy. A string of another size goes through the
  // conversion below, which applies the variable's declared size.
  if (value->type == target->type && value->size == target->size) {
    copy_value(target, value);
    return;
  }
  if (!value->type || value->type->base == TYPE_NULL || (value->state & VAL_NULL)) {
    set_null(target);
    return;
  }
  // Converted in a scratch context of the default heap.
  StatementContext* scratch = tcur_context_new(nullptr);
  Value* converted = val_eval(expr_convert(scratch, value, target->type, target->size));
  // The result is copied into the variable's heap before the scratch context is freed. If the
  // conversion fails, or gives another type, the variable keeps its old value and an error is
  // pending.
  if (!error_now() && converted && converted->type == target->type) copy_value(target, converted);
  else if (!error_now()) type_conversion_error(value, target->type, target->size);
  tcur_context_free(scratch);
}

// ---- The binder's entries ------------------------------------------------------------------

Value* var_reference(StatementContext* context, const char* name) {
  if (!context || !name) return nullptr;
  char cut[VAR_NAME_MAX + 1];
  // Cuts the name at the same length as new_variable does, so an overlong name still finds its
  // variable. strncpy may leave out the terminator, which is set separately.
  strncpy(cut, name, VAR_NAME_MAX);
  cut[VAR_NAME_MAX] = 0;
  VariableRoot* root = var_heap_enter();
  if (!root) return nullptr;
  SqlVariable* v = var_find(cut);
  Value* node = nullptr;
  // The type and size are copied into the node while the heap is held, and the name goes into its
  // slot as a constant of the context. An unknown name returns null without a status, leaving it
  // to the caller to decide what the name is.
  if (v) {
    node = val_alloc(context, 1);
    node->type = v->value->type;
    node->size = v->value->size;
    node->eval = eval_reference;
    node->node = 0;
    node->state |= VAL_OWN_NULLS;  // the variable's NULL is the node's
    node->slots[0].arg = expr_string_constant(context, v->name);
  }
  var_heap_leave();
  return node ? expr_intern_node(context, node, 0) : nullptr;
}

Value* tsql_global(StatementContext* context, const char* name) {
  // Only names starting with @@ are looked up, and the comparison begins after them: @@rowcount is
  // matched as rowcount. Any other name gives null and no status.
  if (!context || !name || name[0] != '@' || name[1] != '@') return nullptr;
  for (const Global& g : kGlobals) {
    if (coll_compare(name + 2, g.name) != 0) continue;
    if (g.type == TYPE_STRING) return expr_string_constant(context, "4.0");
    if (!g.eval) return bind_smallint_constant(context, 1);
    return expr_intern_node(context, live_node(context, g.eval, g.type, 0), 0);
  }
  return nullptr;
}

// ---- Statements ---------------------------------------------------------------------------------

void var_assign_by_name(StatementContext* context, Value* value, const char* name) {
  VariableRoot* root = var_heap_enter();
  SqlVariable* v = root ? var_find(name) : nullptr;
  // A connection that has never declared a variable has no heap, and the name is reported as
  // unknown as well.
  if (!v) stmt_set_status_text(VAR_STATUS_UNKNOWN, name);
  else var_store(v, value);
  if (root) var_heap_leave();
  if (context) expr_release_context(context);
}

void var_select_into(StatementContext* context, ListNode* variables) {
  if (!context || !context->main_block) return;
  QueryBlock* block = context->main_block;
  // Without an explicit list, the INTO list of the SELECT's own parse tree is used.
  if (!variables && block->query_spec && block->query_spec->kind == NODE_SELECT)
    variables = reinterpret_cast<SelectNode*>(block->query_spec)->into;
  VariableRoot* root = var_heap_enter();
  SelectEntry* e = block->select_list;
  ListNode* l = variables;
  // Both lists advance together and the first error stops the loop. Variables stored before that
  // keep their new values.
  for (; e && l && !error_now(); e = e->next, l = l->next) {
    const char* name = static_cast<const char*>(l->item);
    SqlVariable* v = root ? var_find(name) : nullptr;
    if (!v) {
      stmt_set_status_text(VAR_STATUS_UNKNOWN, name);
      break;
    }
    var_store(v, e->value);
  }
  // With three select items and two variables, the first two are stored and then the count error
  // is set. An error already pending is not replaced.
  if (!error_now() && (e || l)) stmt_set_status(VAR_STATUS_INTO_COUNT);
  if (root) var_heap_leave();
  // The context is released last, because the select entries and their values belong to it.
  expr_release_context(context);
}

void var_create_statement(VariableDecl* declaration) {
  if (!declaration || !declaration->name) return;
  VariableRoot* root = var_heap_get();
  if (!root) return;
  if (!var_name_exists(root, declaration->name)) var_new(root, declaration->name, declaration->type);
  var_heap_leave();
}

void var_set_statement(void* assignment, uint32_t in) {
  ParseNode* node = static_cast<ParseNode*>(assignment);
  if (!node) return;
  ColumnRefNode* target = static_cast<ColumnRefNode*>(node->operand[0]);
  void* expression = node->operand[1];
  // Parentheses around the whole expression are stripped, however deeply nested, before it is
  // bound.
  while (expression && static_cast<ParseNode*>(expression)->kind == NODE_PARENTHESES)
    expression = static_cast<ParseNode*>(expression)->operand[0];
  const char* name = target ? target->column : nullptr;
  // 1. The target: a trigger row's column, or a variable.
  Value** row_place = nullptr;
  if (target && target->qualifier) {
    int16_t found = 0, assignable = 0;
    if (var_row_target) row_place = var_row_target(target->qualifier, target->column, &found, &assignable);
    // The hook gives three outcomes: a column that was found but may not be assigned, no place at
    // all, which is reported as unknown, and a place to write to.
    if (found && !assignable) {
      stmt_set_status_texts(VAR_STATUS_NOT_ROW, target->qualifier, target->column);
      return;
    }
    if (!row_place) {
      stmt_set_status_text(VAR_STATUS_UNKNOWN, target->column);
      return;
    }
  }
  // A row column does not need the variable heap, so root stays null and the leave at the end is
  // skipped. For a variable the use is held until the end, because v and place point into the heap
  // while the expression runs.
  VariableRoot* root = row_place ? nullptr : var_heap_enter();
  SqlVariable* v = root ? var_find(name) : nullptr;
  if (!row_place && !v) {
    // 2. No target.
    stmt_set_status_text(VAR_STATUS_UNKNOWN, name ? name : "");
    if (root) var_heap_leave();
    return;
  }
  // 3. The expression in a context of its own, with the input descriptor's
  // host values, converted to the target's type.
  Value* place = row_place ? *row_place : v->value;
  StatementContext* c = tcur_context_new(nullptr);
  tcur_set_options(c, -1, 0, 0);
  // Host values are bound before the expression, which may refer to them. If that fails, control
  // falls through to the cleanup with the status pending.
  if (query_bind_host_values(c, in)) {
    Value* value = bind_expression(c, expression);
    if (!error_now() && place) {
      Value* converted = expr_convert(c, value, place->type, place->size);
      if (!error_now()) {
        // The converted expression becomes the single select item of the scratch context and is
        // run as a query, so it is computed by fetching one row.
        SelectEntry* e = tcur_select_add(c, converted);
        pexec_open(c);
        if (!error_now() && pexec_fetch_next(c) && !error_now()) {
          val_eval(e->value);
          // An error while evaluating leaves the target unchanged. Otherwise a row column is
          // assigned directly, while a variable goes through var_store, which copies the value
          // into the variable's heap.
          if (error_now()) {
          } else if (row_place) {
            val_assign(place, e->value, 0);
          } else {
            var_store(v, e->value);
          }
        }
      }
    }
  }
  tcur_context_free(c);
  if (root) var_heap_leave();
}

void var_drop_statement(const char* name) {
  VariableRoot* root = var_heap_enter();
  SqlVariable* found = nullptr;
  // Unlike var_find, this search ignores the level: the newest variable of that name is dropped,
  // whatever scope it belongs to.
  for (SqlVariable* v = root ? root->first : nullptr; v && !found; v = v->next)
    if (coll_compare(v->name, name) == 0) found = v;
  if (!found) stmt_set_status_text(VAR_STATUS_UNKNOWN, name ? name : "");
  else var_remove(root, found);
  if (root) var_heap_leave();
}

// ---- Compound statements -------------------------------------------------------------------------

uint16_t var_block_declare(ListNode* declarations) {
  // Counts variables and exceptions but not cursors. The total is what var_block_release expects,
  // and it stays right when an error ends the loop early, since only records actually made are
  // counted.
  uint16_t count = 0;
  VariableRoot* root = var_heap_get();
  if (!root) return 0;
  for (ListNode* l = declarations; l && !error_now(); l = l->next) {
    auto* d = static_cast<DeclarationRecord*>(l->item);
    if (!d || !d->record) continue;
    switch (d->declaration_class) {
      case 0: {
        auto* decl = static_cast<VariableDecl*>(d->record);
        if (var_name_exists(root, decl->name)) break;
        var_new(root, decl->name, decl->type);
        count++;
        break;
      }
      case 1: {
        auto* decl = static_cast<CursorDecl*>(d->record);
        char text[256];
        const char* source = nullptr;
        if (decl->source_kind == 3) {
          // USING a variable: its value is the statement text.
          SqlVariable* v = var_find(static_cast<const char*>(decl->source));
          if (!v) {
            stmt_set_status_text(VAR_STATUS_UNKNOWN, static_cast<const char*>(decl->source));
            break;
          }
          text_of(v->value, text, sizeof text);
          // The text is a local buffer, filled from the variable's current value and cut to 255
          // characters. It lasts only for the declare call below.
          source = text;
        }
        stmt_cursor_declare(decl, source);
        break;
      }
      case 2:
        var_declare_exception(root, static_cast<ExceptionDecl*>(d->record));
        count++;
        break;
      default:
        break;
    }
  }
  var_heap_leave();
  return count;
}

void var_block_release(uint16_t count, ListNode* declarations) {
  Connection* c = conn_current;
  VariableRoot* root = var_heap_enter();
  // Removes at most count variables from the front, stopping at the first one of another scope. It
  // depends on the newest-first order and on being called while the connection is still in the
  // block's scope.
  while (root && count > 0 && root->first && c && root->first->level == c->scope) {
    var_remove(root, root->first);
    count--;
  }
  if (root) var_heap_leave();
  // Cursors of the block are closed and removed; leaving the block is no
  // error, so no status is set for them.
  for (ListNode* l = declarations; l && c; l = l->next) {
    auto* d = static_cast<DeclarationRecord*>(l->item);
    if (!d || d->declaration_class != 1 || !d->record) continue;
    const char* name = static_cast<CursorDecl*>(d->record)->name;
    for (DeclaredCursor** at = &c->cursors; *at; at = &(*at)->next) {
      if (conn_name_compare((*at)->name, name) != 0) continue;
      DeclaredCursor* found = *at;
      // The statement its declaration made goes with it (every firing of a
      // body declares afresh: kept, they would use up the numbers).
      PreparedStatement* statement = found->statement;
      stmt_cursor_close(found);  // a cursor without statement is removed by the close itself
      // The list is searched again for the same address, without looking inside the record, since
      // the close may already have removed it. The statement below is looked up in the same way
      // before it is freed.
      for (DeclaredCursor** left = &c->cursors; *left; left = &(*left)->next)
        if (*left == found) {
          cursor_entry_remove(left);
          break;
        }
      for (PreparedStatement* p = c->statements; p && statement; p = p->next)
        if (p == statement) {
          stmt_entry_free(statement);
          break;
        }
      // Ends the search here, because at may point into the entry just removed. One cursor is
      // removed for each declaration.
      break;
    }
  }
}

}  // extern "C"

// The initializer runs during static initialization and registers both tag layouts, so they are in
// place before a statement creates the first variable heap.
static const int var_layouts = [] {
  mem_set_tag_layout(VAR_TAG_ROOT, var_layout_root, nullptr);
  mem_set_tag_layout(VAR_TAG_VARIABLE, var_layout_variable, nullptr);
  return 0;
}();
