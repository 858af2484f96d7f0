// rtthrmap: instrumented execution.  While an execution is traced (switch 31
// or 34) or a breakpoint lies in its routine, every entry of its thread
// first passes the SM_BREAKPOINT handler, which traces the instruction,
// stops for the debugger where it should, and then runs the real handler
// kept in the thread map.  The real handlers go back into the thread when
// the execution ends.
#include <string.h>
#include "engine/rterror.h"
#include "engine/rttrace.h"
#include "fn/fnexports.h"
#include "ob/obtyperecs.h"
#include "rt/rtexec.h"

namespace {

// The map entry of a thread offset.  Execution mostly goes forward, so the
// search starts at the list's current entry.
RtThreadMapEntry* rtm_find(ShList* map, uint32_t thread_offset) {
  if (!map || !map->first) return nullptr;
  ShListNode* start = map->current ? map->current : map->first;
  ShListNode* node = start;
  do {
    auto* e = (RtThreadMapEntry*)node->item;
    if (e->thread_offset == thread_offset) {
      map->current = node;
      return e;
    }
    node = node->next;
  } while (node != start);
  return nullptr;
}

// The running routine: group, class and routine of the run-stack top.
RtLocation rtm_running(ObContext* ob, uint16_t line) {
  RtLocation loc{};
  if (ObRunStackEntry* run = ob->current_run_entry) {
    loc.group = run->group;
    loc.class_id = run->class_id;
    loc.routine = run->symbol;
  }
  loc.line = line;
  return loc;
}

// Routines on the run stack less the open response windows.
int32_t rtm_script_depth(RtEngineContext* ctx, int16_t* responses) {
  *responses = FN_RTRESPCNT(ctx);
  int32_t depth = ctx->ob->run_stack ? SHLIST_GET_COUNT(ctx->ob->run_stack) : 0;
  return depth - *responses;
}

}  // namespace

