// smcall: the call opcodes (see smcall.h).
#include "smcall.h"

#include <string.h>

#include "engine/rterror.h"
#include "engine/rtevent.h"
#include "engine/rttrace.h"
#include "ob/obcurent.h"
#include "ob/obevents.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ot/otcall.h"
#include "ot/otdecml.h"
#include "ot/otreturn.h"
#include "ot/otvalue.h"

namespace {

// The four kinds of callee and the four result variants.
enum class Callee { global, builtin, external, object };
enum class Result { plain, dbl, dec, any };

constexpr uint32_t kRealOverflow = 0x7F7FFFFFu;
constexpr uint64_t kDoubleOverflow = 0x7FEFFFFFFFFFFFFBull;

ObConstRef smc_ref(const RtExecFrame* f) { return (ObConstRef)rt_operand32(f, 0); }

// The result area after a continued overflow, or a result that cannot be
// had: a null of the type (a double or decimal in the inline storage).
void smc_null_result(RtExecFrame* f, uint16_t type) {
  OtStackEntry* r = &f->result[0];
  memset(r->inline_data, 0, sizeof r->inline_data);
  r->value.type = type;
  r->value.data.u32 = 0;
  switch (type) {
    case OT_TYPE_REAL: r->value.flags = (uint16_t)(OT_FLAGS_REAL | OT_FLAG_NULL); break;
    case OT_TYPE_DOUBLE:
    case OT_TYPE_DECIMAL:
      r->value.flags = OT_FLAG_NULL;
      r->value.data.ptr = r->inline_data;
      break;
    default: r->value.flags = (uint16_t)(OT_FLAGS_POINTER | OT_FLAG_NULL); break;
  }
}

// The number results keep their value in the result area's inline storage;
// the value refers to it there (the push of the result moves the pointer to
// the pushed entry's own storage).
void smc_number_result(RtExecFrame* f, const OtValue* returned, uint16_t type) {
  OtStackEntry* r = &f->result[0];
  r->value.flags = (uint16_t)(returned->flags & OT_FLAG_NULL);
  r->value.type = type;
  r->value.data.ptr = r->inline_data;
}

// 525 for an overflow mark: whether the execution ends or goes on.
enum class Overflow { none, ends, continued };
Overflow smc_overflow(RtExecFrame* f, bool marked) {
  if (!marked) return Overflow::none;
  return RT_ERROR(f->engine, 525) ? Overflow::continued : Overflow::ends;
}

bool smc_real_marked(const OtValue* v) {
  return v->type == OT_TYPE_REAL && !(v->flags & OT_FLAG_NULL) && v->data.u32 == kRealOverflow;
}

bool smc_double_marked(const OtValue* v, const uint8_t* number) {
  uint64_t bits;
  memcpy(&bits, number, 8);
  return !(v->flags & OT_FLAG_NULL) && bits == kDoubleOverflow;
}

// Fetches the return slot into the result area as the variant says; false
// when the execution ends (an overflow answered with stop).  After a
// continued overflow the result is a null of its type, but for the variants
// that keep a returned double (`keep_double`).
bool smc_fetch(RtExecFrame* f, Result variant, bool keep_double) {
  ObContext* ob = f->ob;
  OtStackEntry* r = &f->result[0];
  int16_t group = OB_NO_GROUP;
  switch (variant) {
    case Result::any: {
      uint16_t type = ot_get_return_type();
      if (type != OT_TYPE_DOUBLE && type != OT_TYPE_DECIMAL) return smc_fetch(f, Result::plain, keep_double);
      // As the typed variants, with the type word written.
      if (!smc_fetch(f, type == OT_TYPE_DOUBLE ? Result::dbl : Result::dec, true)) return false;
      r->value.type = type;
      return true;
    }
    case Result::plain: {
      OtValue* v = ot_fetch_return_val(ob, &group);
      switch (smc_overflow(f, smc_real_marked(v))) {
        case Overflow::ends: return false;
        case Overflow::continued: smc_null_result(f, OT_TYPE_REAL); return true;
        case Overflow::none: break;
      }
      r->value = *v;
      r->lvalue.group = group;
      return true;
    }
    case Result::dbl: {
      uint8_t number[8] = {0};
      OtValue* v = ot_fetch_return_double(ob, number, &group);
      Overflow o = smc_overflow(f, v->type == OT_TYPE_DOUBLE && smc_double_marked(v, number));
      if (o == Overflow::ends) return false;
      if (o == Overflow::continued && !keep_double) {
        smc_null_result(f, OT_TYPE_DOUBLE);
        return true;
      }
      smc_number_result(f, v, OT_TYPE_DOUBLE);
      memcpy(r->inline_data, number, 8);
      return true;
    }
    case Result::dec: {
      uint8_t number[16] = {0};
      OtValue* v = ot_fetch_return_dec(ob, number, &group);
      if (v->flags & OT_FLAG_NULL) {
        const OtDecimal* d = ot_decimal();
        if (d && d->zero) d->zero(number);
        else memset(number, 0, sizeof number);
      }
      smc_number_result(f, v, OT_TYPE_DECIMAL);
      memcpy(r->inline_data, number, 16);
      return true;
    }
  }
  return false;
}

template <Callee K, Result V>
int32_t smc_call(RtExecFrame* f) {
  ObContext* ob = f->ob;
  RtEngineContext* engine = f->engine;
  // Without window updates only built-ins run.
  if (K != Callee::builtin && OB_GET_MODE(ob) == OB_MODE_NO_WINDOWS) return rt_end(f, 0);
  uint16_t step = engine->step;
  uint16_t result;
  int operands = K == Callee::builtin ? 2 : 3;
  switch (K) {
    case Callee::global: result = ot_process_globfunccall(ob, smc_ref(f), rt_operand16(f, 2)); break;
    case Callee::builtin: result = ot_process_sysfunccall(ob, rt_operand16(f, 0), rt_operand16(f, 1)); break;
    case Callee::external: result = ot_process_dllfunccall(ob, smc_ref(f), rt_operand16(f, 2)); break;
    case Callee::object: result = ot_process_dotfunccall(ob, smc_ref(f), rt_operand16(f, 2)); break;
  }
  if (result != 1) return rt_end(f, 0);
  // A built-in's double keeps its number after a continued overflow.
  if (!smc_fetch(f, V, K == Callee::builtin)) return rt_end(f, 0);
  if (K != Callee::external) sm_after_call(f, step);
  return rt_next(f, operands);
}

}  // namespace

