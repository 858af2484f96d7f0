// External function calls through the argument block, in the same process
// as a direct C++ call of the same function.  The test library's
// kvdll_add3(long a, int b, long c) is declared on a class of a group in
// memory and called with ot_call_external (argument conversion, the argument
// block, the call thunk with its stack check, the result into the return
// slot, fetched as the call opcode would); the reference calls the same
// entry through a plain stdcall function pointer.  The library is loaded by
// path from the build tree's lib folder (KV_BUILD_DIR, else beside bin/).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "benchclock.h"
#include "engine/rterror.h"
#include "kvutil/osstdarg.h"
#include "kvutil/shlist.h"
#include "ob/obclass.h"
#include "ob/obfuncs.h"
#include "ob/objapi.h"
#include "ot/otdll.h"
#include "ot/otreturn.h"
#include "win16/module.h"
#include "../../runtime/objmgr/tests/typedefs_groups.h"
#include "../../runtime/obtools/tests/dlllib/kvdlltest.h"

namespace {

using benchclock::Clock;
using benchclock::sink;
constexpr uint32_t kCalls = 2000000;

}  // namespace

int main() {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* engine = RT_INIT(ctx, storage);
  rt_error_reset();
  std::string lib = kvdll_library_file();
  ObGroup* g = typedefs_groups::make(ctx, "win_bench", "bench.kvl");
  ctx->current_group = g;
  uint16_t status = 0;
  uint16_t cls = OB_TYPE_DECLARE(ctx, g, "win_bench", 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
  ObFormalArg args[3];
  memset(args, 0, sizeof args);
  args[0].mode = 1;
  args[0].type = OT_TYPE_LONG;
  args[1].mode = 1;
  args[1].type = OT_TYPE_INT;
  args[2].mode = 1;
  args[2].type = OT_TYPE_LONG;
  ob_clear_func_work();
  OB_TYPE_FUNC_DECL(ctx, g, cls, "kvdll_add3", OT_TYPE_LONG, 0, args, 3, 2, lib.c_str(), nullptr, 0, 0, 0, 0,
                    &status);
  OB_TYPE_PROCESS_FUNCS(ctx, g, cls);
  ObGroup* at = g;
  ObClassEntry* entry = OB_GET_CLASS_ENTRY(ctx, &at, cls);
  ObFuncListEntry* routine = entry ? &entry->func_list[0] : nullptr;

  OtValue values[3];
  values[0] = OtValue{OT_FLAGS_INT32, OT_TYPE_LONG, {7}};
  values[1] = OtValue{OT_FLAGS_INT16, OT_TYPE_INT, {3}};
  values[2] = OtValue{OT_FLAGS_INT32, OT_TYPE_LONG, {5}};
  if (!routine || ot_call_external(ctx, entry, "kvdll_add3", values, 3, routine) != 1) {
    fprintf(stderr, "dllcall_bench: cannot call kvdll_add3 in %s\n", lib.c_str());
    return 1;
  }
  int16_t group = 0;
  int32_t first = ot_fetch_return_val(ctx, &group)->data.i32;
  KvdllAdd3Fn direct = (KvdllAdd3Fn)(uintptr_t)routine->zero;
  if (first != 735 || direct(5, 3, 7) != 735) {
    fprintf(stderr, "dllcall_bench: kvdll_add3 answered %d\n", (int)first);
    return 1;
  }

  Clock::time_point t0 = Clock::now();
  uint32_t total = 0;
  for (uint32_t i = 0; i < kCalls; ++i) {
    values[2].data.i32 = (int32_t)(i & 7);
    ot_call_external(ctx, entry, "kvdll_add3", values, 3, routine);
    total += (uint32_t)ot_fetch_return_val(ctx, &group)->data.i32;
  }
  double external_ns = benchclock::ns_per(t0, kCalls);
  sink = total;

  t0 = Clock::now();
  total = 0;
  for (uint32_t i = 0; i < kCalls; ++i) {
    KvdllAdd3Fn volatile fn = direct;  // a call the optimiser cannot fold
    total += (uint32_t)fn((int32_t)(i & 7), 3, 7);
  }
  double direct_ns = benchclock::ns_per(t0, kCalls);
  sink = total;

  printf("external calls through the argument block: %10.0f calls/s (%6.1f ns/call)\n", 1e9 / external_ns,
         external_ns);
  printf("direct C++ calls of the same function:     %10.0f calls/s (%6.1f ns/call)\n", 1e9 / direct_ns,
         direct_ns);
  printf("ratio: %.1f\n", external_ns / direct_ns);

  if (ShList* list = engine->dlls) {
    ShListNode* n = list->first;
    for (uint16_t i = 0; n && i < list->count; ++i, n = n->next) {
      OtDllCacheEntry* e = static_cast<OtDllCacheEntry*>(n->item);
      OS_CLOSELIB(e->module);
    }
    engine->dlls = nullptr;  // its blocks go with the storage context
  }
  ctx->current_group = nullptr;
  RT_TERMINATE(engine);
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
  return 0;
}
