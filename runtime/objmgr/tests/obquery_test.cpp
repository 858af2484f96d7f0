// Information queries: the fixed-layout variable records of a group's
// variables (shared and global filters, the variable named like the group),
// of a class's fields with their initial values and of a live instance's
// fields, the class queries of an instance, the argument records of a
// class's functions, and the application's functions and global function
// indexes of a stored library.
#include <stddef.h>
#include <string.h>

#include <string>

#include "grouptest.h"
#include "membertest.h"
#include "ob/obappl.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obfields.h"
#include "ob/obglbsym.h"
#include "ob/obglobal.h"
#include "ob/obinst.h"
#include "ob/oblksym.h"
#include "ob/obfnlook.h"
#include "ob/obfuncs.h"
#include "ob/obquery.h"
#include "ob/obsyscls.h"
#include "ot/ottypes.h"

namespace {

using membertest::Members;
using membertest::v;

// Index takes 2 bytes and each of the three pointers 4, which leaves bytes 10 to 17 for the value:
// 2 + 4 + 4 + 8 + 4 = 22. The pointers start at 2, 6 and 18, so the record must stay packed;
// padding after the index would shift everything behind it.
static_assert(sizeof(ObVarInfo) == 22 && offsetof(ObVarInfo, index) == 0 && offsetof(ObVarInfo, name) == 2 &&
                  offsetof(ObVarInfo, type_name) == 6 && offsetof(ObVarInfo, value) == 10 &&
                  offsetof(ObVarInfo, enum_name) == 18,
              "ObVarInfo as tools read it");
// Two 4-byte pointers fill the first 8 bytes, then come two 16-bit words and the bounds pointer at
// 12, which ends the record at 16.
static_assert(sizeof(ObFuncArgInfo) == 16 && offsetof(ObFuncArgInfo, pass_mode) == 8 &&
                  offsetof(ObFuncArgInfo, kind) == 10 && offsetof(ObFuncArgInfo, bounds) == 12,
              "ObFuncArgInfo as tools read it");

constexpr uint16_t kInt = OT_FLAGS_INT16;

// A group "win_app" with one class, "win_main", whose fields are n, a name starting with byte 1,
// and z, at indexes 0, 1 and 2. The tests add variables, classes and functions to it and run the
// queries against it.
struct Query : Members {
  ObGroup* g;
  uint16_t main;
  Query() {
    g = group("win_app");
    g->complex = ob_init_complex(ctx, 10, g->pool);
    ob_init_looksym(ctx, &g->symbols, 8, 16, 100, g->pool);
    main = declare(g, "win_main");
    uint16_t iv = 0, st = 0;
    uint16_t n = OB_TYPE_FIELD_DECL(ctx, g, main, "n", kInt, 0, OT_TYPE_INT, nullptr, &iv, &st);
    // The initial value goes in before the instance image is built at the end of the constructor.
    OB_GET_FIELD_INIT_VALUE(ctx, g, main, n)->data.w[0] = 7;
    OB_TYPE_FIELD_DECL(ctx, g, main, "\x01hidden", kInt, 0, OT_TYPE_INT, nullptr, &iv, &st);
    OB_TYPE_FIELD_DECL(ctx, g, main, "z", kInt, 0, OT_TYPE_INT, nullptr, &iv, &st);
    EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(ctx, g, main), 0);
  }
  // Joins the listed names with semicolons, so one string comparison checks count, order and
  // content. With n at 0 the list is not touched, so a null list gives an empty string.
  std::string names(ObVarInfo* list, uint16_t n) {
    std::string s;
    for (uint16_t i = 0; i < n; ++i) s += std::string(v(list[i].name)) + ";";
    return s;
  }
};

