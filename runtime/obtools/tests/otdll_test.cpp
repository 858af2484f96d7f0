// External DLL calls on the test library kvdlltest (tests/dlllib): every
// by-value type in its slot, every result type, by-reference scalars written
// in place, strings handed over as the value's own copy, C blocks of nested
// structures and arrays (with an inline fixed blob) copied back, the library
// list and its case-sensitive names, the entry address cache, a stack left
// off (542, and the null result after "continue") and the exact texts of
// 510, 514, 515 and 542.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "../../objmgr/tests/membertest.h"
#include "../../semfuncs/tests/smtest.h"
#include "dlllib/kvdlltest.h"
#include "engine/rterror.h"
#include "engine/rtevent.h"
#include "objmgr/obmembers.h"
#include "kvutil/osstdarg.h"
#include "kvutil/shlist.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obfields.h"
#include "ob/obinst.h"
#include "ot/otarray.h"
#include "ot/otdecml.h"
#include "ot/otdll.h"
#include "ot/otreturn.h"
#include "ot/otvalue.h"
#include "rt/rtrun.h"
#include "win16/module.h"
#include "win16/testhooks.h"

namespace {

using membertest::arg;
using membertest::v;

using smtest::pointer;
using smtest::value;

std::string library_file(const char* name = "kvdlltest.dll") { return kvdll_library_file(name); }

// The argument record of a by-reference parameter: it refers to the cell.
OtValue ref(OtValue* cell) { return pointer(OT_FLAGS_ARGREF, cell->type, cell); }

// The test library's record of what its entries saw (the library stays
// loaded for the test program's life, so the record does too).
KvdllSeen* seen() {
  static KvdllSeenFn fn = nullptr;
  if (!fn) fn = (KvdllSeenFn)GetProcAddress(LoadLibrary(library_file().c_str()), "kvdll_seen");
  return fn ? fn() : nullptr;
}

// A class "win_ext" in group "win_dll" whose external functions are declared on
// the test library; an engine context that names the manager; the classes
// rec_inner {double x; int y} with its instance image, for default instances.
struct Dll : membertest::Members {
  RtEngineContext engine;
  ObGroup* g = group("win_dll");
  uint16_t cls = declare(g, "win_ext");
  uint16_t s_inner = declare(g, "rec_inner");
  uint16_t s_rec = declare(g, "rec_rec");
  std::string lib = library_file();
  std::vector<std::string> names;

  struct Decl {
    const char* name;
    uint16_t return_type;
    std::vector<ObFormalArg> args;
    const char* alias = nullptr;  // the exported name, when not the script name
    std::string library = "";     // the test library when empty
  };

  Dll() {
    memset(&engine, 0, sizeof engine);
    engine.ob = ctx;
    engine.app_class = OB_CLASS_HANDLE(-1, OB_NO_CLASS);
    ctx->engine = &engine;
    ctx->current_group = g;
    g->complex = ob_init_complex(ctx, 10, g->pool);
    rt_event_reset();
    rt_error_reset();
    w16::msgbox_clear_log();
    uint16_t iv = 0, st = 0;
    OB_TYPE_FIELD_DECL(ctx, g, s_inner, "x", OT_FLAGS_POINTER, 0, OT_TYPE_DOUBLE, nullptr, &iv, &st);
    OB_TYPE_FIELD_DECL(ctx, g, s_inner, "y", OT_FLAGS_INT16, 0, OT_TYPE_INT, nullptr, &iv, &st);
    EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(ctx, g, s_inner), 0);
    memset(seen(), 0, sizeof *seen());
  }
  ~Dll() {
    // What the end of the run does with the library list.
    if (ShList* list = engine.dlls) {
      ShListNode* n = list->first;
      for (uint16_t i = 0; n && i < list->count; ++i, n = n->next) {
        OtDllCacheEntry* e = static_cast<OtDllCacheEntry*>(n->item);
        OS_CLOSELIB(e->module);
        KVSTG_FREE(storage, e->name);
        KVSTG_FREE(storage, e);
      }
      SHLIST_DELETE(list);
    }
    ctx->current_group = nullptr;
    rt_error_reset();
    rt_event_reset();
  }

  // Declares the external functions of win_ext anew (kind 2), in order.
  void declare_funcs(std::vector<Decl> list) {
    ob_clear_func_work();
    names.clear();
    for (auto& d : list) {
      uint16_t status = 9;
      std::string file = d.library.empty() ? lib : d.library;
      OB_TYPE_FUNC_DECL(ctx, g, cls, d.name, d.return_type, 0, d.args.empty() ? nullptr : d.args.data(),
                        (uint16_t)d.args.size(), 2, file.c_str(), d.alias, 0, 0, 0, 0, &status);
      EXPECT_EQ(status, 0) << d.name;
      names.push_back(d.name);
    }
    ASSERT_NE(OB_TYPE_PROCESS_FUNCS(ctx, g, cls), 0xFFFF);
  }
  ObClassEntry* ext() { return entry(g, cls); }
  ObFuncListEntry* routine(const char* name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return &ext()->func_list[i];
    ADD_FAILURE() << name;
    return nullptr;
  }
  int16_t call(const char* name, std::vector<OtValue>& args) {
    return ot_call_external(ctx, ext(), name, args.empty() ? nullptr : args.data(), (uint16_t)args.size(),
                            routine(name));
  }
  OtValue result() {
    int16_t group = 0;
    return *ot_fetch_return_val(ctx, &group);
  }

