// rtexec: the executor of p-code and the protocol of every opcode handler.
//
// A block's p-code (16-bit words: an opcode 0-389, then the operand words
// the opcode table gives for it) is turned once into threaded code, kept in
// the block: per instruction the handler address (4 bytes), then each operand
// word widened to 32 bits; the jump target of opcodes 1-3 doubled, so it is
// the byte offset of the same instruction in the thread.  An instruction of n
// operands takes 4 + 4n bytes, twice its p-code size.  A block that does not
// end in SM_RETURN gets one more entry: the SM_RETURN handler and 12 zero
// bytes.  The thread is 2 x code length + 16 bytes.  The first instruction
// of a few frequent sequences holds an internal handler instead of the
// table's, which runs the whole sequence at once when that has the same
// effect, else the table's handler (engine/rtfuse.h); an instrumented thread
// always runs the table's handlers.
//
// Before a thread is built the block is verified (it may come from a damaged
// library file): every opcode below 390, every operand inside the block,
// jump targets on instruction boundaries, variable and constant indexes below
// their counts, and a walk of the stack depth with the table's effects that
// agrees wherever paths meet and stays between 0 and the block's declared
// maximum.  A block that fails is never run (result 0, error 560 reported).
//
// RtExecFrame (34 bytes, on the machine stack, one per execution):
//   0  engine context (RtEngineContext)
//   4  position: the thread entry being executed; handlers advance it
//   8  object-manager context (the evaluation stack is ob->evalstack)
//   12 result area: 4 stack entries; calls leave their result in the first
//   16 trace category u16: 34, 35, 31 or 0 (first switch set at the start)
//   18 thread map: the executor's variable holding this execution's map
//      (RtThreadMap), null inside when none
//   22 thread base: the first thread entry; jump targets are added to it
//   26 unwind buffer (RtUnwind) of this execution
//   30 result flag: the execution's result word, 1 at the start
// The engine context's frame base pointer points at field 22 and its frame
// position pointer at field 4 of the innermost frame.
//
// The handler protocol.  A handler is   int32_t handler(RtExecFrame* f)
// 1. Operand i (from 0) is rt_operand(f, i), a 32-bit value; 16-bit operands
//    use its low word (rt_operand16).
// 2. It pops and pushes OtStackEntry values at f->ob->evalstack.top with
//    rt_push / rt_pop / rt_entry.  Pushes do not test the capacity: the
//    verified depth of the block and the executor's reservation cover them.
// 3. To continue: return rt_next(f, n) (n = its operand count), or
//    return rt_jump(f, target) with a thread target (already doubled).
// 4. To end the execution: return rt_end(f, result) (1 normal end, 0 error,
//    halt or debugger stop).  From deep inside nested calls, where returning
//    is not possible, rt_unwind(f, result) takes the non-local exit instead;
//    frames it crosses must hold nothing with a destructor.
// On a run-time error a handler calls RT_ERROR / _RT_FORMATTED_ERROR
// (engine/rterror.h): an answer of 0 ends the execution with 0
// (return rt_end(f, 0)); an answer of 1 goes on as the opcode's rules say.
//
// RtThreadMapEntry (14 bytes, one per instrumented instruction):
//   0 line u16 (0 unless a line entry starts here)
//   2 thread offset u32   6 real handler   10 code offset u32
//
// RtThreadMap (one block of the temp sub-pool per instrumented execution):
// the entries in thread order and a vector by thread offset, so that the
// instrumented handler finds the entry of an instruction in one step:
//   0  entry count u32
//   4  slot count u32: thread size / 4 (every instruction starts on a slot)
//   8  halting u16: the execution ends at its next instruction (a halt)
//   10 running routine (RtLocation, line 0): group and class of the run-stack
//      top and the routine-list id (bit 15 an event) of its routine, taken
//      when the map is built (what breakpoint records are compared with)
//   18 entries (RtThreadMapEntry[entry count], in the same block)
//   22 index (u16[slot count], in the same block): entry number + 1 at the
//      slot where an instruction starts, 0 elsewhere
#pragma once
#include <setjmp.h>
#include "ob/obtables.h"
#include "ot/otrecs.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RT_OPCODE_COUNT 390

// Handler results: go on with the entry at the position, or stop.
#define RT_CONTINUE 0
#define RT_END 1

typedef struct RtExecFrame RtExecFrame;
typedef struct RtThreadMap RtThreadMap;
typedef int32_t (*RtHandler)(RtExecFrame* f);
typedef jmp_buf RtUnwind;

#pragma pack(push, 1)
struct RtExecFrame {
  RtEngineContext* engine;  // the run's engine context
  uint8_t* position;        // thread entry being executed
  ObContext* ob;            // object-manager context (evaluation stack)
  OtStackEntry* result;     // result area: 4 entries
  uint16_t trace_category;  // 34, 35, 31 or 0
  RtThreadMap** thread_map; // the execution's map variable
  uint8_t* base;            // first thread entry
  RtUnwind* unwind;         // the execution's unwind buffer
  uint16_t* result_flag;    // the execution's result word
};

