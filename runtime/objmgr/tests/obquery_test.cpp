// Information queries: the fixed-layout variable records of a group's
// variables (shared and global filters, the variable named like the group),
// of a class's fields with their initial values and of a live instance's
// fields, and the class queries of an instance.
#include <stddef.h>
#include <string.h>

#include <string>

#include "membertest.h"
#include "ob/obappl.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obfields.h"
#include "ob/obglbsym.h"
#include "ob/obglobal.h"
#include "ob/obinst.h"
#include "ob/oblksym.h"
#include "ob/obquery.h"
#include "ot/ottypes.h"

namespace {

using membertest::Members;
using membertest::v;

static_assert(sizeof(ObVarInfo) == 22 && offsetof(ObVarInfo, index) == 0 && offsetof(ObVarInfo, name) == 2 &&
                  offsetof(ObVarInfo, type_name) == 6 && offsetof(ObVarInfo, value) == 10 &&
                  offsetof(ObVarInfo, enum_name) == 18,
              "ObVarInfo as tools read it");
static_assert(sizeof(ObFuncArgInfo) == 16 && offsetof(ObFuncArgInfo, pass_mode) == 8 &&
                  offsetof(ObFuncArgInfo, kind) == 10 && offsetof(ObFuncArgInfo, bounds) == 12,
              "ObFuncArgInfo as tools read it");

constexpr uint16_t kInt = OT_FLAGS_INT16;

struct Query : Members {
  ObGroup* g;
  uint16_t main;
  Query() {
    g = group("w_app");
    g->complex = ob_init_complex(ctx, 10, g->pool);
    ob_init_looksym(ctx, &g->symbols, 8, 16, 100, g->pool);
    main = declare(g, "w_main");
    uint16_t iv = 0, st = 0;
    uint16_t n = OB_TYPE_FIELD_DECL(ctx, g, main, "n", kInt, 0, OT_TYPE_INT, nullptr, &iv, &st);
    OB_GET_FIELD_INIT_VALUE(ctx, g, main, n)->data.w[0] = 7;
    OB_TYPE_FIELD_DECL(ctx, g, main, "\x01hidden", kInt, 0, OT_TYPE_INT, nullptr, &iv, &st);
    OB_TYPE_FIELD_DECL(ctx, g, main, "z", kInt, 0, OT_TYPE_INT, nullptr, &iv, &st);
    EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(ctx, g, main), 0);
  }
  std::string names(ObVarInfo* list, uint16_t n) {
    std::string s;
    for (uint16_t i = 0; i < n; ++i) s += std::string(v(list[i].name)) + ";";
    return s;
  }
};