  // Values with their data in the result sub-pool.
  OtValue text(const char* s) { return pointer(OT_FLAGS_POINTER, OT_TYPE_STRING, OBSTRDUP(ctx, s, ctx->result_pool)); }
  OtValue dbl(double d) {
    void* b = KVSTG_ALLOC(storage, 8, ctx->result_pool);
    memcpy(b, &d, 8);
    return pointer(OT_FLAGS_POINTER, OT_TYPE_DOUBLE, b);
  }
  OtValue dec(double d) {
    void* b = KVSTG_ALLOC(storage, 16, ctx->result_pool);
    ot_decimal()->from_double(b, &d);
    return pointer(OT_FLAGS_POINTER, OT_TYPE_DECIMAL, b);
  }
  OtValue blob(std::vector<uint8_t> bytes, bool fixed = false) {
    uint32_t n = (uint32_t)bytes.size();
    uint8_t* b = (uint8_t*)KVSTG_ALLOC(storage, n + 5, ctx->result_pool);
    memcpy(b, &n, 4);
    memcpy(b + 4, bytes.data(), n);
    b[4 + n] = 0;
    return pointer((uint16_t)(OT_FLAGS_POINTER | (fixed ? 1 : 0)), OT_TYPE_BLOB, b);
  }
  OtValue when(uint16_t type, uint8_t first) {
    uint8_t* b = (uint8_t*)KVSTG_ALLOC(storage, 12, ctx->result_pool);
    for (int k = 0; k < 12; ++k) b[k] = (uint8_t)(first + k);
    return pointer(OT_FLAGS_POINTER, type, b);
  }
  double double_of(const OtValue& x) {
    double d = 0;
    OtValue c = x;
    OT_GET_DOUBLE_VALUE(ctx, &c, &d);
    return d;
  }

  // An array value of the group holding the items.
  OtValue array(uint16_t item_type, uint16_t item_flags, std::vector<OtValue> items) {
    uint32_t n = (uint32_t)items.size();
    uint8_t* st = (uint8_t*)KVSTG_ALLOC(storage, 4 + 8 * n, g->pool);
    memset(st, 0, 4);
    memcpy(st + 4, items.data(), 8 * n);
    OtValue a;
    memset(&a, 0, sizeof a);
    ot_reset_array_to_decl(ctx, g, item_type, item_flags, st, n, &a);
    return a;
  }
  OtValue* items(const OtValue& a) {
    uint16_t n = 0;
    OtValue c = a;
    return (OtValue*)((uint8_t*)OT_GET_ARRAY_VALUES(ctx, &c, &n) + 4);
  }
  // A structure instance of the class holding the fields (embedded).
  OtValue structure(uint16_t c, std::vector<OtValue> fields) {
    uint16_t slot = ob_add_complex(ctx, g->complex);
    auto* cells = (OtValue*)KVSTG_ALLOC(storage, 8 * fields.size(), g->complex->pool);
    memcpy(cells, fields.data(), 8 * fields.size());
    OtValue cell = pointer(OT_FLAGS_POINTER, c, cells);
    ob_complex_fill_instance(slot, 0, (uint16_t)fields.size(), &cell, -1, -1, g->complex);
    OtValue r = value(OT_FLAGS_INSTREF | OT_FLAG_EMBEDDED, c, 0);
    r.data.w[0] = (uint16_t)g->id;
    r.data.w[1] = (uint16_t)(slot | OB_SLOT_GROUP_LEVEL);
    return r;
  }
  // A structure of rec_inner that holds no instance yet.
  OtValue no_instance(uint16_t c) {
    OtValue r = value(OT_FLAGS_INSTREF | OT_FLAG_EMBEDDED | OT_FLAG_NULL, c, 0);
    r.data.w[0] = (uint16_t)g->id;
    r.data.w[1] = OT_NO_SLOT;
    return r;
  }
  OtValue* fields(const OtValue& s) {
    uint16_t n = 0;
    return ob_get_instance_data(&n, ctx, s.data.s[1], s.data.s[0]);
  }
  uint16_t library_count() const { return engine.dlls ? engine.dlls->count : 0; }
  // kvdll_every: one parameter of each type by value.
  static Decl every() {
    return {"kvdll_every",
            OT_TYPE_LONG,
            {arg(OT_TYPE_INT, 1), arg(OT_TYPE_UINT, 1), arg(OT_TYPE_BOOLEAN, 1), arg(OT_TYPE_CHAR, 1),
             arg(OT_TYPE_LONG, 1), arg(OT_TYPE_ULONG, 1), arg(OT_TYPE_REAL, 1), arg(OT_TYPE_DOUBLE, 1),
             arg(OT_TYPE_DECIMAL, 1), arg(OT_TYPE_STRING, 1), arg(OT_TYPE_BLOB, 1), arg(OT_TYPE_DATE, 1),
             arg(OT_TYPE_TIME, 1), arg(OT_TYPE_DATETIME, 1)}};
  }
};

TEST(OtDll, EveryByValueTypeArrivesInItsSlotFromTheLastParameterUp) {
  Dll t;
  t.declare_funcs({t.every()});
  OtValue real = value(OT_FLAGS_REAL, OT_TYPE_REAL, 0);
  real.data.real = 2.5f;
  // The int argument is a long value: it is converted to the declared type.
  std::vector<OtValue> args = {value(OT_FLAGS_INT32, OT_TYPE_LONG, (uint32_t)-2),
                               value(OT_FLAGS_INT16, OT_TYPE_UINT, 0xFFFE),
                               value(OT_FLAGS_INT16, OT_TYPE_BOOLEAN, 1),
                               value(OT_FLAGS_INT16, OT_TYPE_CHAR, 'q'),
                               value(OT_FLAGS_INT32, OT_TYPE_LONG, 100000),
                               value(OT_FLAGS_INT32, OT_TYPE_ULONG, 0xFFFFFFF0u),
                               real,
                               t.dbl(-7.25),
                               t.dec(12.5),
                               t.text("hello"),
                               t.blob({9, 8, 7, 6}),
                               t.when(OT_TYPE_DATE, 10),
                               t.when(OT_TYPE_TIME, 30),
                               t.when(OT_TYPE_DATETIME, 50)};
  ASSERT_EQ(t.call("kvdll_every", args), 1);
  EXPECT_EQ(rt_error_count(), 0);
  KvdllSeen* s = seen();
  EXPECT_EQ(v(s->i), -2);
  EXPECT_EQ(v(s->high_i), 0xFFFF);  // int: sign-extended to its slot
  EXPECT_EQ(v(s->ui), 0xFFFE);
  EXPECT_EQ(v(s->high_ui), 0);      // uint, boolean, char: zero-extended
  EXPECT_EQ(v(s->b), 1);
  EXPECT_EQ(v(s->high_b), 0);
  EXPECT_EQ(v(s->c), 'q');
  EXPECT_EQ(v(s->high_c), 0);
  EXPECT_EQ(v(s->l), 100000);
  EXPECT_EQ(v(s->ul), 0xFFFFFFF0u);
  EXPECT_EQ(v(s->r), 2.5f);
  EXPECT_EQ(v(s->d), -7.25);
  EXPECT_EQ(v(s->dec), 12.5);  // a decimal reaches the DLL as a double
  EXPECT_STREQ(s->s, "hello");
  EXPECT_EQ(memcmp(s->blob, "\x09\x08\x07\x06", 4), 0);  // past the blob's length
  EXPECT_EQ(v(s->date[0]), 10);
  EXPECT_EQ(v(s->time[11]), 41);
  EXPECT_EQ(v(s->datetime[5]), 55);
  OtValue r = t.result();
  EXPECT_EQ(v(r.flags), OT_FLAGS_INT32);
  EXPECT_EQ(v(r.type), OT_TYPE_LONG);
  EXPECT_EQ(v(r.data.i32), 99998);
}