typedef struct RtThreadMapEntry {
  uint16_t line;           // line starting at this instruction, else 0
  uint32_t thread_offset;  // byte offset of the instruction in the thread
  RtHandler handler;       // the instruction's real handler
  uint32_t code_offset;    // byte offset of the instruction in the p-code
} RtThreadMapEntry;

// A breakpoint record and the location passed to the debugger (8 bytes).
typedef struct RtLocation {
  int16_t group;
  uint16_t class_id;
  uint16_t routine;
  uint16_t line;
} RtLocation;

struct RtThreadMap {
  uint32_t count;             // entries
  uint32_t slots;             // index words: thread size / 4
  uint16_t halting;           // end the execution at its next instruction
  RtLocation running;         // group, class and routine id of the execution (line 0)
  RtThreadMapEntry* entries;  // count entries, in thread order
  uint16_t* index;            // per 4-byte thread slot: entry number + 1, 0 none
};

// One row of the opcode table (8 bytes): handler, operand words, reserved 0.
typedef struct RtOpcodeEntry {
  RtHandler handler;
  uint16_t operands;
  uint16_t reserved;
} RtOpcodeEntry;

// One line entry of a thread: the line and the thread offset of its first
// instruction.
typedef struct RtThreadLine {
  uint16_t line;
  uint16_t offset;
} RtThreadLine;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(RtExecFrame) == 34, "RtExecFrame is 34 bytes");
static_assert(offsetof(RtExecFrame, position) == 4 && offsetof(RtExecFrame, ob) == 8 &&
                  offsetof(RtExecFrame, result) == 12 &&
                  offsetof(RtExecFrame, trace_category) == 16 &&
                  offsetof(RtExecFrame, thread_map) == 18 && offsetof(RtExecFrame, base) == 22 &&
                  offsetof(RtExecFrame, unwind) == 26 && offsetof(RtExecFrame, result_flag) == 30,
              "RtExecFrame offsets");
static_assert(sizeof(RtThreadMapEntry) == 14, "RtThreadMapEntry is 14 bytes");
static_assert(sizeof(RtThreadMap) == 26 && offsetof(RtThreadMap, running) == 10 &&
                  offsetof(RtThreadMap, entries) == 18 && offsetof(RtThreadMap, index) == 22,
              "RtThreadMap layout");
static_assert(sizeof(RtOpcodeEntry) == 8, "RtOpcodeEntry is 8 bytes");
static_assert(sizeof(RtLocation) == 8, "RtLocation is 8 bytes");
#endif

// --- the handler protocol -------------------------------------------------

static inline uint32_t rt_operand(const RtExecFrame* f, int i) {
  uint32_t v;
  __builtin_memcpy(&v, f->position + 4 + 4 * i, 4);
  return v;
}
static inline uint16_t rt_operand16(const RtExecFrame* f, int i) { return (uint16_t)rt_operand(f, i); }
// Operands i and i + 1 as one 32-bit value, low word first (a constant
// reference).
static inline uint32_t rt_operand32(const RtExecFrame* f, int i) {
  return (uint32_t)rt_operand16(f, i) | ((uint32_t)rt_operand16(f, i + 1) << 16);
}
static inline int32_t rt_next(RtExecFrame* f, int operands) {
  f->position += 4 + 4 * operands;
  return RT_CONTINUE;
}
static inline int32_t rt_jump(RtExecFrame* f, uint32_t thread_target) {
  f->position = f->base + thread_target;
  return RT_CONTINUE;
}
static inline int32_t rt_end(RtExecFrame* f, uint16_t result) {
  *f->result_flag = result;
  return RT_END;
}
// Stores the result and takes the non-local exit to the execution's unwind
// buffer.  For ends that cannot return through the handler.
#ifdef __cplusplus
[[noreturn]]
#endif
void rt_unwind(RtExecFrame* f, uint16_t result);

// The evaluation stack: entry n below the top (1 the topmost), push (the
// new entry at the top, top advanced), pop (top moved back; the entry that
// was topmost).
static inline OtStackEntry* rt_entry(RtExecFrame* f, int n) { return f->ob->evalstack.top - n; }
static inline OtStackEntry* rt_push(RtExecFrame* f) {
  OtStackEntry* e = f->ob->evalstack.top;
  f->ob->evalstack.top = e + 1;
  return e;
}
static inline OtStackEntry* rt_pop(RtExecFrame* f) {
  OtStackEntry* e = f->ob->evalstack.top - 1;
  f->ob->evalstack.top = e;
  return e;
}
// Entries on the stack now.
static inline uint32_t rt_stack_depth(const ObContext* ob) {
  return (uint32_t)(ob->evalstack.top - ob->evalstack.base);
}

// The innermost frame of the engine context, null when nothing runs.
RtExecFrame* rt_current_frame(RtEngineContext* ctx);

// --- the opcode table (generated from rt/rtopcodes.def) -----------------

extern const RtOpcodeEntry rt_opcode_table[RT_OPCODE_COUNT];
extern const char* const rt_opcode_names[RT_OPCODE_COUNT];

