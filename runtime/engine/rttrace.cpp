// The engine's trace: the per-instruction lines, the p-code dump, the trace
// steering exports of the calling task's run and the debugger's call of a
// global function.
#include "engine/rttrace.h"

#include "kvutil/shdebug.h"
#include "ob/obfuncs.h"
#include "ot/otcall.h"
#include "ot/otvalue.h"
#include "rt/rtexec.h"
#include "win16/user.h"
#include "win16/window.h"
#include "win16/wsprintf.h"

namespace {

// One instruction line: the format chosen by the operand count.
void rttrace_instruction_line(RtEngineContext* ctx, int16_t sw, const uint16_t* pcode, uint16_t count,
                              uint16_t line) {
  // Callers must have checked that the opcode is below RT_OPCODE_COUNT, since it indexes the name
  // table, and must have queried the switch, which directs the output to this run's trace.
  const char* name = RT_PCODE_NAME_INDEX(pcode[0]);
  // The number shown is the code offset in bytes, so it has to be set in the context before this
  // call, as sm_breakpoint and dump_pcode_stream do.
  int n = ctx->instruction;
  // The count also limits which words after the opcode are read, so an instruction at the end of
  // the code is not read past.
  switch (count) {
    case 0:
      _SH_DBG_OUT(sw, "Executing pcode #%d (%s) at line %d\n", n, name, line);
      break;
    case 1:
      _SH_DBG_OUT(sw, "Executing pcode #%d (%s %d) at\tline %d\n", n, name, pcode[1], line);
      break;
    case 2:
      _SH_DBG_OUT(sw, "Executing pcode #%d (%s %d\t%d)\tat line\t%d\n", n, name, pcode[1], pcode[2], line);
      break;
    default:
      // Reached for three operands or more. With more than three, only the first three are shown.
      _SH_DBG_OUT(sw, "Executing pcode #%d (%s %d\t%d %d)\tat line\t%d\n", n, name, pcode[1], pcode[2],
                  pcode[3], line);
      break;
  }
}

// Null both when the task has no engine context and when that context has no trace. The RT_DBG_
// exports turn either case into the answer 0.
ShTraceContext* rttrace_task_trace() {
  RtEngineContext* e = RT_GET_CURRENT_THIS();
  return e ? e->trace : nullptr;
}

}  // namespace