// A declaration's second and later calls use what the first one found out
// (group, descriptors, entry, library): the library sees the same bytes and
// the result is the same, whether the arguments are read inline or need
// the full conversions; a descriptor or the declaration changed in place
// is followed at the next call.
TEST(OtDll, LaterCallsOfADeclarationConvertAsTheFirst) {
  Dll t;
  t.declare_funcs({t.every(),
                   {"twice", OT_TYPE_LONG, {arg(OT_TYPE_LONG, 1)}, "kvdll_ret32"},
                   {"kvdll_ref_long", OT_TYPE_VOID, {arg(OT_TYPE_LONG, 0)}}});
  OtValue real = value(OT_FLAGS_REAL, OT_TYPE_REAL, 0);
  real.data.real = -0.75f;
  OtStackEntry entry;  // a long handed on as a reference pass mode by value
  memset(&entry, 0, sizeof entry);
  entry.value = value(OT_FLAGS_INT32, OT_TYPE_LONG, 0x12345);
  OtValue as_real = value(OT_FLAGS_REAL, OT_TYPE_REAL, 0);  // converted to an int parameter
  as_real.data.real = 7.0f;
  std::vector<OtValue> args = {as_real,
                               value(OT_FLAGS_INT32, OT_TYPE_LONG, 0x1FFFF),  // cut to a uint
                               value(OT_FLAGS_INT16, OT_TYPE_BOOLEAN, 1),
                               value(OT_FLAGS_INT16, OT_TYPE_CHAR, 'z'),
                               pointer(OT_FLAGS_ARGREF, OT_TYPE_LONG, &entry),
                               value(OT_FLAGS_INT16, OT_TYPE_INT, (uint16_t)-3),  // sign-extended to a ulong
                               real,
                               value(OT_FLAGS_INT16, OT_TYPE_UINT, 40000),  // read as a double
                               t.dbl(3.5),
                               t.text("again"),
                               t.blob({1, 2, 3}),
                               t.when(OT_TYPE_DATE, 20),
                               t.when(OT_TYPE_TIME, 40),
                               t.when(OT_TYPE_DATETIME, 60)};
  std::vector<KvdllSeen> saw;
  std::vector<OtValue> results;
  for (int round = 0; round < 3; ++round) {
    memset(seen(), 0, sizeof *seen());
    ASSERT_EQ(t.call("kvdll_every", args), 1) << round;
    saw.push_back(*seen());
    results.push_back(t.result());
  }
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(v(saw[0].i), 7);
  EXPECT_EQ(v(saw[0].ui), 0xFFFF);
  EXPECT_EQ(v(saw[0].l), 0x12345);
  EXPECT_EQ(v(saw[0].ul), 0xFFFFFFFDu);
  EXPECT_EQ(v(saw[0].d), 40000.0);
  EXPECT_STREQ(saw[0].s, "again");
  for (int round = 1; round < 3; ++round) {
    EXPECT_EQ(memcmp(&saw[round], &saw[0], offsetof(KvdllSeen, rec)), 0) << round;
    EXPECT_EQ(memcmp(&results[round], &results[0], sizeof(OtValue)), 0) << round;
  }

  // A declaration of one parameter, called again and again.
  std::vector<OtValue> one = {value(OT_FLAGS_INT32, OT_TYPE_LONG, 41)};
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(t.call("twice", one), 1);
    EXPECT_EQ(v(t.result().data.u32), 42u);
  }
  // Values of other types for the same parameter between calls: each is
  // read as its own type (an int sign-extended, a uint zero-extended).
  for (int round = 0; round < 4; ++round) {  // each type twice in a row, then the next
    std::vector<OtValue> as_int = {value(OT_FLAGS_INT16, OT_TYPE_INT, (uint16_t)-3)};
    std::vector<OtValue> as_uint = {value(OT_FLAGS_INT16, OT_TYPE_UINT, 40000)};
    for (int again = 0; again < 2; ++again) {
      ASSERT_EQ(t.call("twice", round % 2 ? as_uint : as_int), 1);
      EXPECT_EQ(v(t.result().data.u32), round % 2 ? 40001u : 0xFFFFFFFEu) << round;
    }
    ASSERT_EQ(t.call("twice", one), 1);
    EXPECT_EQ(v(t.result().data.u32), 42u) << round;
  }
  // A descriptor changed in place (long to int): the int conversion.
  ObFormalArg* formal = const_cast<ObFormalArg*>(ob_member_func_args(t.g, *t.routine("twice")->decl));
  ASSERT_NE(formal, nullptr);
  one = {value(OT_FLAGS_INT32, OT_TYPE_LONG, 0x1FFFF)};
  ASSERT_EQ(t.call("twice", one), 1);
  EXPECT_EQ(v(t.result().data.u32), 0x20000u);
  formal[0].type = OT_TYPE_INT;
  ASSERT_EQ(t.call("twice", one), 1);
  EXPECT_EQ(v(t.result().data.u32), 0u);  // -1 sign-extended, plus one
  formal[0].type = OT_TYPE_LONG;
  // The declaration's return type changed in place: the result follows.
  t.routine("twice")->decl->return_type = OT_TYPE_INT;
  ASSERT_EQ(t.call("twice", one), 1);
  EXPECT_EQ(v(t.result().flags), OT_FLAGS_INT16);
  EXPECT_EQ(v(t.result().data.w[0]), 0u);
  t.routine("twice")->decl->return_type = OT_TYPE_LONG;

  // By reference: a null variable written by the library loses its null
  // flag on every call, not only the first.
  for (int round = 0; round < 3; ++round) {
    OtValue none = value(OT_FLAGS_INT32 | OT_FLAG_NULL, OT_TYPE_LONG, 0);
    std::vector<OtValue> r = {ref(&none)};
    ASSERT_EQ(t.call("kvdll_ref_long", r), 1) << round;
    EXPECT_EQ(v(none.data.i32), 7) << round;
    EXPECT_EQ(v(none.flags) & OT_FLAG_NULL, 0) << round;
  }
}

