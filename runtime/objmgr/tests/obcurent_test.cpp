// The current routine: routine and event symbols of a class, opening and
// closing routines, locals with and without an open routine, constants of
// the routine or the group, routine instances binding by-value and
// by-reference arguments (a by-reference cell is found again after the
// table that holds it moved), and own versus inherited event scripts.
#include <string.h>

#include <vector>

#include "membertest.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obcurent.h"
#include "ob/obevlook.h"
#include "ob/obglobal.h"
#include "ob/oblksym.h"
#include "ob/obroutin.h"
#include "ob/obvar.h"
#include "ot/otvalue.h"

namespace {

using membertest::Members;
using membertest::v;

constexpr uint16_t kInt = OT_FLAGS_INT16;
constexpr uint16_t kIntByRef = OT_FLAGS_INT16 | OT_FLAGS_ARGREF;

struct Routines : Members {
  ObGroup* g;
  uint16_t base, main;
  Routines() {
    g = group("win_app");
    g->complex = ob_init_complex(ctx, 10, g->pool);
    ob_init_looksym(ctx, &g->symbols, 8, 16, 100, g->pool);
    ctx->current_group = g;
    base = declare(g, "win_base");
    main = declare(g, "win_main", OB_TYPE_KIND_CLASS, base);
    events(g, base, {{"ev_go", 3}});
  }
  ~Routines() { ctx->current_routine = nullptr; }
  ObClassEntry* e(uint16_t c) { return entry(g, c); }
};

TEST(ObCurent, FunctionRoutinesAndTheirLocals) {
  Routines t;
  uint16_t fi = 0xEEEE, status = 9;
  uint16_t s = OB_ROUT_DECLARE(t.ctx, t.g, t.e(t.main), "meth_run", nullptr, 0, 0, t.g->pool, &fi, &status);
  ASSERT_NE(s, OB_NO_INDEX);
  EXPECT_EQ(status, 0);
  ObLookupEntry* sym = ob_var_entry(&t.e(t.main)->routines, s);
  EXPECT_EQ(v(sym->value.flags), 0x1480);
  EXPECT_EQ(v(sym->value.type), OB_NO_CLASS);
  EXPECT_EQ(v(sym->value.data.w[0]) & OB_ROUTID_EVENT, 0);
  EXPECT_STREQ(ob_routine_sym_name(t.e(t.main), s), "meth_run");
  // Declared again: the same symbol and routine.
  uint16_t id = sym->value.data.w[0];
  EXPECT_EQ(OB_ROUT_DECLARE(t.ctx, t.g, t.e(t.main), "meth_run", nullptr, 0, 0, t.g->pool, &fi, &status), s);
  EXPECT_EQ(v(ob_var_entry(&t.e(t.main)->routines, s)->value.data.w[0]), id);
  // A symbol of another kind holds the caller's value and no routine.
  uint16_t k = OB_ROUT_DECLARE(t.ctx, t.g, t.e(t.main), "x", "meth_alias", 1, 77, t.g->pool, &fi, &status);
  EXPECT_STREQ(ob_routine_sym_name(t.e(t.main), k), "meth_alias");
  EXPECT_EQ(v(ob_var_entry(&t.e(t.main)->routines, k)->value.flags), 0x1481);
  EXPECT_EQ(v(ob_var_entry(&t.e(t.main)->routines, k)->value.data.w[0]), 77);

  // No routine open: locals are the group's variables; a reference finds none.
  uint16_t gv = OB_LOCAL_VAR_DECLARE(t.ctx, t.g, "gv", kInt, 0, OT_TYPE_INT, &status);
  ASSERT_NE(gv, OB_NO_INDEX);
  uint16_t type = 0, flags = 0;
  EXPECT_EQ(OB_LOCAL_VAR_REFERENCE(t.ctx, "gv", &type, &flags), OB_NO_INDEX);
  EXPECT_EQ(OB_SHARED_VAR_REFERENCE(t.ctx, t.g, "gv", &type, &flags), gv);
  ObConstRef gc = OB_SET_CONST(t.ctx, t.g, "abc", 0, 1, 4);
  EXPECT_TRUE(gc & OB_CONST_GROUP_POOL);
  EXPECT_STREQ((const char*)OB_GET_CONST(t.ctx, t.g, gc), "abc");

  ObRoutineEntry* r = OB_OPEN_ROUTINE(t.ctx, t.e(t.main), s);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(t.ctx->current_routine, r);
  uint16_t lv = OB_LOCAL_VAR_DECLARE(t.ctx, t.g, "lv", kInt, 0, OT_TYPE_INT, &status);
  ASSERT_NE(lv, OB_NO_INDEX);
  EXPECT_EQ(OB_LOCAL_VAR_REFERENCE(t.ctx, "lv", &type, &flags), lv);
  EXPECT_EQ(type, OT_TYPE_INT);
  EXPECT_EQ(OB_LOCAL_VAR_REFERENCE(t.ctx, "gv", &type, &flags), OB_NO_INDEX);
  OB_LOCAL_SET_VAR(t.ctx, t.g, lv, 0x00050004u);
  EXPECT_EQ(v(ob_var_entry(&r->locals, lv)->value.data.u32), 0x00050004u);
  OB_LOCAL_SET_ID_VAR(t.ctx, t.g, lv, 9);
  EXPECT_EQ(v(ob_var_entry(&r->locals, lv)->value.data.w[0]), 9);
  ObConstRef rc = OB_SET_CONST(t.ctx, t.g, "xy", 0, 1, 3);
  EXPECT_FALSE(rc & OB_CONST_GROUP_POOL);
  EXPECT_STREQ((const char*)OB_GET_CONST(t.ctx, t.g, rc), "xy");
  OB_CLOSE_ROUTINE(t.ctx);
  EXPECT_EQ(t.ctx->current_routine, nullptr);
  // A symbol not in use opens nothing and leaves the current routine alone.
  EXPECT_EQ(OB_OPEN_ROUTINE(t.ctx, t.e(t.main), 40), nullptr);
  EXPECT_EQ(OB_OPEN_EVENT_ROUTINE(t.ctx, t.e(t.main), s), nullptr);
}

TEST(ObCurent, EventRoutinesAndOwnScripts) {
  Routines t;
  uint16_t dup = 9;
  uint16_t s = OB_EVENT_DECLARE(t.ctx, t.g, t.e(t.base), "ev_go", t.g->pool, &dup, 1);
  ASSERT_NE(s, OB_NO_INDEX);
  EXPECT_EQ(dup, 0);
  EXPECT_STREQ(ob_routine_sym_name(t.e(t.base), s), "+ev_go");
  ObLookupEntry* sym = ob_var_entry(&t.e(t.base)->routines, s);
  EXPECT_TRUE(v(sym->value.data.w[0]) & OB_ROUTID_EVENT);
  // Without code the event routine is not opened.
  ObRoutineEntry* routine = &t.e(t.base)->event_routines->entries[sym->value.data.w[0] & 0x7FFF];
  routine->status->code_status = 0;
  EXPECT_EQ(OB_OPEN_EVENT_ROUTINE(t.ctx, t.e(t.base), s), nullptr);
  routine->status->code_status = 1;
  EXPECT_EQ(OB_OPEN_EVENT_ROUTINE(t.ctx, t.e(t.base), s), routine);
  OB_CLOSE_ROUTINE(t.ctx);

  ob_build_event_index_table(t.ctx, t.g, t.e(t.base));
  ob_build_event_index_table(t.ctx, t.g, t.e(t.main));
  EXPECT_EQ(OB_DOES_EVENT_SCRIPT_EXIST(t.ctx, OB_CLASS_HANDLE(t.g->id, t.base), 2), 1);
  // Inherited from the ancestor: not the class's own.
  EXPECT_EQ(OB_DOES_EVENT_SCRIPT_EXIST(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main), 2), 0);
  EXPECT_EQ(OB_DOES_EVENT_SCRIPT_EXIST(t.ctx, OB_CLASS_HANDLE(t.g->id, t.base), 0), 0);
  EXPECT_EQ(OB_DOES_EVENT_SCRIPT_EXIST(t.ctx, OB_CLASS_HANDLE(t.g->id, OB_NO_CLASS), 2), 0);
  // The duplicate flag answers at once.
  EXPECT_EQ(OB_EVENT_DECLARE(t.ctx, t.g, t.e(t.base), "ev_go", t.g->pool, &dup, 1), s);
}

