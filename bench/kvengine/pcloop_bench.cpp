// A tight p-code loop through the executor, beside the same loop run by Lua
// 5.4 in this process (through its C API) and in plain C++, in alternating
// rounds.  Two long locals s and i:
//
//   top: s = s + i        PUSH_LOCAL_VAR_LV s, PUSH_LOCAL_VAR s,
//                         PUSH_LOCAL_VAR i, ADD_LONG, ASSIGN_LONG
//        i = i + 1        PUSH_LOCAL_VAR_LV i, PUSH_LOCAL_VAR i,
//                         PUSH_CONST_LONG 1, ADD_LONG, ASSIGN_LONG
//        if i < n goto top  PUSH_LOCAL_VAR i, PUSH_CONST_LONG n, LT_LONG,
//                         JUMPTRUE top
//
// 14 instructions an iteration; the figure is the time of one iteration.  The
// long sum wraps at 32 bits here and in the C++ loop; Lua's integers have 64.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#if KV_PEER_LUA
#include <lua5.4/lua.hpp>
#endif

#include "benchclock.h"
#include "benchtable.h"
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

}  // namespace

int main() {
  using benchtable::Side;
  Loop loop;
  rt_error_reset();
  rt_error_report();
  Side ours = [&](std::string& result) {
    loop.reset();
    Clock::time_point t0 = Clock::now();
    uint16_t status = rt_exec_pcode(loop.engine, nullptr, &loop.block);
    double t = benchtable::seconds_since(t0);
    if (status != 1 || loop.cell(loop.i)->data.u32 != kIterations) {
      result = "result " + std::to_string(status) + ", i = " + std::to_string(loop.cell(loop.i)->data.u32) +
               ", last error " + std::to_string(rt_error_last());
      return -1.0;
    }
    result = "s mod 2^32 = " + std::to_string(loop.cell(loop.s)->data.u32);
    return t;
  };
  Side plain = [&](std::string& result) {
    Clock::time_point t0 = Clock::now();
    uint32_t s = plain_loop(kIterations);
    double t = benchtable::seconds_since(t0);
    sink = sink + s;
    result = "s mod 2^32 = " + std::to_string(s);
    return t;
  };
  printf("p-code loop (push, add, assign, compare, jump): %u iterations of %u instructions a round\n", kIterations,
         kPerIteration);
  benchtable::head();
  std::string name = "p-code loop, one iteration (" + std::to_string(kPerIteration) + " instructions)";
#if KV_PEER_LUA
  // Lua 5.4 through its C API: the same loop, compiled before the clock
  // starts; its integers have 64 bits, so the sum is compared mod 2^32.
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string chunk = "local n = " + std::to_string(kIterations) +
                      " local s, i = 0, 0 while i < n do s = s + i i = i + 1 end return s";
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK) return 1;
  lua_setglobal(L, "loop");
  Side lua = [&](std::string& result) {
    lua_getglobal(L, "loop");
    Clock::time_point t0 = Clock::now();
    int rc = lua_pcall(L, 0, 1, 0);
    double t = benchtable::seconds_since(t0);
    if (rc != LUA_OK) {
      result = lua_tostring(L, -1);
      lua_pop(L, 1);
      return -1.0;
    }
    uint32_t s = (uint32_t)lua_tointeger(L, -1);
    lua_pop(L, 1);
    result = "s mod 2^32 = " + std::to_string(s);
    return t;
  };
  benchtable::compare(name, kIterations, ours, "Lua 5.4", lua);
  lua_close(L);
#else
  benchtable::alone(name, kIterations, ours, "peer missing: Lua 5.4 (liblua5.4-dev:i386)");
#endif
  benchtable::compare(name, kIterations, ours, "plain C++", plain);
  return benchtable::status();
}