// Every declared return type, through exports that answer what their
// argument makes of it.
TEST(OtDll, EveryResultTypeIsConvertedIntoTheReturnSlot) {
  Dll t;
  t.declare_funcs({{"func_int", OT_TYPE_INT, {arg(OT_TYPE_INT, 1)}, "kvdll_ret16"},
                   {"func_uint", OT_TYPE_UINT, {arg(OT_TYPE_UINT, 1)}, "kvdll_ret16"},
                   {"func_bool", OT_TYPE_BOOLEAN, {arg(OT_TYPE_INT, 1)}, "kvdll_ret16"},
                   {"func_char", OT_TYPE_CHAR, {arg(OT_TYPE_CHAR, 1)}, "kvdll_ret16"},
                   {"func_long", OT_TYPE_LONG, {arg(OT_TYPE_LONG, 1)}, "kvdll_ret32"},
                   {"func_ulong", OT_TYPE_ULONG, {arg(OT_TYPE_ULONG, 1)}, "kvdll_ret32"},
                   {"func_real", OT_TYPE_REAL, {arg(OT_TYPE_REAL, 1)}, "kvdll_ret_real"},
                   {"func_double", OT_TYPE_DOUBLE, {arg(OT_TYPE_DOUBLE, 1)}, "kvdll_ret_double"},
                   {"func_area", OT_TYPE_DOUBLE, {arg(OT_TYPE_DOUBLE, 1)}, "kvdll_ret_double_area"},
                   {"func_dec", OT_TYPE_DECIMAL, {arg(OT_TYPE_DECIMAL, 1)}, "kvdll_ret_double"},
                   {"func_string", OT_TYPE_STRING, {arg(OT_TYPE_INT, 1)}, "kvdll_ret_string"},
                   {"func_date", OT_TYPE_DATE, {arg(OT_TYPE_INT, 1)}, "kvdll_ret_date"},
                   {"func_void", OT_TYPE_VOID, {arg(OT_TYPE_LONG, 1)}, "kvdll_ret_void"}});
  struct Row {
    const char* name;
    OtValue argument;
    uint16_t flags;
    uint32_t data;
  };
  OtValue real = value(OT_FLAGS_REAL, OT_TYPE_REAL, 0);
  real.data.real = 1.25f;
  float two_and_half = 2.5f;
  uint32_t real_bits;
  memcpy(&real_bits, &two_and_half, 4);
  const Row rows[] = {
      {"func_int", value(OT_FLAGS_INT16, OT_TYPE_INT, (uint16_t)-5), OT_FLAGS_INT16, (uint16_t)-4},
      {"func_uint", value(OT_FLAGS_INT16, OT_TYPE_UINT, 0xFFFF), OT_FLAGS_INT16, 0},
      {"func_bool", value(OT_FLAGS_INT16, OT_TYPE_INT, 0), OT_FLAGS_INT16, 1},
      {"func_char", value(OT_FLAGS_INT16, OT_TYPE_CHAR, 'a'), OT_FLAGS_INT16, 'b'},
      {"func_long", value(OT_FLAGS_INT32, OT_TYPE_LONG, 0x7FFFFFFF), OT_FLAGS_INT32, 0x80000000u},
      {"func_ulong", value(OT_FLAGS_INT32, OT_TYPE_ULONG, 41), OT_FLAGS_INT32, 42},
      {"func_real", real, OT_FLAGS_REAL, real_bits},
  };
  for (const Row& row : rows) {
    std::vector<OtValue> args = {row.argument};
    ASSERT_EQ(t.call(row.name, args), 1) << row.name;
    OtValue r = t.result();
    EXPECT_EQ(v(r.flags), row.flags) << row.name;
    EXPECT_EQ(v(r.type), v(t.routine(row.name)->decl->return_type)) << row.name;
    uint32_t data = row.flags == OT_FLAGS_INT16 ? r.data.w[0] : r.data.u32;
    EXPECT_EQ(data, row.data) << row.name;
  }

  // Doubles: from the x87 stack, and written into the hidden result area.
  std::vector<OtValue> args = {t.dbl(10.0)};
  ASSERT_EQ(t.call("func_double", args), 1);
  double d = 0;
  int16_t group = 0;
  OtValue* r = ot_fetch_return_double(t.ctx, &d, &group);
  EXPECT_EQ(v(r->flags), OT_FLAGS_POINTER);
  EXPECT_EQ(d, 2.5);
  ASSERT_EQ(t.call("func_area", args), 1);
  ot_fetch_return_double(t.ctx, &d, &group);
  EXPECT_EQ(d, 9.0);
  // A decimal: sent as a double, its double result made a decimal.
  args = {t.dec(3.0)};
  ASSERT_EQ(t.call("func_dec", args), 1);
  uint8_t dec[16];
  r = ot_fetch_return_dec(t.ctx, dec, &group);
  EXPECT_EQ(v(r->type), OT_TYPE_DECIMAL);
  double back = 0;
  ot_decimal()->to_double(&back, dec);
  EXPECT_EQ(back, 0.75);

  // A string is copied; a null string pointer gives an empty string.
  for (uint16_t which : {1, 0}) {
    args = {value(OT_FLAGS_INT16, OT_TYPE_INT, which)};
    ASSERT_EQ(t.call("func_string", args), 1);
    OtValue s = t.result();
    EXPECT_EQ(v(s.flags), OT_FLAGS_POINTER);
    ASSERT_NE(v(s.data.ptr), nullptr);
    EXPECT_STREQ((const char*)s.data.ptr, which ? "from the library" : "");
  }
  // A date is copied; a null pointer gives 12 zero bytes.
  for (uint16_t which : {1, 0}) {
    args = {value(OT_FLAGS_INT16, OT_TYPE_INT, which)};
    ASSERT_EQ(t.call("func_date", args), 1);
    OtValue s = t.result();
    EXPECT_EQ(v(s.type), OT_TYPE_DATE);
    const uint8_t* p = (const uint8_t*)s.data.ptr;
    EXPECT_EQ(p[0], which ? 1 : 0);
    EXPECT_EQ(p[4], which ? 99 : 0);
  }
  // Void: the call succeeds and stores nothing.
  ot_clear_return(t.ctx);
  args = {value(OT_FLAGS_INT32, OT_TYPE_LONG, 77)};
  ASSERT_EQ(t.call("func_void", args), 1);
  EXPECT_EQ(v(seen()->void_arg), 77);
  EXPECT_EQ(ot_return_is_set(t.ctx), 0);
  EXPECT_EQ(rt_error_count(), 0);
}

