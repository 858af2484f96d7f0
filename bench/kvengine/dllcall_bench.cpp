// External function calls through the argument block, beside libffi's
// ffi_call of the same entry and a direct C++ call of it, in alternating
// rounds in one process.  The test library's
// kvdll_add3(long a, int b, long c) is declared on a class of a group in
// memory and called with ot_call_external (argument conversion, the argument
// block, the call thunk with its stack check, the result into the return
// slot, fetched as the call opcode would); the reference calls the same
// entry through a plain stdcall function pointer, libffi through a call
// interface prepared once.  The library is loaded by
// path from the build tree's lib folder (KV_BUILD_DIR, else beside bin/).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#if KV_PEER_FFI
#include <ffi.h>
#endif

#include "benchclock.h"
#include "benchtable.h"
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

  auto result_of = [](uint32_t total) { return "sum " + std::to_string(total); };
  benchtable::Side ours = [&](std::string& result) {
    Clock::time_point t0 = Clock::now();
    uint32_t total = 0;
    for (uint32_t i = 0; i < kCalls; ++i) {
      values[2].data.i32 = (int32_t)(i & 7);
      ot_call_external(ctx, entry, "kvdll_add3", values, 3, routine);
      total += (uint32_t)ot_fetch_return_val(ctx, &group)->data.i32;
    }
    double t = benchtable::seconds_since(t0);
    result = result_of(total);
    return t;
  };
  benchtable::Side plain = [&](std::string& result) {
    Clock::time_point t0 = Clock::now();
    uint32_t total = 0;
    for (uint32_t i = 0; i < kCalls; ++i) {
      KvdllAdd3Fn volatile fn = direct;  // a call the optimiser cannot fold
      total += (uint32_t)fn((int32_t)(i & 7), 3, 7);
    }
    double t = benchtable::seconds_since(t0);
    sink = total;
    result = result_of(total);
    return t;
  };
  printf("external calls of kvdll_add3(long, int, long), %u calls a round\n", kCalls);
  benchtable::head();
#if KV_PEER_FFI
  // libffi: the call interface prepared once, then ffi_call with the same
  // arguments (in the entry's stdcall order: c, b, a).
  ffi_cif cif;
  ffi_type* types[3] = {&ffi_type_sint32, &ffi_type_sint16, &ffi_type_sint32};
  if (ffi_prep_cif(&cif, FFI_STDCALL, 3, &ffi_type_sint32, types) != FFI_OK) return 1;
  benchtable::Side ffi = [&](std::string& result) {
    Clock::time_point t0 = Clock::now();
    uint32_t total = 0;
    int32_t c = 0, a = 7;
    int16_t b = 3;
    void* args[3] = {&c, &b, &a};
    for (uint32_t i = 0; i < kCalls; ++i) {
      c = (int32_t)(i & 7);
      ffi_arg r = 0;
      ffi_call(&cif, FFI_FN(direct), &r, args);
      total += (uint32_t)(int32_t)r;
    }
    double t = benchtable::seconds_since(t0);
    result = result_of(total);
    return t;
  };
  benchtable::compare("external call, 3 arguments and a result", kCalls, ours, "libffi ffi_call", ffi);
#else
  benchtable::alone("external call, 3 arguments and a result", kCalls, ours,
                    "peer missing: libffi (libffi-dev:i386)");
#endif
  benchtable::compare("external call, 3 arguments and a result", kCalls, ours, "direct C++ call", plain);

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
  return benchtable::status();
}