TEST(ObQuery, VariablesOfAGroup) {
  Query t;
  uint16_t st = 0;
  uint16_t a = OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "s_count", kInt, 0, OT_TYPE_INT, &st);
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "g_total", kInt, 0, OT_TYPE_INT, &st);
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "W_APP", kInt, 0, OT_TYPE_INT, &st);  // named like the group
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "\x01secret", kInt, 0, OT_TYPE_INT, &st);
  OB_ADD_GLBSYM_VAR(t.ctx, t.g, "g_total", 1, 0, 1);
  ob_var_entry(&t.g->symbols, a)->value.data.w[0] = 12;
  uint16_t n = 9;
  EXPECT_EQ(OB_GET_SHARED_VAR_INFO(t.ctx, t.g->id, 0, 0, &n), nullptr);
  EXPECT_EQ(n, 0);
  ObVarInfo* all = OB_GET_SHARED_VAR_INFO(t.ctx, t.g->id, 1, 1, &n);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(t.names(all, n), "s_count;g_total;");
  EXPECT_EQ(v(all[0].index), a);
  EXPECT_STREQ(v(all[0].type_name), OT_GET_CLASS_NAME(t.ctx, nullptr, OT_TYPE_INT));
  EXPECT_EQ(v(all[0].value.data.w[0]), 12);
  EXPECT_EQ(v(all[0].enum_name), nullptr);
  KVSTG_FREE(t.storage, all);
  ObVarInfo* shared = OB_GET_SHARED_VAR_INFO(t.ctx, t.g->id, 1, 0, &n);
  EXPECT_EQ(t.names(shared, n), "s_count;");
  KVSTG_FREE(t.storage, shared);
  ObVarInfo* global = OB_GET_SHARED_VAR_INFO(t.ctx, t.g->id, 0, 1, &n);
  EXPECT_EQ(t.names(global, n), "g_total;");
  KVSTG_FREE(t.storage, global);
  ObVarInfo* one = OB_NAMED_SHARED_VAR_INFO(t.ctx, "s_count", t.g->id);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(v(one->value.data.w[0]), 12);
  KVSTG_FREE(t.storage, one);
  EXPECT_EQ(OB_NAMED_SHARED_VAR_INFO(t.ctx, "nothing", t.g->id), nullptr);
  // No routine open: no locals.
  EXPECT_EQ(OB_GET_LOCAL_VAR_INFO(t.ctx, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(OB_NAMED_LOCAL_VAR_INFO(t.ctx, "s_count"), nullptr);
}

TEST(ObQuery, FieldsOfAClassAndOfALiveInstance) {
  Query t;
  uint16_t n = 0;
  ObVarInfo* cf = OB_GET_CLASS_FIELD_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main), &n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(v(cf[0].value.data.w[0]), 7);  // the initial value
  KVSTG_FREE(t.storage, cf);
  EXPECT_EQ(OB_GET_CLASS_FIELD_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, 0x3FFF), &n), nullptr);
  EXPECT_EQ(OB_GET_CLASS_FIELD_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, OB_NO_CLASS), &n), nullptr);

  ObInstId id = OB_CREATE_OBINST(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main));
  ASSERT_NE(OB_INST_SLOT(id), -1);
  OB_GET_FIELD_DATA(t.ctx, t.g->id, OB_INST_SLOT(id), 2)->data.w[0] = 99;
  ObVarInfo* f = OB_GET_OBINST_FIELD_INFO(t.ctx, id, &n);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(t.names(f, n), "n;z;");  // the hidden name is not listed
  EXPECT_EQ(v(f[1].index), 2);
  EXPECT_EQ(v(f[1].value.data.w[0]), 99);
  KVSTG_FREE(t.storage, f);
  // Group -1: the slot in the current group.
  t.ctx->current_group = t.g;
  f = OB_GET_OBINST_FIELD_INFO(t.ctx, OB_INST_ID(-1, OB_INST_SLOT(id)), &n);
  EXPECT_EQ(n, 2);
  KVSTG_FREE(t.storage, f);
  ObVarInfo* z = OB_NAMED_FIELD_INFO(t.ctx, "z", id);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(v(z->value.data.w[0]), 99);
  KVSTG_FREE(t.storage, z);
  EXPECT_EQ(OB_GET_OBINST_FIELD_INFO(t.ctx, OB_INST_ID(t.g->id, -1), &n), nullptr);

  EXPECT_STREQ(OB_GET_OBINST_CLASS_NAME(t.ctx, id), "w_main");
  EXPECT_EQ(OB_GET_OBINST_CLASS_HNDL(t.ctx, id), OB_CLASS_HANDLE(t.g->id, t.main));
  EXPECT_EQ(OB_GET_OBINST_SYSTEM_CLASS(t.ctx, OB_INST_ID(t.g->id, -1)), OB_NO_CLASS);
  t.ctx->current_inst_group = t.g->id;
  t.ctx->current_inst_slot = OB_INST_SLOT(id);
  ObInstId out = 0;
  EXPECT_EQ(OB_GET_RUNTIME_OBINST_ID(t.ctx, &out), id);
  EXPECT_EQ(out, id);
  EXPECT_EQ(OB_GET_RUNTIME_GROUP_HNDL(t.ctx), t.g->id);
  uint16_t cls = 0x1234;
  EXPECT_EQ(OB_GET_APPL_INFO(t.ctx, &cls), nullptr);  // no application recorded
  EXPECT_EQ(cls, 0x1234);
  OB_DESTROY_OBINST(t.ctx, id);
  t.ctx->current_group = nullptr;
}

}  // namespace