TEST(OtDll, ByReferenceScalarsAreWrittenInPlace) {
  Dll t;
  t.declare_funcs({{"kvdll_ref_long", OT_TYPE_VOID, {arg(OT_TYPE_LONG, 0)}},
                   {"by_value_long", OT_TYPE_LONG, {arg(OT_TYPE_LONG, 3)}, "kvdll_ret32"},
                   {"kvdll_ref_int", OT_TYPE_VOID, {arg(OT_TYPE_INT, 0)}},
                   {"kvdll_ref_double", OT_TYPE_VOID, {arg(OT_TYPE_DOUBLE, 0)}},
                   {"kvdll_scribble", OT_TYPE_INT, {arg(OT_TYPE_STRING, 0)}},
                   {"blob_ref", OT_TYPE_INT, {arg(OT_TYPE_BLOB, 0)}, "kvdll_scribble"},
                   {"blob_value", OT_TYPE_INT, {arg(OT_TYPE_BLOB, 1)}, "kvdll_scribble"}});
  // A blob of fixed size not made yet (its size alone) gets its bytes
  // before the call: the library is handed them, not a null pointer.
  for (const char* f : {"blob_ref", "blob_value"}) {
    OtValue fixed = value(OT_FLAGS_INT32 | 1, OT_TYPE_BLOB, 4);
    std::vector<OtValue> blob = {std::string(f) == "blob_ref" ? ref(&fixed) : fixed};
    ASSERT_EQ(t.call(f, blob), 1) << f;
    EXPECT_EQ(v(t.result().data.s[0]), 0) << f;  // four zero bytes, not -1 for a null pointer
  }
  OtValue l = value(OT_FLAGS_INT32, OT_TYPE_LONG, 5);
  std::vector<OtValue> args = {ref(&l)};
  ASSERT_EQ(t.call("kvdll_ref_long", args), 1);
  EXPECT_EQ(v(l.data.i32), 57);
  ASSERT_EQ(t.call("kvdll_ref_long", args), 1);
  EXPECT_EQ(v(l.data.i32), 577);
  // A plain value where a reference is declared (a caller without a
  // variable, as the grid engine's calls are): the record is its own cell.
  args = {value(OT_FLAGS_INT32, OT_TYPE_LONG, 2)};
  ASSERT_EQ(t.call("kvdll_ref_long", args), 1);
  EXPECT_EQ(v(args[0].data.i32), 27);

  // A record of a reference pass mode (3 to 7) by value: the stack entry's
  // value is taken, and the DLL's change stays in the block of the call.
  OtStackEntry entry;
  memset(&entry, 0, sizeof entry);
  entry.value = value(OT_FLAGS_INT32, OT_TYPE_LONG, 4);
  args = {pointer(OT_FLAGS_ARGREF, OT_TYPE_LONG, &entry)};
  ASSERT_EQ(t.call("by_value_long", args), 1);
  EXPECT_EQ(v(t.result().data.i32), 5);
  EXPECT_EQ(v(entry.value.data.i32), 4);

  OtValue i = value(OT_FLAGS_INT16, OT_TYPE_INT, 1);
  args = {ref(&i)};
  ASSERT_EQ(t.call("kvdll_ref_int", args), 1);
  EXPECT_EQ(v(i.data.s[0]), -2);

  OtValue d = t.dbl(1.0);
  void* storage = d.data.ptr;
  args = {ref(&d)};
  ASSERT_EQ(t.call("kvdll_ref_double", args), 1);
  EXPECT_EQ(t.double_of(d), 1.5);
  EXPECT_EQ(v(d.data.ptr), storage);
  // A double variable without its 8 bytes yet is given them first.
  OtValue fresh = pointer(OT_FLAGS_POINTER | OT_FLAG_NULL, OT_TYPE_DOUBLE, nullptr);
  args = {ref(&fresh)};
  ASSERT_EQ(t.call("kvdll_ref_double", args), 1);
  ASSERT_NE(v(fresh.data.ptr), nullptr);
  EXPECT_EQ(t.double_of(fresh), 0.5);
  EXPECT_EQ(v(fresh.flags) & OT_FLAG_NULL, 0);  // written: null no longer
  // A null long that the library writes loses its null flag too.
  OtValue none = value(OT_FLAGS_INT32 | OT_FLAG_NULL, OT_TYPE_LONG, 0);
  args = {ref(&none)};
  ASSERT_EQ(t.call("kvdll_ref_long", args), 1);
  EXPECT_EQ(v(none.data.i32), 7);
  EXPECT_EQ(v(none.flags) & OT_FLAG_NULL, 0);

  // A string's characters overwritten in place: the same storage.
  OtValue s = t.text("Moe");
  char* chars = (char*)s.data.ptr;
  args = {ref(&s)};
  ASSERT_EQ(t.call("kvdll_scribble", args), 1);
  EXPECT_EQ(v(s.data.ptr), chars);
  EXPECT_STREQ(chars, "Joe");
  EXPECT_EQ(v(t.result().data.s[0]), 3);
}