extern "C" {

int32_t sm_globfunccall(RtExecFrame* f) { return smc_call<Callee::global, Result::plain>(f); }
int32_t sm_globfunccall_double(RtExecFrame* f) { return smc_call<Callee::global, Result::dbl>(f); }
int32_t sm_globfunccall_dec(RtExecFrame* f) { return smc_call<Callee::global, Result::dec>(f); }
int32_t sm_globfunccall_any(RtExecFrame* f) { return smc_call<Callee::global, Result::any>(f); }
int32_t sm_sysfunccall(RtExecFrame* f) { return smc_call<Callee::builtin, Result::plain>(f); }
int32_t sm_sysfunccall_double(RtExecFrame* f) { return smc_call<Callee::builtin, Result::dbl>(f); }
int32_t sm_sysfunccall_dec(RtExecFrame* f) { return smc_call<Callee::builtin, Result::dec>(f); }
int32_t sm_sysfunccall_any(RtExecFrame* f) { return smc_call<Callee::builtin, Result::any>(f); }
int32_t sm_dllfunccall(RtExecFrame* f) { return smc_call<Callee::external, Result::plain>(f); }
int32_t sm_dllfunccall_double(RtExecFrame* f) { return smc_call<Callee::external, Result::dbl>(f); }
int32_t sm_dllfunccall_dec(RtExecFrame* f) { return smc_call<Callee::external, Result::dec>(f); }
int32_t sm_dllfunccall_any(RtExecFrame* f) { return smc_call<Callee::external, Result::any>(f); }
int32_t sm_dotfunccall(RtExecFrame* f) { return smc_call<Callee::object, Result::plain>(f); }
int32_t sm_dotfunccall_double(RtExecFrame* f) { return smc_call<Callee::object, Result::dbl>(f); }
int32_t sm_dotfunccall_dec(RtExecFrame* f) { return smc_call<Callee::object, Result::dec>(f); }
int32_t sm_dotfunccall_any(RtExecFrame* f) { return smc_call<Callee::object, Result::any>(f); }

// The event script of an ancestor class on the current object.
int32_t sm_eventcall(RtExecFrame* f) {
  ObContext* ob = f->ob;
  RtEngineContext* engine = f->engine;
  bool traced = engine->trace && engine->trace->active;
  if (traced) SH_DBG_ENTER(engine->trace, RT_TRC_CALLS, "sf_eventcall");
  ob->status = OB_OK;
  ObGroup* group = ob->current_group;
  const void* at = group ? OB_GET_CONST(ob, group, smc_ref(f)) : nullptr;
  OtRoutineRef rec;
  uint16_t routine = OB_NO_INDEX;
  const char* name = nullptr;
  uint16_t class_id = OB_NO_CLASS;
  if (at) {
    memcpy(&rec, at, sizeof rec);
    name = static_cast<const char*>(OB_GET_CONST(ob, group, rec.name));
    class_id = rec.class_id;
    if (!engine->group_check) {
      uint16_t flag = 0;
      if (rec.index != OB_NO_INDEX) routine = ob_resolve_event_script(&class_id, rec.index, &flag, ob, &group);
    } else if (name) {
      uint16_t found = 0;
      routine = OB_TYPE_EVENT_SCRIPT_SRCH(ob, &group, &class_id, name, &found);
    }
  }
  if (routine != OB_NO_INDEX && group) {
    bool lines = rt_trace_query(engine, RT_TRC_EVENTS) != 0;
    bool indent = lines && !rt_trace_query(engine, RT_TRC_CALLS);
    if (lines) {
      ot_trace_routine_call(ob, "Executing event script", name, group, class_id);
      if (indent) SH_DBG_START_INDENT(engine->trace);
    }
    uint16_t step = engine->step;
    uint16_t r = rt_run_module(engine, group, class_id, routine,
                               OB_INST_ID(ob->current_inst_group, ob->current_inst_slot));
    if (lines) {
      if (indent) SH_DBG_END_INDENT(engine->trace);
      ot_trace_routine_call(ob, "End       event script", name, group, class_id);
    }
    if (r == 1) sm_after_call(f, step);
  }
  if (traced) SH_DBG_LEAVE(engine->trace, RT_TRC_CALLS, "sf_eventcall");
  return rt_next(f, 2);
}

// Discards the value of an expression used as a statement.
int32_t sm_lvalue_expr(RtExecFrame* f) {
  OtStackEntry* e = rt_pop(f);
  OtValue* v = &e->value;
  // Only what the stack owns is released, never a variable's data pushed
  // by value.
  if (v->type != OT_TYPE_VOID && (v->flags & OT_FLAG_INUSE) && ot_value_category_inline(v) == 1)
    ot_release_value(f->ob, v);
  return rt_next(f, 0);
}

int32_t sm_destroy(RtExecFrame* f) {
  OtStackEntry* e = rt_pop(f);
  if ((uint16_t)e->value.data.s[1] == OT_NO_SLOT) return rt_end(f, 0);
  if (!OB_DESTROY_OBINST(f->ob, e->value.data.u32)) return rt_end(f, 0);
  return rt_next(f, 0);
}

}  // extern "C"
