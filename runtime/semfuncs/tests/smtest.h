// Helpers of the tests of the stack opcodes: an object-manager context with
// an evaluation stack, one entered group that is current (shared variables,
// constants, instance slots), an open routine with locals and its run-stack
// entry, and a one-instruction thread through which a handler is called as
// the executor calls it.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <initializer_list>
#include <vector>

#include "engine/rterror.h"
#include "ob/oballoc.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obcurent.h"
#include "ob/obglbsym.h"
#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/oblksym.h"
#include "ob/obtables.h"
#include "rt/rtexec.h"
#include "smscope.h"

namespace smtest {

// A copy of a packed field (gtest binds references).
template <typename T>
T v(T x) {
  return x;
}

constexpr uint16_t kStack = 64;

struct Machine {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext engine;
  ObGroup* g = nullptr;
  int16_t gid = -1;
  ObRoutineEntry* routine = nullptr;
  smscope::Scope scope;
  OtStackEntry result[4];
  uint16_t result_flag = 1;
  uint32_t thread[4] = {0, 0, 0, 0};
  RtExecFrame frame;

  Machine() {
    memset(&engine, 0, sizeof engine);
    memset(result, 0, sizeof result);
    engine.ob = ob;
    ob->engine = &engine;
    rt_error_reset();
    ob->evalstack.base = (OtStackEntry*)KVSTG_ALLOC(storage, kStack * sizeof(OtStackEntry), ob->perm_pool);
    memset(ob->evalstack.base, 0xAB, kStack * sizeof(OtStackEntry));
    ob->evalstack.capacity = kStack;
    ob->evalstack.top = ob->evalstack.base;
    scope.open(ob, "win_main.win");
    g = scope.g;
    gid = scope.gid;
    routine = scope.routine;
  }
  ~Machine() {
    scope.close(ob);
    OB_MGR_TERMINATE(ob);
    KVSTG_END(storage);
    rt_error_reset();
  }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // A local of the routine / a shared variable of the group; its index.
  uint16_t local(const char* name, uint16_t flags, uint16_t type) {
    uint16_t status = 9;
    uint16_t i = OB_LOCAL_VAR_DECLARE(ob, g, name, flags, 0, type, &status);
    EXPECT_NE(i, OB_NO_INDEX) << name;
    return i;
  }
  uint16_t shared(const char* name, uint16_t flags, uint16_t type) {
    uint16_t status = 9;
    uint16_t i = OB_GLOBAL_VAR_DECLARE(ob, g, name, flags, 0, type, &status);
    EXPECT_NE(i, OB_NO_INDEX) << name;
    return i;
  }
  OtValue* local_cell(uint16_t i) { return &ob_var_entry(&routine->locals, i)->value; }
  OtValue* shared_cell(uint16_t i) { return &ob_var_entry(&g->symbols, i)->value; }
  // A text in the result subpool, as a value's owned data.
  char* text(const char* s) { return OBSTRDUP(ob, s, ob->result_pool); }
  ObConstRef constant(const void* data, uint32_t n) { return OB_SET_CONST(ob, g, data, 0, 1, n); }

  uint32_t depth() const { return (uint32_t)(ob->evalstack.top - ob->evalstack.base); }
  OtStackEntry* top(int n = 1) { return ob->evalstack.top - n; }
  // Pushes an entry holding the value (lvalue zero, group as given).
  OtStackEntry* put(OtValue value, int16_t group = -1) {
    OtStackEntry* e = ob->evalstack.top++;
    memset(e, 0, sizeof *e);
    e->value = value;
    e->lvalue.group = group;
    return e;
  }

  // Runs one handler with the operands as the executor would; the handler's
  // answer.  The position must have advanced by 4 + 4n when it continued.
  int32_t exec(RtHandler h, std::initializer_list<uint32_t> operands = {}) {
    int n = 0;
    thread[0] = 0;
    for (uint32_t o : operands) thread[1 + n++] = o;
    memset(&frame, 0, sizeof frame);
    frame.engine = &engine;
    frame.ob = ob;
    frame.position = (uint8_t*)thread;
    frame.base = (uint8_t*)thread;
    frame.result = result;
    result_flag = 1;
    frame.result_flag = &result_flag;
    int32_t r = h(&frame);
    if (r == RT_CONTINUE) {
      EXPECT_EQ(frame.position, (uint8_t*)thread + 4 + 4 * n);
    }
    return r;
  }
};

// The machine with a real engine context, whose blocks run through the
// executor (the thread builder verifies them first).
struct Executor : Machine {
  RtEngineContext* rt = RT_INIT(ob, storage);
  ~Executor() {
    RT_TERMINATE(rt);
    ob->engine = &engine;
  }
  // Runs the words (an SM_RETURN is appended); the executor's result.
  uint16_t run(std::vector<uint16_t> words) {
    words.insert(words.end(), {SM_RETURN, 0, 0});
    ObPcodeBlock b;
    memset(&b, 0, sizeof b);
    b.code = words.data();
    b.code_length = (uint16_t)(words.size() * 2);
    b.header_word2 = 8;
    uint16_t r = rt_exec_pcode(rt, nullptr, &b);
    if (b.thread) KVSTG_FREE(storage, b.thread);
    if (b.thread_lines) KVSTG_FREE(storage, b.thread_lines);
    return r;
  }
};

inline OtValue value(uint16_t flags, uint16_t type, uint32_t data) {
  OtValue x;
  x.flags = flags;
  x.type = type;
  x.data.u32 = data;
  return x;
}

inline OtValue pointer(uint16_t flags, uint16_t type, const void* p) {
  OtValue x;
  x.flags = flags;
  x.type = type;
  x.data.ptr = const_cast<void*>(p);
  return x;
}

}  // namespace smtest
