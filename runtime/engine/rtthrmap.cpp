// rtthrmap: instrumented execution.  While an execution is traced (switch 31
// or 34), a breakpoint lies in its routine, the debugger steps or the run
// was halted, every entry of its thread first passes the SM_BREAKPOINT
// handler, which ends a halted execution, traces the instruction, stops for
// the debugger where it should, and then runs the real handler kept in the
// thread map (found through the map's vector by thread offset).  The real
// handlers go back into the thread when the execution ends.
#include <string.h>
#include "engine/rterror.h"
#include "engine/rtfuse.h"
#include "engine/rttrace.h"
#include "fn/fnexports.h"
#include "ob/objapi.h"
#include "ob/obglobal.h"
#include "ob/obtyperecs.h"
#include "ob/typedefs.h"
#include "rt/rtexec.h"

namespace {

// The running routine: group and class of the run-stack top and the
// routine-list id that its routine symbol names in the class (the id the
// debugger gives breakpoints); a symbol that names none stands for itself.
RtLocation rtm_running(ObContext* ob, uint16_t line) {
  RtLocation loc{};
  if (ObRunStackEntry* run = ob->current_run_entry) {
    loc.group = run->group;
    loc.class_id = run->class_id;
    loc.routine = run->symbol;
    ObGroup* g = ob_group_by_id(ob, run->group);
    ObClassEntry* entry = g ? OB_GET_CLASS_ENTRY(ob, &g, run->class_id) : nullptr;
    ObLookupEntry* sym = entry ? ob_var_entry(&entry->routines, run->symbol) : nullptr;
    if (sym && (sym->value.flags & OT_FLAG_INUSE)) loc.routine = sym->value.data.w[0];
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
  // Debugging may have been switched off from an earlier call-back.
  RtDebuggerProc proc = ctx->debugger;
  return proc ? proc(ctx->debugger_data, location) : 0;
}

void rt_debugger_ended(RtEngineContext* ctx) {
  void* zeros = KVSTG_ALLOC(ctx->storage, sizeof(RtLocation), ctx->ob->temp_pool);
  memset(zeros, 0, sizeof(RtLocation));
  rt_call_debugger(ctx, zeros);
  KVSTG_FREE(ctx->storage, zeros);
}

RtThreadMapEntry* rt_thread_map_entry(RtThreadMap* map, uint32_t thread_offset) {
  if (!map || (thread_offset & 3u)) return nullptr;
  uint32_t slot = thread_offset / 4u;
  if (slot >= map->slots || !map->index[slot]) return nullptr;
  return &map->entries[map->index[slot] - 1u];
}

void rt_build_thread_map(RtEngineContext* ctx, RtThreadMap** map) {
  ObPcodeBlock* block = ctx->pcode;
  if (!block || !block->thread) return;
  RtHandler breakpoint = rt_opcode_handler(SM_BREAKPOINT);
  uint8_t* thread = (uint8_t*)block->thread;
  if (*map) {
    // Instrumented already: the handler goes in again where a nested
    // execution of the same block may have put the real one back.
    for (uint32_t i = 0; i < (*map)->count; i++)
      memcpy(thread + (*map)->entries[i].thread_offset, &breakpoint, sizeof(RtHandler));
    return;
  }
  ObContext* ob = ctx->ob;
  uint32_t words = block->code_length / 2;
  // Instructions first, to size the one block of the map.
  uint32_t count = 0;
  for (uint32_t w = 0; w < words; w += 1u + rt_opcode_table[block->code[w]].operands) count++;
  uint32_t slots = (uint32_t)block->thread_word / 4u;
  uint32_t bytes = (uint32_t)sizeof(RtThreadMap) + count * (uint32_t)sizeof(RtThreadMapEntry) + slots * 2u;
  auto* m = (RtThreadMap*)KVSTG_ALLOC(ctx->storage, bytes, ob->temp_pool);
  memset(m, 0, bytes);
  m->count = count;
  m->slots = slots;
  m->running = rtm_running(ob, 0);
  m->entries = (RtThreadMapEntry*)(m + 1);
  m->index = (uint16_t*)(m->entries + count);
  uint16_t next_line = 0;
  uint32_t thread_offset = 0;
  uint32_t n_entry = 0;
  for (uint32_t w = 0; w < words;) {
    uint16_t op = block->code[w];
    uint16_t n = rt_opcode_table[op].operands;
    RtThreadMapEntry* e = &m->entries[n_entry];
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
    if (thread_offset / 4u < slots) m->index[thread_offset / 4u] = (uint16_t)(n_entry + 1u);
    memcpy(thread + thread_offset, &breakpoint, sizeof(RtHandler));
    n_entry++;
    thread_offset += 4u + 4u * n;
    w += 1u + n;
  }
  *map = m;
}

void rt_restore_thread_handlers(RtEngineContext* ctx, RtThreadMap** map) {
  RtThreadMap* m = *map;
  if (!m) return;
  ObPcodeBlock* block = ctx->pcode;
  uint8_t* thread = block ? (uint8_t*)block->thread : nullptr;
  for (uint32_t i = 0; thread && i < m->count; i++)
    memcpy(thread + m->entries[i].thread_offset, &m->entries[i].handler, sizeof(RtHandler));
  rt_fuse_thread(block);
  KVSTG_FREE(ctx->storage, m);
  *map = nullptr;
}

void rt_halt_current_execution(RtEngineContext* ctx) {
  RtExecFrame* f = rt_current_frame(ctx);
  if (!f || !f->thread_map) return;
  rt_build_thread_map(ctx, f->thread_map);
  if (*f->thread_map) (*f->thread_map)->halting = 1;
}

void rt_plant_breakpoints(RtEngineContext* ctx, RtThreadMap** map) {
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
  RtThreadMap* map = f->thread_map ? *f->thread_map : nullptr;
  RtThreadMapEntry* e = rt_thread_map_entry(map, (uint32_t)(f->position - f->base));
  if (!e) {
    // Not planted: a stored opcode 316 is no instruction.
    RT_ERROR(ctx, 560);
    return rt_end(f, 0);
  }
  // A halted run: the instruction does not run.
  if (map->halting) return rt_end(f, 0);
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
        RtLocation loc = map->running;
        loc.line = e->line;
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
      RtLocation here = map->running;
      here.line = e->line;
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
      // Halted from the call-back: the instruction does not run either.
      if (answer == 2 || map->halting) return rt_end(f, 0);
      // Stepping asked by a call-back that switched debugging off: none.
      if (answer == 3 && ctx->debugger && ctx->breakpoints) {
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
