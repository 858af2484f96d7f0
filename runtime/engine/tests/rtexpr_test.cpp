// Stored expressions run through the executor (constants holding a header
// and hand-assembled p-code) and the lookup of the class to create.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../objmgr/tests/typedefs_fixture.h"
#include "../../semfuncs/tests/smtest.h"
#include "engine/rtexpr.h"
#include "kvtest.h"
#include "kvutil/shdebug.h"
#include "ob/obancest.h"

namespace {

using smtest::v;

uint16_t lo(uint32_t x) { return (uint16_t)(x & 0xFFFF); }
uint16_t hi(uint32_t x) { return (uint16_t)(x >> 16); }

struct Stored : smtest::Executor {
  uint16_t n = local("n", OT_FLAGS_INT16, OT_TYPE_INT);
  // A stored expression constant of the group: header, then the words.
  ObConstRef expr(const std::vector<uint16_t>& words, uint16_t depth = 4) {
    std::vector<uint16_t> c = {(uint16_t)(2 * words.size()), 0, depth};
    c.insert(c.end(), words.begin(), words.end());
    return group_constant(c.data(), (uint32_t)(2 * c.size()));
  }
  ObConstRef group_constant(const void* data, uint32_t size) {
    ObRoutineEntry* r = ob->current_routine;
    ob->current_routine = nullptr;
    ObConstRef ref = constant(data, size);
    ob->current_routine = r;
    return ref;
  }
  bool in_stack(const void* p) const {
    auto* b = (const uint8_t*)ob->evalstack.base;
    return p >= b && p < b + 512 * sizeof(OtStackEntry);
  }
};

TEST(RtExpr, ValueRunsLeaveTheStackAsFoundAndOwnTheirNumbers) {
  Stored s;
  ASSERT_NE(s.rt, nullptr);
  // An entry of the running script below the expression stays untouched.
  s.put(smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 99));
  OtValue out;
  memset(&out, 0, sizeof out);
  OtStackEntry* e = ot_eval_stored_expr(s.ob, s.expr({SM_PUSH_CONST_INT, 7}), &out);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(v(out.type), OT_TYPE_INT);
  EXPECT_EQ(v(out.data.s[0]), 7);
  EXPECT_EQ(s.depth(), 1u);
  EXPECT_EQ(v(s.ob->evalstack.base[0].value.data.u32), 99u);

  // Double and decimal: 8 / 16 bytes of the result sub-pool, not the stack.
  double d = 2.75;
  uint8_t dec[16];
  for (int i = 0; i < 16; ++i) dec[i] = (uint8_t)(0x10 + i);
  ObConstRef dref = s.group_constant(&d, 8), cref = s.group_constant(dec, 16);
  struct { std::vector<uint16_t> code; uint16_t type; const void* want; uint32_t size; } cases[] = {
      {{SM_PUSH_CONST_DOUBLE, lo(dref), hi(dref)}, OT_TYPE_DOUBLE, &d, 8},
      {{SM_PUSH_CONST_DEC, lo(cref), hi(cref)}, OT_TYPE_DECIMAL, dec, 16},
  };
  for (auto& c : cases) {
    memset(&out, 0, sizeof out);
    e = ot_eval_stored_expr(s.ob, s.expr(c.code), &out);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(v(out.type), c.type);
    EXPECT_EQ(OT_VALUE_KIND(&out), OT_KIND_POINTER);
    ASSERT_NE(out.data.ptr, nullptr);
    EXPECT_FALSE(s.in_stack(out.data.ptr));
    EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(s.storage, out.data.ptr), s.ob->result_pool);
    EXPECT_EQ(memcmp(out.data.ptr, c.want, c.size), 0);
    // The next evaluation overwrites the stack area; the value stays.
    ASSERT_NE(ot_eval_stored_expr(s.ob, s.expr({SM_PUSH_CONST_INT, 1}), &out), nullptr);
    EXPECT_EQ(s.depth(), 1u);
  }

  // A string constant is handed back as a text of its own.
  ObConstRef tref = s.group_constant("host", 5);
  memset(&out, 0, sizeof out);
  ASSERT_NE(ot_eval_stored_expr(s.ob, s.expr({SM_PUSH_CONST_STRING, lo(tref), hi(tref)}), &out), nullptr);
  EXPECT_EQ(v(out.type), OT_TYPE_STRING);
  EXPECT_NE(OT_VALUE_KIND(&out), OT_KIND_CONSTREF);
  ASSERT_NE(out.data.ptr, nullptr);
  EXPECT_STREQ((const char*)out.data.ptr, "host");
  EXPECT_NE(out.data.ptr, OB_GET_CONST(s.ob, s.g, tref));
}

