// Global and shared variables: declaring, the first read that gives a value
// its default, globals of another group reached through the global symbol
// table, slot-held variables, clearing one class of group variables, and
// numbers handed in by callers that name nothing.
#include "ob/obglobal.h"

#include <gtest/gtest.h>

#include "complextest.h"
#include "ob/obglbsym.h"
#include "ob/oblksym.h"
#include "ob/obroutin.h"
#include "ob/obvar.h"

namespace {

using complextest::val;

// Two window groups, each with a symbol table of its own. Tests declare in g, the current group,
// and use h where a cell has to be found in a group other than the one asked.
class ObGlobal : public ::testing::Test {
 protected:
  complextest::Context c;
  ObContext* ctx = c.ctx;
  int16_t id = c.group("a.win");
  int16_t other = c.group("b.win");
  ObGroup* g = c.rec(id);
  ObGroup* h = c.rec(other);
  void SetUp() override {
    // The names and cells of both groups live in this table, so it has to exist before the first
    // declare.
    for (ObGroup* x : {g, h}) ob_init_looksym(ctx, &x->symbols, 8, 16, 100, x->pool);
    ctx->current_group = g;
  }
  uint16_t declare(ObGroup* x, const char* name, uint16_t flags, uint16_t type) {
    // Starts at a value the call is not expected to give, so the check for 0 also shows that the
    // status was written.
    uint16_t status = 9;
    uint16_t i = OB_GLOBAL_VAR_DECLARE(ctx, x, name, flags, 0, type, &status);
    EXPECT_EQ(status, 0);
    return i;
  }
};

TEST_F(ObGlobal, AVariableReadForTheFirstTimeGetsItsDefault) {
  uint16_t s = declare(g, "title", OT_FLAGS_POINTER, OT_TYPE_STRING);
  uint16_t n = declare(g, "count", OT_FLAGS_INT16, OT_TYPE_INT);
  EXPECT_EQ(OB_SHARED_VAR_REFERENCE(ctx, g, "count", nullptr, nullptr), n);
  // The holder goes in as the group to start from and comes back as the group that owns the cell.
  // Here the two are the same; for a global of another group they differ.
  ObGroup* holder = g;
  OtValue* cell = OB_GET_VAR(ctx, &holder, &g->symbols, s);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(holder, g);
  // For a string the default is an allocated empty string, not a null pointer, so readers can use
  // the text without a check.
  ASSERT_NE(cell->data.ptr, nullptr);
  EXPECT_STREQ((const char*)cell->data.ptr, "");
  void* first = cell->data.ptr;
  EXPECT_EQ(OB_GET_VAR(ctx, &holder, &g->symbols, s)->data.ptr, first);  // only once
  OB_GLOBAL_SET_VAR(ctx, g, n, 0x12345678u);
  // Replaces only the low 16 bits: 0x12345678 with 7 written over it reads back as 0x12340007.
  // Code that needs a clear high half must set the whole value first.
  OB_GLOBAL_SET_ID_VAR(ctx, g, n, 7);
  EXPECT_EQ(OB_GET_VAR(ctx, &holder, &g->symbols, n)->data.u32, 0x12340007u);
  // Redeclaring (no check flag) gives the same index and a fresh cell.
  EXPECT_EQ(declare(g, "title", OT_FLAGS_POINTER, OT_TYPE_STRING), s);
  // With the check on, a name that is already declared is refused with status 2 and no index,
  // where the same call just above succeeded and answered the old index.
  ctx->decl_check = 1;
  uint16_t status = 0;
  EXPECT_EQ(OB_GLOBAL_VAR_DECLARE(ctx, g, "title", OT_FLAGS_POINTER, 0, OT_TYPE_STRING, &status), OB_NO_INDEX);
  EXPECT_EQ(status, 2);
}

TEST_F(ObGlobal, NumbersThatNameNothingAnswerTheirFailureValue) {
  uint16_t n = declare(g, "count", OT_FLAGS_INT16, OT_TYPE_INT);
  uint16_t type = 0, flags = 0;
  EXPECT_EQ(OB_LOOKUP_SHARED_VAR_INFO(ctx, id, n, &type, &flags), 1);
  EXPECT_EQ(type, OT_TYPE_INT);
  EXPECT_EQ(flags, OT_FLAGS_INT16);
  // Marks both outputs, so that the failing lookups below can be seen to leave them untouched.
  type = flags = 77;
  EXPECT_EQ(OB_LOOKUP_SHARED_VAR_INFO(ctx, id, n + 1, &type, &flags), 0);
  EXPECT_EQ(OB_LOOKUP_SHARED_VAR_INFO(ctx, id, 0xFFFF, &type, &flags), 0);
  EXPECT_EQ(OB_LOOKUP_SHARED_VAR_INFO(ctx, -1, 0, &type, &flags), 0);
  EXPECT_EQ(type, 77);
  ObGroup* holder = g;
  EXPECT_EQ(OB_GET_VAR(ctx, &holder, &g->symbols, 40), nullptr);
  ob_add_complex(ctx, g->complex);
  // The top bit selects the group's own table and the low 15 bits are the slot: 0x8000 is slot 0,
  // the one just added.
  EXPECT_NE(ob_get_complex_entry(ctx, id, (int16_t)0x8000), nullptr);
  // The capacity itself is the first slot number outside the table, which catches a bound check
  // that is off by one.
  EXPECT_EQ(ob_get_complex_entry(ctx, id, (int16_t)(0x8000 | g->complex->capacity)), nullptr);
  EXPECT_EQ(ob_get_complex_entry(ctx, id, -1), nullptr);
  EXPECT_EQ(ob_get_complex_entry(ctx, id, 0), nullptr);  // no routine is open
  // Slot 1 was never added. The plain lookup checks only the range, this one also wants the slot
  // to be in use.
  EXPECT_EQ(ob_get_used_complex_entry(ctx, id, (int16_t)0x8001), nullptr);
}

TEST_F(ObGlobal, ClearingRemovesOneClassOfGroupVariables) {
  uint16_t plain = declare(g, "plain", OT_FLAGS_INT16, OT_TYPE_INT);
  // The instance flag is all that sets the two variables apart, and it decides which clear removes
  // them.
  uint16_t second = declare(g, "second", OT_FLAGS_INT16 | OT_FLAG_INSTVAR, OT_TYPE_INT);
  // Class 3 matches neither variable. Class 1 then takes the one without the flag and class 2 the
  // one with it.
  OB_CLEAR_SHARED_VARS(ctx, g, 3);
  EXPECT_EQ(OB_SHARED_VAR_REFERENCE(ctx, g, "plain", nullptr, nullptr), plain);
  EXPECT_EQ(OB_SHARED_VAR_REFERENCE(ctx, g, "second", nullptr, nullptr), second);
  OB_CLEAR_SHARED_VARS(ctx, g, 1);
  EXPECT_EQ(OB_SHARED_VAR_REFERENCE(ctx, g, "plain", nullptr, nullptr), OB_NO_INDEX);
  // The index outlives the removal of the variable before it: clearing leaves a gap and does not
  // move later entries down, so indexes held elsewhere stay valid.
  EXPECT_EQ(OB_SHARED_VAR_REFERENCE(ctx, g, "second", nullptr, nullptr), second);
  OB_CLEAR_SHARED_VARS(ctx, g, 2);
  EXPECT_EQ(OB_SHARED_VAR_REFERENCE(ctx, g, "second", nullptr, nullptr), OB_NO_INDEX);
}

TEST_F(ObGlobal, ALocalStandingForAGlobalReadsTheDefiningGroupsCell) {
  uint16_t defined = declare(h, "filler", OT_FLAGS_INT16, OT_TYPE_INT);
  // The filler came first so that "total" does not get the group's first index. A read that mixed
  // up the local, entry and variable numbers is then less likely to pass by luck.
  defined = declare(h, "total", OT_FLAGS_INT32, OT_TYPE_LONG);
  OB_GLOBAL_SET_VAR(ctx, h, defined, 99);
  // The referring group's global symbol table names it, resolved by linking.
  g->pool_rec = g->symbols.pool_rec;
  g->glbsym = ob_init_glbsym(ctx, 10, g->pool);
  uint16_t e = ob_glbsym_add_entry(ctx, g->glbsym, g->pool);
  // Filled in by hand as linking would leave it: the group that defines the variable, the index
  // there, and the mark that both can be used.
  g->glbsym->entries[e].group = other;
  g->glbsym->entries[e].index_word = defined;
  g->glbsym->entries[e].flags = OB_GLBSYM_RESOLVED;
  // A routine whose local 0 stands for it (variable kind 1).
  ObRoutineList* list = ob_init_routlist(ctx, 2, g->pool);
  ob_add_routine(ctx, list, 0, 1, g->pool);
  ObRoutineEntry* r = &list->entries[0];
  uint16_t status = 0;
  uint16_t local = ob_var_declare(ctx, &r->locals, r->complex, "total", OT_FLAGS_INT16 | 0x20, 0, OT_TYPE_LONG,
                                  0, &status);
  // The local holds no value of its own. Its first word is the number of the global symbol entry,
  // and the read goes from local to entry to the cell in h.
  r->locals.lookup->entries[local].value.data.w[0] = e;
  ctx->current_routine = r;
  ObGroup* holder = g;
  OtValue* cell = OB_GET_VAR(ctx, &holder, &r->locals, local);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(holder, h);
  EXPECT_EQ(cell->data.u32, 99u);
  uint16_t number = local;
  // Does the same walk but gives back the place instead of the cell. It takes no symbol table, so
  // it depends on the current routine set above, and it rewrites both holder and number.
  EXPECT_EQ(ob_follow_global_var_ref(ctx, &holder, &number), 1);
  EXPECT_EQ(holder, h);
  EXPECT_EQ(number, defined);
  // Not resolved and not resolvable: no cell.
  g->glbsym->entries[e].flags = 0;
  // The calls before left the holder at h; each read has to start from the referring group again.
  holder = g;
  EXPECT_EQ(OB_GET_VAR(ctx, &holder, &r->locals, local), nullptr);
  // The unupdated read of a kind-0 local; no open routine reads the group.
  uint16_t plain = ob_var_declare(ctx, &r->locals, r->complex, "s", OT_FLAGS_POINTER, 0, OT_TYPE_STRING, 0, &status);
  holder = g;
  OtValue* s = OB_GET_LOCAL_UNUPDATED_VAR(ctx, &holder, plain);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ((const char*)s->data.ptr, "");
  // The same function now reads the group's variables. Clearing the pointer here also means that
  // it does not dangle once the routine list is deleted at the end.
  ctx->current_routine = nullptr;
  uint16_t shared = declare(g, "shared", OT_FLAGS_INT16, OT_TYPE_INT);
  OB_GLOBAL_SET_VAR(ctx, g, shared, 5);
  holder = g;
  EXPECT_EQ(OB_GET_LOCAL_UNUPDATED_VAR(ctx, &holder, shared)->data.u32, 5u);
  ob_del_routlist(ctx, list);
}

TEST_F(ObGlobal, ASlotHeldVariableReadsTheCellItsSlotNames) {
  uint16_t status = 0;
  uint16_t v = OB_GLOBAL_VAR_DECLARE(ctx, g, "byref", OT_FLAGS_INSTREF | 0x40, 0, OT_TYPE_STRING, &status);
  ASSERT_NE(v, OB_NO_INDEX);
  OtValue held = g->symbols.lookup->entries[v].value;
  EXPECT_EQ(OT_VALUE_KIND(&held), OT_KIND_INSTREF);
  // The second word names the slot in the same form as a complex number: top bit for the group's
  // table, low 15 bits for the index.
  ASSERT_NE(held.data.w[1] & 0x8000, 0);
  ObComplexEntry* slot = &g->complex->entries[held.data.w[1] & 0x7FFF];
  EXPECT_EQ((val(slot->flags) & OB_COMPLEX_FORM_MASK) >> OB_COMPLEX_FORM_SHIFT, OB_FORM_RESERVED);
  // The slot is given the caller's cell, its group and type.
  OtValue callers{OT_FLAGS_INT16, OT_TYPE_INT, {42}};
  uint32_t address = (uint32_t)(uintptr_t)&callers;
  // The slot body starts with the 4-byte address of the cell, followed by the 2-byte id of the
  // group it belongs to.
  memcpy(slot->body.bytes, &address, 4);
  memcpy(slot->body.bytes + 4, &other, 2);
  ObGroup* holder = g;
  // The result is the caller's own cell and not a copy, so a write through it reaches the caller's
  // variable.
  EXPECT_EQ(OB_GET_VAR(ctx, &holder, &g->symbols, v), &callers);
  EXPECT_EQ(holder, h);
  // Declared again, it keeps its slot.
  uint16_t again = OB_GLOBAL_VAR_DECLARE(ctx, g, "byref", OT_FLAGS_INSTREF | 0x40, 0, OT_TYPE_STRING, &status);
  EXPECT_EQ(again, v);
  EXPECT_EQ(g->symbols.lookup->entries[v].value.data.w[1], held.data.w[1]);
}

}  // namespace