TEST(ObQuery, VariablesOfAGroup) {
  Query t;
  uint16_t st = 0;
  uint16_t a = OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "rec_count", kInt, 0, OT_TYPE_INT, &st);
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "glob_total", kInt, 0, OT_TYPE_INT, &st);
  // The case differs from the group's "win_app", so the variable is left out only if the names are
  // compared without regard to case.
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "WIN_APP", kInt, 0, OT_TYPE_INT, &st);  // named like the group
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "\x01secret", kInt, 0, OT_TYPE_INT, &st);
  // This entry is what makes glob_total count as global; its declaration is the same as that of
  // rec_count.
  OB_ADD_GLBSYM_VAR(t.ctx, t.g, "glob_total", 1, 0, 1);
  ob_var_entry(&t.g->symbols, a)->value.data.w[0] = 12;
  uint16_t n = 9;
  // The two flags ask for shared and for global variables. With both off the result is null, and
  // the count, set to 9 beforehand, must be written back as 0.
  EXPECT_EQ(OB_GET_SHARED_VAR_INFO(t.ctx, t.g->id, 0, 0, &n), nullptr);
  EXPECT_EQ(n, 0);
  ObVarInfo* all = OB_GET_SHARED_VAR_INFO(t.ctx, t.g->id, 1, 1, &n);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(t.names(all, n), "rec_count;glob_total;");
  EXPECT_EQ(v(all[0].index), a);
  EXPECT_STREQ(v(all[0].type_name), OT_GET_CLASS_NAME(t.ctx, nullptr, OT_TYPE_INT));
  // The 12 put straight into the symbol entry above has to show up in the record.
  EXPECT_EQ(v(all[0].value.data.w[0]), 12);
  EXPECT_EQ(v(all[0].enum_name), nullptr);
  // A returned list belongs to the caller and is freed as one block.
  KVSTG_FREE(t.storage, all);
  ObVarInfo* shared = OB_GET_SHARED_VAR_INFO(t.ctx, t.g->id, 1, 0, &n);
  EXPECT_EQ(t.names(shared, n), "rec_count;");
  KVSTG_FREE(t.storage, shared);
  ObVarInfo* global = OB_GET_SHARED_VAR_INFO(t.ctx, t.g->id, 0, 1, &n);
  EXPECT_EQ(t.names(global, n), "glob_total;");
  KVSTG_FREE(t.storage, global);
  ObVarInfo* one = OB_NAMED_SHARED_VAR_INFO(t.ctx, "rec_count", t.g->id);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(v(one->value.data.w[0]), 12);
  KVSTG_FREE(t.storage, one);
  EXPECT_EQ(OB_NAMED_SHARED_VAR_INFO(t.ctx, "nothing", t.g->id), nullptr);
  // No routine open: no locals.
  EXPECT_EQ(OB_GET_LOCAL_VAR_INFO(t.ctx, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(OB_NAMED_LOCAL_VAR_INFO(t.ctx, "rec_count"), nullptr);
}

TEST(ObQuery, FieldsOfAClassAndOfALiveInstance) {
  Query t;
  uint16_t n = 0;
  // The class query lists all three fields, the one with the byte 1 name included, while the
  // instance query further down leaves that one out.
  ObVarInfo* cf = OB_GET_CLASS_FIELD_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main), &n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(v(cf[0].value.data.w[0]), 7);  // the initial value
  KVSTG_FREE(t.storage, cf);
  // Neither a class id that the group does not have nor OB_NO_CLASS yields a list.
  EXPECT_EQ(OB_GET_CLASS_FIELD_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, 0x3FFF), &n), nullptr);
  EXPECT_EQ(OB_GET_CLASS_FIELD_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, OB_NO_CLASS), &n), nullptr);

  ObInstId id = OB_CREATE_OBINST(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main));
  ASSERT_NE(OB_INST_SLOT(id), -1);
  // Field 2 is z. The value is written into the instance alone, so 99 can only come from live
  // data.
  OB_GET_FIELD_DATA(t.ctx, t.g->id, OB_INST_SLOT(id), 2)->data.w[0] = 99;
  ObVarInfo* f = OB_GET_OBINST_FIELD_INFO(t.ctx, id, &n);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(t.names(f, n), "n;z;");  // the hidden name is not listed
  // The index is the field's place in the class, not in the list: z is second here but keeps index
  // 2, because the hidden field holds 1.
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

  EXPECT_STREQ(OB_GET_OBINST_CLASS_NAME(t.ctx, id), "win_main");
  EXPECT_EQ(OB_GET_OBINST_CLASS_HNDL(t.ctx, id), OB_CLASS_HANDLE(t.g->id, t.main));
  EXPECT_EQ(OB_GET_OBINST_SYSTEM_CLASS(t.ctx, OB_INST_ID(t.g->id, -1)), OB_NO_CLASS);
  // The runtime queries take the instance from these two context fields, so both are set first.
  // The id comes back as the result and through the out parameter.
  t.ctx->current_inst_group = t.g->id;
  t.ctx->current_inst_slot = OB_INST_SLOT(id);
  ObInstId out = 0;
  EXPECT_EQ(OB_GET_RUNTIME_OBINST_ID(t.ctx, &out), id);
  EXPECT_EQ(out, id);
  EXPECT_EQ(OB_GET_RUNTIME_GROUP_HNDL(t.ctx), t.g->id);
  uint16_t cls = 0x1234;
  EXPECT_EQ(OB_GET_APPL_INFO(t.ctx, &cls), nullptr);  // no application recorded
  // On failure the class id is left as the caller had it.
  EXPECT_EQ(cls, 0x1234);
  OB_DESTROY_OBINST(t.ctx, id);
  t.ctx->current_group = nullptr;
}

}  // namespace

