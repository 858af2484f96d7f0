// Calls from running scripts: a global function, a built-in and an object
// function (looked up by its compiled index, group check 0, and by name and
// argument types, group check 1), each from a straight-line block of calls,
// beside Lua 5.4 calls of the same shape in this process (a global function,
// a C function, a method found through a metatable) and a direct C++ call,
// in alternating rounds.  Every callee takes one int argument and returns it.
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "../../runtime/semfuncs/tests/smcall_builtins.h"
#include "benchclock.h"
#include "benchtable.h"

#if KV_PEER_LUA
#include <lua5.4/lua.hpp>
#endif

namespace {

using benchclock::Clock;
using smcall_fixture::arg;
constexpr uint32_t kCallsPerBlock = 200;
constexpr uint32_t kRuns = 500;
constexpr uint16_t kInt = OT_FLAGS_INT16;

// The callee of the direct calls.
__attribute__((noinline)) int16_t direct(int16_t a) {
  benchclock::sink = benchclock::sink + 1;
  return a;
}

uint32_t builtin_calls = 0;  // calls the built-in took, on either side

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
      ++builtin_calls;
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

  // One round: kRuns runs of the block; the seconds they took.
  double round(std::string& result) {
    Clock::time_point t0 = Clock::now();
    for (uint32_t i = 0; i < kRuns; ++i)
      if (RT_EVT_EXECUTE(engine, inst, 1) != 0) {
        result = "error " + std::to_string(rt_error_last());
        return -1.0;
      }
    double t = benchtable::seconds_since(t0);
    result = "calls " + std::to_string(kRuns * kCallsPerBlock) + ", errors " + std::to_string(rt_error_count()) +
             ", built-in ran " + std::to_string(builtin_calls);
    builtin_calls = 0;
    return t;
  }
};

#if KV_PEER_LUA
// Lua 5.4 through its C API: a block of kCallsPerBlock calls of the same
// shape, compiled before the clock starts, run kRuns times a round.
struct LuaCalls {
  lua_State* L = luaL_newstate();
  LuaCalls() {
    luaL_openlibs(L);
    lua_pushcfunction(L, [](lua_State* l) -> int {
      ++builtin_calls;
      lua_pushinteger(l, lua_tointeger(l, 1));
      return 1;
    });
    lua_setglobal(L, "same");
    if (luaL_dostring(L,
                      "function func_same(a) return a end "
                      "local class = {meth_same = function(self, a) return a end} "
                      "obj = setmetatable({}, {__index = class})") != LUA_OK)
      abort();
  }
  ~LuaCalls() { lua_close(L); }
  // The block: `prefix` once, then `call` kCallsPerBlock times.
  void block_of(const char* prefix, const char* call) {
    std::string text = prefix;
    for (uint32_t i = 0; i < kCallsPerBlock; ++i) text += std::string(" ") + call;
    if (luaL_loadstring(L, text.c_str()) != LUA_OK) abort();
    lua_setglobal(L, "block");
  }
  double round(std::string& result) {
    lua_getglobal(L, "block");
    int block = lua_gettop(L);
    Clock::time_point t0 = Clock::now();
    for (uint32_t i = 0; i < kRuns; ++i) {
      lua_pushvalue(L, block);
      if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        result = lua_tostring(L, -1);
        lua_settop(L, 0);
        return -1.0;
      }
    }
    double t = benchtable::seconds_since(t0);
    lua_settop(L, 0);
    result = "calls " + std::to_string(kRuns * kCallsPerBlock) + ", errors 0, built-in ran " +
             std::to_string(builtin_calls);
    builtin_calls = 0;
    return t;
  }
};
#endif

}  // namespace

int main() {
  Bench b;
  auto lo = smcall_fixture::Calls::lo;
  auto hi = smcall_fixture::Calls::hi;
  const double calls = (double)kRuns * kCallsPerBlock;
  printf("calls from straight-line blocks of %u calls, %u runs a round\n", kCallsPerBlock, kRuns);
  benchtable::head();
  auto ours = [&](std::string& r) { return b.round(r); };
#if KV_PEER_LUA
  LuaCalls lua;
  auto against = [&](const std::string& name, const char* prefix, const char* call) {
    lua.block_of(prefix, call);
    benchtable::compare(name, calls, ours, "Lua 5.4", [&](std::string& r) { return lua.round(r); });
  };
#else
  auto against = [&](const std::string& name, const char*, const char*) {
    benchtable::alone(name, calls, ours, "peer missing: Lua 5.4 (liblua5.4-dev:i386)");
  };
#endif
  auto warm = [&] {  // the first run builds the thread
    RT_EVT_EXECUTE(b.engine, b.inst, 1);
    builtin_calls = 0;
  };
  b.block_of({SM_PUSH_CONST_INT, 1, SM_GLOBFUNCCALL, lo(b.global_ref), hi(b.global_ref), 1, SM_POP_N_TIMES, 1,
              SM_POP});
  warm();
  against("script call, global function", "", "func_same(1)");
  // A direct C++ call through a pointer, the callee of the same shape.
  int16_t (*volatile fn)(int16_t) = direct;
  benchtable::compare("script call, global function", calls, ours, "direct C++ call", [&](std::string& r) {
    Clock::time_point t0 = Clock::now();
    for (uint32_t i = 0; i < kRuns * kCallsPerBlock; ++i)
      benchclock::sink = benchclock::sink + (uint32_t)fn((int16_t)i);
    double t = benchtable::seconds_since(t0);
    r = "calls " + std::to_string(kRuns * kCallsPerBlock) + ", errors 0, built-in ran 0";
    return t;
  });
  b.block_of({SM_PUSH_CONST_INT, 1, SM_SYSFUNCCALL, b.builtin_index, 1, SM_POP_N_TIMES, 1, SM_POP});
  warm();
  against("script call, built-in", "", "same(1)");
  for (uint16_t check : {0, 1}) {
    b.engine->group_check = check;
    b.block_of({SM_PUSH_THIS, SM_PUSH_CONST_INT, 1, SM_DOTFUNCCALL, lo(b.object_ref), hi(b.object_ref), 1,
                SM_POP_N_TIMES, 2, SM_POP});
    warm();
    against(check ? "script call, object function (group check 1)" : "script call, object function (group check 0)",
            "local obj = obj", "obj:meth_same(1)");
  }
  return benchtable::status();
}