extern "C" {

int16_t rt_call_debugger(RtEngineContext* ctx, void* location) {
  RtDebuggerProc proc = ctx->debugger;
  return proc(ctx->debugger_data, location);
}

void rt_debugger_ended(RtEngineContext* ctx) {
  void* zeros = KVSTG_ALLOC(ctx->storage, sizeof(RtLocation), ctx->ob->temp_pool);
  memset(zeros, 0, sizeof(RtLocation));
  rt_call_debugger(ctx, zeros);
  KVSTG_FREE(ctx->storage, zeros);
}

void rt_build_thread_map(RtEngineContext* ctx, ShList** map) {
  ObPcodeBlock* block = ctx->pcode;
  if (!block || !block->thread) return;
  if (*map && SHLIST_GET_COUNT(*map)) return;  // already instrumented
  ObContext* ob = ctx->ob;
  if (!*map) *map = SHLIST_NEW(ctx->storage, ob->temp_pool);
  RtHandler breakpoint = rt_opcode_handler(SM_BREAKPOINT);
  uint8_t* thread = (uint8_t*)block->thread;
  uint32_t words = block->code_length / 2;
  uint16_t next_line = 0;
  uint32_t thread_offset = 0;
  for (uint32_t w = 0; w < words;) {
    uint16_t op = block->code[w];
    uint16_t n = rt_opcode_table[op].operands;
    auto* e = (RtThreadMapEntry*)KVSTG_ALLOC(ctx->storage, sizeof(RtThreadMapEntry), ob->temp_pool);
    e->line = 0;
    if (block->lines && next_line < block->line_count && block->lines[next_line].offset == w * 2) {
      e->line = block->lines[next_line].line;
      next_line++;
    }
    e->thread_offset = thread_offset;
    // The real handler is the table's: an outer execution of the same block
    // (a recursive call) may have instrumented the thread already.
    e->handler = rt_opcode_table[op].handler;
    e->code_offset = w * 2;
    SHLIST_INSERT(*map, e);
    memcpy(thread + thread_offset, &breakpoint, sizeof(RtHandler));
    thread_offset += 4u + 4u * n;
    w += 1u + n;
  }
}

void rt_restore_thread_handlers(RtEngineContext* ctx, ShList** map) {
  if (!*map) return;
  ObPcodeBlock* block = ctx->pcode;
  uint8_t* thread = block ? (uint8_t*)block->thread : nullptr;
  for (ShListNode* node = (*map)->first; thread && node;) {
    auto* e = (RtThreadMapEntry*)node->item;
    memcpy(thread + e->thread_offset, &e->handler, sizeof(RtHandler));
    node = node->next;
    if (node == (*map)->first) break;
  }
  SHLIST_DELETEFREE(*map);
  *map = nullptr;
}

void rt_plant_breakpoints(RtEngineContext* ctx, ShList** map) {
  bool wanted = ctx->step != 0;
  RtLocation here = rtm_running(ctx->ob, 0);
  ShList* list = ctx->breakpoints;
  for (ShListNode* node = list ? list->first : nullptr; node && !wanted;) {
    auto* bp = (RtLocation*)node->item;
    wanted = bp->group == here.group && bp->class_id == here.class_id && bp->routine == here.routine;
    node = node->next;
    if (node == list->first) break;
  }
  if (wanted) rt_build_thread_map(ctx, map);
}

// SM_BREAKPOINT: reached only through an instrumented thread entry.
int32_t sm_breakpoint(RtExecFrame* f) {
  RtEngineContext* ctx = f->engine;
  ObContext* ob = f->ob;
  RtThreadMapEntry* e = rtm_find(f->thread_map ? *f->thread_map : nullptr, (uint32_t)(f->position - f->base));
  if (!e) {
    // Not planted: a stored opcode 316 is no instruction.
    RT_ERROR(ctx, 560);
    return rt_end(f, 0);
  }
  ObPcodeBlock* block = ctx->pcode;
  if (f->trace_category) {
    ctx->instruction = (uint16_t)e->code_offset;
    rt_trace_instruction(ctx, RT_TRC_INSTR, block->code + e->code_offset / 2);
  }
  if (ob->mode != OB_MODE_NO_WINDOWS && ctx->debugger) {
    bool is_return = block->code[e->code_offset / 2] == SM_RETURN;
    bool was_step = ctx->step != 0;
    void* record = nullptr;
    bool stop = false;
    int16_t responses = 0;
    if (was_step && !is_return) {
      if (e->line) {
        record = KVSTG_ALLOC(ctx->storage, sizeof(RtLocation), ob->temp_pool);
        RtLocation loc = rtm_running(ob, e->line);
        memcpy(record, &loc, sizeof loc);
        stop = true;
      }
    } else if (was_step) {
      int32_t depth = rtm_script_depth(ctx, &responses);
      if (depth <= 1 || (responses > 0 && depth < 3)) {
        record = KVSTG_ALLOC(ctx->storage, sizeof(RtLocation), ob->temp_pool);
        memset(record, 0, sizeof(RtLocation));
        stop = true;
      }
    } else if (ctx->breakpoints && e->line) {
      RtLocation here = rtm_running(ob, e->line);
      ShList* list = ctx->breakpoints;
      for (ShListNode* node = list->first; node;) {
        if (memcmp(node->item, &here, sizeof here) == 0) {
          record = node->item;
          stop = true;
          break;
        }
        node = node->next;
        if (node == list->first) break;
      }
    }
    if (stop) {
      int16_t answer = rt_call_debugger(ctx, record);
      if (was_step) {
        KVSTG_FREE(ctx->storage, record);
        ctx->step = 0;
      }
      ctx->step_line = (int16_t)rt_get_current_line(ctx);
      if (answer == 2) return rt_end(f, 0);
      if (answer == 3) {
        ctx->step = 1;
        if (is_return && rtm_script_depth(ctx, &responses) <= 1) {
          rt_debugger_ended(ctx);
          ctx->step = 0;
        }
      }
    }
  }
  return e->handler(f);
}

}  // extern "C"
