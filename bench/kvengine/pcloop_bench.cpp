// A tight p-code loop through the executor, beside the same loop run by Lua
// 5.4 (lua5.4, a child process; its own clock) and in plain C++, in the same
// run.  Two long locals s and i:
//
//   top: s = s + i        PUSH_LOCAL_VAR_LV s, PUSH_LOCAL_VAR s,
//                         PUSH_LOCAL_VAR i, ADD_LONG, ASSIGN_LONG
//        i = i + 1        PUSH_LOCAL_VAR_LV i, PUSH_LOCAL_VAR i,
//                         PUSH_CONST_LONG 1, ADD_LONG, ASSIGN_LONG
//        if i < n goto top  PUSH_LOCAL_VAR i, PUSH_CONST_LONG n, LT_LONG,
//                         JUMPTRUE top
//
// 14 instructions an iteration; the figure is iterations per second.  The
// long sum wraps at 32 bits here and in the C++ loop; Lua's integers have 64.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "benchclock.h"
#include "engine/rterror.h"
#include "ob/obcurent.h"
#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ob/oblksym.h"
#include "ob/obtyperecs.h"
#include "ot/otrecs.h"
#include "rt/rtexec.h"
#include "../../runtime/semfuncs/tests/smscope.h"

namespace {

using benchclock::Clock;
using benchclock::sink;
constexpr uint32_t kIterations = 10000000;
constexpr uint32_t kPerIteration = 14;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Loop {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* engine = RT_INIT(ob, storage);
  smscope::Scope scope;
  std::vector<uint16_t> code;
  ObPcodeBlock block;
  uint16_t s = 0, i = 0;

  Loop() {
    scope.open(ob, "win_bench.win");
    uint16_t status = 0;
    s = OB_LOCAL_VAR_DECLARE(ob, scope.g, "s", OT_FLAGS_INT32, 0, OT_TYPE_LONG, &status);
    i = OB_LOCAL_VAR_DECLARE(ob, scope.g, "i", OT_FLAGS_INT32, 0, OT_TYPE_LONG, &status);
    uint16_t lo = (uint16_t)(kIterations & 0xFFFF), hi = (uint16_t)(kIterations >> 16);
    code = {SM_PUSH_LOCAL_VAR_LV, s, SM_PUSH_LOCAL_VAR, s, SM_PUSH_LOCAL_VAR, i, SM_ADD_LONG, SM_ASSIGN_LONG,
            SM_PUSH_LOCAL_VAR_LV, i, SM_PUSH_LOCAL_VAR, i, SM_PUSH_CONST_LONG, 1, 0, SM_ADD_LONG, SM_ASSIGN_LONG,
            SM_PUSH_LOCAL_VAR, i, SM_PUSH_CONST_LONG, lo, hi, SM_LT_LONG, SM_JUMPTRUE, 0,
            SM_RETURN, 0, 0};
    memset(&block, 0, sizeof block);
    block.code = code.data();
    block.code_length = (uint16_t)(code.size() * 2);
    block.header_word2 = 4;  // greatest depth
  }
  ~Loop() {
    scope.close(ob);
    if (block.thread) KVSTG_FREE(storage, block.thread);
    if (block.thread_lines) KVSTG_FREE(storage, block.thread_lines);
    RT_TERMINATE(engine);
    OB_MGR_TERMINATE(ob);
    KVSTG_END(storage);
  }
  OtValue* cell(uint16_t n) { return &ob_var_entry(&scope.routine->locals, n)->value; }
  void reset() {
    for (uint16_t n : {s, i}) {
      cell(n)->flags = OT_FLAGS_INT32 & ~0x0080u;  // no preparation on first use
      cell(n)->data.u32 = 0;
    }
  }
};

// The same loop in plain C++, 32-bit wrapping sums.
uint32_t plain_loop(uint32_t n) {
  volatile uint32_t s = 0, i = 0;
  while (i < n) {
    s = s + i;
    i = i + 1;
  }
  return s;
}

// Lua's own timing of the same loop; a negative figure when lua5.4 is absent.
double lua_seconds(uint32_t n) {
  char command[400];
  snprintf(command, sizeof command,
           "lua5.4 -e 'local n = %u local t = os.clock() local s, i = 0, 0 "
           "while i < n do s = s + i i = i + 1 end print(os.clock() - t, s)' 2>/dev/null",
           n);
  FILE* p = popen(command, "r");
  if (!p) return -1;
  double t = -1, s = 0;
  if (fscanf(p, "%lf %lf", &t, &s) != 2) t = -1;
  pclose(p);
  return t;
}

void line(const char* name, double secs) {
  printf("  %-10s %14.0f iterations/s  (%6.1f ns each)\n", name, kIterations / secs, secs * 1e9 / kIterations);
}

}  // namespace

int main() {
  Loop loop;
  rt_error_reset();
  rt_error_report();
  loop.reset();
  Clock::time_point t0 = Clock::now();
  uint16_t result = rt_exec_pcode(loop.engine, nullptr, &loop.block);
  double engine_s = seconds_since(t0);
  if (result != 1 || loop.cell(loop.i)->data.u32 != kIterations) {
    fprintf(stderr, "the loop did not run (result %u, i = %u, errors %u, last %u)\n", result,
            loop.cell(loop.i)->data.u32, rt_error_count(), rt_error_last());
    return 1;
  }
  t0 = Clock::now();
  sink = sink + plain_loop(kIterations);
  double plain_s = seconds_since(t0);
  double lua_s = lua_seconds(kIterations);

  printf("p-code loop (push, add, assign, compare, jump): %u iterations of %u instructions\n", kIterations,
         kPerIteration);
  line("executor", engine_s);
  if (lua_s > 0) line("Lua 5.4", lua_s);
  else printf("  Lua 5.4    not run (lua5.4 is not installed)\n");
  line("plain C++", plain_s);
  printf("  executor / plain C++ time: %.2f", engine_s / plain_s);
  if (lua_s > 0) printf("; executor / Lua time: %.2f", engine_s / lua_s);
  printf("\n");
  return 0;
}