// A DLL that writes the buffer of a constant text cannot reach the group's
// constant: the value (or the variable) gets its own copy first.
TEST(OtDll, AStringHandedToTheLibraryIsTheValuesOwnCopy) {
  Dll t;
  t.declare_funcs({{"by_value", OT_TYPE_INT, {arg(OT_TYPE_STRING, 1)}, "kvdll_scribble"},
                   {"by_ref", OT_TYPE_INT, {arg(OT_TYPE_STRING, 0)}, "kvdll_scribble"}});
  ObConstRef k = OB_SET_CONST(t.ctx, t.g, "constant", 0, 1, 9);
  OtValue c = value(OT_FLAGS_CONSTREF, OT_TYPE_STRING, k);
  std::vector<OtValue> args = {c};
  ASSERT_EQ(t.call("by_value", args), 1);
  EXPECT_STREQ((const char*)OB_GET_CONST(t.ctx, t.g, k), "constant");
  ASSERT_EQ(OT_VALUE_KIND(&args[0]), OT_KIND_POINTER);  // the caller releases the copy
  EXPECT_STREQ((const char*)args[0].data.ptr, "Jonstant");

  OtValue var = c;
  args = {ref(&var)};
  ASSERT_EQ(t.call("by_ref", args), 1);
  EXPECT_STREQ((const char*)OB_GET_CONST(t.ctx, t.g, k), "constant");
  ASSERT_EQ(OT_VALUE_KIND(&var), OT_KIND_POINTER);
  EXPECT_STREQ((const char*)var.data.ptr, "Jonstant");
}

// rec_rec {int id; long total; char code; string name; blob{4} tag;
// int nums[3]; rec_inner inner} as a 31-byte C block; by reference every
// change comes back, by value none does.
TEST(OtDll, NestedStructureAndArrayBlocksCopyBack) {
  Dll t;
  t.declare_funcs({{"by_ref", OT_TYPE_INT, {arg(t.s_rec, 0)}, "kvdll_struct"},
                   {"by_value", OT_TYPE_INT, {arg(t.s_rec, 1)}, "kvdll_struct"},
                   {"kvdll_names", OT_TYPE_VOID, {arg(t.s_rec, 0)}}});
  auto make = [&] {
    OtValue nums = t.array(OT_TYPE_INT, OT_FLAGS_INT16,
                           {value(OT_FLAGS_INT16, OT_TYPE_INT, 1), value(OT_FLAGS_INT16, OT_TYPE_INT, 2),
                            value(OT_FLAGS_INT16, OT_TYPE_INT, 3)});
    OtValue inner = t.structure(t.s_inner, {t.dbl(0.25), value(OT_FLAGS_INT16, OT_TYPE_INT, 9)});
    return t.structure(t.s_rec, {value(OT_FLAGS_INT16, OT_TYPE_INT, 41), value(OT_FLAGS_INT32, OT_TYPE_LONG, 1000),
                                 value(OT_FLAGS_INT16, OT_TYPE_CHAR, 'c'), t.text("first"),
                                 t.blob({1, 2, 3, 4}, true), nums, inner});
  };
  OtValue rec = make();
  OtValue* f = t.fields(rec);
  char* name = (char*)f[3].data.ptr;
  std::vector<OtValue> args = {ref(&rec)};
  ASSERT_EQ(t.call("by_ref", args), 1);
  EXPECT_EQ(v(t.result().data.s[0]), 41);
  // What the DLL saw: the fields without padding, the blob inline.
  KvdllSeen* s = seen();
  EXPECT_EQ(v(s->rec.id), 41);
  EXPECT_EQ(v(s->rec.total), 1000);
  EXPECT_EQ(v(s->rec.code), 'c');
  EXPECT_STREQ(s->rec_name, "first");
  EXPECT_EQ(memcmp(s->rec.tag, "\x01\x02\x03\x04", 4), 0);
  EXPECT_EQ(v(s->rec.nums[2]), 3);
  EXPECT_EQ(v(s->rec.inner.x), 0.25);
  EXPECT_EQ(v(s->rec.inner.y), 9);
  // What came back.
  f = t.fields(rec);
  EXPECT_EQ(v(f[0].data.s[0]), 42);
  EXPECT_EQ(v(f[1].data.i32), 2000);
  EXPECT_EQ(v(f[2].data.w[0]), 'Z');
  ASSERT_EQ(OT_VALUE_KIND(&f[3]), OT_KIND_POINTER);
  EXPECT_NE(v(f[3].data.ptr), (void*)name);  // the DLL's new pointer: a copy of its text
  EXPECT_STREQ((const char*)f[3].data.ptr, "renamed");
  EXPECT_EQ(memcmp((uint8_t*)f[4].data.ptr + 4, "\x04\x03\x02\x01", 4), 0);  // in place
  OtValue* n = t.items(f[5]);
  EXPECT_EQ(v(n[0].data.s[0]), 10);
  EXPECT_EQ(v(n[2].data.s[0]), 30);
  OtValue* in = t.fields(f[6]);
  EXPECT_EQ(t.double_of(in[0]), 1.75);
  EXPECT_EQ(v(in[1].data.s[0]), -1);

  // An empty text set by the DLL makes the field a null string.
  args = {ref(&rec)};
  ASSERT_EQ(t.call("kvdll_names", args), 1);
  f = t.fields(rec);
  EXPECT_TRUE(v(f[3].flags) & OT_FLAG_NULL);

  // By value: the DLL works on the block only.
  OtValue other = make();
  args = {other};
  ASSERT_EQ(t.call("by_value", args), 1);
  f = t.fields(other);
  EXPECT_EQ(v(f[0].data.s[0]), 41);
  EXPECT_STREQ((const char*)f[3].data.ptr, "first");
  EXPECT_EQ(v(t.items(f[5])[0].data.s[0]), 1);
  EXPECT_EQ(rt_error_count(), 0);
}

