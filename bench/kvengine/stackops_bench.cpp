// The stack opcodes through the executor, in the same process as the same
// work written as plain C++.  Two blocks of 200 straight-line units:
//   copying: PUSH_CONST_INT, PUSH_LOCAL_VAR, PUSH_SHARED_VAR,
//            PUSH_CONST_DOUBLE, COPY_CONST_DOUBLE (a block of its own), FREE,
//            POP, POP, POP, JUMP (to the next unit)            10 instructions
//   moving:  PUSH_CONST_INT, PUSH_LOCAL_VAR, PUSH_SHARED_VAR, POP_POP
//            (pushes the result area), POP, POP, JUMP            7 instructions
// each run 2000 times by rt_exec_pcode; the figure is instructions per
// second.  The plain C++ runs build the same entries in an array of
// OtStackEntry (the copy made and freed with the storage context) and count
// their units as the same instructions.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "benchclock.h"
#include "benchtable.h"
#include "engine/rterror.h"
#include "ob/oballoc.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obcurent.h"
#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/oblksym.h"
#include "ot/otvalue.h"
#include "rt/rtexec.h"
#include "../../runtime/semfuncs/tests/smscope.h"

namespace {

using benchclock::Clock;
using benchclock::sink;
constexpr uint32_t kUnits = 200;
constexpr uint32_t kCopyingUnit = 10;
constexpr uint32_t kMovingUnit = 7;
constexpr uint32_t kRuns = 2000;

struct Bench {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* engine = nullptr;
  ObGroup* g = nullptr;
  ObRoutineEntry* routine = nullptr;
  smscope::Scope scope;
  std::vector<uint16_t> code, moving_code;
  ObPcodeBlock block, moving;
  ObConstRef dref = 0;

  Bench() {
    engine = RT_INIT(ob, storage);
    scope.open(ob, "win_bench.win");
    g = scope.g;
    routine = scope.routine;
    uint16_t status = 0;
    uint16_t shared = OB_GLOBAL_VAR_DECLARE(ob, g, "s", OT_FLAGS_INT16, 0, OT_TYPE_INT, &status);
    double d = 3.5;
    dref = OB_SET_CONST(ob, g, &d, 0, 1, 8);
    uint16_t local = OB_LOCAL_VAR_DECLARE(ob, g, "n", OT_FLAGS_INT16, 0, OT_TYPE_INT, &status);
    ob_var_entry(&routine->locals, local)->value.flags = 0x0400;
    ob_var_entry(&g->symbols, shared)->value.flags = 0x0400;
    for (uint32_t u = 0; u < kUnits; ++u) {
      uint16_t unit[] = {SM_PUSH_CONST_INT, 7, SM_PUSH_LOCAL_VAR, local, SM_PUSH_SHARED_VAR, shared,
                         SM_PUSH_CONST_DOUBLE, (uint16_t)(dref & 0xFFFF), (uint16_t)(dref >> 16),
                         SM_COPY_CONST_DOUBLE, 1, SM_FREE, SM_POP, SM_POP, SM_POP, SM_JUMP, 0};
      append(code, unit, sizeof unit / 2);
      uint16_t light[] = {SM_PUSH_CONST_INT, 7, SM_PUSH_LOCAL_VAR, local, SM_PUSH_SHARED_VAR, shared,
                          SM_POP_POP, SM_POP, SM_POP, SM_JUMP, 0};
      append(moving_code, light, sizeof light / 2);
    }
    make_block(&block, code);
    make_block(&moving, moving_code);
  }
  // A unit whose last word is the jump target: the next unit.
  static void append(std::vector<uint16_t>& to, const uint16_t* unit, size_t words) {
    size_t at = to.size();
    to.insert(to.end(), unit, unit + words);
    to.back() = (uint16_t)(2 * (at + words));
  }
  static void make_block(ObPcodeBlock* b, std::vector<uint16_t>& words) {
    words.insert(words.end(), {SM_RETURN, 0, 0});
    memset(b, 0, sizeof *b);
    b->code = words.data();
    b->code_length = (uint16_t)(words.size() * 2);
    b->header_word2 = 8;  // greatest depth
  }
  ~Bench() {
    scope.close(ob);
    for (ObPcodeBlock* b : {&block, &moving}) {
      if (b->thread) KVSTG_FREE(storage, b->thread);
      if (b->thread_lines) KVSTG_FREE(storage, b->thread_lines);
    }
    RT_TERMINATE(engine);
    OB_MGR_TERMINATE(ob);
    KVSTG_END(storage);
  }

