// Procedure and trigger bodies (see procexec.h).
#include "engine/statements/procexec.h"

#include "engine/catalog/procrecords.h"

#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "engine/statements/binder.h"
#include "engine/catalog/catalog.h"
#include "engine/statements/ddltable.h"
#include "engine/statements/dml.h"
#include "engine/statements/executor.h"
#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlda.h"
#include "engine/statements/sqlvars.h"
#include "engine/statements/stmtexec.h"
#include "engine/query/tcursor.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/values/collation.h"
#include "engine/values/exprnode.h"
#include "engine/values/fnstring.h"
#include "engine/query/pexec.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/base/task.h"
#include "engine/sql/ptree.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/stmtrec.h"
#include "engine/sql/unparse.h"
#include "engine/storage/cache.h"
#include "engine/values/longval.h"

namespace {

constexpr uint8_t KIND_SET = 29;
constexpr uint8_t KIND_COMPOUND = 33;
constexpr uint8_t KIND_IF = 34;
constexpr uint8_t KIND_QUERY = 16;
constexpr uint8_t KIND_CALL = 38;
constexpr uint8_t KIND_LOOP = 35;
constexpr uint8_t KIND_CASE = 36;
constexpr uint8_t KIND_FOR = 47;
constexpr uint8_t KIND_55 = 55;
constexpr uint8_t KIND_TRIGGER = 45;
constexpr uint8_t KIND_PROCEDURE = 39;

// A parameter bound at the call: where its value goes back (the name of
// the caller's variable the argument named, or null).
struct BoundParam {
  ProcParam* param;
  const char* place;
};

// The call's scope (default heap).
struct CallScope {
  ProcedureDef* caller_procedure;
  uint16_t level;
  uint16_t caller_level;
  UserRecord* creator;  // one use held
  UserRecord* caller_user;
  uint16_t zero[3];
  BoundParam* bound;    // the parameters bound (default heap), null none
  uint16_t bound_count;
  uint8_t variables;    // 1 while the call holds a use of the variable heap
};

// A firing trigger's row names (default heap; the connection's list,
// innermost first).
struct TriggerFrame {
  TriggerFrame* previous;
  TriggerDef* trigger;
  DmlOperation* op;
  CorrelationBinding old_row;
  CorrelationBinding new_row;
  ValueVector* assigned;  // NEW values the body set, by column position
};

void frame_free(TriggerFrame* f) {
  mem_free(f->old_row.values);
  mem_free(f->new_row.values);
  mem_free(f->assigned);
  mem_free(f);
}

TriggerFrame* frames() { return conn_current ? static_cast<TriggerFrame*>(conn_current->bindings) : nullptr; }

bool error_now() { return sqlca_error_pending() != 0; }

const char* name_text(const NameEntry* n) { return n ? n->text : nullptr; }

// A constant of the context holding the value now.
Value* constant_copy(StatementContext* context, Value* src) {
  Value* n = val_alloc(context, 1);
  n->type = src->type;
  type_init(n, (uint16_t)(src->size & 0xFF), (uint16_t)(src->size >> 8));
  n->size = src->size;
  val_eval(src);
  if ((src->state & VAL_NULL) || !(src->state & VAL_VALID)) {
    type_clear(n);
    n->state = VAL_VALID | VAL_NULL;
  } else {
    type_assign(n, src);
    type_detach(n);
    // The reference to the data's block stays the constant's, released
    // with it; an assignment that could not take the value (a decimal
    // beyond the size) leaves it NULL.
    n->state = (uint8_t)((n->state & (VAL_OWNS_BLOCK | VAL_NULL)) | VAL_VALID);
  }
  n->node |= NODE_CONSTANT;
  return expr_intern_constant(context, n);
}

// The traceback text (default heap, NUL-terminated).
void traceback_reset() {
  if (!conn_current) return;
  mem_free(conn_current->traceback);
  conn_current->traceback = nullptr;
}

// The statement's text for the traceback, unparsed under a recovery frame:
// a statement the unparser cannot regenerate (a compound statement) gives
// null, and the status of the error being traced stays as it was.
Value* traceback_text(StatementRecord* s) {
  static StatementRecord* statement;
  static Value* text;
  statement = s;
  text = nullptr;
  Connection* c = conn_current;
  Status status = err_pending();
  // The error's arguments as they stand (the unparser's failure replaces
  // them); the buffer only grows, so they fit back.
  uint16_t length = c->message_args ? c->message_args_length : 0;
  char* saved = length ? static_cast<char*>(mem_alloc_default(length)) : nullptr;
  if (saved) memcpy(saved, c->message_args, length);
  if (task_run_protected([] { text = unparse_procedure_statement(statement); }) != 0) {
    text = nullptr;
    if (saved && c->message_args) memcpy(c->message_args, saved, length);
    c->message_args_length = saved ? length : 0;
    err_set_status_only(status);
  }
  mem_free(saved);
  return text;
}

void traceback_append(StatementRecord* s) {
  if (!conn_current || !s) return;
  Value* text = traceback_text(s);
  if (!text) return;
  const char* old = static_cast<const char*>(conn_current->traceback);
  uint32_t a = old ? (uint32_t)strlen(old) : 0;
  uint32_t b = 0;
  const uint8_t* image = text && text->d.data ? text->d.data : nullptr;
  if (image) b = str_length(image);
  uint32_t limit = mem_default_block_limit > 2 ? mem_default_block_limit - 2u : 0u;
  if (a + b > limit) b = a < limit ? limit - a : 0;
  char* out = static_cast<char*>(mem_alloc_default((uint16_t)(a + b + 2)));
  if (a) memcpy(out, old, a);
  if (b) {
    if (image[0] != 255) {
      memcpy(out + a, image + 1, b);
    } else {
      ValueReader r;
      longval_reader_open(&r, const_cast<uint8_t*>(image));
      longval_read_bytes(&r, out + a, b);
      longval_reader_close(&r);
    }
  }
  out[a + b] = '\n';
  out[a + b + 1] = 0;
  mem_free(conn_current->traceback);
  conn_current->traceback = out;
  unparse_release_constant(text);
}

// The SQLSTATE text an exception name stands for: the variable of that name
// (DECLARE name EXCEPTION FOR SQLSTATE makes one holding a string of length
// 5).  0 when no such variable exists.
int16_t exception_state(const char* name, char out[5]) {
  VariableRoot* root = var_heap_enter();
  if (!root) return 0;
  SqlVariable* v = var_find(name);
  int16_t found = 0;
  Value* x = v ? v->value : nullptr;
  if (x && x->type && x->type->code == TYPE_STRING && (x->state & VAL_VALID) && !(x->state & VAL_NULL) && x->d.data &&
      str_length(x->d.data) == 5) {
    memcpy(out, x->d.data + 1, 5);
    found = 1;
  }
  var_heap_leave();
  return found;
}

// The status the innermost running handler took, 0 outside every handler.
Status handled_status(ProcActivation* a) {
  for (; a; a = a->link)
    if (a->handler_status) return a->handler_status;
  return STATUS_OK;
}

// The handler of the level that takes the status, or null (-260 when a
// handler names an exception nobody declared).
HandlerRecord* find_handler(ProcActivation* a, Status status) {
  char state[6];
  status_sqlstate(status, state);
  for (ListNode* l = a->handlers; l; l = l->next) {
    auto* h = static_cast<HandlerRecord*>(l->item);
    if (!h) continue;
    if (!h->names) return h;  // WHEN OTHERS
    for (ListNode* n = h->names; n; n = n->next) {
      const char* name = static_cast<const char*>(n->item);
      char declared[5];
      if (!name || !exception_state(name, declared)) {
        err_set(0);
        stmt_set_status_text(PROC_STATUS_NO_EXCEPTION, name ? name : "");
        return nullptr;
      }
      if (memcmp(declared, state, 5) == 0) return h;
    }
  }
  return nullptr;
}

bool runs_with_status(uint8_t kind) { return kind == KIND_SET || kind == KIND_COMPOUND || kind == KIND_55; }

// Enters a compound statement: a level of its own.
void enter_compound(ActivationPair pair, CompoundRecord* r) {
  ProcActivation* a = cat_activation_push(pair, 0);
  if (!a) return;
  a->next_statement = r->statements;
  a->handlers = r->handlers;
  a->declarations = r->declarations;
  if (r->atomic) {
    a->flags |= PROC_ACT_ATOMIC;
    a->undo_mark = conn_atomic_begin();
  }
  // The level's variables, cursors and exception names.
  if (r->declarations) a->declared = var_block_declare(r->declarations);
}

// Leaves the top level (not the outermost): its atomic operation ends (an
// error undoes it as a whole; a cancel leaves the undo to the end of the
// request), its declarations go.
void leave_level(ActivationPair pair, ProcActivation* a) {
  if (a->flags & PROC_ACT_ATOMIC) {
    if (err_pending() == PROC_STATUS_CANCELLED) conn_atomic_defer_rollback(a->undo_mark);
    else if (error_now()) conn_atomic_rollback(a->undo_mark);
    else conn_atomic_end(a->undo_mark);
  }
  if (a->declarations) {
    // Leaving a block is no error: its end leaves the status as it was.
    Status pending = err_pending();
    var_block_release(a->declared, a->declarations);
    if (pending && !err_pending()) err_set_status_only(pending);
  }
  cat_activation_pop(pair);
}

// 1 when the search condition holds (NULL does not), in a context of its
// own.
bool condition_holds(void* condition) {
  StatementContext* local = tcur_context_new(nullptr);
  Value* v = bind_expression(local, condition);
  bool holds = false;
  if (!error_now()) {
    val_eval(v);
    holds = !error_now() && v && (v->state & VAL_VALID) && !(v->state & VAL_NULL) && v->d.i16 != 0;
  }
  tcur_context_free(local);
  return holds;
}

// IF: the statements of the first part whose condition holds (else the
// ELSE list) run as a level of their own.  A trigger's WHEN condition is
// such an IF around its body.
void enter_if(ActivationPair pair, IfRecord* r) {
  StatementRecord* chosen = r->else_list;
  for (IfRecord* part = r; part && !error_now(); part = part->next_elseif)
    if (condition_holds(part->condition)) {
      chosen = part->then_list;
      break;
    }
  if (error_now() || !chosen) return;
  if (ProcActivation* a = cat_activation_push(pair, 0)) a->next_statement = chosen;
}

void run_statement(ActivationPair pair, StatementRecord* s) {
  Connection* c = conn_current;
  switch (s->kind) {
    case KIND_COMPOUND:
      enter_compound(pair, static_cast<CompoundRecord*>(s->node));
      return;
    case KIND_IF:
      enter_if(pair, static_cast<IfRecord*>(s->node));
      return;
    case KIND_SET:
      if (proc_set_correlation(s->node)) return;
      break;
    default: break;
  }
  (void)c;
  stmt_execute(s, 0, 0);
}

// One run of a trigger's body on the swapped stack: the definition, and the
// call's activation pair once the call has started.
struct BodyRun {
  ProcedureDef* definition;
  ActivationPair pair;
};

uint32_t swapped_body(uint32_t argument) {
  auto* run = reinterpret_cast<BodyRun*>(static_cast<uintptr_t>(argument));
  if (proc_call_start(&run->pair, run->definition, nullptr, nullptr)) proc_interpret(run->pair, 0);
  return 0;
}

// A call that an abort cut short: every level's declarations go as they go
// at its end (variables, cursors, declared tables), then the body's
// variables, its scope, its activation slot and its use of the body heap,
// so that the next call finds none of them.
void abandon_call(ActivationPair pair) {
  ProcActivation* top = pair.definition && pair.slot >= 0 ? cat_activation_top(pair) : nullptr;
  if (!top) return;
  Connection* c = conn_current;
  Status pending = err_pending();
  auto* scope = static_cast<CallScope*>(top->scope);
  if (scope) c->scope = scope->level;
  for (ProcActivation* a = top; a; a = cat_activation_pop(pair))
    if (a->declarations) var_block_release(a->declared, a->declarations);
  if (scope) {
    if (VariableRoot* root = var_heap_enter()) {
      while (root->first && root->first->level == scope->level) var_remove(root, root->first);
      var_heap_leave();
    }
    if (scope->variables) var_heap_leave();
    if (scope->creator) user_release(scope->creator);
    mem_free(scope->bound);
    mem_free(scope);
  }
  cat_activation_slot_free(pair);
  cat_body_release(pair.definition);
  err_set_status_only(pending);
}

StatementRecord* first_statement(ProcedureDef* d) {
  StatementRecord* root = cat_body_root(d);
  if (!root || !root->node) return nullptr;
  if (root->kind == KIND_TRIGGER) return static_cast<TriggerRecord*>(root->node)->body;
  if (root->kind == KIND_PROCEDURE) return static_cast<ProcedureRecord*>(root->node)->body;
  return nullptr;
}

ValueVector* row_vector(TableDef* t, ValueVector* row, ValueVector* fallback) {
  ValueVector* v = vec_alloc(nullptr, t->column_count);
  for (uint16_t i = 0; i < v->count; i++) {
    Value* x = row && i < row->count ? vec_get(row, i) : nullptr;
    if (!x && fallback && i < fallback->count) x = vec_get(fallback, i);
    if (x) val_eval(x);
    vec_set(v, i, x);
  }
  return v;
}

// The position of the binding's column of that name, -1 when it has none.
int32_t binding_index(const CorrelationBinding* b, const char* column) {
  if (!b->table || !b->values) return -1;
  for (ColumnDef* c = b->table->columns; c; c = c->next)
    if (c->name && c->position < b->values->count && coll_compare(c->name->text, column) == 0) return c->position;
  return -1;
}

constexpr uint8_t PARAM_RESULT = 1;
constexpr uint8_t PARAM_SQLSTATE = 2;
constexpr uint8_t PARAM_SQLCODE = 3;
constexpr uint8_t PARAM_RETURN = 4;
constexpr uint8_t PARAM_OUT = 1;
constexpr uint8_t PARAM_INOUT = 2;

const char* plain_name(void* node) {
  auto* n = static_cast<ColumnRefNode*>(node);
  return n && n->kind == NODE_COLUMN_REF && !n->qualifier ? n->column : nullptr;
}

// The parameters as variables of the body's level, the IN and INOUT ones
// holding their arguments' values (compiled at the caller's level).
bool bind_arguments(ProcedureDef* d, CallScope* scope, void* return_target, CallArgument* args) {
  Connection* c = conn_current;
  if (!d->params && !return_target && !args) return true;
  VariableRoot* root = var_heap_get();
  if (!root) return false;
  scope->variables = 1;
  const char* procedure = d->name ? d->name->text : "";
  if (return_target && (!d->params || d->params->mode != PARAM_RETURN)) {
    DataTypeRecord type = {TYPE_INT, 4, 0};
    if (var_name_exists(root, procedure)) return false;
    var_new(root, procedure, &type);
  }
  scope->bound = static_cast<BoundParam*>(mem_alloc_default((uint16_t)(sizeof(BoundParam) * (d->param_count + 1))));
  bool named = args && args->name;
  CallArgument* next = args;
  for (ProcParam* p = d->params; p && p->mode != PARAM_RESULT && !error_now(); p = p->next) {
    const char* name = p->name ? p->name->text : "";
    BoundParam& b = scope->bound[scope->bound_count++];
    b.param = p;
    CallArgument* a = nullptr;
    if (p->mode == PARAM_RETURN) {
      b.place = plain_name(return_target);
    } else if (named) {
      for (CallArgument* x = args; x && !a; x = x->next)
        if (x->name && strcasecmp(x->name, name) == 0) a = x;
    } else {
      a = next;
      if (next) next = next->next;
    }
    if (!a && p->mode != PARAM_RETURN && p->direction != PARAM_OUT) {
      stmt_set_status_text(PROC_STATUS_NO_ARGUMENT, procedure);
      return false;
    }
    if (var_name_exists(root, name)) return false;
    DataTypeRecord type = {p->domain, p->width, p->scale};
    SqlVariable* v = var_new(root, name, &type);
    if (!a) continue;
    b.place = plain_name(a->expression);
    if (p->direction == PARAM_OUT) continue;
    // The argument is the caller's expression: its names are the caller's.
    StatementContext* local = tcur_context_new(nullptr);
    c->scope = scope->caller_level;
    Value* x = bind_expression(local, a->expression);
    if (!error_now()) val_eval(x);
    c->scope = scope->level;
    if (!error_now()) var_store(v, x);
    tcur_context_free(local);
  }
  return !error_now();
}

// OUT and INOUT values back to the caller; the parameter variables go.
void copy_back(CallScope* scope, uint32_t descriptor) {
  Connection* c = conn_current;
  if (!scope->variables) return;
  VariableRoot* root = var_heap_enter();
  StatementContext* local = descriptor ? tcur_context_new(nullptr) : nullptr;
  uint16_t entry = 0;
  for (uint16_t i = 0; i < scope->bound_count && root && !error_now(); i++) {
    ProcParam* p = scope->bound[i].param;
    bool back = p->direction == PARAM_OUT || p->direction == PARAM_INOUT || p->mode == PARAM_RETURN ||
                p->mode == PARAM_SQLSTATE || p->mode == PARAM_SQLCODE;
    if (!back) continue;
    Value* value = nullptr;
    Value* made = nullptr;
    if (p->mode == PARAM_SQLCODE || p->mode == PARAM_SQLSTATE) {
      made = val_new(nullptr, 0);
      if (p->mode == PARAM_SQLCODE) {
        val_set_type(made, TYPE_INT, 4, 0);
        made->d.i32 = sqlcode_from_status(c->previous_status);
      } else {
        char text[6];
        status_sqlstate(c->previous_status, text);
        val_set_type(made, TYPE_STRING, 5, 0);
        type_from_host(made, text, 0);
      }
      made->state = VAL_VALID;
      value = made;
    } else if (SqlVariable* v = var_find(p->name ? p->name->text : "")) {
      value = v->value;
    }
    if (value && scope->bound[i].place) {
      c->scope = scope->caller_level;
      if (SqlVariable* target = var_find(scope->bound[i].place)) var_store(target, value);
      c->scope = scope->level;
    }
    if (value && descriptor) sqlda_store_value(local, value, descriptor, entry++);
    if (made) {
      type_clear(made);
      val_free(made);
    }
  }
  // The body's variables go with it.
  while (root && root->first && root->first->level == scope->level) var_remove(root, root->first);
  if (local) tcur_context_free(local);
  if (root) var_heap_leave();
  var_heap_leave();  // the use bind_arguments took
  scope->variables = 0;
  mem_free(scope->bound);
  scope->bound = nullptr;
  scope->bound_count = 0;
}

}  // namespace