TEST(RtExpr, CodeAtAnOddAddressOfThePoolRuns) {
  Stored s;
  ASSERT_NE(s.rt, nullptr);
  s.group_constant("x", 1);
  ObConstRef ref = s.expr({SM_PUSH_CONST_INT, 4, SM_PUSH_CONST_INT, 5, SM_POP});
  ASSERT_EQ((uintptr_t)OB_GET_CONST(s.ob, s.g, ref) & 1u, 1u);
  OtValue out;
  ASSERT_NE(ot_eval_stored_expr(s.ob, ref, &out), nullptr);
  EXPECT_EQ(v(out.data.s[0]), 4);
  EXPECT_EQ(s.depth(), 0u);
}

TEST(RtExpr, StoredLvalueIsCopiedAndStoredThroughItsCell) {
  Stored s;
  ASSERT_NE(s.rt, nullptr);
  s.local_cell(s.n)->flags = OT_FLAGS_INT16;
  s.local_cell(s.n)->data.u32 = 5;
  ObConstRef ref = s.expr({SM_PUSH_LOCAL_VAR_LV, s.n});
  OtLvalue lv;
  memset(&lv, 0xEE, sizeof lv);
  OtValue* cell = ot_eval_stored_lvalue(s.ob, ref, &lv);
  EXPECT_EQ(cell, s.local_cell(s.n));
  EXPECT_EQ(v(lv.kind), 2);
  EXPECT_EQ(v(lv.index), s.n);
  EXPECT_EQ(v(lv.item), 0);
  EXPECT_EQ(s.depth(), 0u);

  // The store resolves the cell again right before it stores.
  OtValue source = smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 42);
  EXPECT_EQ(ot_store_stored_lvalue(s.ob, ref, &source, 0), 1);
  EXPECT_EQ(v(s.local_cell(s.n)->data.s[0]), 42);
  EXPECT_EQ(s.depth(), 0u);
  // A reference to no cell (a null address) stores nothing.
  OtValue other = smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 1);
  EXPECT_EQ(ot_store_stored_lvalue(s.ob, s.expr({SM_PUSH_CONST_INT, 0}), &other, 0), 0);
  EXPECT_EQ(v(s.local_cell(s.n)->data.s[0]), 42);
}

