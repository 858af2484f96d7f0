// smflow: the control-flow opcodes: SM_RETURN, the jumps, SM_HALT, and
// SM_NOOP / SM_CONV_TO_LVALUE, which must never run.
#include <string.h>

#include "engine/rterror.h"
#include "engine/rtevent.h"
#include "fn/fnexports.h"
#include "ot/otreturn.h"
#include "rt/rtexec.h"

extern "C" {

// Operands: has-value flag, missing-value flag.
int32_t sm_return(RtExecFrame* f) {
  RtEngineContext* ctx = f->engine;
  if (rt_operand16(f, 1)) {
    // The routine reached its end without the value it declares; going on
    // ends it normally with the slot as it was.
    if (!RT_ERROR(ctx, 518)) return rt_end(f, 0);
  } else if (rt_operand16(f, 0)) {
    OtStackEntry* e = rt_pop(f);
    // An inline double or decimal lies in the entry's own area; any other
    // word there (damaged code) is no address: going on, it returns a null.
    uint16_t type = e->value.type;
    if ((type == OT_TYPE_DOUBLE || type == OT_TYPE_DECIMAL) && OT_VALUE_KIND(&e->value) == OT_KIND_NONE &&
        e->value.data.ptr != e->inline_data) {
      if (!RT_ERROR(ctx, 560)) return rt_end(f, 0);
      memset(e->inline_data, 0, sizeof e->inline_data);
      e->value.data.ptr = e->inline_data;
      e->value.flags |= OT_FLAG_NULL;
    }
    ot_set_return_val_copy(f->ob, &e->value, e->lvalue.group);
  } else {
    ot_clear_return(f->ob);
  }
  ctx->returned = 1;
  return rt_end(f, 1);
}

int32_t sm_jump(RtExecFrame* f) { return rt_jump(f, rt_operand(f, 0)); }

// A null condition jumps in both conditional jumps; a boolean word other
// than 0 and 1 is neither true nor false and falls through both.  The popped
// value's data is not freed.
int32_t sm_jumpfalse(RtExecFrame* f) {
  const OtValue& v = rt_pop(f)->value;
  if ((v.flags & OT_FLAG_NULL) || v.data.w[0] == 0) return rt_jump(f, rt_operand(f, 0));
  return rt_next(f, 1);
}

int32_t sm_jumptrue(RtExecFrame* f) {
  const OtValue& v = rt_pop(f)->value;
  if ((v.flags & OT_FLAG_NULL) || v.data.w[0] == 1) return rt_jump(f, rt_operand(f, 0));
  return rt_next(f, 1);
}

// Operand 0: run the application's close event first; else end at once.
int32_t sm_halt(RtExecFrame* f) {
  RtEngineContext* ctx = f->engine;
  // Inside the close event that an earlier halt started: only that script ends.
  if (ctx->close_nesting) return rt_end(f, 0);
  FN_RTTERMINATE(ctx, 1);
  if (rt_operand16(f, 0) == 0) {
    ctx->closing = 1;
    rt_exec_event(ctx, OB_INST_GROUP(ctx->app_instance), OB_INST_SLOT(ctx->app_instance), 2);
  }
  ctx->halted = 1;
  return rt_end(f, 0);
}

// SM_NOOP and SM_CONV_TO_LVALUE: the execution always ends.
int32_t sm_noop(RtExecFrame* f) {
  RT_ERROR(f->engine, 560);
  return rt_end(f, 0);
}

}  // extern "C"