extern "C" {

// ---- Triggers --------------------------------------------------------------------

int16_t proc_trigger_enter(TriggerDef* trigger, DmlOperation* op) {
  Connection* c = conn_current;
  if (!c || !op || !op->node) return 0;
  // A trigger nested too deep, or one that could not fix its pages, is
  // refused before it starts.
  if (c->scope >= PROC_NESTING_LIMIT || cache_free_buffer_count() < PROC_FREE_BUFFERS) {
    stmt_set_status(PROC_STATUS_TOO_DEEP);
    return 0;
  }
  auto* f = static_cast<TriggerFrame*>(mem_alloc_default(sizeof(TriggerFrame)));
  f->trigger = trigger;
  f->op = op;
  TableCursor* node = op->node;
  TableDef* t = node->table;
  if (trigger->flags & 0x01) {
    if (trigger->old_name && op->kind != DML_INSERT) {
      f->old_row.name = name_text(trigger->old_name);
      f->old_row.table = t;
      f->old_row.values = row_vector(t, node->row, nullptr);
    }
    if (trigger->new_name && op->kind != DML_DELETE) {
      f->new_row.name = name_text(trigger->new_name);
      f->new_row.table = t;
      f->new_row.values = row_vector(t, node->second ? node->second : node->changes, node->row);
      if (trigger->timing == 0 && trigger->event != 1) {
        f->new_row.flags = 0x01;
        f->assigned = vec_alloc(nullptr, t->column_count);
      }
    }
  } else {
    if (op->old_rows && trigger->old_name) cat_tabledef_rename(op->old_rows, name_text(trigger->old_name));
    if (op->new_rows && trigger->new_name) cat_tabledef_rename(op->new_rows, name_text(trigger->new_name));
  }
  f->previous = frames();
  c->bindings = f;
  return 1;
}

void proc_trigger_leave(TriggerDef* trigger, DmlOperation* op) {
  Connection* c = conn_current;
  TriggerFrame* f = frames();
  if (!c || !f || f->trigger != trigger) return;
  c->bindings = f->previous;
  if (trigger->flags & 0x01) {
    // The NEW values the body set become the new row's.
    if (f->assigned && op->node->second && !error_now()) {
      TableCursor* node = op->node;
      StatementContext* context = node->block->context;
      for (ColumnDef* col = node->table->columns; col; col = col->next) {
        Value* v = col->position < f->assigned->count ? vec_get(f->assigned, col->position) : nullptr;
        if (!v) continue;
        Value* converted = expr_convert(context, v, col->type, col->length);
        val_eval(converted);
        vec_set(node->second, col->position, converted);
      }
    }
  } else {
    if (op->old_rows) cat_tabledef_rename(op->old_rows, "");
    if (op->new_rows) cat_tabledef_rename(op->new_rows, "");
  }
  frame_free(f);
}

void proc_run_trigger_body(ProcedureDef* d) {
  Connection* c = conn_current;
  if (!c || !d) return;
  // The body runs on a stack of its own.  An abort raised inside it (an
  // engine failure that ends the request) leaves the connection as the
  // trigger found it — its level, running procedure, authority and row
  // names — before it goes on to the request's frame.
  // What the cut-short call held goes too: its declarations, variables,
  // activation slot and body heap use, and the uses of the variable heap
  // that the frames the abort unwound were holding.
  uint16_t scope = c->scope;
  uint16_t variable_uses = c->variable_uses;
  ProcedureDef* running = c->running_procedure;
  UserRecord* user = c->effective_user;
  BodyRun run = {d, {d, -1}};
  int32_t code = task_run_protected_arg(
      [](uint32_t argument) { task_call_on_swapped_stack(swapped_body, argument); },
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&run)));
  if (code) {
    abandon_call(run.pair);
    while (c->variable_uses > variable_uses) var_heap_leave();
    c->scope = scope;
    c->running_procedure = running;
    c->effective_user = user;
    if (TriggerFrame* f = frames()) {
      c->bindings = f->previous;
      frame_free(f);
    }
    task_abort(code);
  }
  // A warning of the body's last statement is not passed on.
  if (!error_now()) err_set(0);
}