namespace {

TEST(ObQuery, ClassesEnumerationsAndEventsOfAGroup) {
  Query t;
  // Only win_child descends from win_main; obj_other stands alone and e_color is an enumeration.
  uint16_t child = t.declare(t.g, "win_child", OB_TYPE_KIND_CLASS, t.main);
  uint16_t other = t.declare(t.g, "obj_other");
  uint16_t color = t.declare(t.g, "e_color", OB_TYPE_KIND_ENUM);
  t.events(t.g, t.main, {{"ev_go", 3}});
  uint16_t n = 0;
  // The list starts with the class asked for, followed by its descendants, so obj_other is missing
  // from it.
  ObClassListEntry* within = OB_GET_CLASSES_WITHIN_GROUP(t.ctx, t.g->id, t.main, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(v(within[0].class_id), t.main);
  EXPECT_EQ(v(within[1].class_id), child);
  KVSTG_FREE(t.storage, within);
  // An enumeration id is not accepted as the class to search under.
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
  // Both failed calls leave the count alone, unlike the shared variable query, which sets it to 0.
  EXPECT_EQ(count, 77);
  // The event was declared on win_main, so win_child reports it by inheritance.
  ObEventInfo* ev = OB_GET_CLASS_EVENT_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, child), &count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(v(ev[0].name), "ev_go");
  KVSTG_FREE(t.storage, ev);

  ObInstId id = OB_CREATE_OBINST(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main));
  OtValue ref{};
  // The reference carries the instance id in its 32-bit data. It counts only while that instance
  // exists: overwriting one half of the id with -1 or destroying the instance turns the answer to
  // 0.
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
  uint16_t child = t.declare(t.g, "win_child", OB_TYPE_KIND_CLASS, t.main);
  uint16_t iv = 0, st = 0;
  // The field's type is win_child, yet the search below asks for win_main: a field whose type
  // descends from the class asked for matches too. The int fields n, hidden and z do not.
  OB_TYPE_FIELD_DECL(t.ctx, t.g, t.main, "func_child", OT_FLAGS_INSTREF | OT_FLAG_NOSTORAGE, 0, child, nullptr, &iv,
                     &st);
  uint16_t s = OB_TYPE_FIELD_DECL(t.ctx, t.g, t.main, "iv_n", kInt | OT_FLAG_INSTVAR, 0, OT_TYPE_INT, nullptr, &iv,
                                  &st);
  ASSERT_NE(s, OB_NO_INDEX);
  uint16_t* types = nullptr;
  uint16_t n = 0;
  const char** names = OB_GET_FIELDS_OF_CLASS(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main), t.main, &types, &n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(names[0], "func_child");
  EXPECT_EQ(types[0], child);
  // Names and types come back as two separate blocks, and the caller frees both.
  KVSTG_FREE(t.storage, names);
  KVSTG_FREE(t.storage, types);
  // Only script instance variables: none of class type.
  EXPECT_EQ(OB_FETCH_FIELDS_OF_CLASS(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main), t.main, 1, &types, &n), nullptr);
  EXPECT_EQ(n, 0);
  // Of the class's fields only iv_n was declared with OT_FLAG_INSTVAR, so it is the only one
  // listed.
  ObVarInfo* ivs = OB_GET_INSTANCE_FIELD_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, t.main), &n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(v(ivs[0].name), "iv_n");
  KVSTG_FREE(t.storage, ivs);
}

}  // namespace