  // The three pushes of a unit in plain C++: a constant, a local and a
  // shared variable with their lvalue kinds; the new top.
  static OtStackEntry* push_three(OtStackEntry* top, const OtValue* local, const OtValue* shared) {
    memset(top, 0, sizeof *top);
    top->value.flags = 0x0480;
    top->value.type = OT_TYPE_INT;
    top->value.data.w[0] = 7;
    ++top;
    top->value = *local;
    top->lvalue.kind = 2;
    ++top;
    top->value = *shared;
    top->lvalue.kind = 1;
    return top + 1;
  }

  // The same units in plain C++ on an array of entries.
  uint32_t plain(OtStackEntry* stack) {
    OtValue* local = &ob_var_entry(&routine->locals, 0)->value;
    OtValue* shared = &ob_var_entry(&g->symbols, 0)->value;
    const void* dconst = OB_GET_CONST(ob, g, dref);
    uint32_t work = 0;
    for (uint32_t u = 0; u < kUnits; ++u) {
      OtStackEntry* top = push_three(stack, local, shared);
      memset(top, 0, sizeof *top);
      top->value.flags = 0x0080;
      top->value.type = OT_TYPE_DOUBLE;
      memcpy(top->inline_data, dconst, 8);
      top->value.data.ptr = top->inline_data;
      void* copy = KVSTG_ALLOC(storage, 8, ob->result_pool);
      memcpy(copy, top->inline_data, 8);
      top->value.flags = 0x0C80;
      top->value.data.ptr = copy;
      work += top->value.type + stack[1].value.data.w[0];
      KVSTG_FREE(storage, top->value.data.ptr);
      top -= 3;
    }
    return work;
  }
  uint32_t plain_moving(OtStackEntry* stack, const OtStackEntry* result) {
    OtValue* local = &ob_var_entry(&routine->locals, 0)->value;
    OtValue* shared = &ob_var_entry(&g->symbols, 0)->value;
    uint32_t work = 0;
    for (uint32_t u = 0; u < kUnits; ++u) {
      OtStackEntry* top = push_three(stack, local, shared);
      top -= 2;
      *top++ = *result;
      work += stack[0].value.data.w[0] + stack[1].value.type;
      top -= 2;
    }
    return work;
  }
};

// Runs a block kRuns times; seconds.
double run_blocks(Bench& b, ObPcodeBlock* block, std::string& result) {
  uint32_t ran = 0;
  Clock::time_point t0 = Clock::now();
  for (uint32_t r = 0; r < kRuns; ++r) ran += rt_exec_pcode(b.engine, nullptr, block) == 1;
  double t = std::chrono::duration<double>(Clock::now() - t0).count();
  result = "blocks " + std::to_string(ran);
  return t;
}

}  // namespace

int main() {
  Bench b;
  rt_error_reset();
  rt_error_report();
  // Warm up: the threads are built once.
  for (ObPcodeBlock* block : {&b.block, &b.moving}) {
    if (rt_exec_pcode(b.engine, nullptr, block) != 1) {
      fprintf(stderr, "a block did not run (errors %u, last %u)\n", rt_error_count(), rt_error_last());
      return 1;
    }
  }
  std::vector<OtStackEntry> stack(16);
  OtStackEntry result;
  memset(&result, 0, sizeof result);
  auto plain = [&](auto&& work) {
    return [&, work](std::string& r) {
      Clock::time_point t0 = Clock::now();
      for (uint32_t n = 0; n < kRuns; ++n) sink = sink + work();
      double t = std::chrono::duration<double>(Clock::now() - t0).count();
      r = "blocks " + std::to_string(kRuns);
      return t;
    };
  };
  printf("stack opcodes: %u runs a round of blocks of %u units\n", kRuns, kUnits);
  benchtable::head();
  benchtable::compare("stack opcodes: pushes, copies, frees, pops, jumps (one instruction)",
                      double(kUnits) * kCopyingUnit * kRuns,
                      [&](std::string& r) { return run_blocks(b, &b.block, r); }, "plain C++",
                      plain([&] { return b.plain(stack.data()); }));
  benchtable::compare("stack opcodes: pushes, pops, jumps (one instruction)", double(kUnits) * kMovingUnit * kRuns,
                      [&](std::string& r) { return run_blocks(b, &b.moving, r); }, "plain C++",
                      plain([&] { return b.plain_moving(stack.data(), &result); }));
  return benchtable::status();
}
