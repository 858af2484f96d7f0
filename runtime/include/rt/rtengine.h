// The engine context of one run and task, and the task table that maps a
// Windows task to its current engine context.
//
// RtEngineContext (94 bytes, default pool of the given storage context):
//   0  trace context            4  object-manager context     8  storage context
//   12 instruction counter u16  14 returned flag u16          16 breakpoint list
//   20 step flag u16            22 debugger call-back         26 call-back data
//   30 transaction list         34 error-continue flag u16    36 halted flag u16
//   38 application class handle (32)   42 current event index u16
//   44 application instance (32)       48 mode word u16       50 functions context
//   54 saved object-manager mode u16   56 unload counter u16
//   58 group check flag u16 (1: groups loaded during a run are checked)
//   60 loaded-library list      64 current p-code block       68 closing flag u16
//   70 no-shutdown flag u16     72 line index u16             74 step line s16
//   76 last traced line s16     78 frame base pointer         82 frame position pointer
//   86 close nesting count u16  88 inherited value (32)
//   92 terminated-by-error flag u16: a run-time error terminated the application,
//      so the end of the run rolls its open transactions back instead of
//      committing them (cleared when a run starts)
// The object manager reads: the object-manager context, the halted flag
// (OB_MGR_RESTART clears it; it is also the flag of a run being terminated
// after a reported run-time error), the group check flag.
//
// RtTaskTable: 24 slots {engine context, 4 task pointers, task u16} (22
// bytes each), a 32-bit count of slots handed out, a once-only flag.
#pragma once
#include "ob/obcore.h"
#include "win16/kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

// The debugger call-back: its data and the 8-byte location record {group,
// class, routine, line} (all zero: the execution ended abnormally).
typedef int16_t (*RtDebugCallback)(void* data, void* location);

#pragma pack(push, 1)
struct RtEngineContext {
  ShTraceContext* trace;
  ObContext* ob;
  StgContext* storage;
  uint16_t instruction;      // byte offset of the instruction traced as "pcode #"
  uint16_t returned;         // set by SM_RETURN
  ShList* breakpoints;       // 8-byte breakpoint records while debugging
  uint16_t step;             // nonzero while single-stepping
  RtDebugCallback debugger;
  void* debugger_data;
  ShList* transactions;      // connected transactions
  uint16_t error_continue;   // every run-time error answered "continue"
  uint16_t halted;           // application halted or terminated
  ObClassHandle app_class;   // high word 0xC000: none yet
  uint16_t event_index;      // event script being run
  ObInstId app_instance;
  uint16_t mode;             // RT_GET_MODE / RT_SET_MODE
  void* fn_context;          // FnContext of kvfuncs
  uint16_t saved_ob_mode;    // restored when debugging is switched off
  uint16_t unload_counter;
  uint16_t group_check;      // late binding / load checks on
  ShList* dlls;              // DLLs opened for external functions
  ObPcodeBlock* pcode;       // block being executed
  uint16_t closing;
  uint16_t no_shutdown;
  uint16_t line_index;
  int16_t step_line;
  int16_t last_traced_line;
  void* frame_base;          // thread-base field of the innermost frame
  void* frame_position;      // position field of the innermost frame
  uint16_t close_nesting;
  uint32_t inherited;
  uint16_t terminated_by_error;
};

typedef struct RtTaskSlot {
  RtEngineContext* engine;  // null in a free slot
  void* info[4];            // 0 unwind buffer, 1 outer engine context, 2-3 clients
  uint16_t task;            // owning task, 0 in a free slot
} RtTaskSlot;

typedef struct RtTaskTable {
  RtTaskSlot slots[24];
  uint32_t handed_out;
  uint16_t initialised;
} RtTaskTable;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(RtEngineContext) == 94, "RtEngineContext is 94 bytes");
static_assert(offsetof(RtEngineContext, breakpoints) == 16 &&
                  offsetof(RtEngineContext, debugger) == 22 && offsetof(RtEngineContext, halted) == 36 &&
                  offsetof(RtEngineContext, app_class) == 38 && offsetof(RtEngineContext, mode) == 48 &&
                  offsetof(RtEngineContext, fn_context) == 50 &&
                  offsetof(RtEngineContext, group_check) == 58 && offsetof(RtEngineContext, pcode) == 64 &&
                  offsetof(RtEngineContext, frame_base) == 78 &&
                  offsetof(RtEngineContext, close_nesting) == 86 &&
                  offsetof(RtEngineContext, inherited) == 88 &&
                  offsetof(RtEngineContext, terminated_by_error) == 92,
              "RtEngineContext offsets");
static_assert(sizeof(RtTaskSlot) == 22, "RtTaskSlot is 22 bytes");
#endif

RtEngineContext* RT_INIT(ObContext* ob, StgContext* storage);
// What the end of the run does with the open transactions: 1 commit them,
// 0 roll them back (a run-time error terminated the application).
uint16_t rt_run_end_commits(RtEngineContext* ctx);
void RT_SET_CLASS_HANDLE(RtEngineContext* ctx, ObClassHandle cls, ObInstId instance);
uint16_t RT_GET_MODE(RtEngineContext* ctx);
void RT_SET_MODE(RtEngineContext* ctx, uint16_t mode);
void RT_TERMINATE(RtEngineContext* ctx);
uint16_t RT_ADD_TASK(RtEngineContext* ctx);
uint16_t RT_FREE_TASK(void);
int16_t RT_GET_FREE_TASK_SLOT(void);
RtEngineContext* RT_GET_CURRENT_THIS(void);
RtEngineContext* RT_GET_SPECIFIC_THIS(uint16_t task);
void* RT_GET_CURRENT_TASK_INFO(uint16_t index);
uint16_t RT_SET_CURRENT_TASK_INFO(uint16_t index, void* ptr);
void* RT_GET_SPECIFIC_TASK_INFO(uint16_t task, uint16_t index);
// Where task pointer `index` of the task lies (the slot record is packed:
// read and write it with memcpy), null when the task has no slot.
void* rt_task_pointer_cell(uint16_t task, uint16_t index);
uint16_t RT_SET_SPECIFIC_TASK_INFO(uint16_t task, uint16_t index, void* ptr);

// Engine services the object manager calls.
// Runs the instance's script for the event; 1 no script, 2 the run failed.
uint16_t rt_exec_event(RtEngineContext* ctx, int16_t group, int16_t slot, uint16_t event_index);
// Builds the threaded code of a block; its size, or -1 when memory failed.
int16_t rt_pcode_block_to_thread(ObContext* ob, ObPcodeBlock* block, StgPoolId pool);
// Reports run-time error n; 1 continue, 0 unwind.
int16_t RT_ERROR(RtEngineContext* ctx, uint16_t error);
// The error number is passed as an unsigned int (a promoted word) so that the
// variable arguments behind it are read by the rules of the language.
int16_t _RT_FORMATTED_ERROR(RtEngineContext* ctx, unsigned error, ...);
// Text n of the string table, copied with OBSTRDUP into the pool.
char* rt_load_error_text(RtEngineContext* ctx, uint16_t text, StgPoolId pool);

#ifdef __cplusplus
}
#endif