// ---- Calls -------------------------------------------------------------------------

int16_t proc_call_start(ActivationPair* out, ProcedureDef* d, void* return_target, void* args) {
  (void)return_target;
  Connection* c = conn_current;
  out->definition = d;
  out->slot = -1;
  StatementRecord* root = cat_body_acquire(d);
  if (!root) {
    sqlca_set_row_count(0);
    stmt_set_status_text(PROC_STATUS_NOT_VALID, PROC_NOT_VALID_TEXT);
    cat_body_release(d);
    return 0;
  }
  int16_t slot = cat_activation_slot_new(d);
  if (slot < 0) {
    cat_body_release(d);
    return 0;
  }
  out->slot = slot;
  ProcActivation* a = cat_activation_top(*out);
  auto* scope = static_cast<CallScope*>(mem_alloc_default(sizeof(CallScope)));
  scope->caller_procedure = c->running_procedure;
  scope->caller_level = c->scope;
  scope->level = (uint16_t)(c->scope + 1);
  scope->caller_user = c->effective_user;
  scope->creator = d->definer;
  if (scope->creator) user_addref(scope->creator);
  a->scope = scope;
  a->next_statement = first_statement(d);
  if (root->kind == KIND_PROCEDURE && (static_cast<ProcedureRecord*>(root->node)->flags & 0x01))
    a->flags |= PROC_ACT_RESUME;
  c->running_procedure = d;
  if (scope->creator) c->effective_user = scope->creator;
  c->scope = scope->level;
  if (!bind_arguments(d, scope, return_target, static_cast<CallArgument*>(args))) {
    proc_call_end(*out, return_target, 0);
    return 0;
  }
  return 1;
}