TEST(RtExpr, FailedRunsGiveNullAndDropTheirEntries) {
  Stored s;
  ASSERT_NE(s.rt, nullptr);
  OtValue out;
  OtLvalue lv;
  // Division by zero answered with unwind; a block the verifier refuses
  // (depth beyond its header); an unknown constant; a halted engine.
  s.put(smtest::value(OT_FLAGS_INT16, OT_TYPE_INT, 3));
  rt_error_set_answer(0);
  uint16_t before = rt_error_count();
  ObConstRef divide = s.expr({SM_PUSH_CONST_INT, 1, SM_PUSH_CONST_INT, 0, SM_DIV_INT});
  EXPECT_EQ(ot_eval_stored_expr(s.ob, divide, &out), nullptr);
  EXPECT_GT(rt_error_count(), before);
  EXPECT_EQ(s.depth(), 1u);
  EXPECT_EQ(ot_eval_stored_expr(s.ob, s.expr({SM_PUSH_CONST_INT, 1, SM_PUSH_CONST_INT, 2, SM_POP}, 1), &out),
            nullptr);
  EXPECT_EQ(rt_error_last(), 560);
  EXPECT_EQ(s.depth(), 1u);
  EXPECT_EQ(ot_eval_stored_lvalue(s.ob, 0x00007FF0u, &lv), nullptr);
  EXPECT_EQ(ot_eval_stored_expr(s.ob, s.expr({}), &out), nullptr);  // empty code leaves nothing
  s.rt->halted = 1;
  EXPECT_EQ(ot_eval_stored_expr(s.ob, s.expr({SM_PUSH_CONST_INT, 1}), &out), nullptr);
  s.rt->halted = 0;
  EXPECT_EQ(s.depth(), 1u);
  // Code that leaves two entries hands back the top one and drops both.
  ASSERT_NE(ot_eval_stored_expr(s.ob, s.expr({SM_PUSH_CONST_INT, 8, SM_PUSH_CONST_INT, 9}), &out), nullptr);
  EXPECT_EQ(v(out.data.s[0]), 9);
  EXPECT_EQ(s.depth(), 1u);
  EXPECT_EQ(v(s.top()->value.data.u32), 3u);
}

TEST(RtExpr, CallerBlocksRunAndLoseTheirThread) {
  Stored s;
  ASSERT_NE(s.rt, nullptr);
  double d = -1.5;
  ObConstRef dref = s.group_constant(&d, 8);
  std::vector<uint16_t> words = {SM_PUSH_CONST_DOUBLE, lo(dref), hi(dref)};
  ObPcodeBlock b;
  memset(&b, 0, sizeof b);
  b.code = words.data();
  b.code_length = (uint16_t)(2 * words.size());
  b.header_word2 = 2;
  OtValue out;
  ASSERT_NE(OT_EVAL_EXPR(s.ob, nullptr, s.gid, nullptr, &b, &out), nullptr);
  EXPECT_EQ(b.thread, nullptr);
  EXPECT_EQ(v(b.engine_word), 0);
  EXPECT_EQ(v(out.type), OT_TYPE_DOUBLE);
  ASSERT_FALSE(s.in_stack(out.data.ptr));
  double got;
  memcpy(&got, out.data.ptr, 8);
  EXPECT_EQ(got, -1.5);
  EXPECT_EQ(s.depth(), 0u);
  EXPECT_EQ(OT_EVAL_EXPR(s.ob, s.g, s.gid, nullptr, nullptr, &out), nullptr);
}

// window (system) <- win_base (group win_base, which declares btn_ok inside
// win_base) <- win_main (group win_main, which declares win_popup).
struct Classes {
  typedefs_fixture::Types t;
  ObGroup *sys, *base, *main;
  uint16_t window, w_base, w_main, popup, cb_ok;
  Classes() {
    sys = t.system_group();
    window = t.declare(sys, "window");
    base = t.group("win_base");
    w_base = t.declare(base, "win_base", OB_TYPE_KIND_CLASS, t.external(base, "window", sys));
    cb_ok = t.declare(base, "btn_ok", OB_TYPE_KIND_CLASS, OB_NO_CLASS, w_base);
    main = t.group("win_main");
    w_main = t.declare(main, "win_main", OB_TYPE_KIND_CLASS, t.external(main, "win_base", base));
    popup = t.declare(main, "win_popup", OB_TYPE_KIND_CLASS, OB_NO_CLASS, w_main);
  }
};

