// rtexec: verifying a block, building its threaded code, and running it.
#include <string.h>
#include <new>
#include "engine/rtengine.h"
#include "engine/rterror.h"
#include "engine/rtfuse.h"
#include "engine/rttrace.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/obgroups.h"
#include "ob/obtyperecs.h"
#include "rt/rtexec.h"
#include "win16/module.h"

namespace {

// A p-code block may have at most this many code bytes: its thread size
// (2 x code + 16) must fit the block's 16-bit thread word, with the two
// failure answers of the builder (-1, -2) left free.
constexpr uint32_t kMaxCode = 32758;

constexpr int16_t kBuildNoMemory = -1;
constexpr int16_t kBuildRefused = -2;

// The trace of one switch is on (the trace context's own test).
inline bool rtx_traced(RtEngineContext* ctx, int16_t sw) {
  return ctx->trace && ctx->trace->active && SH_DBG_QUERY(ctx->trace, sw);
}

// --- verification ------------------------------------------------------------

// The constant reference lies in its pool (bit 31 the group's, else the
// routine's); a pool that is not there is not checked (the handler's own
// look-up answers null then).
bool rtx_const_ok(uint32_t ref, const ObConstPool* routine_pool, const ObConstPool* group_pool) {
  const ObConstPool* pool = (ref & OB_CONST_GROUP_POOL) ? group_pool : routine_pool;
  if (!pool) return true;
  return pool->data && (ref & 0xFFFFu) < pool->data_length;
}

// The instruction ends every path through it: no successor.
bool rtx_ends_path(uint16_t op) {
  return op == SM_RETURN || op == SM_JUMP || op == SM_HALT || op == SM_NOOP || op == SM_CONV_TO_LVALUE;
}

}  // namespace