// Operand-word count of an opcode; its SM_ name.  The argument is not
// checked by the engine; a number from 390 up answers 0 and "SM_INVALID".
uint16_t RT_SEMFUN_ARGS_INDEX(uint16_t opcode);
const char* RT_PCODE_NAME_INDEX(uint16_t opcode);
// Handler address of an opcode (null from 390 up).
RtHandler rt_opcode_handler(uint16_t opcode);
// The default of every handler symbol: reports 560, ends with 0.
int32_t rt_unbuilt_handler(RtExecFrame* f);

// Stack effect codes of the table's pops and pushes columns.
#define RT_FX_UNKNOWN (-1)
#define RT_FX_OP(i) (-10 - (i))    // operand i as a count (0 when not positive)
#define RT_FX_OP1(i) (-20 - (i))   // operand i + 1
#define RT_FX_FLAG(i) (-30 - (i))  // 1 when operand i is nonzero

// Verification data of an opcode: operand kinds (the letters of the table),
// pops and pushes codes.
typedef struct RtOpcodeInfo {
  const char* kinds;
  int8_t pops;
  int8_t pushes;
} RtOpcodeInfo;
extern const RtOpcodeInfo rt_opcode_info[RT_OPCODE_COUNT];
// The stack effect of the instruction whose opcode word is at instruction
// (its operand words follow): entries taken and put.  1 known, 0 when the
// table does not know it yet (or the opcode is no opcode).
int16_t rt_opcode_effect(const uint16_t* instruction, int32_t* pops, int32_t* pushes);

// Declarations of every handler symbol of the table.
#define RT_OPCODE(num, name, handler, nops, kinds, pops, pushes) int32_t handler(RtExecFrame* f);
#include "rt/rtopcodes.def"
#undef RT_OPCODE

// Opcode numbers: enum SM_RETURN = 0 ... SM_INDEX_ERR_CHK_ANY = 389.
enum RtOpcode {
#define RT_OPCODE(num, name, handler, nops, kinds, pops, pushes) name = num,
#include "rt/rtopcodes.def"
#undef RT_OPCODE
};

// --- the executor --------------------------------------------------------

// Runs a block: 1 when it ended by SM_RETURN, 0 when it ended by an error,
// a halt or a debugger stop, or did not start (refused, halted, no memory).
// cls is the class entry of the running script (may be null).
uint16_t rt_exec_pcode(RtEngineContext* ctx, ObClassEntry* cls, ObPcodeBlock* block);

// Line of the instruction being executed (0 when the block has no line
// entries); the index of the entry found goes to the line index.
uint16_t rt_get_current_line(RtEngineContext* ctx);

// Verifies a block against the opcode table (see the top of this file);
// locals / shared: variable counts (0xFFFF: not checked); routine_pool /
// group_pool: the constant pools of the running routine and group (null:
// no constant of that pool is valid).  1 sound, 0 refused.
int16_t rt_verify_pcode(const ObPcodeBlock* block, uint16_t locals, uint16_t shared,
                        const ObConstPool* routine_pool, const ObConstPool* group_pool);

// Thread map of the current execution (the debugger's instrumentation): every thread
// entry passes the SM_BREAKPOINT handler, the real one is kept in the map.
// Building when the map exists already writes the SM_BREAKPOINT handler
// into the thread again (a nested execution of the same block may have put
// the real handlers back) and changes nothing else.
void rt_build_thread_map(RtEngineContext* ctx, RtThreadMap** map);
void rt_restore_thread_handlers(RtEngineContext* ctx, RtThreadMap** map);
// The map entry of the instruction at that thread offset, null when none.
RtThreadMapEntry* rt_thread_map_entry(RtThreadMap* map, uint32_t thread_offset);
// Makes the innermost running execution of the context end at its next
// instruction (result 0): its thread is instrumented and its map marked
// halting.  Nothing when no execution runs.
void rt_halt_current_execution(RtEngineContext* ctx);
// While debugging: builds the map when a breakpoint lies in the running
// routine or the debugger steps.
void rt_plant_breakpoints(RtEngineContext* ctx, RtThreadMap** map);
// The debugger call-back as it is called: its data and the 8-byte location
// record {group, class, routine, line} (all zero: the execution ended);
// answers 2 stop, 3 step, else continue.
typedef RtDebugCallback RtDebuggerProc;
// Calls the debugger call-back with the location; its answer.
int16_t rt_call_debugger(RtEngineContext* ctx, void* location);
// Calls it with a record of zeros (temp sub-pool, freed afterwards): the
// execution ended.
void rt_debugger_ended(RtEngineContext* ctx);

// Reserves the evaluation stack of the context at its largest size (once;
// the capacity stays a logical limit).  1 done (or done before), 0 no memory.
// A smaller stack block (of the context's storage) moves into the
// reservation with its entries.
uint16_t rt_reserve_eval_stack(ObContext* ob);

// The largest evaluation stack, in entries, reserved once per context.
#define RT_EVAL_STACK_RESERVE 65535u

#ifdef __cplusplus
}
#endif