void proc_call_end(ActivationPair pair, void* return_target, uint32_t descriptor) {
  (void)return_target;
  (void)descriptor;
  Connection* c = conn_current;
  ActivationTable* t = cat_activation_table(pair.definition);
  ProcActivation* a = t && pair.slot >= 0 && (uint16_t)pair.slot < t->slot_count ? t->slots[pair.slot] : nullptr;
  auto* scope = a ? static_cast<CallScope*>(a->scope) : nullptr;
  if (scope) {
    copy_back(scope, descriptor);
    c->running_procedure = scope->caller_procedure;
    c->effective_user = scope->caller_user;
    c->scope = scope->caller_level;
    if (scope->creator) user_release(scope->creator);
    mem_free(scope->bound);
    mem_free(scope);
  }
  cat_activation_slot_free(pair);
  cat_body_release(pair.definition);
}

void proc_interpret(ActivationPair pair, uint32_t descriptor) {
  Connection* c = conn_current;
  traceback_reset();
  bool extend = true;
  for (;;) {
    ProcActivation* a = cat_activation_top(pair);
    if (!a) break;
    bool outermost = a->link == nullptr;
    StatementRecord* next = a->next_statement;
    if (error_now()) {
      bool handle = true;
      if (a->flags & PROC_ACT_RESUME) {
        if (c->proc_flags & PROC_STATUS_EXAMINED) {
          err_set(0);
          c->proc_flags &= (uint8_t)~PROC_STATUS_EXAMINED;
          continue;
        }
        if (next && runs_with_status(next->kind)) handle = false;
      }
      if (handle) {
        Status status = err_pending();
        HandlerRecord* h = a->handlers && !a->handler_status ? find_handler(a, status) : nullptr;
        if (h) {
          a->handler_status = status;
          err_set(0);
          if (a->flags & PROC_ACT_ATOMIC) {
            conn_atomic_rollback(a->undo_mark);
            a->undo_mark = conn_atomic_begin();
          }
          a->next_statement = h->statements;
          traceback_reset();
          extend = true;
          continue;
        }
        if (extend && a->running) {
          traceback_append(a->running);
          extend = false;
        }
        // The level ends, an ATOMIC one undone as a whole; the error goes on
        // to the enclosing level.
        if (outermost) {
          proc_call_end(pair, nullptr, descriptor);
          break;
        }
        leave_level(pair, a);
        continue;
      }
    }
    if (next) {
      a->next_statement = next->next;
      a->running = next;
      Status before = err_pending();
      // Inside a handler (of this level or an enclosing one) SQLCODE and
      // SQLSTATE give the error being handled until a newer one is pending.
      c->previous_status = before ? before : handled_status(a);
      if (!runs_with_status(next->kind)) {
        err_set(0);
        c->proc_flags &= (uint8_t)~PROC_STATUS_EXAMINED;
        run_statement(pair, next);
      } else if (next->kind == KIND_SET && error_now()) {
        // A SET after a failing statement (ON EXCEPTION RESUME) reads the
        // error as the previous statement's status; unread, the error stays.
        Status pending = err_pending();
        err_set(0);
        run_statement(pair, next);
        if (!error_now() && !(c->proc_flags & PROC_STATUS_EXAMINED)) err_set(pending);
      } else {
        run_statement(pair, next);
      }
      if (sched_switch_check(1) && !error_now()) stmt_set_status(PROC_STATUS_CANCELLED);
      continue;
    }
    // The level's statements are done.
    if (outermost) {
      proc_call_end(pair, nullptr, descriptor);
      break;
    }
    leave_level(pair, a);
  }
}