extern "C" {

// Nothing in the block is trusted (it may come from a damaged library file):
// 1 when every path is sound; 0 refuses it, and so does a lack of memory for
// the walk's tables.
int16_t rt_verify_pcode(const ObPcodeBlock* block, uint16_t locals, uint16_t shared,
                        const ObConstPool* routine_pool, const ObConstPool* group_pool) {
  uint32_t length = block->code_length;
  if (length > kMaxCode || (length & 1u)) return 0;
  if (length == 0) return 1;
  if (!block->code) return 0;
  const uint16_t* code = block->code;
  uint32_t words = length / 2;
  // depth[w]: kNotStart inside an instruction, kUnreached at the start of
  // one not reached yet, else the stack depth on entry.
  constexpr int32_t kNotStart = -2, kUnreached = -1;
  int32_t* depth = new (std::nothrow) int32_t[words];
  uint32_t* work = new (std::nothrow) uint32_t[words];
  bool ok = depth && work;
  for (uint32_t i = 0; ok && i < words; i++) depth[i] = kNotStart;
  // First the instruction boundaries: operands inside the block, indexes in range.
  bool ends_in_return = false;
  for (uint32_t w = 0; ok && w < words;) {
    uint16_t op = code[w];
    if (op >= RT_OPCODE_COUNT || op == SM_BREAKPOINT) { ok = false; break; }
    const RtOpcodeInfo& info = rt_opcode_info[op];
    uint16_t n = rt_opcode_table[op].operands;
    if (w + n >= words) { ok = false; break; }
    depth[w] = kUnreached;
    const uint16_t* opnd = code + w + 1;
    for (uint16_t i = 0; i < n && ok; i++) {
      switch (info.kinds[i]) {
        case 'l': ok = locals == 0xFFFFu || opnd[i] < locals; break;
        case 's': ok = shared == 0xFFFFu || opnd[i] < shared; break;
        case 'c':
          ok = rtx_const_ok((uint32_t)opnd[i] | ((uint32_t)opnd[i + 1] << 16), routine_pool, group_pool);
          i++;
          break;
        default: break;
      }
    }
    ends_in_return = op == SM_RETURN;
    w += 1u + n;
  }
  // Jump targets: an instruction of the block, or the appended return.
  for (uint32_t w = 0; ok && w < words; w += 1u + rt_opcode_table[code[w]].operands) {
    uint16_t op = code[w];
    if (op == SM_JUMP || op == SM_JUMPTRUE || op == SM_JUMPFALSE) {
      uint16_t target = code[w + 1];
      if (target & 1u) ok = false;
      else if (target == length) ok = !ends_in_return;
      else ok = target < length && depth[target / 2] != kNotStart;
    }
  }
  // Then the stack depth along every path from the first instruction.
  int32_t max_depth = block->header_word2;
  uint32_t pending = 0;
  // Reaching word w with depth d: agrees with what is known there.
  auto reach = [&](uint32_t w, int32_t d) {
    if (w >= words) return true;  // the appended return takes nothing
    if (depth[w] == kUnreached) {
      depth[w] = d;
      work[pending++] = w;
      return true;
    }
    return depth[w] == d;
  };
  if (ok) ok = reach(0, 0);
  while (ok && pending) {
    uint32_t w = work[--pending];
    uint16_t op = code[w];
    const RtOpcodeInfo& info = rt_opcode_info[op];
    uint16_t n = rt_opcode_table[op].operands;
    const uint16_t* opnd = code + w + 1;
    int32_t d = depth[w];
    for (uint16_t i = 0; i < n && ok; i++)
      if (info.kinds[i] == 'd') ok = opnd[i] >= 1 && (int32_t)opnd[i] <= d;
    if (!ok) break;
    int32_t pops = 0, pushes = 0;
    if (!rt_opcode_effect(code + w, &pops, &pushes)) {
      // An opcode whose effect is not known yet is sound only while its
      // handler is the default, which ends the execution at once.
      ok = rt_opcode_table[op].handler == rt_unbuilt_handler;
      continue;
    }
    if (pops > d) { ok = false; break; }
    int32_t after = d - pops + pushes;
    if (after > max_depth) { ok = false; break; }
    if (op == SM_JUMP || op == SM_JUMPTRUE || op == SM_JUMPFALSE) ok = reach(opnd[0] / 2u, after);
    if (ok && !rtx_ends_path(op)) ok = reach(w + 1u + n, after);
  }
  delete[] depth;
  delete[] work;
  return ok ? 1 : 0;
}

// Builds the block's threaded code in pool, verified against the routine and
// group current in the object manager.  The thread's size; kBuildRefused (the
// block untouched) or kBuildNoMemory (its earlier thread freed, none built).
int16_t rt_pcode_block_to_thread(ObContext* ob, ObPcodeBlock* block, StgPoolId pool) {
  ShTraceContext* trace = ob->trace;
  bool traced = trace && trace->active;
  if (traced) SH_DBG_ENTER(trace, RT_TRC_THREAD, "rt_pcode_block_to_thread");
  StgContext* st = ob->storage;
  // Verify against the running routine and group.
  ObRoutineEntry* routine = ob->current_routine;
  ObGroup* group = ob->current_group;
  uint16_t locals = 0xFFFFu, shared = 0xFFFFu;
  if (routine && routine->locals.lookup) locals = routine->locals.lookup->count;
  if (group && group->symbols.lookup) shared = group->symbols.lookup->count;
  int16_t result;
  if (!rt_verify_pcode(block, locals, shared, routine ? routine->pool_rec : nullptr,
                       group ? group->pool_rec : nullptr)) {
    result = kBuildRefused;
  } else {
    if (block->thread) KVSTG_FREE(st, block->thread);
    if (block->thread_lines) KVSTG_FREE(st, block->thread_lines);
    block->thread = nullptr;
    block->thread_lines = nullptr;
    block->thread_word = 0;
    block->engine_word = 0;
    uint32_t length = block->code_length;
    // Exhausted storage unwinds here instead of asking the user.
    CATCHBUF catch_buffer;
    void* volatile thread = nullptr;
    LPCATCHBUF previous = KVSTG_SOS(st, &catch_buffer);
    if (Catch(&catch_buffer)) {
      KVSTG_SOS(st, previous);
      if (thread) KVSTG_FREE(st, thread);
      result = kBuildNoMemory;
    } else {
      thread = KVSTG_ALLOC(st, 2 * length + 16, pool);
      RtThreadLine* lines = nullptr;
      if (block->line_count && block->lines)
        lines = (RtThreadLine*)KVSTG_ALLOC(st, 4u * block->line_count, pool);
      KVSTG_SOS(st, previous);
      if (lines) memset(lines, 0, 4u * block->line_count);
      uint8_t* out = (uint8_t*)thread;
      const uint16_t* code = block->code;
      uint32_t words = length / 2;
      uint16_t next_line = 0;
      uint16_t last_op = 0xFFFFu;
      for (uint32_t w = 0; w < words;) {
        uint16_t op = code[w];
        uint16_t n = rt_opcode_table[op].operands;
        uint32_t thread_offset = (uint32_t)(out - (uint8_t*)thread);
        if (lines && next_line < block->line_count &&
            (next_line == 0 || block->lines[next_line].offset == w * 2)) {
          lines[next_line].line = block->lines[next_line].line;
          lines[next_line].offset = (uint16_t)thread_offset;
          next_line++;
        }
        RtHandler h = rt_opcode_table[op].handler;
        memcpy(out, &h, 4);
        out += 4;
        for (uint16_t i = 0; i < n; i++) {
          uint32_t v = code[w + 1 + i];
          if (op == SM_JUMP || op == SM_JUMPTRUE || op == SM_JUMPFALSE) v *= 2;
          memcpy(out, &v, 4);
          out += 4;
        }
        last_op = op;
        w += 1u + n;
      }
      uint32_t size = 2 * length;
      if (last_op != SM_RETURN) {
        RtHandler h = rt_opcode_table[SM_RETURN].handler;
        memcpy(out, &h, 4);
        memset(out + 4, 0, 12);
        size += 16;
      }
      block->engine_word = 1;
      block->thread = thread;
      block->thread_word = (uint16_t)size;
      block->thread_lines = lines;
      rt_fuse_thread(block);
      result = (int16_t)(uint16_t)size;
    }
  }
  if (traced) SH_DBG_LEAVE(trace, RT_TRC_THREAD, "rt_pcode_block_to_thread");
  return result;
}

}  // extern "C"

