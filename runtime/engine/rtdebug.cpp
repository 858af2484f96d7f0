// rtdebug: debugging on and off, breakpoints, executable lines.
#include "rt/rtdebug.h"

#include <string.h>
#include "ob/objapi.h"
#include "ob/obtyperecs.h"
#include "ob/typedefs.h"
#include "rt/rtexec.h"
#include "rt/rtrun.h"

namespace {

// The p-code block of a routine of a class (its group loaded if needed);
// null when the group, class or routine is not there.
ObPcodeBlock* rtdbg_routine_block(RtEngineContext* ctx, ObClassHandle cls, uint16_t routine) {
  ObContext* ob = ctx->ob;
  ObGroup* group = OB_GROUP_DATA_SRCH(ob, (int16_t)(cls & 0xFFFFu));
  if (!group) return nullptr;
  ObClassEntry* entry = OB_GET_CLASS_ENTRY(ob, &group, (uint16_t)(cls >> 16));
  ObRoutineEntry* r = entry ? ob_get_routine_entry(entry, routine, nullptr) : nullptr;
  return r ? r->pcode : nullptr;
}

// The line with code where a breakpoint on a line stops.  The entries are in
// code order, so their lines need not rise: every entry is looked at.  False
// when the block has no line entries.
bool rtdbg_line_with_code(const ObPcodeBlock* block, uint16_t line, uint16_t* out) {
  if (!block || !block->lines || !block->line_count) return false;
  bool before = false, after = false;
  uint16_t best_before = 0, best_after = 0;
  for (uint16_t i = 0; i < block->line_count; i++) {
    uint16_t l = block->lines[i].line;
    if (l == line) {
      *out = line;
      return true;
    }
    if (l < line && (!before || l > best_before)) {
      best_before = l;
      before = true;
    } else if (l > line && (!after || l < best_after)) {
      best_after = l;
      after = true;
    }
  }
  *out = before ? best_before : best_after;
  return true;
}

}  // namespace

extern "C" {

int16_t RT_START_DEBUG(RtEngineContext* ctx, RtDebugCallback callback, void* data) {
  RT_STOP_DEBUG(ctx);
  ObContext* ob = ctx->ob;
  ctx->breakpoints = SHLIST_NEW(ctx->storage, ob->perm_pool);
  ctx->debugger = callback;
  ctx->debugger_data = data;
  ctx->saved_ob_mode = OB_SET_MODE(ob, OB_MODE_DEBUG);
  ob_run_begin(ob);
  ctx->halted = 0;
  ctx->step_line = -1;
  return 1;
}

int16_t RT_STOP_DEBUG(RtEngineContext* ctx) {
  if (!ctx->breakpoints) return 0;
  ObContext* ob = ctx->ob;
  SHLIST_DELETEFREE(ctx->breakpoints);
  ctx->breakpoints = nullptr;
  ctx->step = 0;
  ctx->debugger = nullptr;
  ctx->debugger_data = nullptr;
  OB_SET_MODE(ob, ctx->saved_ob_mode);
  ob_run_end(ob);
  ctx->halted = 0;
  rt_close_loaded_dlls(ctx);
  return 1;
}

int16_t RT_IS_LINE_EXECUTABLE(RtEngineContext* ctx, ObClassHandle cls, uint16_t routine, uint16_t line) {
  const ObPcodeBlock* block = rtdbg_routine_block(ctx, cls, routine);
  if (!block || !block->lines) return 0;
  for (uint16_t i = 0; i < block->line_count; i++)
    if (block->lines[i].line == line) return 1;
  return 0;
}

int16_t RT_BREAKPOINT(RtEngineContext* ctx, int16_t set, ObClassHandle cls, uint16_t routine, uint16_t line) {
  if (!ctx->breakpoints) return 0;
  uint16_t moved = 0;
  if (!rtdbg_line_with_code(rtdbg_routine_block(ctx, cls, routine), line, &moved)) return 0;
  RtLocation wanted{(int16_t)(cls & 0xFFFFu), (uint16_t)(cls >> 16), routine, moved};
  ShList* list = ctx->breakpoints;
  if (set) {
    auto* record = (RtLocation*)KVSTG_ALLOC(ctx->storage, sizeof(RtLocation), ctx->ob->perm_pool);
    memcpy(record, &wanted, sizeof wanted);
    SHLIST_INSERT(list, record);
    return 1;
  }
  for (void* item = SHLIST_GET_FIRST(list); item; item = SHLIST_GET_NEXT(list)) {
    if (memcmp(item, &wanted, sizeof wanted) != 0) continue;
    SHLIST_REMOVE(list);
    KVSTG_FREE(ctx->storage, item);
    return 1;
  }
  return 0;
}

}  // extern "C"
