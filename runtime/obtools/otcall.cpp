// otcall: function calls (global, built-in, object and external functions),
// the grid engine's call entry, and the store of instance references into
// value cells.
#include "ot/otcall.h"

#include <string.h>
#include <strings.h>

#include "engine/rterror.h"
#include "engine/rtevent.h"
#include "engine/rttrace.h"
#include "fn/fnexports.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obmanip.h"
#include "ob/obfuncs.h"
#include "ob/obgrpstk.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obobjstk.h"
#include "ob/obpcode.h"
#include "ob/obrunstk.h"
#include "objmgr/obmembers.h"
#include "ot/otargs.h"
#include "ot/otarray.h"
#include "ot/otdll.h"
#include "ot/otlvalue.h"
#include "ot/otreturn.h"
#include "ot/otvalue.h"
#include "rt/rtexec.h"

namespace {

constexpr uint16_t kBuiltinsClass = 16509;  // the class of the built-in global functions
constexpr uint16_t kKindExternal = 2;
constexpr uint16_t kKindObjectBuiltin = 3;
constexpr uint16_t kKindRemote = 4;
constexpr uint16_t kKindArglist = 5;
constexpr uint16_t kLvalueWords = 3;

RtEngineContext* otc_engine(ObContext* ctx) { return ctx->engine; }

bool otc_traced(ObContext* ctx, int16_t sw) {
  RtEngineContext* e = otc_engine(ctx);
  return e && e->trace && e->trace->active && rt_trace_query(e, sw);
}

// The entry and exit lines of a call entry (category 32).
struct OtcBracket {
  ObContext* ctx;
  const char* name;
  bool on;
  OtcBracket(ObContext* c, const char* n) : ctx(c), name(n) {
    RtEngineContext* e = otc_engine(c);
    on = e && e->trace && e->trace->active;
    if (on) SH_DBG_ENTER(e->trace, RT_TRC_CALLS, name);
  }
  ~OtcBracket() {
    if (on) SH_DBG_LEAVE(otc_engine(ctx)->trace, RT_TRC_CALLS, name);
  }
};

// "Executing ..." with an indentation level (unless switch 32 is set), and
// the matching end line.
struct OtcCallLines {
  ObContext* ctx;
  bool written = false, indented = false;
  explicit OtcCallLines(ObContext* c) : ctx(c) {}
  void begin(const char* text, const char* name, ObGroup* group, uint16_t class_id) {
    if (!otc_traced(ctx, RT_TRC_EVENTS)) return;
    ot_trace_routine_call(ctx, text, name, group, class_id);
    written = true;
    indented = !otc_traced(ctx, RT_TRC_CALLS);
    if (indented) SH_DBG_START_INDENT(otc_engine(ctx)->trace);
  }
  void end(const char* text, const char* name, ObGroup* group, uint16_t class_id) {
    if (!written) return;
    if (indented) SH_DBG_END_INDENT(otc_engine(ctx)->trace);
    ot_trace_routine_call(ctx, text, name, group, class_id);
  }
};

// The routine reference at a constant reference of the calling group, and
// the function's name (null when it cannot be read).
bool otc_read_ref(ObContext* ctx, ObGroup* group, ObConstRef ref, OtRoutineRef* out, const char** name) {
  const void* at = group ? OB_GET_CONST(ctx, group, ref) : nullptr;
  if (!at) return false;
  memcpy(out, at, sizeof *out);
  *name = static_cast<const char*>(OB_GET_CONST(ctx, group, out->name));
  return true;
}

ObClassEntry* otc_class_entry(ObContext* ctx, ObGroup** group, uint16_t class_id) {
  if (!*group) return nullptr;
  return OB_GET_CLASS_ENTRY(ctx, group, class_id);
}

// What the reference of a global or external call leads to: the group,
// class entry and routine symbol that define the function, and its name.
struct OtcTarget {
  ObGroup* group = nullptr;
  ObClassEntry* entry = nullptr;
  uint16_t symbol = OB_NO_INDEX;
  const char* name = nullptr;
};

// The start of the global and external calls: the reference read in the
// calling routine's group and followed; 1, or what the call answers then.
uint16_t otc_follow_ref(ObContext* ctx, ObConstRef ref, OtcTarget* t) {
  ctx->status = OB_OK;
  t->group = ctx->current_group;
  OtRoutineRef rec;
  if (!otc_engine(ctx) || !otc_read_ref(ctx, t->group, ref, &rec, &t->name)) return 0;
  t->entry = otc_class_entry(ctx, &t->group, rec.class_id);
  t->symbol = rec.index;
  if (!t->entry) return 0;
  uint16_t followed = ob_follow_routine_ref(ctx, &t->group, &t->entry, &t->symbol);
  if (followed != 1) return followed;
  return t->group && t->entry ? 1 : 0;
}

// The own declarations of a class entry.
uint16_t otc_own_funcs(ObClassEntry* entry) {
  return entry && entry->body && entry->funcs && entry->func_list ? ob_body_word(entry, OB_BODY_OWN_FUNCS) : 0;
}

uint16_t otc_declared(const ObFuncDecl* d) { return d ? (uint16_t)(d->flags & OB_FUNC_ARGCOUNT_MASK) : 0; }

// The stack entry the lvalue record of argument i names.
OtStackEntry* otc_arg_entry(ObContext* ctx, const uint16_t* lvalues, uint16_t i) {
  OtEvalStack& s = ctx->evalstack;
  uint16_t at = lvalues[i * kLvalueWords + 2];
  return s.base && at < (uint32_t)(s.top - s.base) ? &s.base[at] : nullptr;
}

// What the by-value copies of an external or remote call hold is released
// once the callee has returned.  Only what the stack owns is released (never
// a variable's own data pushed by value), and the stack entry then forgets
// it, so the compiled code's free of the argument frees nothing twice.
void otc_release_copies(ObContext* ctx, OtValue* values, const uint16_t* lvalues, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    OtValue& v = values[i];
    uint16_t varkind = (uint16_t)((v.flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT);
    if (varkind == OT_VARKIND_ARGREF || !(v.flags & OT_FLAG_INUSE)) continue;
    bool array = (v.flags & OT_FLAG_COMPLEX) != 0;
    if (!array && ot_value_category_inline(&v) != 1) continue;
    OtStackEntry* e = otc_arg_entry(ctx, lvalues, i);
    if (e && memcmp(&e->value, &v, sizeof v) != 0) e = nullptr;
    if (array) OT_FREE_ARRAY(ctx, &v);
    else ot_release_value(ctx, &v);
    if (e) {
      e->value = v;
      e->value.flags &= (uint16_t)~OT_FLAG_INUSE;
      if (OT_VALUE_KIND(&e->value) == OT_KIND_POINTER) e->value.data.ptr = nullptr;
    }
  }
}

// Opens the routine with the collected arguments, runs its block in its
// group and closes it: rt_exec_pcode's result, 0 when it could not open.
uint16_t otc_run_routine(ObContext* ctx, ObGroup* group, ObClassEntry* entry, uint16_t symbol, OtValue* values,
                         uint16_t n, uint16_t* lvalues) {
  RtEngineContext* engine = otc_engine(ctx);
  if (!engine || !group || !entry) return 0;
  if (ob_open_routine_inst(ctx, group, entry, nullptr, symbol, values, n, lvalues, 3) != 1) return 0;
  ob_push_group(ctx, group);
  ObPcodeBlock* block = ob_get_curr_pcode_blk(ctx);
  uint16_t result = block ? rt_exec_pcode(engine, entry, block) : 0;
  ob_pop_group(ctx);
  ob_close_routine_inst(ctx);
  return result;
}

// Calls FN_SYSFUNCCALL with the arrays as the current argument list (the
// list it replaces comes back afterwards); 0 when the run was halted.
uint16_t otc_builtin(ObContext* ctx, uint16_t builtin, OtValue* values, uint16_t* lvalues, uint16_t n) {
  RtEngineContext* engine = otc_engine(ctx);
  if (!engine) return 0;
  if (builtin >= (uint16_t)FN_SYSFUNCCOUNT()) {
    RT_ERROR(engine, 521);
    return 0;
  }
  OtArgList saved;
  ot_set_arglist(ctx, values, lvalues, n, &saved);
  ot_clear_return(ctx);
  uint16_t result = (uint16_t)FN_SYSFUNCCALL(engine, builtin, n);
  if (engine->halted) result = 0;
  ot_restore_arglist(ctx, &saved);
  return result;
}

// The arguments of a call, when it has any: false when they cannot be
// collected (a by-reference argument without a reference), nothing then to
// free.
bool otc_args(ObContext* ctx, ObGroup* group, const ObFuncDecl* decl, uint16_t count, OtValue** values,
              uint16_t** lvalues) {
  *values = nullptr;
  *lvalues = nullptr;
  if (count == 0) return true;
  *values = ot_collect_call_args(ctx, group, decl, count, lvalues);
  return *values != nullptr;
}

// A built-in with the top count entries as its arguments, passed by the
// pass modes its declaration gives (by value without one; a value given
// where a reference is declared goes as a temporary).
uint16_t otc_sysfunc(ObContext* ctx, ObGroup* group, const ObFuncDecl* decl, uint16_t builtin, uint16_t count) {
  uint16_t* lvalues = nullptr;
  OtValue* values = nullptr;
  if (count) {
    const ObFormalArg* params = decl && group ? ob_member_func_args(group, *decl) : nullptr;
    values = ot_build_builtin_arglist(ctx, count, params, params ? otc_declared(decl) : 0, &lvalues);
    if (!values) return 0;
  }
  uint16_t result = otc_builtin(ctx, builtin, values, lvalues, count);
  ot_free_arglist(ctx, values, lvalues);
  return result;
}

// The external call itself (the marshalling of the external-call layer).
uint16_t otc_external(ObContext* ctx, ObGroup* group, ObClassEntry* entry, ObFuncListEntry* fl, const char* name,
                      OtValue* values, uint16_t n) {
  RtEngineContext* engine = otc_engine(ctx);
  if (!engine) return 0;
  (void)group;
  uint16_t result = (uint16_t)ot_call_external(ctx, entry, name, values, n, fl);
  if (engine->halted) result = 0;
  return result;
}

// The declaration that function index `index` of the class names, with the
// group and class that declare it.  A function with a script is found
// through the class's function index table; one without (a built-in or an
// external function) is the class's own declaration at the index's place
// among its own functions, or, for an inherited one, its parent's at the
// same index (the inherited functions come first, in the parent's order).
ObFuncListEntry* otc_decl_at_index(ObContext* ctx, ObGroup** group, uint16_t* class_id, uint16_t index) {
  for (uint16_t depth = 0; depth < OB_MEMBER_CHAIN_LIMIT; ++depth) {
    ObGroup* g = *group;
    uint16_t c = *class_id;
    uint16_t f = ob_resolve_func_script(&c, index, ctx, &g);
    if (f != OB_NO_INDEX) {
      ObClassEntry* entry = otc_class_entry(ctx, &g, c);
      if (!entry || f >= otc_own_funcs(entry)) return nullptr;
      *group = g;
      *class_id = c;
      return &entry->func_list[f];
    }
    ObMemberClass cls;
    if (!*group || !ob_member_resolve(ctx, *group, *class_id, &cls)) return nullptr;
    uint16_t own = otc_own_funcs(cls.entry);
    uint16_t listed = cls.entry->func_index ? ob_body_word(cls.entry, OB_BODY_FUNC_INDEX) : own;
    if (index >= listed) return nullptr;
    uint16_t inherited = (uint16_t)(listed - own);
    if (index >= inherited) {
      *group = cls.group;
      *class_id = cls.class_id;
      return &cls.entry->func_list[index - inherited];
    }
    ObMemberClass parent;
    if (!ob_member_parent(ctx, cls, &parent, nullptr)) return nullptr;
    *group = parent.group;
    *class_id = parent.class_id;
  }
  return nullptr;
}

// The declaration a call record names: the routine symbol among the class's
// own declarations (with the record's name, several declarations may share
// one symbol), else the first of that name and argument count.
ObFuncListEntry* otc_decl_of_record(ObContext* ctx, const ObFuncCallInfo* info, ObGroup** group,
                                    ObClassEntry** entry) {
  *group = info->group == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, info->group);
  *entry = otc_class_entry(ctx, group, info->class_id);
  uint16_t own = otc_own_funcs(*entry);
  ObFuncListEntry* by_name = nullptr;
  for (uint16_t i = 0; i < own; ++i) {
    ObFuncDecl* d = &(*entry)->funcs[i];
    const char* n = ob_member_text(*group, d->name);
    if (!n || !info->name || strcasecmp(n, info->name) != 0) continue;
    if (d->symbol == info->symbol) return &(*entry)->func_list[i];
    if (!by_name && otc_declared(d) == info->count) by_name = &(*entry)->func_list[i];
  }
  return by_name;
}

