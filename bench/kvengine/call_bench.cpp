// Calls from running scripts, per second: a global function, a built-in and
// an object function (looked up by its compiled index, group check 0, and by
// name and argument types, group check 1), each from a straight-line block
// of calls, beside a direct C++ call of a function doing the same in the
// same run.  Every callee takes one int argument and returns it.
#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "../../runtime/semfuncs/tests/smcall_builtins.h"
#include "benchclock.h"

namespace {

using benchclock::Clock;
using smcall_fixture::arg;
constexpr uint32_t kCallsPerBlock = 200;
constexpr uint32_t kRuns = 500;
constexpr uint16_t kInt = OT_FLAGS_INT16;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The callee of the direct calls.
__attribute__((noinline)) int16_t direct(int16_t a) {
  benchclock::sink = benchclock::sink + 1;
  return a;
}

struct Bench : smcall_fixture::Calls {
  ObConstRef global_ref = 0, object_ref = 0;
  uint16_t builtin_index = OB_NO_INDEX;

  Bench() {
    std::vector<uint16_t> body = {SM_PUSH_LOCAL_VAR, 0, SM_RETURN, 1, 0};
    uint16_t f = global_function("func_same", {arg(OT_TYPE_INT, 2)}, OT_TYPE_INT, body, {{kInt, OT_TYPE_INT}});
    global_ref = ref(0, f, "func_same");
    builtin_index = declare_builtins({{"same", 11}})[0];
    smcall_fixture::builtins()[11] = [](RtEngineContext* e, uint16_t) -> int16_t {
      uint16_t null = 0;
      OtValue v{kInt, OT_TYPE_INT, {0}};
      v.data.s[0] = OT_GET_INTARG(e->ob, &null);
      OT_SET_RETURN_VAL(e->ob, &v);
      return 1;
    };
    declare_events({{"clicked", 1}});
    events_declared = true;
    uint16_t s = routine(g, cls, "meth_same", body, {{kInt, OT_TYPE_INT}});
    funcs(g, cls, {{"meth_same", {arg(OT_TYPE_INT, 2)}, OT_TYPE_INT, 0, 0, s}});
    rebuild(g, cls);
    ObGroup* at = g;
    uint16_t c = cls, rt = 0, kind = 0, error = 0, index = OB_NO_INDEX;
    const char* lib = nullptr;
    OB_TYPE_FUNC_REF(ctx, &at, &c, "meth_same", 0, nullptr, 0xFFFFu, &rt, &kind, &lib, &index, &error);
    object_ref = ref(index, OB_NO_CLASS, "meth_same");
    inst = create();
    rt_error_reset();
    rt_error_report();
  }

  // The clicked script: kCallsPerBlock times the call's words, then return.
  void block_of(const std::vector<uint16_t>& one) {
    std::vector<uint16_t> code;
    for (uint32_t i = 0; i < kCallsPerBlock; ++i) code.insert(code.end(), one.begin(), one.end());
    code.insert(code.end(), {SM_RETURN, 0, 0});
    script("clicked", code, 8);
  }

  // Calls per second of the block; negative when a run failed.
  double rate() {
    if (RT_EVT_EXECUTE(engine, inst, 1) != 0) return -1;  // first run builds the thread
    Clock::time_point t0 = Clock::now();
    for (uint32_t i = 0; i < kRuns; ++i)
      if (RT_EVT_EXECUTE(engine, inst, 1) != 0) return -1;
    return (double)kRuns * kCallsPerBlock / seconds_since(t0);
  }
};

void line(const char* name, double per_second, double direct_rate) {
  if (per_second < 0) {
    printf("  %-34s failed (error %u)\n", name, rt_error_last());
    return;
  }
  printf("  %-34s %12.0f calls/s  (%7.1f ns each, %5.1f x the direct call)\n", name, per_second,
         1e9 / per_second, direct_rate / per_second);
}

}  // namespace

int main() {
  Bench b;
  int16_t (*volatile fn)(int16_t) = direct;
  uint32_t n = kRuns * kCallsPerBlock * 20;
  Clock::time_point t0 = Clock::now();
  for (uint32_t i = 0; i < n; ++i) benchclock::sink = benchclock::sink + (uint32_t)fn((int16_t)i);
  double direct_rate = n / seconds_since(t0);

  auto lo = smcall_fixture::Calls::lo;
  auto hi = smcall_fixture::Calls::hi;
  printf("calls from straight-line blocks of %u calls, %u runs each\n", kCallsPerBlock, kRuns);
  b.block_of({SM_PUSH_CONST_INT, 1, SM_GLOBFUNCCALL, lo(b.global_ref), hi(b.global_ref), 1, SM_POP_N_TIMES, 1,
              SM_POP});
  line("global function", b.rate(), direct_rate);
  b.block_of({SM_PUSH_CONST_INT, 1, SM_SYSFUNCCALL, b.builtin_index, 1, SM_POP_N_TIMES, 1, SM_POP});
  line("built-in", b.rate(), direct_rate);
  for (uint16_t check : {0, 1}) {
    b.engine->group_check = check;
    b.block_of({SM_PUSH_THIS, SM_PUSH_CONST_INT, 1, SM_DOTFUNCCALL, lo(b.object_ref), hi(b.object_ref), 1,
                SM_POP_N_TIMES, 2, SM_POP});
    line(check ? "object function (group check 1)" : "object function (group check 0)", b.rate(), direct_rate);
  }
  printf("  %-34s %12.0f calls/s  (%7.1f ns each)\n", "direct C++ call", direct_rate, 1e9 / direct_rate);
  return 0;
}