namespace {

using membertest::arg;

TEST(ObQuery, SharedVariablesOfAClass) {
  Query t;
  uint16_t child = t.declare(t.g, "win_child", OB_TYPE_KIND_CLASS, t.main);
  uint16_t other = t.declare(t.g, "obj_other");
  uint16_t st = 0;
  uint16_t ref = OT_FLAGS_INSTREF | OT_FLAG_NOSTORAGE;
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "rec_child", ref, 0, child, &st);
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "rec_count", kInt, 0, OT_TYPE_INT, &st);
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "glob_main", ref, 0, t.main, &st);
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "rec_other", ref, 0, other, &st);
  OB_GLOBAL_VAR_DECLARE(t.ctx, t.g, "\x01s_hidden", ref, 0, child, &st);  // no name filter here
  OB_ADD_GLBSYM_VAR(t.ctx, t.g, "glob_main", 1, 0, 2);
  uint16_t n = 9;
  EXPECT_EQ(OB_GET_SHARED_VARS_OF_CLASS(t.ctx, t.g->id, 0, 0, t.main, &n), nullptr);
  EXPECT_EQ(n, 0);
  // Columns are the shared flag, the global flag and the class asked for. A class matches
  // variables of its own type and of its descendants: win_main also finds rec_child, but win_child
  // does not find glob_main. The int rec_count appears in no row.
  struct Case {
    uint16_t shared, global, cls;
    const char* names;
  } cases[] = {
      {1, 1, t.main, "rec_child;glob_main;\x01s_hidden;"},
      {1, 0, t.main, "rec_child;\x01s_hidden;"},
      {0, 1, t.main, "glob_main;"},
      {1, 1, child, "rec_child;\x01s_hidden;"},
      {0, 1, child, ""},
      {1, 1, other, "rec_other;"},
  };
  for (const Case& c : cases) {
    ObVarInfo* list = OB_GET_SHARED_VARS_OF_CLASS(t.ctx, t.g->id, c.shared, c.global, c.cls, &n);
    EXPECT_EQ(t.names(list, n), c.names) << c.shared << c.global << " " << c.cls;
    // An empty result is a null pointer, so there is nothing to free.
    EXPECT_EQ(list == nullptr, n == 0);
    if (list) KVSTG_FREE(t.storage, list);
  }
  EXPECT_EQ(OB_GET_SHARED_VARS_OF_CLASS(t.ctx, 77, 1, 1, t.main, &n), nullptr);
}