// One argument of OT_FUNC_CALL from its data pointer: false for a type it
// cannot take.
bool otc_grid_arg(ObContext* ctx, uint16_t type, const void* data, OtValue* out) {
  out->type = type;
  out->data.u32 = 0;
  if (!data) {
    out->flags = (uint16_t)(OT_FLAGS_POINTER | OT_FLAG_NULL);
    return type < OT_TYPE_CLASS_FIRST;
  }
  uint32_t size = 0;
  switch (type) {
    case OT_TYPE_INT: case OT_TYPE_UINT: case OT_TYPE_BOOLEAN: case OT_TYPE_CHAR:
      out->flags = OT_FLAGS_INT16;
      memcpy(&out->data.w[0], data, 2);
      return true;
    case OT_TYPE_LONG: case OT_TYPE_ULONG:
      out->flags = OT_FLAGS_INT32;
      memcpy(&out->data.u32, data, 4);
      return true;
    case OT_TYPE_REAL:
      out->flags = OT_FLAGS_REAL;
      memcpy(&out->data.u32, data, 4);
      return true;
    case OT_TYPE_STRING:
      out->flags = OT_FLAGS_POINTER;
      out->data.ptr = OBSTRDUP(ctx, static_cast<const char*>(data), ctx->result_pool);
      return true;
    case OT_TYPE_DOUBLE: size = 8; break;
    case OT_TYPE_DECIMAL: size = 16; break;
    case OT_TYPE_DATE: case OT_TYPE_TIME: case OT_TYPE_DATETIME: size = 12; break;
    case OT_TYPE_BLOB: {
      uint32_t length;
      memcpy(&length, data, 4);
      size = length + 4;
      break;
    }
    default:
      return false;
  }
  void* block = KVSTG_ALLOC(ctx->storage, size, ctx->result_pool);
  if (!block) return false;
  memcpy(block, data, size);
  out->flags = OT_FLAGS_POINTER;
  out->data.ptr = block;
  return true;
}