// --- the executor --------------------------------------------------------------

namespace {

// Whether the block's thread is instrumented now (its first entry passes
// SM_BREAKPOINT, as every entry of an instrumented thread does).
bool rtx_instrumented(const ObPcodeBlock* block) {
  if (!block->thread) return false;
  RtHandler first;
  memcpy(&first, block->thread, sizeof first);
  return first == rt_opcode_table[SM_BREAKPOINT].handler;
}

// The evaluation stack that rt_reserve_eval_stack last saw at its full
// reservation, and whose context.  A nested execution that finds the same
// stack under its outer one (which holds entries in it, so it cannot have
// been given back or replaced) need not ask the storage for its size again.
struct RtxReserved {
  const ObContext* ob;
  const OtStackEntry* base;
};
RtxReserved rtx_reserved = {nullptr, nullptr};

// Makes sure the stack holds the block's need; false when it cannot.  The
// evaluation stack is reserved once at its largest size, so that it never
// moves under pointers into it; its capacity is a logical limit.
bool rtx_stack_for(ObContext* ob, uint16_t need, bool nested) {
  OtEvalStack& s = ob->evalstack;
  bool reserved = nested && s.base && s.base == rtx_reserved.base && ob == rtx_reserved.ob;
  if (!reserved && !rt_reserve_eval_stack(ob)) return false;
  uint32_t depth = (uint32_t)(s.top - s.base);
  // Nested executions share the stack: the levels already on it and the
  // block's need must fit the reservation.
  if (depth + need > RT_EVAL_STACK_RESERVE) return false;
  if (need > s.capacity) {
    uint32_t capacity = (uint32_t)need + 80u;
    s.capacity = (uint16_t)(capacity > RT_EVAL_STACK_RESERVE ? RT_EVAL_STACK_RESERVE : capacity);
  }
  return true;
}

// The pool of the running script's group (loaded if needed), else the
// block's own.
StgPoolId rtx_thread_pool(ObContext* ob, ObPcodeBlock* block) {
  if (ob->current_group && ob->current_group->id >= 0) {
    ObGroup* g = OB_GROUP_DATA_SRCH(ob, ob->current_group->id);
    if (g) return g->pool;
  }
  return KVSTG_GET_POINTER_SUBPOOL(ob->storage, block);
}

// The task of the execution whose frame is at frame_base, as it began: a
// nested execution runs on its outer one's task and takes it from here
// instead of asking the platform again, once task pointer 0 is seen to name
// the outer execution (which it does unless another engine's execution runs
// between the two).  Each execution puts back what it found when it ends.
// The memo also keeps the task's slot, whose pointer 0 the outer execution
// set: while the slot still belongs to the task it is the task's only one.
struct RtxTaskMemo {
  void* frame_base;
  uint16_t task;
  RtTaskSlot* slot;
};
RtxTaskMemo rtx_task_memo = {nullptr, 0, nullptr};

// A pointer read from a cell of a packed record.
void* rtx_cell_read(void* cell) {
  void* v;
  memcpy(&v, cell, sizeof v);
  return v;
}

// The slot whose pointer 0 lies at `cell` (a cell rt_task_pointer_cell gave
// for pointer 0), null for none.
RtTaskSlot* rtx_slot_of_cell(void* cell) {
  return cell ? (RtTaskSlot*)((uint8_t*)cell - offsetof(RtTaskSlot, info)) : nullptr;
}

// True while the slot still belongs to the task.
bool rtx_slot_owned(RtTaskSlot* slot, uint16_t task) {
  uint16_t owner;
  if (!slot || task == 0) return false;
  memcpy(&owner, (uint8_t*)slot + offsetof(RtTaskSlot, task), sizeof owner);
  return owner == task;
}

// The task running the execution that begins, and the cell of its task
// pointer 0 (null when the task has no slot).
uint16_t rtx_running_task(RtEngineContext* ctx, void* outer_frame_base, void** cell) {
  if (outer_frame_base && rtx_task_memo.frame_base == outer_frame_base) {
    RtTaskSlot* slot = rtx_task_memo.slot;
    void* at = rtx_slot_owned(slot, rtx_task_memo.task) ? (uint8_t*)slot + offsetof(RtTaskSlot, info)
                                                         : rt_task_pointer_cell(rtx_task_memo.task, 0);
    if (at && rtx_cell_read(at) == rt_current_frame(ctx)->unwind) {
      *cell = at;
      return rtx_task_memo.task;
    }
  }
  uint16_t task = (uint16_t)GetCurrentTask();
  *cell = rt_task_pointer_cell(task, 0);
  return task;
}

// Sets the task's pointer 0 back as the execution ends: through the slot it
// ran in while that is still the task's, else by the task.
void rtx_set_task_pointer_zero(uint16_t task, RtTaskSlot* slot, void* unwind) {
  if (rtx_slot_owned(slot, task)) {
    memcpy((uint8_t*)slot + offsetof(RtTaskSlot, info), &unwind, sizeof unwind);
    return;
  }
  rt_set_task_pointer(task, 0, unwind);
}

// Runs the frame's thread, handler after handler, until one ends it.
__attribute__((noinline)) void rtx_dispatch(RtExecFrame* f) {
  for (;;) {
    RtHandler h;
    memcpy(&h, f->position, sizeof h);
    if (h(f) != RT_CONTINUE) return;
  }
}

// Runs the frame's thread until a handler ends it or an unwind (rt_unwind)
// comes back to the frame's unwind point.  The setjmp has a function of its
// own, so that nothing of rt_exec_pcode's lives across it (the execution's
// state is read back from memory: the frame, the map, the result word), and
// the dispatch loop another, so that its frame pointer stays in a register.
__attribute__((noinline)) void rtx_run_thread(RtExecFrame* f) {
  if (setjmp(*f->unwind) == 0) rtx_dispatch(f);
}

// The trace category of a new frame: the first of the instruction, category
// and line switches that is on, 0 for none.
uint16_t rtx_trace_category(RtEngineContext* ctx) {
  if (!ctx->trace || !ctx->trace->active) return 0;
  if (SH_DBG_QUERY(ctx->trace, RT_TRC_INSTR)) return RT_TRC_INSTR;
  if (SH_DBG_QUERY(ctx->trace, RT_TRC_CATEGORY)) return RT_TRC_CATEGORY;
  if (SH_DBG_QUERY(ctx->trace, RT_TRC_LINES)) return RT_TRC_LINES;
  return 0;
}

}  // namespace