TEST(ObQuery, FunctionsAndTheirArguments) {
  Query t;
  ObConstPool* pool = t.g->typedef_rec->pool_rec;
  // Puts a string into the group's constant pool with its terminating zero, hence strlen + 1, and
  // returns its offset, which is how an argument refers to its name.
  auto text = [&](const char* s) {
    return (uint16_t)OB_ADD_CONST_DATA(t.ctx, pool, s, 0, 1, (uint32_t)strlen(s) + 1);
  };
  // The bounds text "[5]" checked below is made from this definition, which the items argument
  // reaches through its pool offset.
  ObArrayDef fixed{1, 1, 5};
  uint16_t def_at = (uint16_t)OB_ADD_CONST_DATA(t.ctx, pool, &fixed, 0, 1, sizeof fixed);
  ObFormalArg count = arg(OT_TYPE_INT, 1), items = arg(OT_TYPE_STRING, 0, 1), rest = arg(OT_TYPE_INT, 2);
  count.name_offset = text("a_count");
  items.name_offset = text("a_items");
  items.array_offset = def_at;
  // meth_sum returns an int with access 2. The final 2 on ext_call makes it external, so it gets
  // no script, and meth_none takes script index 1 although it is declared third.
  t.funcs(t.g, t.main, {{"meth_sum", {count, items, rest}, OT_TYPE_INT, 2},
                        {"ext_call", {}, OT_TYPE_STRING, 0, 2},
                        {"meth_none", {}, OT_TYPE_STRING}});
  t.func_script(t.g, t.main, "meth_sum", 0);
  t.func_script(t.g, t.main, "meth_none", 1);
  t.rebuild(t.g, t.main);
  ObClassHandle h = OB_CLASS_HANDLE(t.g->id, t.main);

  // A current routine is set up only to show that the query clears it.
  ObRoutineEntry dummy{};
  t.ctx->current_routine = &dummy;
  // The outputs start with values the query should not return, so one it fails to write is
  // noticed.
  uint16_t argc = 9, access = 9, flag = 9;
  const char *name = nullptr, *ret = nullptr, *lib = "x";
  ObFuncArgInfo* a = OB_GET_FUNC_INFO(t.ctx, h, 0, &argc, &name, &ret, &access, &lib, &flag);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(t.ctx->current_routine, nullptr);  // no routine is left current
  EXPECT_STREQ(name, "meth_sum");
  EXPECT_STREQ(ret, OT_GET_CLASS_NAME(t.ctx, nullptr, OT_TYPE_INT));
  EXPECT_EQ(access, 2);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(lib, nullptr);
  ASSERT_EQ(argc, 3);
  EXPECT_STREQ(v(a[0].name), "a_count");
  EXPECT_STREQ(v(a[0].type_name), OT_GET_CLASS_NAME(t.ctx, nullptr, OT_TYPE_INT));
  EXPECT_EQ(v(a[0].pass_mode), 1);
  EXPECT_EQ(v(a[0].kind), 0);
  EXPECT_EQ(v(a[0].bounds), nullptr);
  EXPECT_STREQ(v(a[1].name), "a_items");
  EXPECT_EQ(v(a[1].kind), 1);
  ASSERT_NE(v(a[1].bounds), nullptr);
  EXPECT_STREQ(v(a[1].bounds), "[5]");
  // An open list: the pass mode alone.
  EXPECT_EQ(v(a[2].pass_mode), 2);
  EXPECT_EQ(v(a[2].name), nullptr);
  EXPECT_EQ(v(a[2].type_name), nullptr);
  // The bounds string is a block of its own and has to be freed before the array that points to
  // it.
  KVSTG_FREE(t.storage, a[1].bounds);
  KVSTG_FREE(t.storage, a);

  // Function script index past the table, a value-type id and 0xC000: nothing.
  EXPECT_EQ(OB_GET_FUNC_INFO(t.ctx, h, 40, &argc, &name, &ret, &access, &lib, &flag), nullptr);
  // On failure the outputs are cleared, so the name from the successful call above does not
  // linger.
  EXPECT_EQ(argc, 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(OB_GET_FUNC_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, 0x3FFF), 0, &argc, &name, &ret, &access, &lib, &flag),
            nullptr);
  EXPECT_EQ(OB_GET_FUNCARG_INFO(t.ctx, OB_CLASS_HANDLE(t.g->id, OB_NO_CLASS), 0, &argc, &ret, &access), nullptr);

  // Listed functions skip external ones: listed number 1 is meth_none.
  a = OB_GET_FUNCARG_INFO(t.ctx, h, 0, &argc, &ret, &access);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(access, 2);
  KVSTG_FREE(t.storage, a[1].bounds);
  KVSTG_FREE(t.storage, a);
  access = 9;
  // A null result has two meanings here. Listed number 1 exists but has no arguments, so its
  // return type is still filled in; number 2 is past the end and leaves the return type null.
  EXPECT_EQ(OB_GET_FUNCARG_INFO(t.ctx, h, 1, &argc, &ret, &access), nullptr);  // no arguments
  EXPECT_EQ(argc, 0);
  EXPECT_EQ(access, 0);
  EXPECT_STREQ(ret, OT_GET_CLASS_NAME(t.ctx, nullptr, OT_TYPE_STRING));
  EXPECT_EQ(OB_GET_FUNCARG_INFO(t.ctx, h, 2, &argc, &ret, &access), nullptr);
  EXPECT_EQ(ret, nullptr);
}