// The return slot's value as OT_FUNC_CALL hands it out: a double or decimal
// behind a block of its own in the result sub-pool.
OtValue* otc_grid_result(ObContext* ctx) {
  int16_t group = 0;
  uint16_t type = ot_get_return_type();
  if (type != OT_TYPE_DOUBLE && type != OT_TYPE_DECIMAL) return ot_fetch_return_val(ctx, &group);
  uint8_t number[16];
  uint32_t size = type == OT_TYPE_DOUBLE ? 8u : 16u;
  OtValue* v = type == OT_TYPE_DOUBLE ? ot_fetch_return_double(ctx, number, &group)
                                      : ot_fetch_return_dec(ctx, number, &group);
  if (v->type == OT_TYPE_VOID || (v->flags & OT_FLAG_NULL)) {
    v->data.ptr = nullptr;
    return v;
  }
  void* block = KVSTG_ALLOC(ctx->storage, size, ctx->result_pool);
  memcpy(block, number, size);
  v->flags = (uint16_t)((v->flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(OT_KIND_POINTER));
  v->data.ptr = block;
  return v;
}

}  // namespace

extern "C" {

// --- internal steps -----------------------------------------------------

OtValue* ot_collect_call_args(ObContext* ctx, ObGroup* group, const ObFuncDecl* decl, uint16_t count,
                              uint16_t** lvalues) {
  const ObFormalArg* params = decl && group ? ob_member_func_args(group, *decl) : nullptr;
  return ot_build_arglist(ctx, count, params, params ? otc_declared(decl) : 0, lvalues);
}

uint16_t ot_run_script_routine(ObContext* ctx, ObGroup* group, ObClassEntry* entry, uint16_t symbol,
                               const ObFuncDecl* decl, uint16_t count) {
  uint16_t* lvalues = nullptr;
  OtValue* values = nullptr;
  if (!otc_args(ctx, group, decl, count, &values, &lvalues)) return 0;
  uint16_t result = otc_run_routine(ctx, group, entry, symbol, values, count, lvalues);
  ot_free_arglist(ctx, values, lvalues);
  return result;
}

uint16_t ot_call_sysfunc(ObContext* ctx, uint16_t builtin, uint16_t count) {
  return otc_sysfunc(ctx, nullptr, nullptr, builtin, count);
}

uint16_t ot_find_func_by_signature(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name,
                                   uint16_t count, uint16_t* reason) {
  uint16_t** descriptors = count ? ot_describe_stack_args(ctx, count) : nullptr;
  uint16_t error = OB_FREF_NOT_FOUND, index = OB_NO_INDEX, return_type = 0, kind = 0;
  const char* library = nullptr;
  if (!count || descriptors)
    OB_TYPE_FUNC_REF(ctx, group, class_id, name, 0, reinterpret_cast<ObActualArg**>(descriptors), count,
                     &return_type, &kind, &library, &index, &error);
  if (descriptors) ob_give_kept(ctx, descriptors);
  if (reason) *reason = error;
  return error == OB_FREF_FOUND ? index : OB_NO_INDEX;
}

void ot_trace_routine_call(ObContext* ctx, const char* text, const char* name, ObGroup* group, uint16_t class_id) {
  if (!otc_traced(ctx, RT_TRC_EVENTS)) return;
  int16_t gid = group ? group->id : OB_NO_GROUP;
  char* fn = rt_upper_copy(ctx, name);
  char* cls = rt_upper_copy(ctx, group ? OB_CLASS_NAME(ctx, class_id, gid) : nullptr);
  char* entry = rt_upper_copy(ctx, rt_group_entry_name(ctx, gid));
  _SH_DBG_OUT(RT_TRC_EVENTS, "%s %s for class %s, lib entry %s\n", text, fn, cls, entry);
  KVSTG_FREE(ctx->storage, fn);
  KVSTG_FREE(ctx->storage, cls);
  KVSTG_FREE(ctx->storage, entry);
}

void ot_trace_sysfunc_call(ObContext* ctx, const char* text, uint16_t builtin) {
  if (!otc_traced(ctx, RT_TRC_EVENTS)) return;
  char* name = rt_upper_copy(ctx, FN_SYSFUNCNAME(builtin));
  _SH_DBG_OUT(RT_TRC_EVENTS, "%s %s\n", text, name);
  KVSTG_FREE(ctx->storage, name);
}

// --- the four call entries ------------------------------------------------

uint16_t ot_process_globfunccall(ObContext* ctx, ObConstRef ref, uint16_t count) {
  OtcBracket bracket(ctx, "ot_process_globfunccall");
  OtcTarget t;
  uint16_t followed = otc_follow_ref(ctx, ref, &t);
  if (followed != 1) return followed;
  if (!otc_own_funcs(t.entry)) return 0;
  const ObFuncDecl* decl = t.entry->func_list[0].decl;
  uint16_t class_id = ob_entry_class_id(t.entry);
  OtcCallLines lines(ctx);
  lines.begin("Executing global function", t.name, t.group, class_id);
  uint16_t result = 0;
  if (otc_declared(decl) != count) RT_ERROR(otc_engine(ctx), 524);
  else result = ot_run_script_routine(ctx, t.group, t.entry, t.symbol, decl, count);
  lines.end("End global function", t.name, t.group, class_id);
  return result;
}

uint16_t ot_process_sysfunccall(ObContext* ctx, uint16_t index, uint16_t count) {
  OtcBracket bracket(ctx, "ot_process_sysfunccall");
  ctx->status = OB_OK;
  if (!otc_engine(ctx)) return 0;
  ObGroup* group = ctx->typedef_group;
  uint16_t class_id = kBuiltinsClass;
  ObFuncListEntry* fl = group ? otc_decl_at_index(ctx, &group, &class_id, index) : nullptr;
  if (!fl || !fl->decl) {
    RT_ERROR(otc_engine(ctx), 521);
    return 0;
  }
  uint16_t builtin = (uint16_t)fl->decl->kind_value;
  ot_trace_sysfunc_call(ctx, "Executing system function", builtin);
  ot_set_object_call(0);
  return otc_sysfunc(ctx, group, fl->decl, builtin, count);
}

uint16_t ot_process_dotfunccall(ObContext* ctx, ObConstRef ref, uint16_t count) {
  OtcBracket bracket(ctx, "ot_process_dotfunccall");
  ctx->status = OB_OK;
  RtEngineContext* engine = otc_engine(ctx);
  OtEvalStack& s = ctx->evalstack;
  if (!engine || !s.base || (uint32_t)(s.top - s.base) < (uint32_t)count + 1) return 0;
  OtValue object = (s.top - count - 1)->value;
  if (object.flags & OT_FLAG_NULL) {
    OT_SET_RETURN_VAL(ctx, &object);
    return 1;
  }
  int16_t inst_group = object.data.s[0], inst_slot = object.data.s[1];
  if ((uint16_t)inst_slot == OT_NO_SLOT) {
    RT_ERROR(engine, 502);
    return 0;
  }
  ObGroup* group = ctx->current_group;
  OtRoutineRef rec;
  const char* name = nullptr;
  if (!otc_read_ref(ctx, group, ref, &rec, &name)) return 0;
  uint16_t class_id = rec.class_id;
  if (class_id == OB_NO_CLASS) {
    ObGroup* of_instance = nullptr;
    class_id = ob_get_obinst_class(ctx, inst_group, inst_slot, &of_instance);
    group = of_instance;
    if (class_id == OB_NO_CLASS || !group) {
      RT_ERROR(engine, 502);
      return 0;
    }
  }
  uint16_t index = rec.index;
  // A built-in called on the object is named by its function of the
  // built-in functions class of the system types, which declares no
  // parameters (a built-in reads its own arguments): its index stands, no
  // signature is looked for.
  if (class_id == kBuiltinsClass) group = ctx->typedef_group;
  if (engine->group_check && class_id != kBuiltinsClass) {
    uint16_t reason = OB_FREF_NOT_FOUND;
    index = ot_find_func_by_signature(ctx, &group, &class_id, name ? name : "", count, &reason);
    if (index == OB_NO_INDEX) {
      rt_trace_out(engine, RT_TRC_EVENTS, "Executing function %s\n", name ? name : "");
      RT_ERROR(engine, reason == OB_FREF_CONFLICT ? 544 : 521);
      return 0;
    }
  }
  ObGroup* calling_group = group;
  ObClassEntry* calling = otc_class_entry(ctx, &calling_group, class_id);
  uint16_t script_id = calling && calling->func_index && index < ob_body_word(calling, OB_BODY_FUNC_INDEX)
                           ? calling->func_index[index].routine_id
                           : OB_NO_INDEX;
  ObGroup* defining = group;
  uint16_t defining_class = class_id;
  ObFuncListEntry* fl = otc_decl_at_index(ctx, &defining, &defining_class, index);
  ObClassEntry* entry = fl ? otc_class_entry(ctx, &defining, defining_class) : nullptr;
  if (!entry || !fl->decl) {
    RT_ERROR(engine, 521);
    return 0;
  }
  const ObFuncDecl* decl = fl->decl;
  OtcCallLines lines(ctx);
  lines.begin("Executing object function", name, defining, defining_class);
  uint16_t result = 0;
  switch (OB_FUNC_KIND(decl->flags)) {
    case kKindObjectBuiltin:
      ob_push_curr_obinst(ctx, inst_group, inst_slot);
      ot_set_object_call(1);
      result = otc_sysfunc(ctx, defining, decl, (uint16_t)decl->kind_value, count);
      ob_pop_curr_obinst(ctx);
      break;
    case kKindExternal:
      if (otc_declared(decl) != count) {
        RT_ERROR(engine, 524);
        break;
      }
      result = ot_call_dll_function(ctx, defining, entry, fl, OB_INST_ID(inst_group, inst_slot), count);
      break;
    case kKindArglist:
      ob_push_curr_obinst(ctx, inst_group, inst_slot);
      result = ot_call_arglist_function(ctx, defining, entry, fl, count);
      ob_pop_curr_obinst(ctx);
      break;
    case kKindRemote:
      result = ot_call_remote_function(ctx, defining, entry, fl, OB_INST_ID(inst_group, inst_slot), count);
      break;
    default:
      if (script_id == OB_NO_INDEX) break;
      ob_push_curr_obinst(ctx, inst_group, inst_slot);
      result = ot_run_script_routine(ctx, defining, entry, decl->symbol, decl, count);
      ob_pop_curr_obinst(ctx);
      break;
  }
  lines.end("End object function", name, defining, defining_class);
  return result;
}

uint16_t ot_process_dllfunccall(ObContext* ctx, ObConstRef ref, uint16_t count) {
  OtcBracket bracket(ctx, "ot_process_dllfunccall");
  OtcTarget t;
  uint16_t followed = otc_follow_ref(ctx, ref, &t);
  if (followed != 1) return followed;
  // The declaration whose script symbol the reference followed to.
  ObFuncListEntry* fl = nullptr;
  for (uint16_t i = 0; i < otc_own_funcs(t.entry) && !fl; ++i)
    if (t.entry->funcs[i].symbol == t.symbol) fl = &t.entry->func_list[i];
  if (!fl) return 0;
  ot_trace_routine_call(ctx, "Executing external function", t.name, t.group, ob_entry_class_id(t.entry));
  // The argument count is checked against the declaration before anything is
  // read (a call with more arguments than declared has no descriptors for
  // them).
  if (otc_declared(fl->decl) != count) {
    RT_ERROR(otc_engine(ctx), 524);
    return 0;
  }
  return ot_call_dll_function(ctx, t.group, t.entry, fl, OB_INST_ID(OB_NO_GROUP, -1), count);
}

// --- the dispatchers of external, arglist and remote functions -------------

uint16_t ot_call_dll_function(ObContext* ctx, ObGroup* group, ObClassEntry* entry, ObFuncListEntry* fl,
                              ObInstId, uint16_t count) {
  uint16_t* lvalues = nullptr;
  OtValue* values = nullptr;
  if (!otc_args(ctx, group, fl->decl, count, &values, &lvalues)) return 0;
  const char* name = ob_member_text(group, fl->decl->name);
  uint16_t result = otc_external(ctx, group, entry, fl, name, values, count);
  if (values) otc_release_copies(ctx, values, lvalues, count);
  ot_free_arglist(ctx, values, lvalues);
  return result;
}

uint16_t ot_call_arglist_function(ObContext* ctx, ObGroup* group, ObClassEntry* entry, ObFuncListEntry* fl,
                                  uint16_t count) {
  RtEngineContext* engine = otc_engine(ctx);
  if (!engine) return 0;
  uint16_t* lvalues = nullptr;
  OtValue* values = nullptr;
  if (!otc_args(ctx, group, fl->decl, count, &values, &lvalues)) return 0;
  const char* name = ob_member_text(group, fl->decl->name);
  void* address = reinterpret_cast<void*>(ot_dll_entry(ctx, entry, fl, name));
  uint16_t result = 0;
  if (address) {
    OtArgList saved;
    ot_set_arglist(ctx, values, lvalues, count, &saved);
    // A far pascal function of (engine context, count): the arguments go on
    // the stack from the first to the last and the callee removes them, which
    // on i386 is a stdcall function whose C parameters are in reverse order.
    auto fn = reinterpret_cast<int16_t(__attribute__((stdcall)) *)(uint32_t, RtEngineContext*)>(address);
    result = (uint16_t)fn(count, engine);
    if (engine->halted) result = 0;
    ot_restore_arglist(ctx, &saved);
  }
  ot_free_arglist(ctx, values, lvalues);
  return result;
}

uint16_t ot_call_remote_function(ObContext* ctx, ObGroup*, ObClassEntry*, ObFuncListEntry*, ObInstId,
                                 uint16_t) {
  // Remote procedures of transaction objects come with the embedded SQL
  // statements.
  RtEngineContext* engine = otc_engine(ctx);
  if (engine) RT_ERROR(engine, 556);
  return 0;
}

// --- the grid engine's entry ----------------------------------------------

OtValue* OT_FUNC_CALL(ObContext* ctx, ObFuncCallInfo* info, void** args) {
  RtEngineContext* engine = otc_engine(ctx);
  if (!info || !engine) return nullptr;
  uint16_t n = info->count;
  OtEvalStack& s = ctx->evalstack;
  // The arguments stand on the evaluation stack for the call, as a script's
  // do: the routine binding and the argument getters read them there.
  if (n && (!args || !info->arg_types || !s.base || (uint32_t)(s.capacity - (s.top - s.base)) < n)) return nullptr;
  OtValue* values = nullptr;
  uint16_t* lvalues = nullptr;
  if (n) {
    values = static_cast<OtValue*>(KVSTG_ALLOC(ctx->storage, (uint32_t)n * sizeof(OtValue), ctx->temp_pool));
    lvalues = static_cast<uint16_t*>(KVSTG_ALLOC(ctx->storage, (uint32_t)n * kLvalueWords * 2, ctx->temp_pool));
    for (uint16_t i = 0; i < n; ++i) {
      if (!otc_grid_arg(ctx, info->arg_types[i], args[i], &values[i])) {
        ot_free_arglist(ctx, values, lvalues);
        return nullptr;
      }
    }
  }
  ObGroup* group = nullptr;
  ObClassEntry* entry = nullptr;
  uint16_t result = 0;
  // A depth, not an address: the executor may move the stack.
  uint32_t below = s.base ? (uint32_t)(s.top - s.base) : 0;
  for (uint16_t i = 0; i < n; ++i) {
    OtStackEntry* e = s.top++;
    memset(e, 0, sizeof *e);
    e->value = values[i];
    e->lvalue.group = info->group;
    lvalues[i * kLvalueWords] = 0;
    lvalues[i * kLvalueWords + 1] = 1;
    lvalues[i * kLvalueWords + 2] = (uint16_t)(e - s.base);
  }
  switch (info->where) {
    case 1: {
      ObFuncListEntry* fl = otc_decl_of_record(ctx, info, &group, &entry);
      if (!fl || OB_FUNC_KIND(fl->decl->flags) != kKindExternal) break;
      ot_trace_routine_call(ctx, "Executing GV external function", info->name, group, info->class_id);
      if (otc_declared(fl->decl) != n) {
        RT_ERROR(engine, 524);
        break;
      }
      result = otc_external(ctx, group, entry, fl, info->name, values, n);
      break;
    }
    case 2: {
      ctx->status = OB_OK;
      group = info->group == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, info->group);
      entry = otc_class_entry(ctx, &group, info->class_id);
      // Nothing can be handed back through a plain pointer: a function with a
      // by-reference parameter is not called.
      const ObFuncDecl* decl = otc_own_funcs(entry) ? entry->func_list[0].decl : nullptr;
      const ObFormalArg* params = decl ? ob_member_func_args(group, *decl) : nullptr;
      bool by_ref = false;
      for (uint16_t i = 0; params && i < otc_declared(decl) && i < n; ++i) by_ref |= (params[i].mode & 7u) == 0;
      if (!entry || by_ref) break;
      OtcCallLines lines(ctx);
      lines.begin("Executing GV global function", info->name, group, info->class_id);
      result = otc_run_routine(ctx, group, entry, info->symbol, values, n, lvalues);
      lines.end("End GV global function", info->name, group, info->class_id);
      break;
    }
    case 0: {
      ObFuncListEntry* fl = otc_decl_of_record(ctx, info, &group, &entry);
      if (!fl || !group) break;
      uint16_t builtin = (uint16_t)fl->decl->kind_value;
      ob_push_group(ctx, group);
      ot_trace_sysfunc_call(ctx, "Executing GV system function", builtin);
      result = otc_builtin(ctx, builtin, values, lvalues, n);
      ob_pop_group(ctx);
      break;
    }
    default:
      break;
  }
  if (s.base) s.top = s.base + below;
  ot_free_arglist(ctx, values, lvalues);
  return result == 1 ? otc_grid_result(ctx) : nullptr;
}

