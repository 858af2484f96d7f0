// Assembled scripts run: the kvasm program writes a window whose event
// script pushes, assigns and compares values; read back in run mode, the
// script runs through the executor (the block's header holds the depth the
// assembler found, so the verifier takes it) and leaves its result.  The
// same program binds an event to its system event through kvfuncs.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "ob/obevents.h"
#include "ob/obglobal.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/typedefs.h"
#include "ot/otreturn.h"
#include "rt/rtengine.h"
#include "engine/rtevent.h"
#include "fn/fnexports.h"

namespace {

const char* kWindow = R"(object window win_main
  shared total int = 2
  event ev_check
  event clicked kvm_bnclicked
  script ev_check
        push_shared_var_lv 0     ; total = total + 5
        push_shared_var 0
        push_const_int 5
        add_int
        assign_int
        push_shared_var 0        ; return total = 7
        push_const_int 7
        eq_int
        jumpfalse wrong
        push_const_int 1
        return 1 0
wrong:  push_const_int 0
        return 1 0
  end script
end
)";

using kvtest::kvasm;

// A run-mode context on the library, with the window's group and class.
struct RunContext {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* engine = nullptr;
  ObGroup* g = nullptr;
  uint16_t cls = OB_NO_CLASS;
  explicit RunContext(std::string lib, const char* object = "win_main", uint16_t kind = 0x4055) {
    char* paths[1] = {lib.data()};
    OB_SET_LIBLIST(ctx, paths, 1);
    EXPECT_EQ(OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1);
    ctx->mode = OB_MODE_RUN_EXE;
    engine = RT_INIT(ctx, storage);
    int16_t id = OB_GROUP_REFERENCE(ctx, lib.c_str(), object, kind);
    EXPECT_NE(id, OB_NO_GROUP);
    g = ob_group_by_id(ctx, id);
    cls = static_cast<uint16_t>(OB_CLASS_REFERENCE(ctx, id, object) >> 16);
  }
  ~RunContext() {
    if (engine) RT_TERMINATE(engine);
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
};

TEST(KvasmRun, AnAssembledScriptPushesAssignsAndComparesThroughTheExecutor) {
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  ASSERT_EQ(kvasm(dir, lib, kWindow), 0);
  RunContext r(lib);
  ASSERT_NE(r.g, nullptr);
  ASSERT_NE(r.cls, OB_NO_CLASS);
  ObInstId inst = OB_CREATE_OBINST(r.ctx, OB_CLASS_HANDLE(r.g->id, r.cls));
  ASSERT_NE(OB_INST_SLOT(inst), -1);
  int16_t token = 0;
  uint16_t index = OB_TYPE_EVENT_REF(r.ctx, r.g, r.cls, "ev_check", &token);
  ASSERT_NE(index, OB_NO_INDEX);
  EXPECT_EQ(RT_EVT_HANDLER(r.engine, inst, index), 0);  // ran to its end, no error box
  int16_t type_group = 0;
  OtValue* result = ot_fetch_return_val(r.ctx, &type_group);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->data.s[0], 1);
  EXPECT_EQ(ob_var_entry(&r.g->symbols, 0)->value.data.s[0], 7);
}

TEST(KvasmRun, AnEventNamingASystemEventIsBoundToIt) {
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  ASSERT_EQ(kvasm(dir, lib, kWindow), 0);
  RunContext r(lib);
  ASSERT_NE(r.g, nullptr);
  int16_t token = -2;
  EXPECT_NE(OB_TYPE_EVENT_REF(r.ctx, r.g, r.cls, "clicked", &token), OB_NO_INDEX);
  EXPECT_EQ(token, 8);  // the system event kvm_bnclicked
  EXPECT_NE(OB_TYPE_EVENT_REF(r.ctx, r.g, r.cls, "ev_check", &token), OB_NO_INDEX);
  EXPECT_EQ(token, FN_SYSEVTSRCH("kvm_custom01"));  // a user event: the first free one
}

// The application's open event is inherited from the system class (event
// index 4); its script, written under the inherited name, is the one the
// runtime runs by that index.
TEST(KvasmRun, AnApplicationsOpenScriptRunsByItsEventIndex) {
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  ASSERT_EQ(kvasm(dir, lib, R"(object application sales
  shared opened int = 0
  script open
        push_shared_var_lv 0     ; opened = 9
        push_const_int 9
        assign_int
        push_const_int 1
        return 1 0
  end script
end
)"), 0);
  RunContext r(lib, "sales", 0x404E);
  ASSERT_NE(r.g, nullptr);
  ASSERT_NE(r.cls, OB_NO_CLASS);
  int16_t token = 0;
  EXPECT_EQ(OB_TYPE_EVENT_REF(r.ctx, r.g, r.cls, "open", &token), 4);
  ObInstId inst = OB_CREATE_OBINST(r.ctx, OB_CLASS_HANDLE(r.g->id, r.cls));
  ASSERT_NE(OB_INST_SLOT(inst), -1);
  EXPECT_EQ(RT_EVT_HANDLER(r.engine, inst, 4), 0);
  EXPECT_EQ(ob_var_entry(&r.g->symbols, 0)->value.data.s[0], 9);
}

}  // namespace