extern "C" {

// Exhausted storage answers 0 here instead of asking the user; the stack is
// then left as it was.
uint16_t rt_reserve_eval_stack(ObContext* ob) {
  OtEvalStack& s = ob->evalstack;
  StgContext* st = ob->storage;
  constexpr uint32_t kBytes = RT_EVAL_STACK_RESERVE * sizeof(OtStackEntry);
  if (s.base && KVSTG_SIZE(st, s.base) >= kBytes) {
    rtx_reserved = RtxReserved{ob, s.base};
    return 1;
  }
  CATCHBUF catch_buffer;
  LPCATCHBUF previous = KVSTG_SOS(st, &catch_buffer);
  if (Catch(&catch_buffer)) {
    KVSTG_SOS(st, previous);
    return 0;
  }
  auto* base = (OtStackEntry*)KVSTG_ALLOC(st, kBytes, ob->perm_pool);
  KVSTG_SOS(st, previous);
  // A smaller stack made before (by the object manager's own users) moves
  // into the reservation with its entries, once.
  uint32_t depth = s.base ? (uint32_t)(s.top - s.base) : 0;
  if (s.base) {
    memcpy(base, s.base, depth * sizeof(OtStackEntry));
    KVSTG_FREE(st, s.base);
  }
  s.base = base;
  s.top = base + depth;
  rtx_reserved = RtxReserved{ob, base};
  return 1;
}

void rt_unwind(RtExecFrame* f, uint16_t result) {
  *f->result_flag = result;
  longjmp(*f->unwind, 1);
}

// The engine context points at the innermost frame's base field; the frame
// is found back from it.
RtExecFrame* rt_current_frame(RtEngineContext* ctx) {
  if (!ctx || !ctx->frame_base) return nullptr;
  return (RtExecFrame*)((uint8_t*)ctx->frame_base - offsetof(RtExecFrame, base));
}

// Executions nest (a handler that calls a function or fires an event runs
// another block here): whatever ended this one, everything it changed in the
// contexts is put back before it returns.  1 normal end, 0 any other.
uint16_t rt_exec_pcode(RtEngineContext* ctx, ObClassEntry* cls, ObPcodeBlock* block) {
  ObContext* ob = ctx->ob;
  bool traced = ctx->trace && ctx->trace->active;
  if (traced) SH_DBG_ENTER(ctx->trace, RT_TRC_CALLS, "rt_exec_pcode");
  // What this execution changes and must give back to the one around it as it
  // found it.
  uint16_t saved_instruction = ctx->instruction;
  ObPcodeBlock* saved_block = ctx->pcode;
  void* saved_frame_base = ctx->frame_base;
  void* saved_frame_position = ctx->frame_position;
  ObGroup* saved_group = ob->current_group;
  // A built-in's argument list, should an end from deep inside cross the
  // call that made it current.
  OtArgList saved_arglist = ob->arglist;
  // The low engine word is the class of the running script (the high one
  // is the return slot's set word, which a nested routine's return sets).
  uint16_t saved_class = (uint16_t)(ob->engine_words & 0xFFFFu);
  uint16_t running_class = cls && cls->record ? cls->record->class_id : OB_NO_CLASS;
  ob->engine_words = (ob->engine_words & 0xFFFF0000u) | running_class;
  ctx->step_line = -1;
  ctx->last_traced_line = -1;
  ctx->line_index = 0;
  uint16_t result = 1;
  bool instrumented = false;
  OtStackEntry* saved_top = ob->evalstack.top;
  if (!ctx->closing && ctx->halted) {
    result = 0;  // halted, and not closing: nothing more runs
  } else {
    // The block becomes the running one, from its first instruction.
    ctx->instruction = 0;
    ctx->returned = 0;
    ctx->pcode = block;
    // Room on the evaluation stack for the block's depth, then its threaded code,
    // built at its first run.
    if (!rtx_stack_for(ob, block->header_word2, saved_frame_base != nullptr)) {
      result = 0;
    } else if (!block->engine_word) {
      ob->status = OB_OK;
      int16_t built = rt_pcode_block_to_thread(ob, block, rtx_thread_pool(ob, block));
      if (built == kBuildRefused) {
        // Reported at the caller's place: the refused block never ran.
        ctx->pcode = saved_block;
        RT_ERROR(ctx, 560);
        ctx->pcode = block;
      }
      if (built == kBuildRefused || built == kBuildNoMemory) result = 0;
    }
    saved_top = ob->evalstack.top;
  }
  if (result) {
    // Line tracing and breakpoints run the thread through a map of its real
    // handlers, with the instrumented one in every entry.
    RtThreadMap* map = nullptr;
    bool tracing = rtx_traced(ctx, RT_TRC_LINES) || rtx_traced(ctx, RT_TRC_INSTR);
    bool debugging = ctx->breakpoints != nullptr;
    if (ctx->trace && ctx->trace->active) dump_pcode_stream(ctx, block->code, block);
    if (tracing || debugging) {
      if (debugging && block->line_count) rt_plant_breakpoints(ctx, &map);
      else if (tracing) rt_build_thread_map(ctx, &map);
    }
    // A thread that an outer execution of the same block instrumented (a
    // recursive call) is run through a map of this execution's own, whatever
    // this one planted.
    if (!map && rtx_instrumented(block)) rt_build_thread_map(ctx, &map);
    // The frame the handlers work in and the unwind point every end comes back
    // to; then the handlers run in turn until one stops.
    RtUnwind unwind;
    uint16_t result_word = 1;
    // Only the first entry of the result area is ever read (a call's
    // result, pushed by the handlers that take it): it starts zeroed.
    OtStackEntry result_area[4];
    memset(&result_area[0], 0, sizeof result_area[0]);
    RtExecFrame frame;
    frame.engine = ctx;
    frame.ob = ob;
    frame.result = result_area;
    frame.trace_category = rtx_trace_category(ctx);
    frame.thread_map = &map;
    frame.base = (uint8_t*)block->thread;
    frame.position = frame.base;
    frame.unwind = &unwind;
    frame.result_flag = &result_word;
    // Task pointer 0 names the innermost running execution; the outer one's
    // comes back when this one ends.
    void* cell = nullptr;
    uint16_t task = rtx_running_task(ctx, saved_frame_base, &cell);
    void* outer_unwind = cell ? rtx_cell_read(cell) : nullptr;
    if (cell) {
      RtUnwind* mine = &unwind;
      memcpy(cell, &mine, sizeof mine);
    }
    RtTaskSlot* slot = rtx_slot_of_cell(cell);
    RtxTaskMemo outer_memo = rtx_task_memo;
    rtx_task_memo = RtxTaskMemo{&frame.base, task, slot};
    ctx->frame_base = &frame.base;
    ctx->frame_position = &frame.position;
    rtx_run_thread(&frame);
    // However it ended: a halt makes the result 0, the thread gets its real
    // handlers back and task pointer 0 names the outer execution again.
    result = ctx->halted ? 0 : result_word;
    instrumented = map != nullptr;
    if (map) rt_restore_thread_handlers(ctx, &map);
    rtx_set_task_pointer_zero(task, slot, outer_unwind);
    if (rtx_task_memo.frame_base == &frame.base) rtx_task_memo = outer_memo;
    if (result == 0 && debugging && ctx->breakpoints && ctx->debugger) {
      rt_debugger_ended(ctx);
    }
  }
  // After an abnormal end the interrupted expression's entries are dropped
  // (not freed: some are references to variables' own data).
  if (result == 0 && ob->evalstack.top > saved_top) ob->evalstack.top = saved_top;
  // Give the execution around this one back what this one changed.
  ctx->instruction = saved_instruction;
  ctx->pcode = saved_block;
  ctx->frame_base = saved_frame_base;
  ctx->frame_position = saved_frame_position;
  ob->current_group = saved_group;
  ob->arglist = saved_arglist;
  ob->engine_words = (ob->engine_words & 0xFFFF0000u) | saved_class;
  ctx->returned = 0;
  // The execution around this one: a halted run ends it at its next
  // instruction; and when this one ran the same block instrumented, the
  // real handlers it put back are replaced by the outer's instrumentation.
  if (ctx->frame_base) {
    if (ctx->halted) {
      rt_halt_current_execution(ctx);
    } else if (instrumented && saved_block == block) {
      RtExecFrame* outer = rt_current_frame(ctx);
      if (outer->thread_map && *outer->thread_map) rt_build_thread_map(ctx, outer->thread_map);
    }
  }
  if (shlist_count_inline(ob->run_stack) <= 1 && ctx->unload_counter >= 10000) {
    ob_unload_function_groups(ob);
    ctx->unload_counter = 0;
  }
  if (traced) SH_DBG_LEAVE(ctx->trace, RT_TRC_CALLS, "rt_exec_pcode");
  return result;
}

uint16_t rt_get_current_line(RtEngineContext* ctx) {
  RtExecFrame* f = rt_current_frame(ctx);
  ObPcodeBlock* block = ctx->pcode;
  if (!f || !block || !block->line_count || !block->lines) return 0;
  uint32_t key = (uint32_t)(f->position - f->base) / 2;
  int16_t found = rt_block_line_index(block, (uint16_t)key);
  if (found < 0) return 0;
  ctx->line_index = (uint16_t)found;
  return block->lines[found].line;
}

}  // extern "C"
