// The harness of the built-in tests: a run (engine context, object manager
// with the system types, storage, functions context), argument lists of
// value cells of every type, a call by name through FN_SYSFUNCSRCH and
// FN_SYSFUNCCALL, and what came back: the result cell (flags word, type,
// data, null bit), by-reference variables afterwards, and the run-time
// errors raised, each answered "continue" or "stop" as the row says.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/rterror.h"
#include "fn/fnbuiltin.h"
#include "fn/fnvalargs.h"
#include "fn_support.h"
#include "kvutil/shdate.h"
#include "ob/typedefs.h"
#include "objmgr/obmembers.h"
#include "ot/otargs.h"
#include "ot/otcall.h"
#include "ot/otdecml.h"
#include "ot/otreturn.h"
#include "ot/otvalue.h"
#include "win16/module.h"

namespace fntest {

// A Windows folder of the test's own (KV_WINDIR) while the object lives.
struct WinDir {
  std::filesystem::path path;
  std::string old;
  bool had = false;
  WinDir() {
    path = std::filesystem::temp_directory_path() /
           ("kv_windir_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(path);
    if (const char* o = std::getenv("KV_WINDIR")) {
      had = true;
      old = o;
    }
    setenv("KV_WINDIR", path.c_str(), 1);
  }
  ~WinDir() {
    if (had)
      setenv("KV_WINDIR", old.c_str(), 1);
    else
      unsetenv("KV_WINDIR");
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// One argument: a value cell whose data the harness made (or a reference to
// a variable the harness owns).
struct Arg {
  OtValue cell{};
  int var = -1;  // by reference: the index of the variable
};

struct Answer {
  int16_t handler = 0;       // the handler's answer (1 continue)
  uint16_t flags = 0;        // the result cell's flags word
  uint16_t type = 0;         // its type
  bool null = false;         // its null bit
  uint32_t data = 0;         // its 4 data bytes
  std::string text;          // a text result, or a blob's bytes
  double number = 0;         // a double result (a decimal's, as a double)
  ShDateTime when{};         // a date-time result
  uint16_t errors = 0;       // run-time errors raised
  uint16_t error = 0;        // the last one's number
  int16_t i16() const { return static_cast<int16_t>(data & 0xFFFF); }
  int32_t i32() const { return static_cast<int32_t>(data); }
};

struct CallRun : Run {
  static constexpr uint16_t kBuiltinsClass = 0x407D;  // the built-in functions class of the system types
  std::vector<OtValue> vars;  // the variables of by-reference arguments

  CallRun() { vars.reserve(16); }
  ~CallRun() {
    for (OtValue& v : vars) ot_release_value(ob, &v);
  }

  // Cells by type.
  static OtValue cell(uint16_t flags, uint16_t type, uint32_t data) {
    OtValue v;
    v.flags = flags;
    v.type = type;
    v.data.u32 = data;
    return v;
  }
  Arg i(int16_t x) { return {cell(OT_FLAGS_INT16, OT_TYPE_INT, static_cast<uint16_t>(x))}; }
  Arg u(uint16_t x) { return {cell(OT_FLAGS_INT16, OT_TYPE_UINT, x)}; }
  Arg b(bool x) { return {cell(OT_FLAGS_INT16, OT_TYPE_BOOLEAN, x ? 1u : 0u)}; }
  Arg ch(char x) { return {cell(OT_FLAGS_INT16, OT_TYPE_CHAR, static_cast<uint8_t>(x))}; }
  Arg l(int32_t x) { return {cell(OT_FLAGS_INT32, OT_TYPE_LONG, static_cast<uint32_t>(x))}; }
  Arg ul(uint32_t x) { return {cell(OT_FLAGS_INT32, OT_TYPE_ULONG, x)}; }
  Arg r(float x) {
    Arg a{cell(OT_FLAGS_REAL, OT_TYPE_REAL, 0)};
    a.cell.data.real = x;
    return a;
  }
  Arg d(double x) {
    auto* p = static_cast<double*>(KVSTG_ALLOC(storage, 8, ob->result_pool));
    *p = x;
    return {cell(OT_FLAGS_POINTER, OT_TYPE_DOUBLE, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)))};
  }
  Arg s(const char* text) {
    return {cell(OT_FLAGS_POINTER, OT_TYPE_STRING,
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(KVSTG_STRDUP(storage, text, ob->result_pool))))};
  }
  Arg blob(const std::string& bytes) {
    auto* p = static_cast<FnBlob*>(KVSTG_ALLOC(storage, static_cast<uint32_t>(bytes.size() + 5), ob->result_pool));
    p->count = static_cast<uint32_t>(bytes.size());
    std::memcpy(p->bytes, bytes.data(), bytes.size());
    p->bytes[bytes.size()] = 0;
    return {cell(OT_FLAGS_POINTER, OT_TYPE_BLOB, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)))};
  }
  Arg when(uint16_t type, const ShDateTime& value) {
    auto* p = static_cast<ShDateTime*>(KVSTG_ALLOC(storage, sizeof(ShDateTime), 0));
    *p = value;
    return {cell(OT_FLAGS_POINTER, type, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)))};
  }
  Arg date(int y, int m, int dd, int h = 0, int mi = 0, int sec = 0, int32_t us = 0,
           uint16_t type = OT_TYPE_DATE) {
    ShDateTime t{};
    SHDTBUILDTIME(&t, static_cast<int16_t>(y), static_cast<int16_t>(m), static_cast<int16_t>(dd),
                  static_cast<int16_t>(h), static_cast<int16_t>(mi), static_cast<int16_t>(sec), us);
    return when(type, t);
  }
  // A decimal from its text (kvdecml's text to decimal).
  Arg dec(const char* text) {
    void* p = KVSTG_ALLOC(storage, 16, ob->result_pool);
    using FromText = void* (*)(void*, const char*);
    auto from_text = reinterpret_cast<FromText>(decimal_entry(2));
    if (!from_text || !from_text(p, text)) std::memset(p, 0, 16);
    return {cell(OT_FLAGS_POINTER, OT_TYPE_DECIMAL, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)))};
  }
  // A null argument of the type (no data).
  Arg null(uint16_t type) {
    uint16_t flags = OT_FLAGS_INT16;
    if (type == OT_TYPE_LONG || type == OT_TYPE_ULONG) flags = OT_FLAGS_INT32;
    if (type == OT_TYPE_REAL) flags = OT_FLAGS_REAL;
    if (type == OT_TYPE_DOUBLE || type == OT_TYPE_DECIMAL || type == OT_TYPE_STRING || type == OT_TYPE_BLOB ||
        (type >= OT_TYPE_DATE && type <= OT_TYPE_DATETIME))
      flags = OT_FLAGS_POINTER;
    return {cell(static_cast<uint16_t>(flags | OT_FLAG_NULL), type, 0)};
  }
  // A by-reference argument: the variable starts as the value and stays
  // with the harness (var(n) reads it afterwards).
  Arg ref(Arg value) {
    vars.push_back(value.cell);
    Arg a;
    a.cell = cell(OT_FLAGS_ARGREF, value.cell.type, 0);
    a.var = static_cast<int>(vars.size() - 1);
    return a;
  }
  OtValue& var(int n) { return vars[static_cast<size_t>(n)]; }
  std::string var_blob(int n) {
    auto* p = static_cast<FnBlob*>(var(n).data.ptr);
    return p ? std::string(reinterpret_cast<const char*>(p->bytes), p->count) : std::string();
  }

  // Calls the built-in of that name with the arguments; every run-time error
  // is answered `error_answer` (1 continue, 0 stop).
  Answer call(const char* name, std::vector<Arg> args, int16_t error_answer = 1) {
    Answer out;
    int16_t index = FN_SYSFUNCSRCH(name);
    EXPECT_GE(index, 0) << name;
    if (index < 0) return out;
    uint16_t n = static_cast<uint16_t>(args.size());
    std::vector<OtValue> values(n ? n : 1);
    std::vector<uint16_t> lvalues(3u * (n ? n : 1), 0);
    for (uint16_t k = 0; k < n; ++k) {
      values[k] = args[k].cell;
      lvalues[3u * k + 1] = 1;
      if (args[k].var >= 0) {
        values[k].data.ptr = &vars[static_cast<size_t>(args[k].var)];
        lvalues[3u * k + 1] = 0;
      }
    }
    rt_error_reset();
    rt_error_set_answer(error_answer);
    OtArgList saved;
    ot_set_arglist(ob, n ? values.data() : nullptr, n ? lvalues.data() : nullptr, n, &saved);
    ot_clear_return(ob);
    out.handler = FN_SYSFUNCCALL(engine, static_cast<uint16_t>(index), n);
    ot_restore_arglist(ob, &saved);
    read_result(out);
    for (uint16_t k = 0; k < n; ++k)
      if (args[k].var < 0) ot_release_value(ob, &values[k]);
    return out;
  }

  // Calls the built-in as a script's built-in call does: the arguments on
  // the evaluation stack, passed by the declaration of the built-in in the
  // system types (a by-reference position given a value takes it as a
  // temporary).  `by_reference` gets OT_IS_ARG_AN_LVALUE's answer for each
  // position of the list so built.  Values only (a variable given by
  // reference needs a live cell: see the script tests).
  Answer call_declared(const char* name, std::vector<Arg> args, std::vector<uint16_t>* by_reference,
                       int16_t error_answer = 1) {
    Answer out;
    int16_t index = FN_SYSFUNCSRCH(name);
    EXPECT_GE(index, 0) << name;
    if (!ob->typedef_group) { EXPECT_EQ(OB_OPEN_TYPEDEF_GROUP(ob, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1); }
    ObGroup* types = ob->typedef_group;
    ObClassEntry* builtins = types ? OB_GET_CLASS_ENTRY(ob, &types, kBuiltinsClass) : nullptr;
    EXPECT_NE(builtins, nullptr);
    if (index < 0 || !builtins) return out;
    const ObFuncDecl& decl = builtins->funcs[index];
    const ObFormalArg* params = ob_member_func_args(types, decl);
    uint16_t declared = params ? static_cast<uint16_t>(decl.flags & OB_FUNC_ARGCOUNT_MASK) : 0;
    uint16_t n = static_cast<uint16_t>(args.size());
    std::vector<OtStackEntry> entries(n + 1u);
    OtEvalStack stack = ob->evalstack;
    ob->evalstack.base = entries.data();
    ob->evalstack.capacity = static_cast<uint16_t>(entries.size());
    ob->evalstack.top = entries.data();
    for (const Arg& a : args) {
      EXPECT_LT(a.var, 0) << "call_declared takes values only";
      (ob->evalstack.top++)->value = a.cell;
    }
    if (by_reference) {
      by_reference->clear();
      uint16_t* lvalues = nullptr;
      OtValue* values = ot_build_builtin_arglist(ob, n, params, declared, &lvalues);
      EXPECT_TRUE(values || !n) << name;
      OtArgList saved;
      ot_set_arglist(ob, values, lvalues, n, &saved);
      for (uint16_t k = 0; values && k < n; ++k) {
        ob->arglist.next = k;
        by_reference->push_back(OT_IS_ARG_AN_LVALUE(ob));
      }
      ot_restore_arglist(ob, &saved);
      ot_free_arglist(ob, values, lvalues);
    }
    rt_error_reset();
    rt_error_set_answer(error_answer);
    ot_clear_return(ob);
    out.handler = static_cast<int16_t>(ot_process_sysfunccall(ob, static_cast<uint16_t>(index), n));
    ob->evalstack = stack;
    read_result(out);
    return out;
  }

  // The result cell and the errors of the call just made.
  void read_result(Answer& out) {
    out.errors = rt_error_count();
    out.error = rt_error_last();
    rt_error_reset();
    uint8_t dbl[8] = {0}, decimal[16] = {0};
    int16_t group = 0;
    uint16_t type = ot_get_return_type();
    OtValue* v = type == OT_TYPE_DECIMAL ? ot_fetch_return_dec(ob, decimal, &group)
                                         : ot_fetch_return_double(ob, dbl, &group);
    out.flags = v->flags;
    out.type = v->type;
    out.null = (v->flags & OT_FLAG_NULL) != 0;
    out.data = v->data.u32;
    if (out.type == OT_TYPE_DOUBLE) {
      std::memcpy(&out.number, dbl, 8);
    } else if (out.type == OT_TYPE_DECIMAL) {
      const OtDecimal* m = ot_decimal();
      if (m) m->to_double(&out.number, decimal);
      out.text = decimal_text(decimal);
    } else if (OT_VALUE_KIND(v) == OT_KIND_POINTER && v->data.ptr) {
      if (out.type == OT_TYPE_STRING) out.text = static_cast<const char*>(v->data.ptr);
      if (out.type == OT_TYPE_BLOB) {
        auto* p = static_cast<FnBlob*>(v->data.ptr);
        out.text.assign(reinterpret_cast<const char*>(p->bytes), p->count);
      }
      if (out.type >= OT_TYPE_DATE && out.type <= OT_TYPE_DATETIME) std::memcpy(&out.when, v->data.ptr, 12);
      KVSTG_FREE(storage, v->data.ptr);
    }
  }

  static void* decimal_entry(uint16_t ordinal) {
    static HINSTANCE m = LoadLibrary("KVDECML.DLL");
    return m >= 32 ? reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCE(ordinal))) : nullptr;
  }
  // kvdecml's text of a decimal.
  static std::string decimal_text(const void* decimal) {
    using ToText = char* (*)(char*, const void*);
    auto to_text = reinterpret_cast<ToText>(decimal_entry(3));
    char buffer[64] = {0};
    if (to_text) to_text(buffer, decimal);
    return buffer;
  }
};

}  // namespace fntest
