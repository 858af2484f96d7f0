// A block of p-code taken from untrusted bytes, verified, built and (when it
// cannot loop) run: shared by the random-block test and the fuzz target.
//
// Input: 2 bytes the block's greatest stack depth (low 10 bits; the top bit
// set answers every error "stop"), then the code words (at most 2048).  A block whose jumps all go forward is run,
// whatever its opcodes read; any other is only verified and built (a
// backward jump may loop for ever, as a script may).
#pragma once
#include <stdint.h>
#include <string.h>
#include <stdlib.h>

#include <initializer_list>

#include "engine/rterror.h"
#include "engine/rtevent.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obpcode.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obcurent.h"
#include "ob/obfnlook.h"
#include "ob/obfuncs.h"
#include "ob/obglobal.h"
#include "ob/obinst.h"
#include "ob/oblksym.h"
#include "ob/typedefs.h"
#include "ot/otreturn.h"
#include "rt/rtexec.h"
#include "../../semfuncs/tests/smscope.h"

namespace rtexec_random {

// A variable of the running routine or group as every input finds it: its
// flags, type and data (a word, or bytes given a fresh block per input).
struct Cell {
  OtValue* cell;
  uint16_t flags, type;
  uint32_t word;
  const void* bytes;
  uint32_t size;
};

// An engine with a running routine (locals), its group (shared variables)
// and constants of both pools: strings, doubles, decimals, dates, a blob
// (refs 0-4 the routine's, 5-9 the group's, 10-11 damaged, 12-13 routine
// references of calls).
struct Rig {
  StgContext* storage;
  ObContext* ob;
  RtEngineContext* engine;
  smscope::Scope scope;
  Cell cells[16];
  uint16_t cell_count = 0;
  uint32_t refs[16];  // constant references the random test may draw
  uint16_t ref_count = 0;

