// Frequent sequences run as one (x = y op z, x = y, x op= y, x++ and x--
// on 16 or 32-bit values, a comparison of that width with its conditional
// jump or its result kept, and / or with a jump, a variable's conditional
// jump): every outcome equals the one of
// the same thread with the table's handler in every entry (cells, result,
// errors, stack), across variable kinds, constants, nulls, cells still to
// prepare, a run without window updates and refused stores; a jump into a
// sequence runs from there; a breakpoint inside a sequence stops before
// the store; tracing lists every instruction; an instrumented run leaves
// the internal handler in place again.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "rtexec_random.h"

namespace {

using rtexec_random::Rig;

// What a run left: its result, the error calls, the stack and every cell
// (flags, type and the data word; a pointer only as set or not).
struct Outcome {
  uint16_t result = 0, errors = 0, error = 0;
  uint32_t depth = 0;
  int16_t returned = 0;
  std::vector<uint32_t> cells;
  std::vector<uint8_t> top;  // value and lvalue of the entry a run left on the stack
  bool operator==(const Outcome&) const = default;
};

enum Var : uint16_t { kL0, kL1, kL2, kS0, kS1, kS2, kLocalInt, kLocalText, kSharedDouble };

struct Fuse : Rig {
  uint16_t local[3] = {}, shared[3] = {};

