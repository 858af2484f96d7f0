// Runs of assembled applications built into executables, for the window
// runtime's tests: the executable built in process (a bare container that the
// run entry reads by the path of its module), run through FN_RUNEXECUTABLE on
// a task of its own with real p-code scripts, and an observer between the
// engine and the scripts that notes every event that runs (class and event
// index) and may act before or after it as a user or the application would.
#pragma once
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/rtevent.h"
#include "engine/rttrace.h"
#include "fn/fncontext.h"
#include "fn/fnevtfunc.h"
#include "fn/fnrunctl.h"
#include "fn/fnwindow.h"
#include "kvasm.h"
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "ob/appbuild.h"
#include "ob/obappl.h"
#include "ob/obevents.h"
#include "ob/obglobal.h"
#include "ob/obinfo.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsource.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "rt/rtengine.h"
#include "vbx/vbxhost.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/module_testhooks.h"
#include "win16/task.h"
#include "win16/window.h"


namespace runtest {

constexpr uint16_t kOpen = 4, kClose = 2;

// What the observer saw: "class:event index".
struct Observer {
  std::vector<std::string> events;
  std::function<void(RtEngineContext*, ObInstId, const std::string&, uint16_t)> at, after;
  static Observer*& current() {
    static Observer* o = nullptr;
    return o;
  }
  static uint16_t seam(RtEngineContext* engine, int16_t group, int16_t slot, uint16_t index, void*) {
    Observer* o = current();
    ObGroup* g = nullptr;
    uint16_t cls = ob_get_obinst_class(engine->ob, group, slot, &g);
    const char* name = g ? OB_CLASS_NAME(engine->ob, cls, g->id) : nullptr;
    std::string cn = name ? name : "?";
    if (o) {
      o->events.push_back(cn + ":" + std::to_string(index));
      if (o->at) o->at(engine, OB_INST_ID(group, slot), cn, index);
    }
    // The script itself runs (with its trace lines), the observer staying in
    // place for the events it raises.
    if (cls == OB_NO_CLASS || !g) return 1;
    uint16_t defining_class = cls, flag = 0;
    ObGroup* defining = g;
    uint16_t routine = ob_resolve_event_script(&defining_class, index, &flag, engine->ob, &defining);
    if (routine == OB_NO_INDEX) return 1;
    rt_trace_routine_line(engine, RT_TRC_EVENTS, "Executing\tevent script", cls, g->id, index);
    uint16_t r = rt_run_object_routine(engine, defining, defining_class, routine, OB_INST_ID(group, slot), 2);
    rt_trace_routine_line(engine, RT_TRC_EVENTS, "End event\tscript", cls, g->id, index);
    if (o && o->after) o->after(engine, OB_INST_ID(group, slot), cn, index);
    return r;
  }
  Observer() {
    current() = this;
    rt_event_set_script(&Observer::seam, nullptr);
  }
  ~Observer() {
    rt_event_reset();
    current() = nullptr;
  }
  long count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
  long at_index(const std::string& e) const { return std::find(events.begin(), events.end(), e) - events.begin(); }
};

// The application built into an executable (a bare container: the run
// entry reads it by the module's path).
struct Exe {
  kvtest::TempDir dir;
  std::string lib = dir.file("shop.kvl"), exe;
  explicit Exe(const char* text, const std::string& name = "shop") : exe(dir.file(name)) {
    StgContext* storage = KVSTG_BEGIN(0);
    ObContext* ctx = OB_MGR_INIT(nullptr, storage);
    std::string error;
    EXPECT_TRUE(kvasm_assemble(ctx, text, lib, &error)) << error;
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    char* paths[1] = {lib.data()};
    OB_SET_LIBLIST(ctx, paths, 1);
    OB_SET_DEFAULT_APPL(ctx, lib.c_str(), "shop");
    EXPECT_EQ(OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1);
    ObBuildLibItem item{0, lib.data()};
    ShList* list = SHLIST_NEW(ctx->storage, ctx->temp_pool);
    SHLIST_INSERT(list, &item);
    ObBuildRequest request{exe.data(), 0, list, 0, 0};
    EXPECT_EQ(OB_CREATE_EXECUTABLE(ctx, &request, 0), 1);
    SHLIST_DELETE(list);
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  // Runs it as a program of the desktop would: its result.
  int run(const std::string& command_line = "", const std::string& path = "") {
    HMODULE module = w16::module_add_virtual((path.empty() ? exe : path).c_str());
    EXPECT_NE(module, 0);
    std::string line = command_line;
    HTASK t = w16::task_start([&] {
      w16::task_set_module(module);
      return static_cast<int>(FN_RUNEXECUTABLE(module, 0, line.data(), SW_SHOWNORMAL, MAKEINTRESOURCE(1)));
    });
    int result = w16::task_join(t);
    w16::module_remove_virtual(module);
    return result;
  }
  std::string trace() const {
    std::ifstream in(exe + ".dbg");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool has_trace() const { return std::ifstream(exe + ".dbg").good(); }
};

// A window of the run opened by the observer (as the open event's Open
// would): its handle.
inline HWND open_window(RtEngineContext* engine, const char* name) {
  int16_t g = OB_GROUP_REFERENCE(engine->ob, nullptr, name, OB_SYSCLS_WINDOW);
  ObInstId w = OB_CREATE_OBINST(engine->ob, OB_CLASS_REFERENCE(engine->ob, g, name));
  EXPECT_EQ(fn_window_create(engine, w, 0), 1);
  FnControlRec* r = fn_ctl_find_by_object(engine, w);
  return r ? r->window : 0;
}

// The event index of an event name in the instance's class.
inline uint16_t event_index(RtEngineContext* engine, ObInstId inst, const char* name) {
  ObClassHandle h = OB_GET_OBINST_CLASS_HNDL(engine->ob, inst);
  uint16_t cls = static_cast<uint16_t>(h >> 16);
  int16_t group = static_cast<int16_t>(h & 0xFFFF);
  int16_t token = OB_GET_EVENT_TOKEN_ID(engine->ob, cls, group, name);
  return static_cast<uint16_t>(OB_GET_EVENT_ID_FROM_TOKEN(engine->ob, cls, group, token));
}

inline int32_t global_int(RtEngineContext* engine, const char* name) {
  OtValue* v = OB_GET_GLOBAL_VAR_DATA(engine->ob, name);
  return v ? v->data.s[0] : -999;
}

}  // namespace runtest