TEST(ObCurent, RoutineInstancesBindArguments) {
  Routines t;
  uint16_t fi = 0, status = 0;
  uint16_t s = OB_ROUT_DECLARE(t.ctx, t.g, t.e(t.main), "meth_args", nullptr, 0, 0, t.g->pool, &fi, &status);
  ASSERT_NE(OB_OPEN_ROUTINE(t.ctx, t.e(t.main), s), nullptr);
  ASSERT_EQ(OB_LOCAL_VAR_DECLARE(t.ctx, t.g, "a", kInt, 0, OT_TYPE_INT, &status), 0);
  ASSERT_EQ(OB_LOCAL_VAR_DECLARE(t.ctx, t.g, "b", kIntByRef, 0, OT_TYPE_INT, &status), 1);
  OB_CLOSE_ROUTINE(t.ctx);
  // The caller's by-reference variable: a group variable.
  uint16_t gv = OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "gv", kInt, 0, OT_TYPE_INT, &status);
  ASSERT_NE(gv, OB_NO_INDEX);
  ob_var_entry(&t.g->symbols, gv)->value.data.w[0] = 5;

  std::vector<OtStackEntry> stack(4);
  memset(stack.data(), 0, stack.size() * sizeof(OtStackEntry));
  t.ctx->evalstack.base = stack.data();
  t.ctx->evalstack.capacity = 4;
  t.ctx->evalstack.top = stack.data() + 2;
  stack[0].value.flags = kInt;
  stack[0].value.type = OT_TYPE_INT;
  stack[0].value.data.w[0] = 42;
  stack[1].value.flags = OT_FLAGS_ARGREF;
  stack[1].value.type = OT_TYPE_INT;
  stack[1].value.data.ptr = &ob_var_entry(&t.g->symbols, gv)->value;
  stack[1].lvalue.kind = 1;
  stack[1].lvalue.group = t.g->id;
  stack[1].lvalue.index = gv;
  OtValue formals[2];
  memset(formals, 0, sizeof formals);
  formals[0].flags = kInt;
  formals[1].flags = kIntByRef;
  uint16_t desc[6] = {0, 0, 0, 0, 0, 1};

  ASSERT_EQ(ob_open_routine_inst(t.ctx, t.g, t.e(t.main), nullptr, s, formals, 2, desc, 3), 1);
  ObRoutineEntry* inst = t.ctx->current_routine;
  ASSERT_NE(inst, nullptr);
  EXPECT_NE(inst, &t.e(t.main)->func_routines->entries[0]);  // a private activation
  EXPECT_EQ(v(ob_var_entry(&inst->locals, 0)->value.data.w[0]), 42);
  OtValue* b = &ob_var_entry(&inst->locals, 1)->value;
  EXPECT_EQ(v(b->data.s[0]), t.g->id);
  ObGroup* holder = nullptr;
  uint16_t type = 0;
  uint32_t addr = ob_get_var_slot(t.ctx, b->data.s[0], b->data.s[1], &holder, &type);
  EXPECT_EQ(addr, (uint32_t)(uintptr_t)stack[1].value.data.ptr);
  EXPECT_EQ(holder, t.g);
  EXPECT_EQ(type, OT_TYPE_INT);
  // The group's variables grow: the table moves, and the reference is
  // resolved again instead of trusting the old address.
  char name[16];
  for (int i = 0; i < 300; ++i) {
    snprintf(name, sizeof name, "v%d", i);
    OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, name, kInt, 0, OT_TYPE_INT, &status);
  }
  OtValue* now = &ob_var_entry(&t.g->symbols, gv)->value;
  // Reading the argument as a variable of the routine finds the moved cell.
  ObGroup* reader = nullptr;
  EXPECT_EQ(OB_GET_VAR(t.ctx, &reader, &inst->locals, 1), now);
  EXPECT_EQ(ob_ref_arg_cell(t.ctx, b->data.s[0], b->data.s[1]), now);
  EXPECT_EQ(v(now->data.w[0]), 5);
  EXPECT_EQ(ob_get_var_slot(t.ctx, b->data.s[0], b->data.s[1], nullptr, nullptr), (uint32_t)(uintptr_t)now);

  // Closing a routine entry leaves the run stack; closing the instance pops it.
  EXPECT_EQ(SHLIST_GET_COUNT(t.ctx->run_stack), 1);
  ob_close_routine_inst(t.ctx);
  EXPECT_EQ(t.ctx->current_routine, nullptr);
  EXPECT_EQ(SHLIST_GET_COUNT(t.ctx->run_stack), 0);
  // A module instance binds nothing.
  EXPECT_EQ(ob_open_module_inst(t.ctx, t.g, t.e(t.main), s, 0), 1);
  EXPECT_NE(t.ctx->current_routine, nullptr);
  ob_close_routine_inst(t.ctx);
  EXPECT_EQ(ob_open_module_inst(t.ctx, t.g, t.e(t.main), 40, 0), 0);
  t.ctx->evalstack.base = nullptr;
  t.ctx->evalstack.top = nullptr;
  t.ctx->evalstack.capacity = 0;
}

}  // namespace