// An array of structures: an item without an instance gets its default
// instance first; a null item the DLL leaves alone stays null; char items
// take one byte each.
TEST(OtDll, ArrayItemsAreConvertedAndCopiedBack) {
  Dll t;
  t.declare_funcs({{"kvdll_inners", OT_TYPE_VOID, {arg(t.s_inner, 0)}},
                   {"kvdll_chars", OT_TYPE_VOID, {arg(OT_TYPE_CHAR, 0)}},
                   {"kvdll_ref_int", OT_TYPE_VOID, {arg(OT_TYPE_INT, 0)}}});
  OtValue a = t.array(t.s_inner, OT_FLAGS_INSTREF | OT_FLAG_EMBEDDED,
                      {t.structure(t.s_inner, {t.dbl(1.0), value(OT_FLAGS_INT16, OT_TYPE_INT, 1)}),
                       t.no_instance(t.s_inner),
                       t.structure(t.s_inner, {t.dbl(3.0), value(OT_FLAGS_INT16, OT_TYPE_INT, 3)})});
  std::vector<OtValue> args = {ref(&a)};
  ASSERT_EQ(t.call("kvdll_inners", args), 1);
  KvdllSeen* s = seen();
  EXPECT_EQ(v(s->inners[0].x), 1.0);
  EXPECT_EQ(v(s->inners[1].x), 0.0);  // the default instance
  EXPECT_EQ(v(s->inners[1].y), 0);
  EXPECT_EQ(v(s->inners[2].y), 3);
  OtValue* items = t.items(a);
  ASSERT_NE((uint16_t)v(items[1].data.w[1]), OT_NO_SLOT);
  const double doubled[3] = {2.0, 0.0, 6.0};
  for (int k = 0; k < 3; ++k) {
    OtValue* in = t.fields(items[k]);
    EXPECT_EQ(v(in[1].data.s[0]), 100 + k);
    EXPECT_EQ(t.double_of(in[0]), doubled[k]);
  }
  // A constant double of the array's group is read in that group's pool,
  // whichever group is current.
  double quarter = 1.25, other_value = 99.0;
  ObConstRef k = OB_SET_CONST(t.ctx, t.g, &quarter, 4, 1, 8);
  ObGroup* other = t.group("win_other");
  OB_SET_CONST(t.ctx, other, &other_value, 4, 1, 8);
  OtValue c = t.array(t.s_inner, OT_FLAGS_INSTREF | OT_FLAG_EMBEDDED,
                      {t.structure(t.s_inner, {value(OT_FLAGS_CONSTREF, OT_TYPE_DOUBLE, k),
                                               value(OT_FLAGS_INT16, OT_TYPE_INT, 1)}),
                       t.no_instance(t.s_inner), t.no_instance(t.s_inner)});
  args = {ref(&c)};
  ObGroup* current = t.ctx->current_group;
  t.ctx->current_group = other;
  ASSERT_EQ(t.call("kvdll_inners", args), 1);
  t.ctx->current_group = current;
  EXPECT_EQ(v(seen()->inners[0].x), 1.25);

  OtValue chars = t.array(OT_TYPE_CHAR, OT_FLAGS_INT16,
                          {value(OT_FLAGS_INT16, OT_TYPE_CHAR, 'a'), value(OT_FLAGS_INT16, OT_TYPE_CHAR, 'b'),
                           value(OT_FLAGS_INT16, OT_TYPE_CHAR, 'c'), value(OT_FLAGS_INT16, OT_TYPE_CHAR, 'd')});
  args = {ref(&chars)};
  ASSERT_EQ(t.call("kvdll_chars", args), 1);
  EXPECT_EQ(ot_chararray_to_string(t.ctx, &chars), std::string("wxyz"));

  // Only the first item changes (the DLL takes one int); the null one stays null.
  OtValue ints = t.array(OT_TYPE_INT, OT_FLAGS_INT16,
                         {value(OT_FLAGS_INT16, OT_TYPE_INT, 8), value(OT_FLAGS_INT16 | OT_FLAG_NULL, OT_TYPE_INT, 0)});
  args = {ref(&ints)};
  ASSERT_EQ(t.call("kvdll_ref_int", args), 1);
  OtValue* is = t.items(ints);
  EXPECT_EQ(v(is[0].data.s[0]), 5);
  EXPECT_TRUE(v(is[1].flags) & OT_FLAG_NULL);
}

// Two declarations of one file share a library entry; names that differ
// only in case give two entries (of the one module); the entry address is
// cached in the routine table entry and looked up again only for a
// write-locked declaring group while the group check is on.
TEST(OtDll, LibrariesAreKeptByTheirNameAsDeclared) {
  Dll t;
  std::string upper = library_file("KVDLLTEST.DLL");
  t.declare_funcs({{"a", OT_TYPE_LONG, {arg(OT_TYPE_LONG, 1)}, "kvdll_ret32"},
                   {"b", OT_TYPE_INT, {arg(OT_TYPE_INT, 1)}, "kvdll_ret16"},
                   {"c", OT_TYPE_LONG, {arg(OT_TYPE_LONG, 1)}, "kvdll_ret32", upper}});
  std::vector<OtValue> args = {value(OT_FLAGS_INT32, OT_TYPE_LONG, 1)};
  ASSERT_EQ(t.call("a", args), 1);
  EXPECT_EQ(t.library_count(), 1);
  ObFuncListEntry* a = t.routine("a");
  uint32_t address = a->zero;
  EXPECT_NE(address, 0u);
  ASSERT_EQ(t.call("b", args), 1);
  EXPECT_EQ(t.library_count(), 1);
  ASSERT_EQ(t.call("c", args), 1);
  ASSERT_EQ(t.library_count(), 2);
  const OtDllCacheEntry* first = (const OtDllCacheEntry*)t.engine.dlls->first->item;
  const OtDllCacheEntry* second = (const OtDllCacheEntry*)t.engine.dlls->first->next->item;
  EXPECT_NE(std::string(first->name), std::string(second->name));
  EXPECT_EQ(v(first->module), v(second->module));

  // A stale address is used as cached ...
  a->zero = t.routine("b")->zero;
  ASSERT_EQ(t.call("a", args), 1);
  EXPECT_EQ(v(a->zero), t.routine("b")->zero);
  // ... until the declaring group is write-locked with the group check on.
  t.engine.group_check = 1;
  uint16_t lock = t.ctx->group_table[t.g->id].lock;
  t.ctx->group_table[t.g->id].lock = OB_LOCK_WRITE;
  EXPECT_EQ(t.call("a", args), 1);
  t.ctx->group_table[t.g->id].lock = lock;
  EXPECT_EQ(v(a->zero), address);
  EXPECT_EQ(v(t.result().data.u32), 2u);
  EXPECT_EQ(ot_resolve_dll_function(t.ctx, t.ext(), a, "a"), (FARPROC)(uintptr_t)address);
  // The end of the run closes the libraries: the next run's call loads the
  // library again and does not jump to the address cached before.
  t.engine.group_check = 0;
  rt_close_loaded_dlls(&t.engine);
  EXPECT_EQ(t.library_count(), 0);
  ASSERT_EQ(t.call("a", args), 1);
  EXPECT_EQ(v(t.result().data.u32), 2u);
  EXPECT_EQ(t.library_count(), 1);
}