ProcedureDef* proc_find(void* call, Status* out) {
  auto* r = static_cast<CallRecord*>(call);
  *out = PROC_STATUS_NOT_FOUND;
  if (!r || !r->procedure || !r->procedure->table) return nullptr;
  uint16_t named[2] = {0, USER_OWNERS_END};
  const uint16_t* owners = named;
  if (r->procedure->owner) {
    int32_t number = user_number_by_name(r->procedure->owner);
    if (number < 0) {
      *out = err_pending() ? err_pending() : PROC_STATUS_NOT_FOUND;
      err_set(0);
      return nullptr;
    }
    named[0] = (uint16_t)number;
  } else if (conn_current && conn_current->effective_user) {
    owners = user_candidate_owners(conn_current->effective_user);
  }
  return cat_procedure_use_by_name(owners, r->procedure->table, out);
}

ProcedureDef* proc_find_or_fail(void* call) {
  Status s = 0;
  ProcedureDef* d = proc_find(call, &s);
  if (d) return d;
  auto* r = static_cast<CallRecord*>(call);
  const char* name = r && r->procedure && r->procedure->table ? r->procedure->table : "";
  if (s == PROC_STATUS_NOT_FOUND) stmt_set_status_text(PROC_STATUS_NOT_FOUND, name);
  else stmt_set_status(s);
  return nullptr;
}