  Fuse() {
    uint16_t status = 0;
    const char* names[3] = {"fa", "fb", "fc"};
    for (int i = 0; i < 3; i++) {
      local[i] = OB_LOCAL_VAR_DECLARE(ob, scope.g, names[i], OT_FLAGS_INT32, 0, OT_TYPE_LONG, &status);
      shared[i] = OB_GLOBAL_VAR_DECLARE(ob, scope.g, names[i], OT_FLAGS_INT32, 0, OT_TYPE_LONG, &status);
    }
  }
  // The push words of a variable (value or reference form).
  std::vector<uint16_t> push(Var v, bool ref) const {
    switch (v) {
      case kL0: case kL1: case kL2:
        return {uint16_t(ref ? SM_PUSH_LOCAL_VAR_LV : SM_PUSH_LOCAL_VAR), local[v - kL0]};
      case kS0: case kS1: case kS2:
        return {uint16_t(ref ? SM_PUSH_SHARED_VAR_LV : SM_PUSH_SHARED_VAR), shared[v - kS0]};
      case kLocalInt: return {uint16_t(ref ? SM_PUSH_LOCAL_VAR_LV : SM_PUSH_LOCAL_VAR), 0};
      case kLocalText: return {uint16_t(ref ? SM_PUSH_LOCAL_VAR_LV : SM_PUSH_LOCAL_VAR), 4};
      default: return {uint16_t(ref ? SM_PUSH_SHARED_VAR_LV : SM_PUSH_SHARED_VAR), 2};
    }
  }
  OtValue* cell(Var v) {
    if (v <= kL2) return &ob_var_entry(&scope.routine->locals, local[v - kL0])->value;
    if (v <= kS2) return &ob_var_entry(&scope.g->symbols, shared[v - kS0])->value;
    return nullptr;
  }
  // The long variables: values, flags (prepared unless `prepare` names it,
  // null where `null` names it).
  void set(const uint32_t values[6], int null, int prepare) {
    for (int v = kL0; v <= kS2; v++) {
      OtValue* c = cell((Var)v);
      c->flags = (uint16_t)((OT_FLAGS_INT32 & ~OT_FLAG_INUSE) | (v == null ? OT_FLAG_NULL : 0) |
                            (v == prepare ? OT_FLAG_INUSE : 0));
      c->type = OT_TYPE_LONG;
      c->data.u32 = values[v];
    }
  }
  std::vector<uint32_t> snapshot() {
    std::vector<uint32_t> out;
    for (ObLookSym* set : {&scope.routine->locals, &scope.g->symbols}) {
      for (uint16_t i = 0; i < set->lookup->count; i++) {
        const OtValue& c = ob_var_entry(set, i)->value;
        out.push_back(c.flags | ((uint32_t)c.type << 16));
        out.push_back(OT_VALUE_KIND(&c) == OT_KIND_POINTER ? c.data.ptr != nullptr : c.data.u32);
      }
    }
    return out;
  }
  // Every cell of the routine and the group, and back.
  std::vector<OtValue> values_now() {
    std::vector<OtValue> out;
    for (ObLookSym* set : {&scope.routine->locals, &scope.g->symbols})
      for (uint16_t i = 0; i < set->lookup->count; i++) out.push_back(ob_var_entry(set, i)->value);
    return out;
  }
  void values_back(const std::vector<OtValue>& values) {
    size_t n = 0;
    for (ObLookSym* set : {&scope.routine->locals, &scope.g->symbols})
      for (uint16_t i = 0; i < set->lookup->count; i++) ob_var_entry(set, i)->value = values[n++];
  }
  static void unfuse(ObPcodeBlock* b) {
    for (uint32_t w = 0; w < b->code_length / 2u; w += 1u + RT_SEMFUN_ARGS_INDEX(b->code[w])) {
      RtHandler h = rt_opcode_handler(b->code[w]);
      memcpy((uint8_t*)b->thread + 4u * w, &h, sizeof h);
    }
  }
  ObPcodeBlock* block(const std::vector<uint16_t>& code) {
    ObPcodeBlock* b = OB_INIT_PCODE_BLK(ob, 100, 32, ob->perm_pool);
    b->code = (uint16_t*)KVSTG_ALLOC(storage, (uint32_t)(2 * code.size()), ob->perm_pool);
    memcpy(b->code, code.data(), 2 * code.size());
    b->code_length = (uint16_t)(2 * code.size());
    b->header_word2 = 4;
    return b;
  }
  Outcome run(ObPcodeBlock* b) {
    rt_error_reset();
    Outcome o;
    o.result = rt_exec_pcode(engine, nullptr, b);
    o.errors = rt_error_count();
    o.error = rt_error_last();
    o.depth = rt_stack_depth(ob);
    if (o.depth) {
      const OtStackEntry* e = ob->evalstack.top - 1;
      o.top.assign((const uint8_t*)&e->value, (const uint8_t*)(&e->value + 1));
      o.top.insert(o.top.end(), (const uint8_t*)&e->lvalue, (const uint8_t*)(&e->lvalue + 1));
    }
    int16_t group = 0;
    OtValue* r = ot_fetch_return_val(ob, &group);
    // A text returned is a copy: only whether there is one.
    o.returned = !r ? 0 : OT_VALUE_KIND(r) == OT_KIND_POINTER ? r->data.ptr != nullptr : r->data.s[0];
    ot_clear_return(ob);
    ob->evalstack.top = ob->evalstack.base;
    o.cells = snapshot();
    return o;
  }
  // The block run with its sequences as one, then again from the same
  // cells with the table's handlers: both outcomes, and whether the first
  // entry held an internal handler.
  bool compare(const std::vector<uint16_t>& code, const uint32_t values[6], int null, int prepare, uint16_t mode,
               Outcome* fused, Outcome* plain) {
    ObPcodeBlock* b = block(code);
    uint16_t saved = ob->mode;
    ob->mode = mode;
    set(values, null, prepare);
    std::vector<OtValue> before = values_now();
    *fused = run(b);
    RtHandler first = nullptr;
    if (b->thread) memcpy(&first, b->thread, sizeof first);
    else ADD_FAILURE() << "the block was refused";
    bool internal = first != rt_opcode_handler(code[0]);
    if (b->thread) unfuse(b);
    values_back(before);
    *plain = run(b);
    ob->mode = saved;
    OB_DEL_PCODE_BLK(ob, b);
    return internal;
  }
};

std::vector<uint16_t> cat(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A value push: a variable, or a constant (kinds -1 long, -2 ulong, -3 int,
// -4 uint).
struct Operand {
  int var;  // a Var, or -1 to -4 for a constant
  uint32_t constant;
  // Whether the push is one of a sequence of that width.
  bool fits(bool wide) const { return var >= 0 || (var >= -2) == wide; }
};
std::vector<uint16_t> operand_words(const Fuse& t, const Operand& o) {
  if (o.var == -1 || o.var == -2)
    return {uint16_t(o.var == -1 ? SM_PUSH_CONST_LONG : SM_PUSH_CONST_ULONG), (uint16_t)o.constant,
            (uint16_t)(o.constant >> 16)};
  if (o.var < 0) return {uint16_t(o.var == -3 ? SM_PUSH_CONST_INT : SM_PUSH_CONST_UINT), (uint16_t)o.constant};
  return t.push((Var)o.var, false);
}
bool wide_op(uint16_t op) {
  for (uint16_t w : {SM_ADD_LONG, SM_ADD_ULONG, SM_SUB_LONG, SM_SUB_ULONG, SM_MULT_LONG, SM_MULT_ULONG, SM_EQ_LONG,
                     SM_EQ_ULONG, SM_NE_LONG, SM_NE_ULONG, SM_GT_LONG, SM_GT_ULONG, SM_LT_LONG, SM_LT_ULONG,
                     SM_GE_LONG, SM_GE_ULONG, SM_LE_LONG, SM_LE_ULONG})
    if (op == w) return true;
  return false;
}
bool wide_store(uint16_t store) { return store == SM_ASSIGN_LONG || store == SM_ASSIGN_ULONG; }

TEST(RtFuse, StoresOfAnOperationEqualTheInstructionsOneByOne) {
  Fuse t;
  const uint32_t values[6] = {11, 0xFFFFFFF0u, 70000, 3, 0x7FFFFFFFu, 9};
  const Var targets[] = {kL0, kS0, kLocalInt, kLocalText, kSharedDouble};
  const Operand operands[] = {{kL1, 0},  {kS1, 0},        {-1, 0xFFFF0001u}, {-2, 0x00012345u},
                              {-3, 0xFFF0u}, {-4, 0x8001u}, {kLocalInt, 0},    {kL0, 0}};
  const uint16_t ops[] = {SM_ADD_LONG, SM_SUB_ULONG, SM_MULT_LONG, SM_ADD_ULONG, SM_ADD_INT, SM_SUB_UINT, SM_MULT_INT};
  // A store of each width per operation, the signed and unsigned ones in turn.
  const uint16_t stores[2][2] = {{SM_ASSIGN_LONG, SM_ASSIGN_UINT}, {SM_ASSIGN_ULONG, SM_ASSIGN_INT}};
  // (null variable, variable to prepare, mode)
  const struct { int null, prepare; uint16_t mode; } states[] = {
      {-1, -1, OB_MODE_RUN_EXE},  {kL1, -1, OB_MODE_RUN_EXE}, {kS1, -1, OB_MODE_RUN_EXE},
      {kL0, -1, OB_MODE_RUN_EXE}, {kS0, -1, OB_MODE_RUN_EXE}, {-1, kL0, OB_MODE_RUN_EXE},
      {-1, kS1, OB_MODE_RUN_EXE}, {-1, -1, OB_MODE_NO_WINDOWS}};
  int internal = 0, expected = 0;
  for (Var x : targets)
    for (const Operand& y : operands)
      for (const Operand& z : operands)
        for (size_t o = 0; o < sizeof ops / sizeof ops[0]; o++)
          for (uint16_t store : stores[o % 2])
            for (const auto& s : states) {
              uint16_t op = ops[o];
              std::vector<uint16_t> code =
                  cat({t.push(x, true), operand_words(t, y), operand_words(t, z), {op, store},
                       t.push(x, false), {SM_RETURN, 1, 0}});
              Outcome fused, plain;
              internal += t.compare(code, values, s.null, s.prepare, s.mode, &fused, &plain);
              bool wide = wide_op(op);
              expected += wide == wide_store(store) && y.fits(wide) && z.fits(wide);
              ASSERT_EQ(fused, plain) << "target " << x << " y " << y.var << " z " << z.var << " op " << op
                                      << " store " << store << " null " << s.null << " prepare " << s.prepare
                                      << " mode " << s.mode;
            }
  // x = y, with every store.
  for (Var x : targets)
    for (const Operand& y : operands)
      for (uint16_t store : {SM_ASSIGN_LONG, SM_ASSIGN_ULONG, SM_ASSIGN_INT, SM_ASSIGN_UINT})
        for (const auto& s : states) {
          std::vector<uint16_t> code = cat({t.push(x, true), operand_words(t, y), {store}, t.push(x, false),
                                            {SM_RETURN, 1, 0}});
          Outcome fused, plain;
          internal += t.compare(code, values, s.null, s.prepare, s.mode, &fused, &plain);
          expected += y.fits(wide_store(store));
          ASSERT_EQ(fused, plain) << "target " << x << " y " << y.var << " store " << store << " null " << s.null
                                  << " prepare " << s.prepare << " mode " << s.mode;
        }
  // x op= y, x++ and x--.
  const uint16_t opassigns[] = {SM_ADDASSIGN_INT,  SM_ADDASSIGN_ULONG, SM_SUBASSIGN_UINT,
                                SM_SUBASSIGN_LONG, SM_MULTASSIGN_INT,  SM_MULTASSIGN_ULONG};
  const uint16_t steps[] = {SM_INCR_INT, SM_INCR_ULONG, SM_DECR_UINT, SM_DECR_LONG};
  for (Var x : targets)
    for (const auto& s : states) {
      for (const Operand& y : operands)
        for (size_t k = 0; k < sizeof opassigns / sizeof opassigns[0]; k++) {
          std::vector<uint16_t> code = cat({t.push(x, true), operand_words(t, y), {opassigns[k]}, t.push(x, false),
                                            {SM_RETURN, 1, 0}});
          Outcome fused, plain;
          internal += t.compare(code, values, s.null, s.prepare, s.mode, &fused, &plain);
          expected += y.fits(k % 2 == 1);
          ASSERT_EQ(fused, plain) << "target " << x << " y " << y.var << " op " << opassigns[k] << " null " << s.null
                                  << " prepare " << s.prepare << " mode " << s.mode;
        }
      for (uint16_t step : steps) {
        std::vector<uint16_t> code = cat({t.push(x, true), {step}, t.push(x, false), {SM_RETURN, 1, 0}});
        Outcome fused, plain;
        internal += t.compare(code, values, s.null, s.prepare, s.mode, &fused, &plain);
        expected++;
        ASSERT_EQ(fused, plain) << "target " << x << " step " << step << " null " << s.null << " prepare "
                                << s.prepare << " mode " << s.mode;
      }
    }
  // Every shape of one width gets the internal handler, no other.
  EXPECT_EQ(internal, expected);
}

TEST(RtFuse, ComparisonsAndTheirJumpsEqualTheInstructionsOneByOne) {
  Fuse t;
  const uint16_t rels[] = {SM_EQ_LONG, SM_EQ_ULONG, SM_NE_LONG, SM_NE_ULONG, SM_GT_LONG, SM_GT_ULONG,
                           SM_LT_LONG, SM_LT_ULONG, SM_GE_LONG, SM_GE_ULONG, SM_LE_LONG, SM_LE_ULONG,
                           SM_EQ_INT,  SM_NE_UINT,  SM_GT_INT,  SM_GT_UINT,  SM_LT_INT,  SM_LT_UINT,
                           SM_GE_INT,  SM_LE_UINT};
  const Var lefts[] = {kL1, kS1, kLocalInt, kLocalText};
  const Operand rights[] = {{kL2, 0}, {kS2, 0}, {-1, 5}, {-2, 0x80000000u}, {-3, 0xFFFFu}, {-4, 5}, {kL1, 0}};
  // Words that differ in the high half only, in the sign of one half, or not.
  const uint32_t pairs[][2] = {{5, 5},           {0xFFFFFFFFu, 1},       {1, 0xFFFFFFFFu},
                               {0x80000000u, 0x7FFFFFFFu}, {0x10005u, 0x20005u}, {0x8000u, 0x7FFFu}};
  const struct { int null, prepare; uint16_t mode; } states[] = {
      {-1, -1, OB_MODE_RUN_EXE}, {kL2, -1, OB_MODE_RUN_EXE}, {kS1, -1, OB_MODE_RUN_EXE},
      {-1, kL1, OB_MODE_RUN_EXE}, {-1, -1, OB_MODE_NO_WINDOWS}};
  int internal = 0, expected = 0;
  for (Var y : lefts)
    for (const Operand& z : rights)
      for (uint16_t rel : rels)
        for (uint16_t jump : {SM_JUMPTRUE, SM_JUMPFALSE})
          for (const auto& p : pairs)
            for (const auto& s : states) {
              std::vector<uint16_t> head = cat({t.push(y, false), operand_words(t, z), {rel, jump, 0}});
              std::vector<uint16_t> code =
                  cat({head, {SM_PUSH_CONST_INT, 1, SM_RETURN, 1, 0, SM_PUSH_CONST_INT, 2, SM_RETURN, 1, 0}});
              code[head.size() - 1] = (uint16_t)(2 * (head.size() + 5));  // the second return
              const uint32_t values[6] = {0, p[0], p[1], 0, p[0], p[1]};
              Outcome fused, plain;
              internal += t.compare(code, values, s.null, s.prepare, s.mode, &fused, &plain);
              expected += z.fits(wide_op(rel));
              ASSERT_EQ(fused, plain) << "y " << y << " z " << z.var << " rel " << rel << " jump " << jump
                                      << " pair " << p[0] << "," << p[1] << " null " << s.null;
              ASSERT_NE(fused.returned, 0);
              if (jump != SM_JUMPTRUE) continue;
              // The same comparison with its boolean left on the stack.
              std::vector<uint16_t> kept = cat({t.push(y, false), operand_words(t, z), {rel, SM_RETURN, 0, 0}});
              internal += t.compare(kept, values, s.null, s.prepare, s.mode, &fused, &plain);
              expected += z.fits(wide_op(rel));
              ASSERT_EQ(fused, plain) << "kept: y " << y << " z " << z.var << " rel " << rel << " pair " << p[0]
                                      << "," << p[1] << " null " << s.null;
              ASSERT_EQ(fused.depth, 1u);
            }
  // Two kept comparisons, and / or, then a jump: every mix of true, false and
  // null on each side.
  // (The second comparison reads kS1 or, so that one null makes both null,
  // kL2 again.)
  for (uint16_t logic : {SM_AND, SM_OR})
    for (uint16_t jump : {SM_JUMPTRUE, SM_JUMPFALSE})
      for (const auto& p : pairs)
        for (const auto& s : states)
          for (Var second : {kS1, kL2}) {
            std::vector<uint16_t> head = cat({t.push(kL1, false), t.push(kL2, false), {SM_LT_LONG}, t.push(second, false),
                                              {SM_PUSH_CONST_INT, 5, SM_GE_INT, logic, jump, 0}});
            std::vector<uint16_t> code =
                cat({head, {SM_PUSH_CONST_INT, 1, SM_RETURN, 1, 0, SM_PUSH_CONST_INT, 2, SM_RETURN, 1, 0}});
            code[head.size() - 1] = (uint16_t)(2 * (head.size() + 5));
            const uint32_t values[6] = {0, p[0], p[1], 0, p[1], p[0]};
            Outcome fused, plain;
            internal += t.compare(code, values, s.null, s.prepare, s.mode, &fused, &plain);
            expected++;
            ASSERT_EQ(fused, plain) << "logic " << logic << " jump " << jump << " pair " << p[0] << "," << p[1]
                                    << " null " << s.null;
          }
  // if y: a variable's word alone (0, 1, another word, the high half set).
  for (Var y : {kL1, kS1, kLocalInt, kLocalText})
    for (uint16_t jump : {SM_JUMPTRUE, SM_JUMPFALSE})
      for (uint32_t word : {0u, 1u, 2u, 0x10000u, 0x10001u})
        for (const auto& s : states) {
          std::vector<uint16_t> code = cat({t.push(y, false), {jump, 18, SM_PUSH_CONST_INT, 1, SM_RETURN, 1, 0,
                                                               SM_PUSH_CONST_INT, 2, SM_RETURN, 1, 0}});
          const uint32_t values[6] = {0, word, 0, 0, word, 0};
          Outcome fused, plain;
          internal += t.compare(code, values, s.null, s.prepare, s.mode, &fused, &plain);
          expected++;
          ASSERT_EQ(fused, plain) << "y " << y << " jump " << jump << " word " << word << " null " << s.null;
        }
  EXPECT_EQ(internal, expected);
}

// Blocks of random statements of every fused shape (and a few that are not),
// with forward jumps to statement starts: the same outcome either way.
TEST(RtFuse, RandomBlocksOfSequencesEqualTheInstructionsOneByOne) {
  Fuse t;
  std::mt19937 rng(4511);
  auto pick = [&](size_t n) { return (size_t)(rng() % n); };
  const Var vars[] = {kL0, kL1, kL2, kS0, kS1, kS2, kLocalInt, kLocalText};
  const Var targets[] = {kL0, kL1, kS0, kS2, kLocalInt, kLocalText};
  const uint16_t ops[] = {SM_ADD_INT, SM_SUB_UINT, SM_MULT_INT, SM_ADD_LONG, SM_SUB_ULONG, SM_MULT_LONG};
  const uint16_t stores[] = {SM_ASSIGN_INT, SM_ASSIGN_UINT, SM_ASSIGN_LONG, SM_ASSIGN_ULONG,
                             SM_ADDASSIGN_INT, SM_SUBASSIGN_LONG, SM_MULTASSIGN_ULONG};
  const uint16_t steps[] = {SM_INCR_INT, SM_DECR_UINT, SM_INCR_LONG, SM_DECR_ULONG};
  const uint16_t rels[] = {SM_EQ_INT, SM_NE_UINT, SM_GT_LONG, SM_LT_ULONG, SM_GE_INT, SM_LE_LONG, SM_LT_LONG};
  auto operand = [&]() -> std::vector<uint16_t> {
    switch (pick(4)) {
      case 0: return {SM_PUSH_CONST_INT, (uint16_t)rng()};
      case 1: return {SM_PUSH_CONST_LONG, (uint16_t)rng(), (uint16_t)rng()};
      default: return t.push(vars[pick(8)], false);
    }
  };
  int first_internal = 0;
  for (int n = 0; n < 400; n++) {
    // Statements first (each leaves the stack as it found it); jump words
    // are patched to statement starts once every start is known.
    std::vector<std::vector<uint16_t>> statements;
    std::vector<std::pair<size_t, size_t>> jumps;  // (statement, word index of its target)
    size_t count = 1 + pick(10);
    for (size_t i = 0; i < count; i++) {
      std::vector<uint16_t> st;
      switch (pick(8)) {
        case 0: st = cat({t.push(targets[pick(6)], true), operand(), operand(), {ops[pick(6)], stores[pick(4)]}}); break;
        case 1: st = cat({t.push(targets[pick(6)], true), operand(), {stores[pick(7)]}}); break;
        case 2: st = cat({t.push(targets[pick(6)], true), {steps[pick(4)]}}); break;
        case 3:
          st = cat({t.push(vars[pick(8)], false), operand(),
                    {rels[pick(7)], uint16_t(pick(2) ? SM_JUMPTRUE : SM_JUMPFALSE), 0}});
          jumps.push_back({i, st.size() - 1});
          break;
        case 4:
          st = cat({t.push(vars[pick(8)], false), {uint16_t(pick(2) ? SM_JUMPTRUE : SM_JUMPFALSE), 0}});
          jumps.push_back({i, st.size() - 1});
          break;
        case 5:  // x = y rel z
          st = cat({t.push(targets[pick(6)], true), t.push(vars[pick(8)], false), operand(), {rels[pick(7)], SM_ASSIGN_INT}});
          break;
        case 6:  // if y rel z and / or y rel z
          st = cat({t.push(vars[pick(8)], false), operand(), {rels[pick(7)]}, t.push(vars[pick(8)], false), operand(),
                    {rels[pick(7)], uint16_t(pick(2) ? SM_AND : SM_OR),
                     uint16_t(pick(2) ? SM_JUMPTRUE : SM_JUMPFALSE), 0}});
          jumps.push_back({i, st.size() - 1});
          break;
        default: st = {SM_PUSH_CONST_INT, 3, SM_POP}; break;
      }
      statements.push_back(st);
    }
    std::vector<uint16_t> starts;
    std::vector<uint16_t> code;
    for (const auto& st : statements) {
      starts.push_back((uint16_t)(2 * code.size()));
      code.insert(code.end(), st.begin(), st.end());
    }
    uint16_t end = (uint16_t)(2 * code.size());
    code.insert(code.end(), {SM_PUSH_LOCAL_VAR, t.local[0], SM_RETURN, 1, 0});
    for (auto [i, at] : jumps) {
      size_t to = i + 1 + pick(count - i);  // a later statement or the end
      code[starts[i] / 2 + at] = to < count ? starts[to] : end;
    }
    uint32_t values[6];
    for (uint32_t& v : values) v = pick(3) ? (uint32_t)rng() : (uint32_t)pick(3);
    int null = pick(3) ? -1 : (int)pick(6), prepare = pick(4) ? -1 : (int)pick(6);
    uint16_t mode = pick(8) ? OB_MODE_RUN_EXE : OB_MODE_NO_WINDOWS;
    Outcome fused, plain;
    first_internal += t.compare(code, values, null, prepare, mode, &fused, &plain);
    ASSERT_EQ(fused, plain) << "block " << n;
  }
  // The blocks did run sequences as one (their first statement, at least).
  EXPECT_GT(first_internal, 150);
}

// Shapes that only look alike keep the table's handler.
TEST(RtFuse, OtherShapesKeepTheTablesHandler) {
  Fuse t;
  const uint32_t values[6] = {1, 2, 3, 4, 5, 6};
  const std::vector<std::vector<uint16_t>> codes = {
      // an operation and a store of two widths, no store, a real comparison,
      // comparisons with a constant of the other width
      cat({t.push(kL0, true), t.push(kL1, false), t.push(kL2, false), {SM_ADD_INT, SM_ASSIGN_LONG, SM_RETURN, 0, 0}}),
      cat({t.push(kL0, true), t.push(kL1, false), t.push(kL2, false), {SM_ADD_LONG, SM_POP, SM_POP, SM_RETURN, 0, 0}}),
      cat({t.push(kL1, false), t.push(kL2, false), {SM_LT_FLOAT, SM_JUMPTRUE, 14, SM_RETURN, 0, 0}}),
      cat({t.push(kL1, false), {SM_PUSH_CONST_LONG, 1, 0, SM_LT_INT, SM_POP, SM_RETURN, 0, 0}}),
      cat({t.push(kL1, false), {SM_PUSH_CONST_INT, 1, SM_LT_LONG}}),
  };
  for (size_t i = 0; i < codes.size(); i++) {
    SCOPED_TRACE(i);
    Outcome fused, plain;
    std::vector<uint16_t> code = codes[i];
    EXPECT_FALSE(t.compare(code, values, -1, -1, OB_MODE_RUN_EXE, &fused, &plain));
    EXPECT_EQ(fused, plain);
  }
}

// A jump to the second push of a store: the instructions from there run, the
// sequence's own target stays as it was.
TEST(RtFuse, AJumpIntoASequenceRunsFromThere) {
  Fuse t;
  const uint32_t values[6] = {100, 20, 3, 0, 0, 0};
  // w0 LV l0, w2 PUSH l1, w4 JUMP w10 | w6 LV s0, w8 PUSH l1, w10 PUSH l2,
  // w12 ADD, w13 ASSIGN, w14 RETURN
  std::vector<uint16_t> code = cat({t.push(kL0, true), t.push(kL1, false), {SM_JUMP, 20}, t.push(kS0, true),
                                    t.push(kL1, false), t.push(kL2, false), {SM_ADD_LONG, SM_ASSIGN_LONG, SM_RETURN, 0, 0}});
  Outcome fused, plain;
  EXPECT_TRUE([&] {
    ObPcodeBlock* b = t.block(code);
    t.set(values, -1, -1);
    fused = t.run(b);
    RtHandler at6;
    memcpy(&at6, (uint8_t*)b->thread + 24, sizeof at6);
    bool internal = at6 != rt_opcode_handler(SM_PUSH_SHARED_VAR_LV);
    OB_DEL_PCODE_BLK(t.ob, b);
    return internal;
  }());
  EXPECT_EQ(fused.result, 1);
  EXPECT_EQ(t.cell(kL0)->data.u32, 23u);
  EXPECT_EQ(t.cell(kS0)->data.u32, 0u);
  t.compare(code, values, -1, -1, OB_MODE_RUN_EXE, &fused, &plain);
  EXPECT_EQ(fused, plain);
}

}  // namespace
