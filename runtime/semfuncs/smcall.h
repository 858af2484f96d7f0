// smcall: the call opcodes (global, built-in, external and object function
// calls in their plain, double, decimal and any-typed result variants, the
// ancestor event call, the discard of a statement's value, destroy).  The
// arguments (and the object of an object call) stay on the evaluation stack;
// the compiled code pops them afterwards and pushes the result from the
// result area.
#pragma once
#include "rt/rtexec.h"

#ifdef __cplusplus
extern "C" {
#endif

// After a call (and a creation, which runs the create event): when the
// step flag was off before it and the call turned it on, the calling
// execution builds its thread map, so that stepping goes on in the caller.
static inline void sm_after_call(RtExecFrame* f, uint16_t step_before) {
  if (!step_before && f->engine->step && f->thread_map && !*f->thread_map)
    rt_build_thread_map(f->engine, f->thread_map);
}

#ifdef __cplusplus
}
#endif