namespace {

// The described length of a parameter: dates and times take the length of
// their format option's text.
int32_t described_length(const ProcParam* p) {
  uint16_t option = p->domain == TYPE_DATE ? OPT_DATE_FORMAT
                    : p->domain == TYPE_TIMESTAMP ? OPT_TIMESTAMP_FORMAT
                    : p->domain == TYPE_TIME ? OPT_TIME_FORMAT
                                             : 0;
  if (!option) return p->width;
  const char* text = option_text(option);
  return text ? (int32_t)strlen(text) : p->width;
}

}  // namespace

uint16_t proc_describe_params(void* call, uint32_t descriptor, uint16_t first) {
  ProcedureDef* d = proc_find_or_fail(call);
  if (!d) return first;
  auto* r = static_cast<CallRecord*>(call);
  uint16_t allocated = 0;
  sqlda_get_count(descriptor, &allocated);
  uint16_t n = first;
  bool assigns = r->result_target != nullptr;
  auto entry = [&](uint16_t type, int32_t length, uint16_t scale, const char* name, int16_t indicator) {
    if (n < allocated && !sqlca_error_pending())
      sqlda_describe_var(descriptor, n, type, 1, length, scale, name, (uint16_t)(name ? strlen(name) : 0), indicator);
    n++;
  };
  if (assigns && (!d->params || d->params->mode != PARAM_RETURN))
    entry(TYPE_INT, 4, 0, d->name ? d->name->text : "", (int16_t)0x8000);
  for (ProcParam* p = d->params; p; p = p->next) {
    if (p->mode == PARAM_RETURN && !assigns) continue;
    bool result = p->mode == PARAM_RESULT;
    if (!result && p->direction != PARAM_OUT && p->direction != PARAM_INOUT) continue;
    int16_t indicator = result ? 0 : p->direction == PARAM_INOUT ? (int16_t)0xC000 : (int16_t)0x8000;
    entry(p->domain, described_length(p), p->scale, p->name ? p->name->text : "", indicator);
  }
  cat_procedure_release(d);
  return n;
}