TEST(ObQuery, FunctionSearchesWithoutAnApplication) {
  Query t;
  uint16_t n = 5;
  EXPECT_EQ(OB_GET_DLL_FUNC_NAMES(t.ctx, &n), nullptr);
  EXPECT_EQ(n, 0);
  ObClassHandle h = 0;
  EXPECT_EQ(OB_GET_GLOBAL_FUNC_INDEX(t.ctx, "func_none", &h), OB_NO_INDEX);
  EXPECT_EQ(OB_GET_GLOBAL_FUNC_INDEX(t.ctx, nullptr, &h), OB_NO_INDEX);
  kvtest::TempDir dir;
  std::string lib = dir.path() + "/none.kvl";
  EXPECT_EQ(OB_GET_FUNC_INDEX_IN_LIB(t.ctx, "func_none", lib.c_str(), &h), OB_NO_INDEX);
  // A failed search sets the handle to the "no group, no class" value instead of leaving the 0 it
  // started with.
  EXPECT_EQ(h, OB_CLASS_HANDLE(OB_NO_GROUP, OB_NO_CLASS));
}

}  // namespace

namespace {

// An application object and a function object in a stored library: the
// application class declares two external functions, the function object's
// class a scripted function published as a global function.
struct Linked {
  // Members are initialised in the order they are declared: lib needs dir, and ctx needs c.
  grouptest::Context c;
  kvtest::TempDir dir;
  std::string lib = dir.file("one.kvl");
  ObContext* ctx = c.ctx;
  int16_t app = -1, fun = -1;
  uint16_t app_cls = OB_NO_CLASS, fun_cls = OB_NO_CLASS;
  // The library is created and put on the library list before objects are declared in it. Both
  // objects are saved only at the end, when their functions and the global function entry are
  // complete.
  Linked() {
    grouptest::make_library(ctx, lib, {});
    c.set_liblist({lib});
    OB_SET_DEFAULT_APPL(ctx, lib.c_str(), "sales");
    app = object("sales", OB_SYSCLS_APPLICATION, &app_cls);
    fun = object("func_total", OB_SYSCLS_FUNCTION, &fun_cls);
    declare(rec(app), app_cls, {"ext_open", "ext_close"}, 2);
    ObGroup* f = rec(fun);
    declare(f, fun_cls, {"func_total"}, 0);
    // The class lookup takes the group by address, so it is given a copy, and f still names the
    // function object's group in the calls that follow.
    ObGroup* at = f;
    ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, &at, fun_cls);
    uint16_t status = 9;
    uint16_t symbol = ob_looksym_declare(ctx, &status, "func_total", &e->routines);
    // The symbol's value is the function's index in the class. This 0 is what the global function
    // searches are expected to return.
    e->routines.lookup->entries[symbol].value.data.w[0] = 0;
    ob_build_func_index_table(ctx, f, e);
    OB_ADD_GLBSYM_FUNC(ctx, f, "func_total", 1, fun_cls, symbol);
    for (int16_t id : {app, fun}) EXPECT_EQ(OB_GROUP_SAVE(ctx, id, lib.c_str(), 0), 1);
  }
  ObGroup* rec(int16_t id) { return ob_group_by_id(ctx, id); }
  // Declares a group of the given system class with one class of the same name in it. The group id
  // is returned and the class id goes out through cls.
  int16_t object(const char* name, uint16_t sysclass, uint16_t* cls) {
    int16_t id = OB_GROUP_DECLARE(ctx, lib.c_str(), name, sysclass);
    EXPECT_NE(id, OB_NO_GROUP) << name;
    uint16_t status = 9;
    *cls = OB_TYPE_DECLARE(ctx, rec(id), name, 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
    return id;
  }
  void declare(ObGroup* g, uint16_t cls, std::vector<const char*> names, uint16_t kind) {
    // Function declarations gather in a shared work area until OB_TYPE_PROCESS_FUNCS, so it is
    // emptied before a new class begins.
    ob_clear_func_work();
    for (const char* n : names) {
      uint16_t status = 9;
      // Kind 2 is the external form and is the only one given a library name; the scripted
      // function passes null.
      OB_TYPE_FUNC_DECL(ctx, g, cls, n, OT_TYPE_INT, 0, nullptr, 0, kind, kind == 2 ? "user.dll" : nullptr,
                        nullptr, 0, 0, 0, 0, &status);
      EXPECT_EQ(status, 0) << n;
    }
    OB_TYPE_PROCESS_FUNCS(ctx, g, cls);
  }
};

TEST(ObQuery, ApplicationFunctionsAndGlobalFunctionIndexes) {
  Linked t;
  uint16_t n = 0;
  const char** names = OB_GET_DLL_FUNC_NAMES(t.ctx, &n);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(names[0], "ext_open");
  EXPECT_STREQ(names[1], "ext_close");
  // One free releases the list; the names in it are not freed separately.
  KVSTG_FREE(t.c.storage, names);

  ObClassHandle h = 0;
  // The mixed case shows that the search ignores case. The result 0 is a valid index, and failure
  // is OB_NO_INDEX.
  EXPECT_EQ(OB_GET_GLOBAL_FUNC_INDEX(t.ctx, "Func_Total", &h), 0);
  EXPECT_EQ(h, OB_CLASS_HANDLE(t.fun, t.fun_cls));
  EXPECT_EQ(OB_GET_FUNC_INDEX_IN_LIB(t.ctx, "func_total", t.lib.c_str(), &h), 0);
  EXPECT_EQ(h, OB_CLASS_HANDLE(t.fun, t.fun_cls));
  EXPECT_EQ(OB_GET_FUNC_INDEX_IN_LIB(t.ctx, "func_none", t.lib.c_str(), &h), OB_NO_INDEX);
  EXPECT_EQ(h, OB_CLASS_HANDLE(OB_NO_GROUP, OB_NO_CLASS));

  // The function found by its global index: a scripted function of no library.
  uint16_t argc = 9, access = 9, flag = 9;
  const char *name = nullptr, *ret = nullptr, *library = "x";
  // Null here means only that there are no arguments: the name is still returned, and the library,
  // set to "x" before, becomes null for a scripted function.
  EXPECT_EQ(OB_GET_FUNC_INFO(t.ctx, OB_CLASS_HANDLE(t.fun, t.fun_cls), 0, &argc, &name, &ret, &access, &library,
                             &flag),
            nullptr);  // no arguments
  EXPECT_STREQ(name, "func_total");
  EXPECT_EQ(library, nullptr);
  EXPECT_EQ(argc, 0);
}

}  // namespace