TEST(RtExpr, ClassToCreateIsFoundAsTheGroupSeesIt) {
  Classes c;
  ObGroup* g = c.main;
  ObGroup* out_group = nullptr;
  uint16_t out_class = 0;
  EXPECT_EQ(ot_find_new_class(c.t.ctx, &g, c.w_main, "win_popup", &out_group, &out_class), 1);
  EXPECT_EQ(out_group, c.main);
  EXPECT_EQ(out_class, c.popup);
  // From inside the nested class the same name is found.
  g = c.main;
  EXPECT_EQ(ot_find_new_class(c.t.ctx, &g, c.popup, "win_popup", &out_group, &out_class), 1);
  EXPECT_EQ(out_class, c.popup);
  EXPECT_EQ(out_group, c.main);
}

// The trace a lookup of the name writes with the one switch set.
std::string lookup_trace(Classes& c, int16_t sw, const char* name, uint16_t* out_class) {
  ObContext* ctx = c.t.ctx;
  kvtest::TempDir dir;
  std::string file = dir.file("run.dbg");
  ShTraceContext* trace = SH_DBG_INIT(c.t.storage);
  ctx->trace = trace;
  SH_DBG_OUTFILE(trace, file.c_str());
  SH_DBG_SET(trace, sw);
  SH_DBG_HEADER(trace, 0);
  SH_DBG_INDENT(trace, 0);
  SH_DBG_ON(trace);
  ObGroup* g = c.main;
  ObGroup* out_group = nullptr;
  EXPECT_EQ(ot_find_new_class(ctx, &g, c.w_main, name, &out_group, out_class), 1);
  SH_DBG_OFF(trace);
  SH_DBG_TERM(trace);
  ctx->trace = nullptr;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RtExpr, ClassThatNoLongerExistsGivesNoClassAndItsTraceLine) {
  Classes c;
  uint16_t out_class = 0;
  std::string text = lookup_trace(c, 22, "win_gone", &out_class);
  EXPECT_EQ(out_class, OB_NO_CLASS);
  EXPECT_NE(text.find("ot_find_new_class"), std::string::npos) << text;
  EXPECT_NE(text.find("Search for secondary class: win_gone "), std::string::npos) << text;
  EXPECT_NE(text.find("Class being instantiated no longer exists: win_gone"), std::string::npos) << text;
  // Without the class switch only the line of category 0 is written.
  out_class = 0;
  text = lookup_trace(c, 30, "win_gone", &out_class);
  EXPECT_EQ(out_class, OB_NO_CLASS);
  EXPECT_EQ(text.find("Search for secondary class"), std::string::npos) << text;
  EXPECT_NE(text.find("Class being instantiated no longer exists: win_gone"), std::string::npos) << text;
  // The promotion names the primary class of the ancestor's group.
  text = lookup_trace(c, 22, "btn_ok", &out_class);
  EXPECT_NE(out_class, OB_NO_CLASS);
  EXPECT_NE(text.find("Promote ancestor sec class to current class: btn_ok prim: win_base"), std::string::npos)
      << text;
}

TEST(RtExpr, InheritedSecondaryClassIsPromotedIntoTheCurrentGroup) {
  Classes c;
  ObContext* ctx = c.t.ctx;
  ASSERT_EQ(OB_TYPE_REFERENCE(ctx, c.main, "btn_ok"), OB_NO_CLASS);
  ObGroup* g = c.main;
  ObGroup* out_group = nullptr;
  uint16_t out_class = 0;
  EXPECT_EQ(ot_find_new_class(ctx, &g, c.w_main, "btn_ok", &out_group, &out_class), 1);
  EXPECT_EQ(out_group, c.main);
  ASSERT_NE(out_class, OB_NO_CLASS);
  // The class now exists in the creating group, nested in its primary class.
  EXPECT_EQ(OB_TYPE_REFERENCE(ctx, c.main, "btn_ok"), out_class);
  EXPECT_EQ(OB_GET_NESTED_CLASS(ctx, c.main, out_class), c.w_main);
  // A second creation finds it directly.
  g = c.main;
  uint16_t again = 0;
  EXPECT_EQ(ot_find_new_class(ctx, &g, c.w_main, "btn_ok", &out_group, &again), 1);
  EXPECT_EQ(again, out_class);
}

}  // namespace