void proc_describe_call_args(void* call, uint32_t descriptor) {
  ProcedureDef* d = proc_find_or_fail(call);
  if (!d) return;
  auto* r = static_cast<CallRecord*>(call);
  uint16_t allocated = 0;
  sqlda_get_count(descriptor, &allocated);
  auto mark = [&](void* expression, int16_t indicator) {
    auto* h = static_cast<HostParameterNode*>(expression);
    if (h && h->kind == NODE_HOST_PARAMETER && h->ordinal < allocated)
      sqlda_set_indicator(descriptor, h->ordinal, indicator);
  };
  if (r->result_target) mark(r->result_target, (int16_t)0x9000);
  CallArgument* next = r->arguments;
  for (ProcParam* p = d->params; p && p->mode != PARAM_RESULT; p = p->next) {
    if (p->mode == PARAM_RETURN) continue;
    CallArgument* a = nullptr;
    if (r->arguments && r->arguments->name) {
      for (CallArgument* x = r->arguments; x && !a; x = x->next)
        if (x->name && p->name && strcasecmp(x->name, p->name->text) == 0) a = x;
    } else {
      a = next;
      if (next) next = next->next;
    }
    if (!a) continue;
    mark(a->expression, p->direction == PARAM_OUT     ? (int16_t)0x9000
                        : p->direction == PARAM_INOUT ? (int16_t)0xD000
                                                          : (int16_t)0x5000);
  }
  cat_procedure_release(d);
}

}  // extern "C"

namespace {

constexpr int kWalkDepth = 64;

// Calls visit(statement) for every statement of the list and of the lists
// inside it, in text order, while it answers true; false once stopped.
template <class F>
bool walk_statements(StatementRecord* list, int depth, F& visit) {
  if (depth > kWalkDepth) return true;
  for (StatementRecord* s = list; s; s = s->next) {
    if (!visit(s)) return false;
    if (!s->node) continue;
    switch (s->kind) {
      case KIND_COMPOUND: {
        auto* r = static_cast<CompoundRecord*>(s->node);
        if (!walk_statements(r->statements, depth + 1, visit)) return false;
        for (ListNode* h = r->handlers; h; h = h->next)
          if (h->item && !walk_statements(static_cast<HandlerRecord*>(h->item)->statements, depth + 1, visit))
            return false;
        break;
      }
      case KIND_IF: {
        auto* r = static_cast<IfRecord*>(s->node);
        for (IfRecord* part = r; part; part = part->next_elseif)
          if (!walk_statements(part->then_list, depth + 1, visit)) return false;
        if (!walk_statements(r->else_list, depth + 1, visit)) return false;
        break;
      }
      case KIND_LOOP:
        if (!walk_statements(static_cast<LoopRecord*>(s->node)->statements, depth + 1, visit)) return false;
        break;
      case KIND_CASE: {
        auto* r = static_cast<CaseRecord*>(s->node);
        for (WhenPart* w = r->when_parts; w; w = w->next)
          if (!walk_statements(w->statements, depth + 1, visit)) return false;
        if (!walk_statements(r->else_list, depth + 1, visit)) return false;
        break;
      }
      case KIND_FOR:
        if (!walk_statements(static_cast<ForRecord*>(s->node)->statements, depth + 1, visit)) return false;
        break;
      default: break;
    }
  }
  return true;
}

char* heap_text(const void* owner, const char* text) {
  size_t n = text ? strlen(text) : 0;
  auto* out = static_cast<char*>(mem_alloc(owner, MEM_TAG_BYTES, (uint16_t)(n + 1)));
  if (n) memcpy(out, text, n);
  out[n] = 0;
  return out;
}

}  // namespace