// With widened 16-bit slots a long declared where the export takes a short
// fills the same 4 bytes; the stack is off when the callee removes another
// byte count than it was given: a 16-bit style callee of one int (2 bytes),
// one parameter fewer, or a C function that removes nothing.
TEST(OtDll, AStackLeftOffReports542AndContinuesWithANullResult) {
  Dll t;
  t.declare_funcs({{"wide", OT_TYPE_INT, {arg(OT_TYPE_LONG, 1)}, "kvdll_ret16"},
                   {"pop2", OT_TYPE_INT, {arg(OT_TYPE_LONG, 1)}, "kvdll_pop2"},
                   {"two", OT_TYPE_LONG, {arg(OT_TYPE_LONG, 1), arg(OT_TYPE_LONG, 1)}, "kvdll_ret32"},
                   {"cdecl", OT_TYPE_LONG, {arg(OT_TYPE_LONG, 1)}, "kvdll_cdecl"},
                   {"dbl", OT_TYPE_DOUBLE, {arg(OT_TYPE_LONG, 1)}, "kvdll_ret32"}});
  std::vector<OtValue> args = {value(OT_FLAGS_INT32, OT_TYPE_LONG, 6)};
  ASSERT_EQ(t.call("wide", args), 1);
  EXPECT_EQ(rt_error_count(), 0);
  EXPECT_EQ(v(t.result().data.w[0]), 7);

  for (const char* name : {"pop2", "two", "cdecl", "dbl"}) {
    std::vector<OtValue> a = args;
    if (std::string(name) == "two") a.push_back(args[0]);
    rt_error_reset();
    rt_error_set_answer(1);
    ASSERT_EQ(t.call(name, a), 1) << name;
    EXPECT_EQ(rt_error_last(), 542) << name;
    if (std::string(name) == "dbl") {
      double d = 5;
      int16_t group;
      EXPECT_TRUE(v(ot_fetch_return_double(t.ctx, &d, &group)->flags) & OT_FLAG_NULL);
    } else {
      OtValue r = t.result();
      EXPECT_TRUE(v(r.flags) & OT_FLAG_NULL) << name;  // not converted
      EXPECT_EQ(v(r.type), v(t.routine(name)->decl->return_type)) << name;
    }
    rt_error_reset();
    rt_error_set_answer(0);
    EXPECT_EQ(t.call(name, a), 0) << name;
    EXPECT_EQ(rt_error_last(), 542) << name;
  }
}

// Parameter and return types without a conversion: 510 before the call; a
// blob result only after it.
TEST(OtDll, UnsupportedTypesReport510) {
  Dll t;
  t.declare_funcs({{"any_arg", OT_TYPE_LONG, {arg(OT_TYPE_ANY, 1)}, "kvdll_ret32"},
                   {"cursor_result", OT_TYPE_CURSOR, {arg(OT_TYPE_LONG, 1)}, "kvdll_ret32"},
                   {"blob_result", OT_TYPE_BLOB, {arg(OT_TYPE_LONG, 1)}, "kvdll_ret32"}});
  std::vector<OtValue> args = {value(OT_FLAGS_INT32, OT_TYPE_LONG, 6)};
  for (const char* name : {"any_arg", "cursor_result", "blob_result"}) {
    rt_error_reset();
    uint32_t calls = seen()->calls;
    EXPECT_EQ(t.call(name, args), 0) << name;
    EXPECT_EQ(rt_error_last(), 510) << name;
    EXPECT_EQ(seen()->calls - calls, std::string(name) == "blob_result" ? 1u : 0u) << name;
  }
}

// The texts as the error box shows them.
TEST(OtDll, TheErrorTextsAreExact) {
  Dll t;
  std::string missing = library_file("nothere.dll");
  t.declare_funcs({{"no_library", OT_TYPE_LONG, {arg(OT_TYPE_LONG, 1)}, nullptr, missing},
                   {"no_entry", OT_TYPE_LONG, {arg(OT_TYPE_LONG, 1)}, "kvdll_nowhere"},
                   {"bad_type", OT_TYPE_LONG, {arg(OT_TYPE_DBPROC, 1)}, "kvdll_ret32"},
                   {"off", OT_TYPE_INT, {arg(OT_TYPE_LONG, 1)}, "kvdll_pop2"}});
  const std::pair<const char*, std::string> rows[] = {
      {"no_library", "Error opening DLL library " + missing + " for external function"},
      {"no_entry", "Error calling external function kvdll_nowhere"},
      {"bad_type", "Unsupported argument type in DLL function bad_type"},
      {"off",
       "Specified argument type differs from required argument type at runtime in DLL function off.\n (invalid "
       "stack pointer on return from function call)"},
  };
  std::vector<OtValue> args = {value(OT_FLAGS_INT32, OT_TYPE_LONG, 6)};
  for (const auto& row : rows) {
    rt_error_report();
    w16::msgbox_clear_log();
    t.engine.halted = 0;
    EXPECT_EQ(t.call(row.first, args), 0) << row.first;
    auto boxes = w16::msgbox_log();
    ASSERT_EQ(boxes.size(), 1u) << row.first;
    std::string expected = "Application terminated.\n\nError: " + row.second;
    EXPECT_EQ(boxes[0].text.substr(0, expected.size()), expected) << row.first;
    std::string rest = boxes[0].text.substr(expected.size());
    EXPECT_TRUE(rest.empty() || rest.rfind(" at line", 0) == 0) << rest;
  }
  EXPECT_EQ(t.routine("no_library")->zero, 0u);
  EXPECT_EQ(t.library_count(), 1);  // the missing library is not listed
  rt_error_reset();
}

}  // namespace
