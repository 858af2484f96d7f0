// Helpers of the call tests: the group "win_app" of the executor's fixture
// with global function classes and object functions whose scripts run given
// p-code, a system type group whose built-in functions class declares test
// built-ins, and a built-in dispatcher the tests fill in.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../engine/tests/rtexec_fixture.h"
#include "fn/fnexports.h"
#include "ob/obcurent.h"
#include "ob/obroutin.h"
#include "ot/otargs.h"
#include "ot/otcall.h"

namespace smcall_fixture {

using membertest::arg;
using typedefs_fixture::v;

// The built-ins of the test program: FN_SYSFUNCCALL calls the handler
// registered for the number.
using Builtin = std::function<int16_t(RtEngineContext*, uint16_t)>;
std::map<uint16_t, Builtin>& builtins();

constexpr uint16_t kBuiltinsClass = 16509;

struct Calls : rtexec_fixture::Scripts {
  ObGroup* sys = nullptr;

  Calls() { builtins().clear(); }
  ~Calls() { builtins().clear(); }

  // A routine symbol of the class whose function routine runs the words;
  // `locals` are its locals (arguments first) as {flags, type}.
  uint16_t routine(ObGroup* g, uint16_t cls, const char* name, const std::vector<uint16_t>& code,
                   const std::vector<std::pair<uint16_t, uint16_t>>& locals = {}, uint16_t depth = 8) {
    uint16_t fi = 0, status = 0;
    uint16_t s = OB_ROUT_DECLARE(ctx, g, entry(g, cls), name, nullptr, 0, 0, g->pool, &fi, &status);
    EXPECT_NE(s, OB_NO_INDEX) << name;
    ObRoutineEntry* r = OB_OPEN_ROUTINE(ctx, entry(g, cls), s);
    EXPECT_NE(r, nullptr) << name;
    if (!r) return s;
    int i = 0;
    for (auto& l : locals) {
      std::string n = "a" + std::to_string(i++);
      OB_LOCAL_VAR_DECLARE(ctx, g, n.c_str(), l.first, 0, l.second, &status);
    }
    OB_CLOSE_ROUTINE(ctx);
    ObPcodeBlock* b = r->pcode;
    if (!b) {
      b = OB_INIT_PCODE_BLK(ctx, 100, 32, g->pool);
      r->pcode = b;
    }
    b->code = (uint16_t*)KVSTG_ALLOC(storage, (uint32_t)(2 * code.size() + 2), g->pool);
    memcpy(b->code, code.data(), 2 * code.size());
    b->code_length = (uint16_t)(2 * code.size());
    b->header_word2 = depth;
    if (r->status) r->status->code_status = 1;
    return s;
  }

  // A global function object: class `name` with one declaration of that
  // name and a script; the class id.
  uint16_t global_function(const char* name, const std::vector<ObFormalArg>& params, uint16_t return_type,
                           const std::vector<uint16_t>& code,
                           const std::vector<std::pair<uint16_t, uint16_t>>& locals = {}) {
    uint16_t cls = declare(g, name);
    uint16_t s = routine(g, cls, name, code, locals);
    funcs(g, cls, {{name, params, return_type, 0, 0, s}});
    rebuild(g, cls);
    return cls;
  }

  // The routine reference of a call, a constant of the group.
  ObConstRef ref(uint16_t index, uint16_t cls, const char* name) {
    ObConstRef n = OB_SET_CONST(ctx, g, name, 0, 1, (uint32_t)strlen(name) + 1);
    OtRoutineRef r{index, cls, n};
    return OB_SET_CONST(ctx, g, &r, 0, 1, sizeof r);
  }
  static uint16_t lo(ObConstRef r) { return (uint16_t)(r & 0xFFFFu); }
  static uint16_t hi(ObConstRef r) { return (uint16_t)(r >> 16); }
  ObConstRef constant(const void* data, uint32_t n) { return OB_SET_CONST(ctx, g, data, 0, 1, n); }

  // The system type group with the built-ins class declaring the given
  // built-ins {name, number}; their function indexes, in order.
  struct BuiltinDecl {
    const char* name;
    uint16_t number;
    std::vector<ObFormalArg> params = {};
  };
  std::vector<uint16_t> declare_builtins(const std::vector<BuiltinDecl>& list) {
    if (!sys) {
      sys = system_group();
      uint16_t id = OB_NO_CLASS;
      for (int i = 0; id != kBuiltinsClass && i < 200; ++i) id = declare(sys, ("c" + std::to_string(i)).c_str());
      EXPECT_EQ(id, kBuiltinsClass);
    }
    ob_clear_func_work();
    for (auto& b : list) {
      uint16_t status = 9;
      std::vector<ObFormalArg> params = b.params;
      OB_TYPE_FUNC_DECL(ctx, sys, kBuiltinsClass, b.name, OT_TYPE_ANY, b.number,
                        params.empty() ? nullptr : params.data(), (uint16_t)params.size(), 3, nullptr, nullptr,
                        b.number, 0, 0, 0, &status);
      EXPECT_EQ(status, 0) << b.name;
    }
    OB_TYPE_PROCESS_FUNCS(ctx, sys, kBuiltinsClass);
    ob_build_func_index_table(ctx, sys, entry(sys, kBuiltinsClass));
    std::vector<uint16_t> indexes;
    for (auto& b : list) {
      ObGroup* at = sys;
      uint16_t cls = kBuiltinsClass, rt = 0, kind = 0, index = OB_NO_INDEX, error = 0;
      const char* lib = nullptr;
      OB_TYPE_FUNC_REF(ctx, &at, &cls, b.name, 0, nullptr, 0xFFFFu, &rt, &kind, &lib, &index, &error);
      indexes.push_back(index);
    }
    return indexes;
  }

  // Runs the words as the clicked event of a new win_main instance: the
  // event's result (0 ran to its end, 2 ended by an error or a halt).
  uint16_t run_event(const std::vector<uint16_t>& code) {
    if (!events_declared) {
      declare_events({{"clicked", 1}});
      events_declared = true;
    }
    script("clicked", code, 16);
    if (inst == OB_INST_ID(-1, -1)) inst = create();
    return RT_EVT_EXECUTE(engine, inst, 1);
  }
  bool events_declared = false;
  ObInstId inst = OB_INST_ID(-1, -1);
};

}  // namespace smcall_fixture