// --- instance references ----------------------------------------------------

void ot_assign_obinst_ref(ObContext* ctx, OtValue* target, void* place, OtValue* value) {
  bool held = OT_VALUE_KIND(target) == OT_KIND_INSTREF && !(target->flags & OT_FLAG_NULL);
  int16_t old_group = target->data.s[0];
  ObInstanceRef* removed = held ? ob_clear_instance_ref(ctx, target) : nullptr;
  target->flags = (uint16_t)((target->flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(OT_KIND_INSTREF));
  if (!value || (value->flags & OT_FLAG_NULL)) {
    target->flags |= OT_FLAG_NULL;
    target->data.w[0] = 1;
    target->data.w[1] = OT_NO_SLOT;
    if (removed) KVSTG_FREE(ctx->storage, removed);
    return;
  }
  int16_t group = value->data.s[0], slot = value->data.s[1];
  target->data.u32 = value->data.u32;
  target->flags &= (uint16_t)~OT_FLAG_NULL;
  if (!removed) {
    ot_record_instance_ref(ctx, target, (OtLvalue*)place);
  } else if ((uint16_t)slot == OT_NO_SLOT) {
    KVSTG_FREE(ctx->storage, removed);
  } else if (group == old_group) {
    ob_insert_instance_ref(ctx, slot, group, removed);
  } else {
    // The removed record describes the target: a copy goes to the new group.
    ot_record_instance_ref(ctx, target, (OtLvalue*)removed);
    KVSTG_FREE(ctx->storage, removed);
  }
}

}  // extern "C"
