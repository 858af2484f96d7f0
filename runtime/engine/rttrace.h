// rttrace: the engine's trace.  The engine writes through the run's trace
// context (ShTraceContext, kvutil/shdebug.h); a line goes out only while
// tracing is active and its switch is set (switch 0: whenever active).
//
// Switches of the engine:
//   0  the text of every run-time error and the fatal-error message
//   21 entering and leaving the building of a thread
//   30 "Executing\tevent script" / "End event\tscript" around every event
//      script, an empty line after an outermost event
//   31 "Executing instruction at line %d\n" once per source line reached;
//      switching it on makes every execution run instrumented
//   32 entering and leaving the executor, the event and module runners, one
//      indentation level each; the lines around the shutdown after an error
//   33 an "Event" line for every event fired
//   34 one line per executed instruction (instrumented execution)
//   35 chosen as the frame's trace category when 34 is off; no line of its own
//   36 a dump of each block, one line per instruction, before it runs
//
// Instruction lines (instruction number = the engine context's instruction
// counter, the code offset of the instruction; operands as 16-bit numbers):
//   no operand  "Executing pcode #%d (%s) at line %d\n"
//   one         "Executing pcode #%d (%s %d) at\tline %d\n"
//   two         "Executing pcode #%d (%s %d\t%d)\tat line\t%d\n"
//   three       "Executing pcode #%d (%s %d\t%d %d)\tat line\t%d\n"
//
// The RT_DBG_ exports steer the trace context of the calling task's current
// engine context and do nothing (answer 0) when the task has none.
#pragma once
#include "kvutil/shdebug.h"
#include "ob/obtables.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RT_TRC_ERROR 0
#define RT_TRC_THREAD 21
#define RT_TRC_EVENTS 30
#define RT_TRC_LINES 31
#define RT_TRC_CALLS 32
#define RT_TRC_FIRED 33
#define RT_TRC_INSTR 34
#define RT_TRC_CATEGORY 35
#define RT_TRC_DUMP 36

// 1 while the engine context's tracing is active and the switch is set
// (switch 0: whenever active), else 0.  Makes its trace context current, so
// that _SH_DBG_OUT writes there.
int16_t rt_trace_query(RtEngineContext* ctx, int16_t sw);

// The line entry in force at a code offset: the last entry of the block
// whose offset is not after it (the first entry for an offset before every
// entry); its index, -1 when the block has no line entries.
int16_t rt_block_line_index(const ObPcodeBlock* block, uint16_t code_offset);
// Its line, 0 when the block has no line entries.
uint16_t rt_block_line_at(const ObPcodeBlock* block, uint16_t code_offset);

// Writes the trace line of the instruction whose opcode word is at pcode:
// with switch 34, 35 or 36 (when set) its instruction line; otherwise, when
// the current line differs from the last traced line, the source-line line
// of switch 31.  Remembers the line as the last traced line.
void rt_trace_instruction(RtEngineContext* ctx, int16_t sw, const uint16_t* pcode);

// While switch 36 is set: the instruction line of every instruction of the
// block in code order (switch 36, the line in force at its offset), inside
// the trace bracket "dump_pcode_stream".  Sets the instruction counter to
// each instruction's offset; running frames are not touched.  A word that is
// no opcode, or operands that run past the code, end the dump.
void dump_pcode_stream(RtEngineContext* ctx, const uint16_t* code, ObPcodeBlock* block);

// Trace steering of the calling task's run (SH_DBG_OUTFILE, SH_DBG_SET,
// SH_DBG_DEL, SH_DBG_ON, SH_DBG_OFF on its trace context); each answers what
// the trace call answered, 0 when the task has no engine context.
int16_t RT_DBG_OUTFILE(const char* name);
int16_t RT_DBG_SET(int16_t sw);
int16_t RT_DBG_DEL(int16_t sw);
int16_t RT_DBG_ON(void);
int16_t RT_DBG_OFF(void);

// A debugger calls a global function of the running application: looked up
// with OB_FUNC_SEARCH (name, argument types, count), called with the argument
// record, its result converted to a double.  A function that is not found is
// reported in a box captioned "Debug Output" ("Ob_func_search error = %d\n")
// and gives 0.0.
double RT_DEBUG_EXPORT(const char* name, uint16_t* arg_types, uint16_t count, uint32_t args);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// A trace line to the engine context's trace, written only while tracing is
// active and the switch is set; the answer of _SH_DBG_OUT, 1 when nothing was
// to be written.
template <typename... Args>
inline int16_t rt_trace_out(RtEngineContext* ctx, int16_t sw, const char* format, Args... args) {
  return rt_trace_query(ctx, sw) ? _SH_DBG_OUT(sw, format, args...) : 1;
}
#endif
