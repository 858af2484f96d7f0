// A compiled script runs: a source entry in the block syntax is compiled
// through the object manager's compile entry (which loads this stand-in),
// read back in run mode, and its event script runs through the executor with
// the depth the assembler found in its block's header.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "engine/rtevent.h"
#include "kvcompil/kvcompil.h"
#include "ob/obevents.h"
#include "ob/obgrpio.h"
#include "ob/obinst.h"
#include "ob/obio.h"
#include "ob/objapi.h"
#include "ob/oblibsym.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/typedefs.h"
#include "ot/otreturn.h"
#include "rt/rtengine.h"
#include "win16/module.h"

namespace {

const char* kSource =
    "type win_main from window\r\n"
    "end type\r\n"
    "event ev_check\r\n"
    "        push_const_int 2     ; 2 + 3 = 5 ?\r\n"
    "        push_const_int 3\r\n"
    "        add_int\r\n"
    "        push_const_int 5\r\n"
    "        eq_int\r\n"
    "        jumpfalse wrong\r\n"
    "        push_const_int 1\r\n"
    "        return 1 0\r\n"
    "wrong:  push_const_int 0\r\n"
    "        return 1 0\r\n"
    "end event\r\n";

struct Context {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  explicit Context(std::string& lib) {
    char* paths[1] = {lib.data()};
    OB_SET_LIBLIST(ctx, paths, 1);
    EXPECT_EQ(OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1);
  }
  ~Context() {
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
};

bool create_library(const std::string& path) {
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  if (m < 32) return false;
  auto create = reinterpret_cast<int16_t (*)(LPVOID, LPCSTR, LPCSTR)>(GetProcAddress(m, MAKEINTRESOURCE(7)));
  bool ok = create && create(nullptr, path.c_str(), nullptr) == 0;
  FreeLibrary(m);
  return ok;
}

// The compiler module, loaded for the test as the development session
// keeps it: its context works on the session's object manager.
struct Compiler {
  HINSTANCE module = LoadLibrary("kvcompil.dll");
  CmContext* context = nullptr;
  explicit Compiler(ObContext* ob) {
    auto current = module >= 32 ? reinterpret_cast<CmContext* (*)(void)>(GetProcAddress(module, "cm_get_curr_this"))
                                : nullptr;
    context = current ? current() : nullptr;
    if (context) context->ob = ob;
  }
  ~Compiler() {
    if (context) context->ob = nullptr;
    if (module >= 32) FreeLibrary(module);
  }
  std::string last_error() const {
    return context ? "error " + std::to_string(context->last_error) + " line " + std::to_string(context->last_line) +
                         ": " + context->message
                   : "no compiler";
  }
};

TEST(CompileRun, ACompiledEventScriptRunsThroughTheExecutor) {
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  ASSERT_TRUE(create_library(lib));
  {
    Context c(lib);
    ASSERT_EQ(ob_open_lib_for_write(c.ctx, lib.c_str()), 0);
    char* source = ob_make_source_entry_name(c.ctx, "win_main.win");
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(ob_open_entry_for_write(c.ctx, source, 0), 0);
    EXPECT_EQ(ob_write(c.ctx, kSource, (uint32_t)strlen(kSource)), 0);
    ob_close_entry(c.ctx);
    ob_close_lib(c.ctx);
    KVSTG_FREE(c.storage, source);
    Compiler compiler(c.ctx);
    ASSERT_NE(compiler.context, nullptr);
    ASSERT_EQ(OB_COMPILE_LIB_ENTRY(c.ctx, lib.c_str(), "win_main.win"), 1) << compiler.last_error();
  }
  Context r(lib);
  r.ctx->mode = OB_MODE_RUN_EXE;
  RtEngineContext* engine = RT_INIT(r.ctx, r.storage);
  int16_t id = OB_GROUP_REFERENCE(r.ctx, lib.c_str(), "win_main", 0x4055);
  ASSERT_NE(id, OB_NO_GROUP);
  ObGroup* g = ob_group_by_id(r.ctx, id);
  uint16_t cls = static_cast<uint16_t>(OB_CLASS_REFERENCE(r.ctx, id, "win_main") >> 16);
  ASSERT_NE(cls, OB_NO_CLASS);
  ObInstId inst = OB_CREATE_OBINST(r.ctx, OB_CLASS_HANDLE(id, cls));
  ASSERT_NE(OB_INST_SLOT(inst), -1);
  // The block declares no event of its class: the script runs by its
  // routine symbol.
  ObGroup* eg = g;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(r.ctx, &eg, cls);
  ASSERT_NE(e, nullptr);
  uint16_t symbol = ob_find_event_script(r.ctx, e, "ev_check");
  ASSERT_NE(symbol, OB_NO_INDEX);
  EXPECT_EQ(rt_run_object_routine(engine, g, cls, symbol, inst, 2), 0);  // ran to its end, no error box
  int16_t type_group = 0;
  OtValue* result = ot_fetch_return_val(r.ctx, &type_group);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->data.s[0], 1);
  RT_TERMINATE(engine);
}

}  // namespace