extern "C" {

void* proc_describe_result(void* call, const void* owner) {
  if (!db_current || !cat_state()->has_procedures) return nullptr;
  Status s = 0;
  ProcedureDef* d = proc_find(call, &s);
  if (!d) return nullptr;
  ParamColumnDef* first = nullptr;
  ParamColumnDef* last = nullptr;
  for (ProcParam* p = d->params; p; p = p->next) {
    if (p->mode != PARAM_RESULT) continue;
    auto* type = static_cast<DataTypeRecord*>(mem_alloc(owner, MEM_TAG_BYTES, sizeof(DataTypeRecord)));
    type->type = p->domain;
    type->length = p->width;
    type->scale = p->scale;
    auto* c = static_cast<ParamColumnDef*>(mem_alloc(owner, PTREE_TAG_COLUMN_DEF, sizeof(ParamColumnDef)));
    c->name = heap_text(owner, p->name ? p->name->text : "");
    c->type = type;
    c->column_class = 1;
    c->mode = 2;
    if (last) last->next = c;
    else first = c;
    last = c;
  }
  cat_procedure_release(d);
  return first;
}

void proc_derive_result_columns(StatementRecord* root) {
  if (!root || root->kind != KIND_PROCEDURE || !root->node) return;
  if (!conn_current || conn_current == system_connection()) return;
  auto* r = static_cast<ProcedureRecord*>(root->node);
  if (r->result_columns) return;
  // The body's first query that gives a result set (no INTO), in text order.
  OrderedQuery* query = nullptr;
  CallRecord* call = nullptr;
  auto visit = [&](StatementRecord* s) {
    if (s->kind == KIND_QUERY && stmt_query_is_result_set(static_cast<OrderedQuery*>(s->node)))
      query = static_cast<OrderedQuery*>(s->node);
    if (s->kind == KIND_CALL && !call) call = static_cast<CallRecord*>(s->node);
    return !query;
  };
  walk_statements(r->body, 0, visit);
  Status before = err_pending();
  if (query) {
    // Its columns, built in the parse as the grammar's builders build (a
    // query that does not compile gives none).
    ParserState state = {};
    state.root = root;
    r->result_columns = static_cast<ParamColumnDef*>(stmt_describe_select(&state, query));
    if (!before) err_set(0);
    return;
  }
  // The body's CALLs are chained in text order from the first.
  for (int guard = 0; call && guard < 1000; call = call->next_call, guard++)
    if (void* columns = proc_describe_result(call, root)) {
      r->result_columns = static_cast<ParamColumnDef*>(columns);
      break;
    }
  if (!before) err_set(0);
}

// ---- Row names ----------------------------------------------------------------------

Value* proc_binding_value(StatementContext* context, const char* qualifier, const char* column) {
  if (!qualifier || !column) return nullptr;
  for (TriggerFrame* f = frames(); f; f = f->previous) {
    for (CorrelationBinding* b : {&f->new_row, &f->old_row}) {
      if (!b->name || coll_compare(b->name, qualifier) != 0) continue;
      int32_t i = binding_index(b, column);
      Value* v = i < 0 ? nullptr : vec_get(b->values, (uint16_t)i);
      return v ? constant_copy(context, v) : nullptr;
    }
  }
  return nullptr;
}

int16_t proc_update_test(const char* column) {
  TriggerFrame* f = frames();
  if (!f || !column) return 0;
  DmlOperation* op = f->op;
  if (op->kind == DML_INSERT) return 1;
  if (op->kind != DML_UPDATE || !op->node->changes) return 0;
  for (ColumnDef* c = op->node->table->columns; c; c = c->next)
    if (c->name && coll_compare(c->name->text, column) == 0)
      return c->position < op->node->changes->count && vec_get(op->node->changes, c->position) ? 1 : 0;
  return 0;
}

int16_t proc_set_correlation(void* set_node) {
  auto* n = static_cast<ParseNode*>(set_node);
  if (!n || n->kind != 34) return 0;
  auto* target = static_cast<ColumnRefNode*>(n->operand[0]);
  if (!target || target->kind != NODE_COLUMN_REF || !target->qualifier) return 0;
  for (TriggerFrame* f = frames(); f; f = f->previous) {
    for (CorrelationBinding* b : {&f->new_row, &f->old_row}) {
      if (!b->name || coll_compare(b->name, target->qualifier) != 0) continue;
      int32_t at = binding_index(b, target->column);
      if (at < 0) {
        stmt_set_status_text(BIND_STATUS_NO_COLUMN, target->column);
        return 1;
      }
      if (!(b->flags & 0x01)) {
        stmt_set_status_texts(PROC_STATUS_NOT_ASSIGNABLE, target->qualifier, target->column);
        return 1;
      }
      // The expression in a context of its own; its value is kept as a
      // constant of the firing statement.
      void* expression = n->operand[1];
      while (expression && static_cast<ParseNode*>(expression)->kind == NODE_PARENTHESES)
        expression = static_cast<ParseNode*>(expression)->operand[0];
      StatementContext* local = tcur_context_new(nullptr);
      Value* v = bind_expression(local, expression);
      if (!error_now()) val_eval(v);
      if (!error_now()) {
        StatementContext* outer = f->op->node->block->context;
        Value* kept = constant_copy(outer, v);
        vec_set(f->assigned, (uint16_t)at, kept);
        vec_set(b->values, (uint16_t)at, kept);
      }
      // The result's own data (a string the expression built) goes with
      // its context.
      if (v && v->type) type_clear(v);
      tcur_context_free(local);
      return 1;
    }
  }
  return 0;
}

// ---- traceback() -----------------------------------------------------------------------

int16_t proc_fn_traceback(Value* node) {
  // NULL until a body has failed on the connection.
  const char* t = conn_current ? static_cast<const char*>(conn_current->traceback) : nullptr;
  if (!t) return 0;
  fstr_set_bytes(node, t, (uint32_t)strlen(t));
  return 1;
}

Status proc_previous_status(void) {
  Connection* c = conn_current;
  if (!c || !c->scope) return STATUS_OK;
  c->proc_flags |= PROC_STATUS_EXAMINED;
  return c->previous_status;
}

}  // extern "C"

// Every statement's parse ends with the derivation of a procedure's result
// columns.
const int proc_parse_hook_installed = (req_parse_statement_hook = proc_derive_result_columns, 1);