extern "C" {

int16_t rt_trace_query(RtEngineContext* ctx, int16_t sw) {
  ShTraceContext* t = ctx ? ctx->trace : nullptr;
  // An inactive trace answers 0 before its switches are looked at.
  if (!t || !t->active) return 0;
  return SH_DBG_QUERY(t, sw) ? 1 : 0;
}

int16_t rt_block_line_index(const ObPcodeBlock* block, uint16_t code_offset) {
  if (!block || !block->lines || block->line_count == 0) return -1;
  // The last entry whose offset is not after the key (entries ascend); the
  // first entry when the key lies before it.
  uint16_t lo = 0, hi = block->line_count;
  // Ends with lo at the first entry after the key. For offsets 0, 6, 14 and key 8, lo goes from 0
  // to 2 and hi from 3 to 2, so the answer is index 1. Among entries with equal offsets the last
  // one wins.
  while (lo < hi) {
    uint16_t mid = (uint16_t)(lo + (hi - lo) / 2);
    if (block->lines[mid].offset <= code_offset)
      lo = (uint16_t)(mid + 1);
    else
      hi = mid;
  }
  return (int16_t)(lo == 0 ? 0 : lo - 1);
}

uint16_t rt_block_line_at(const ObPcodeBlock* block, uint16_t code_offset) {
  // A negative index means only that there are no line entries, so 0 stands for an unknown line.
  int16_t i = rt_block_line_index(block, code_offset);
  return i < 0 ? 0 : block->lines[i].line;
}

void rt_trace_instruction(RtEngineContext* ctx, int16_t sw, const uint16_t* pcode) {
  if (!ctx || !pcode) return;
  uint16_t line = rt_get_current_line(ctx);
  // With the requested switch off, the category falls back to 0, which leads to the source-line
  // branch below.
  if (!rt_trace_query(ctx, sw)) sw = RT_TRC_ERROR;
  if (sw == RT_TRC_INSTR || sw == RT_TRC_CATEGORY || sw == RT_TRC_DUMP) {
    if (pcode[0] < RT_OPCODE_COUNT)
      rttrace_instruction_line(ctx, sw, pcode, RT_SEMFUN_ARGS_INDEX(pcode[0]), line);
  } else if ((int16_t)line != ctx->last_traced_line && rt_trace_query(ctx, RT_TRC_LINES)) {
    _SH_DBG_OUT(RT_TRC_LINES, "Executing instruction at line %d\n", line);
  }
  ctx->last_traced_line = (int16_t)line;
}

void dump_pcode_stream(RtEngineContext* ctx, const uint16_t* code, ObPcodeBlock* block) {
  if (!ctx || !code || !block || !rt_trace_query(ctx, RT_TRC_DUMP)) return;
  SH_DBG_ENTER(ctx->trace, RT_TRC_DUMP, "dump_pcode_stream");
  uint32_t length = block->code_length;
  // Offsets and length are in bytes while the code is in 16-bit words. An instruction with two
  // operands at offset 10 takes 6 bytes, so the next begins at 16.
  for (uint32_t offset = 0; offset + 2 <= length;) {
    const uint16_t* pcode = code + offset / 2;
    if (pcode[0] >= RT_OPCODE_COUNT) break;
    uint16_t count = RT_SEMFUN_ARGS_INDEX(pcode[0]);
    // Tested before the line is written, because writing it reads the operands. Both breaks still
    // reach the leave call, which keeps the trace bracket balanced.
    if (offset + 2u + 2u * count > length) break;
    // The line writer takes its number from here. The previous value is not put back.
    ctx->instruction = (uint16_t)offset;
    rttrace_instruction_line(ctx, RT_TRC_DUMP, pcode, count, rt_block_line_at(block, (uint16_t)offset));
    offset += 2u + 2u * count;
  }
  SH_DBG_LEAVE(ctx->trace, RT_TRC_DUMP, "dump_pcode_stream");
}

int16_t RT_DBG_OUTFILE(const char* name) {
  ShTraceContext* t = rttrace_task_trace();
  return t ? SH_DBG_OUTFILE(t, name) : 0;
}

int16_t RT_DBG_SET(int16_t sw) {
  ShTraceContext* t = rttrace_task_trace();
  return t ? SH_DBG_SET(t, sw) : 0;
}

int16_t RT_DBG_DEL(int16_t sw) {
  ShTraceContext* t = rttrace_task_trace();
  return t ? SH_DBG_DEL(t, sw) : 0;
}

int16_t RT_DBG_ON(void) {
  ShTraceContext* t = rttrace_task_trace();
  return t ? SH_DBG_ON(t) : 0;
}

int16_t RT_DBG_OFF(void) {
  ShTraceContext* t = rttrace_task_trace();
  return t ? SH_DBG_OFF(t) : 0;
}

// A result of 0.0 is ambiguous: it can be the function's own value, or mean no engine context, no
// such function or no returned value.
double RT_DEBUG_EXPORT(const char* name, uint16_t* arg_types, uint16_t count, uint32_t args) {
  RtEngineContext* e = RT_GET_CURRENT_THIS();
  ObContext* ob = e ? e->ob : nullptr;
  if (!ob) return 0.0;
  uint16_t return_type = 0, error = 0;
  ObFuncCallInfo* info = OB_FUNC_SEARCH(ob, name, arg_types, count, &return_type, &error);
  if (!info) {
    // A static area: the box may be shown while the caller's stack is small.
    static char message[64];
    wsprintf(message, "Ob_func_search error = %d\n", error);
    MessageBox(GetActiveWindow(), message, "Debug Output", MB_OK);
    return 0.0;
  }
  double result = 0.0;
  // The argument record's address arrives as a 32-bit number and is turned back into a pointer
  // here.
  OtValue* value = OT_FUNC_CALL(ob, info, reinterpret_cast<void**>(args));
  if (value) OT_GET_DOUBLE_VALUE(ob, value, &result);
  // Released only after the call and the conversion are done, and also when the call returned no
  // value.
  OB_DEL_FUNCCALL_INFO(ob, info);
  return result;
}

}  // extern "C"