  Rig() {
    storage = KVSTG_BEGIN(0);
    ob = OB_MGR_INIT(nullptr, storage);
    ob->mode = OB_MODE_RUN_EXE;
    engine = RT_INIT(ob, storage);
    rt_reserve_eval_stack(ob);
    scope.open(ob, "win_fuzz.win");
    static const double kDouble = 2.5;
    static const uint8_t kDecimal[16] = {25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    static const uint8_t kDate[12] = {0xD0, 0x07, 1, 15, 12, 30, 0, 0, 0, 0, 0, 0};
    static const uint8_t kBlob[8] = {3, 0, 0, 0, 'a', 'b', 'c', 0};
    static const char kText[] = "text";
    const uint16_t pointer = OT_KIND_FLAGS(OT_KIND_POINTER);
    for (int shared = 0; shared < 2; shared++) {
      variable(shared, OT_KIND_FLAGS(OT_KIND_INT16), OT_TYPE_INT, 7, nullptr, 0);
      variable(shared, OT_KIND_FLAGS(OT_KIND_INT32), OT_TYPE_LONG, 70000, nullptr, 0);
      variable(shared, pointer, OT_TYPE_DOUBLE, 0, &kDouble, 8);
      variable(shared, pointer, OT_TYPE_DECIMAL, 0, kDecimal, 16);
      variable(shared, pointer, OT_TYPE_STRING, 0, kText, sizeof kText);
      variable(shared, pointer, OT_TYPE_DATE, 0, kDate, 12);
      variable(shared, pointer, OT_TYPE_BLOB, 0, kBlob, 8);
      variable(shared, pointer | OT_FLAG_NULL, OT_TYPE_ANY, 0, nullptr, 0);
    }
    for (int in_group = 0; in_group < 2; in_group++) {
      ob->current_routine = in_group ? nullptr : scope.routine;
      constant(kText, sizeof kText);
      constant(&kDouble, 8);
      constant(kDecimal, 16);
      constant(kDate, 12);
      constant(kBlob, 8);
    }
    // Damaged ones at the routine pool's end: a blob counting more bytes
    // than the pool holds, a text without its end.
    ob->current_routine = scope.routine;
    static const uint8_t kLongBlob[6] = {200, 0, 0, 0, 'x', 'y'};
    constant(kLongBlob, 6);
    constant("abc", 3);
    functions();
  }
  // A class of the group with the one function func_fz(int a, ref long b),
  // whose script returns a: the calls of random blocks reach a real
  // routine, globally and on an instance of the class (each input's current
  // object, made anew for it).  Refs 12 and 13: the global and the object
  // call's routine references.
  uint16_t fn_class = OB_NO_CLASS;
  void functions() {
    ObGroup* g = scope.g;
    if (!g->typedef_rec) g->typedef_rec = ob_init_typedef(ob, 10, 20, g->pool);
    uint16_t status = 0, fi = 0;
    fn_class = OB_TYPE_DECLARE(ob, g, "func_fz", 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
    ObGroup* at = g;
    ObClassEntry* e = fn_class == OB_NO_CLASS ? nullptr : OB_GET_CLASS_ENTRY(ob, &at, fn_class);
    if (!e) {
      fn_class = OB_NO_CLASS;
      return;
    }
    uint16_t s = OB_ROUT_DECLARE(ob, g, e, "func_fz", nullptr, 0, 0, g->pool, &fi, &status);
    ObRoutineEntry* r = s == OB_NO_INDEX ? nullptr : OB_OPEN_ROUTINE(ob, e, s);
    if (r) {
      OB_LOCAL_VAR_DECLARE(ob, g, "a", OT_FLAGS_INT16, 0, OT_TYPE_INT, &status);
      OB_LOCAL_VAR_DECLARE(ob, g, "b", OT_FLAGS_INT32 | OT_FLAGS_ARGREF, 0, OT_TYPE_LONG, &status);
      static const uint16_t kCode[] = {SM_PUSH_LOCAL_VAR, 0, SM_RETURN, 1, 0};
      if (!r->pcode) r->pcode = OB_INIT_PCODE_BLK(ob, 100, 32, g->pool);
      r->pcode->code = (uint16_t*)KVSTG_ALLOC(storage, sizeof kCode, g->pool);
      memcpy(r->pcode->code, kCode, sizeof kCode);
      r->pcode->code_length = sizeof kCode;
      r->pcode->header_word2 = 2;
      if (r->status) r->status->code_status = 1;
    }
    ob->current_routine = scope.routine;
    ObFormalArg args[2] = {{2, OT_TYPE_INT, 0, 0, 0, 0}, {0, OT_TYPE_LONG, 0, 0, 0, 0}};
    ob_clear_func_work();
    OB_TYPE_FUNC_DECL(ob, g, fn_class, "func_fz", OT_TYPE_INT, s, args, 2, 0, nullptr, nullptr, 0, 0, 0, 0, &status);
    OB_TYPE_PROCESS_FUNCS(ob, g, fn_class);
    at = g;
    e = OB_GET_CLASS_ENTRY(ob, &at, fn_class);
    if (e) ob_build_func_index_table(ob, g, e);
    ob->current_routine = nullptr;
    ObConstRef name = OB_SET_CONST(ob, g, "func_fz", 0, 1, 8);
    struct {
      uint16_t index, class_id;
      ObConstRef name;
    } __attribute__((packed)) global{s, fn_class, name}, object{0, OB_NO_CLASS, name};
    refs[ref_count++] = OB_SET_CONST(ob, g, &global, 0, 1, sizeof global);
    refs[ref_count++] = OB_SET_CONST(ob, g, &object, 0, 1, sizeof object);
    ob->current_routine = scope.routine;
  }
  ~Rig() {
    for (uint16_t i = 0; i < cell_count; i++) cells[i].cell->data.u32 = 0;
    scope.close(ob);
    RT_TERMINATE(engine);
    OB_MGR_TERMINATE(ob);
    KVSTG_END(storage);
  }
  void variable(int shared, uint16_t flags, uint16_t type, uint32_t word, const void* bytes, uint32_t size) {
    char name[8] = {shared ? 's' : 'l', (char)('a' + cell_count), 0};
    uint16_t status = 0;
    uint16_t i = shared ? OB_GLOBAL_VAR_DECLARE(ob, scope.g, name, flags, 0, type, &status)
                        : OB_LOCAL_VAR_DECLARE(ob, scope.g, name, flags, 0, type, &status);
    if (i == OB_NO_INDEX) return;
    OtValue* cell = &ob_var_entry(shared ? &scope.g->symbols : &scope.routine->locals, i)->value;
    cells[cell_count++] = Cell{cell, flags, type, word, bytes, size};
  }
  void constant(const void* data, uint32_t size) {
    refs[ref_count++] = OB_SET_CONST(ob, scope.g, data, 0, 1, size);
  }
  // Every variable as it was declared, data in the input's own blocks.
  void restore() {
    for (uint16_t i = 0; i < cell_count; i++) {
      Cell& c = cells[i];
      c.cell->flags = c.flags;
      c.cell->type = c.type;
      c.cell->data.u32 = c.word;
      if (c.bytes) {
        c.cell->data.ptr = KVSTG_ALLOC(storage, c.size, ob->temp_pool);
        memcpy(c.cell->data.ptr, c.bytes, c.size);
      }
    }
  }
};

// Every jump of the decodable prefix goes forward.
inline bool runnable(const uint16_t* code, uint32_t words) {
  for (uint32_t w = 0; w < words;) {
    uint16_t op = code[w];
    if (op >= RT_OPCODE_COUNT) return true;
    uint16_t n = RT_SEMFUN_ARGS_INDEX(op);
    if (w + n >= words) return true;
    if ((op == SM_JUMP || op == SM_JUMPTRUE || op == SM_JUMPFALSE) && code[w + 1] <= w * 2) return false;
    w += 1u + n;
  }
  return true;
}

// Returns the execution's result, 2 when the block was only built.  Errors
// get the answer given (1 continue, 0 stop); *error the last one reported.
inline uint16_t run_block(Rig& r, const uint8_t* data, size_t size, int16_t answer = 1, uint16_t* error = nullptr) {
  if (size < 2) return 2;
  uint16_t max_depth = (uint16_t)((data[0] | (data[1] << 8)) & 0x3FF);
  if (data[1] & 0x80) answer = 0;
  uint32_t words = (uint32_t)((size - 2) / 2);
  if (words > 2048) words = 2048;
  ObContext* ob = r.ob;
  ObPcodeBlock* b = OB_INIT_PCODE_BLK(ob, 100, 32, ob->temp_pool);
  if (words) {
    b->code = (uint16_t*)KVSTG_ALLOC(r.storage, 2 * words, ob->temp_pool);
    memcpy(b->code, data + 2, 2 * words);
  }
  b->code_length = (uint16_t)(2 * words);
  b->header_word2 = max_depth;
  rt_error_reset();
  rt_error_set_answer(answer);
  rt_event_reset();
  r.restore();
  // The current object: an instance of the function class.
  ObInstId self = r.fn_class == OB_NO_CLASS ? OB_INST_ID(-1, -1)
                                            : OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(r.scope.gid, r.fn_class));
  ob->current_inst_group = OB_INST_GROUP(self);
  ob->current_inst_slot = OB_INST_SLOT(self);
  uint16_t result = 2;
  if (runnable(b->code, words)) {
    result = rt_exec_pcode(r.engine, nullptr, b);
  } else {
    rt_pcode_block_to_thread(ob, b, ob->temp_pool);
  }
  OB_DEL_PCODE_BLK(ob, b);
  // What the next input starts from.
  r.engine->halted = r.engine->closing = r.engine->close_nesting = 0;
  ob->current_group = r.scope.g;
  ob->current_routine = r.scope.routine;
  ob->current_run_entry = &r.scope.run;
  ob->current_inst_group = -1;
  ob->current_inst_slot = -1;
  ob->evalstack.top = ob->evalstack.base;
  ot_clear_return(ob);
  // The arrays and objects the input made (the rig declares none): their
  // data lies in the pools freed below.
  for (ObComplexTable* t : {r.scope.routine->complex, r.scope.g->complex}) {
    for (uint16_t i = 0; t && t->entries && i < t->capacity; ++i) {
      ObComplexEntry* e = &t->entries[i];
      if (e->flags & OB_COMPLEX_INUSE) ob_complex_release_slot(ob, e);
      memset(e, 0, sizeof *e);
    }
  }
  KVSTG_FREE_POOL(r.storage, ob->result_pool);
  KVSTG_FREE_POOL(r.storage, ob->temp_pool);
  // The group, instance and run stacks of the calls lived there.
  ob->group_stack = nullptr;
  ob->instance_stack = nullptr;
  ob->run_stack = nullptr;
  if (error) *error = rt_error_last();
  rt_error_reset();
  return result;
}

}  // namespace rtexec_random