namespace {

TEST(ObQuery, ClassesEnumerationsAndEventsOfAGroup) {
  Query t;
  uint16_t child = t.declare(t.g, "w_child", OB_TYPE_KIND_CLASS, t.main);
  uint16_t other = t.declare(t.g, "n_other");
  uint16_t color = t.declare(t.g, "e_color", OB_TYPE_KIND_ENUM);
  t.events(t.g, t.main, {{"ue_go", 3}});
  uint16_t n = 0;
  ObClassListEntry* within = OB_GET_CLASSES_WITHIN_GROUP(t.ctx, t.g->id, t.main, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(v(within[0].class_id), t.main);
  EXPECT_EQ(v(within[1].class_id), child);
  KVSTG_FREE(t.storage, within);
  EXPECT_EQ(OB_GET_CLASSES_WITHIN_GROUP(t.ctx, t.g->id, color, &n), nullptr);
  ObClassListEntry* enums = OB_GET_ENUMS_WITHIN_GROUP(t.ctx, t.g->id, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(v(enums[0].class_id), color);
  KVSTG_FREE(t.storage, enums);
  OtValue cell{};
  cell.type = color;
  EXPECT_EQ(OB_IS_AN_ENUM(t.ctx, t.g->id, &cell), 1);
  cell.type = other;
  EXPECT_EQ(OB_IS_AN_ENUM(t.ctx, t.g->id, &cell), 0);

  uint16_t count = 77;
  EXPECT_EQ(OB_GET_CLASS_EVENT_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, 0x3FFF), &count), nullptr);
  EXPECT_EQ(OB_GET_CLASS_EVENT_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, OB_NO_CLASS), &count), nullptr);
  EXPECT_EQ(count, 77);
  ObEventInfo* ev = OB_GET_CLASS_EVENT_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, child), &count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(v(ev[0].name), "ue_go");
  KVSTG_FREE(t.storage, ev);

  ObInstId id = OB_CREATE_OBINST(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main));
  OtValue ref{};
  ref.flags = OT_KIND_FLAGS(OT_KIND_INSTREF);
  ref.type = t.main;
  ref.data.u32 = id;
  EXPECT_EQ(OB_IS_A_TYPEDEF(t.ctx, &ref), 1);
  ref.data.s[1] = -1;
  EXPECT_EQ(OB_IS_A_TYPEDEF(t.ctx, &ref), 0);
  OB_DESTROY_OBINST(t.ctx, id);
  ref.data.u32 = id;
  EXPECT_EQ(OB_IS_A_TYPEDEF(t.ctx, &ref), 0);
  // No array: no bounds and no array record.
  EXPECT_EQ(OB_GET_ARRAY_BOUNDS_STRING(t.ctx, &ref), nullptr);
  ref.data.s[1] = -1;
  EXPECT_EQ(OB_GET_ARRAY_INFO(t.ctx, &ref), nullptr);
}

}  // namespace

namespace {

TEST(ObQuery, FieldsByTypeAndScriptInstanceVariables) {
  Query t;
  uint16_t child = t.declare(t.g, "w_child", OB_TYPE_KIND_CLASS, t.main);
  uint16_t iv = 0, st = 0;
  OB_TYPE_FIELD_DECL(t.ctx, t.g, t.main, "f_child", OT_FLAGS_INSTREF | OT_FLAG_NOSTORAGE, 0, child, nullptr, &iv,
                     &st);
  uint16_t s = OB_TYPE_FIELD_DECL(t.ctx, t.g, t.main, "iv_n", kInt | OT_FLAG_INSTVAR, 0, OT_TYPE_INT, nullptr, &iv,
                                  &st);
  ASSERT_NE(s, OB_NO_INDEX);
  uint16_t* types = nullptr;
  uint16_t n = 0;
  const char** names = OB_GET_FIELDS_OF_CLASS(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main), t.main, &types, &n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(names[0], "f_child");
  EXPECT_EQ(types[0], child);
  KVSTG_FREE(t.storage, names);
  KVSTG_FREE(t.storage, types);
  // Only script instance variables: none of class type.
  EXPECT_EQ(OB_FETCH_FIELDS_OF_CLASS(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main), t.main, 1, &types, &n), nullptr);
  EXPECT_EQ(n, 0);
  ObVarInfo* ivs = OB_GET_INSTANCE_FIELD_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main), &n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(v(ivs[0].name), "iv_n");
  KVSTG_FREE(t.storage, ivs);
}

}  // namespace
