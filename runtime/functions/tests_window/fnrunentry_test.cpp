// The run entries: an assembled application built into an executable runs
// in process through FN_RUNEXECUTABLE (its module a file of the platform's
// module table, as a launched program's is), its scripts real p-code.  An
// observer between the engine and the scripts notes every event that runs
// (class and event index) and may act at it as a user or the application
// would; the script itself still runs.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/rtevent.h"
#include "fn/fncontext.h"
#include "fn/fnevtfunc.h"
#include "fn/fnrunctl.h"
#include "fn/fnwindow.h"
#include "kvasm.h"
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "ob/appbuild.h"
#include "ob/obappl.h"
#include "ob/obinfo.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsource.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "rt/rtengine.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/module_testhooks.h"
#include "win16/task.h"
#include "win16/window.h"

namespace {

const char* kApp = R"(object application shop
  uses main
  global message message new
  script open
        return 0 0
  end script
  script close
        return 0 0
  end script
  event ping kvm_custom02
  script ping
        return 0 0
  end script
end
object window main
  set title "Shop"
  set visible 1
  set enabled 1
  set titlebar 1
  set controlmenu 1
  set width 800
  set height 400
  event custom01 kvm_custom01
  script custom01
        return 0 0
  end script
end
)";

constexpr uint16_t kOpen = 4, kClose = 2;

// What the observer saw: "class:event index".
struct Observer {
  std::vector<std::string> events;
  std::function<void(RtEngineContext*, ObInstId, const std::string&, uint16_t)> at;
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
    // The script itself runs.
    rt_event_set_script(nullptr, nullptr);
    uint16_t r = rt_exec_event(engine, group, slot, index);
    rt_event_set_script(&Observer::seam, nullptr);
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
  explicit Exe(const char* text = kApp, const std::string& name = "shop") : exe(dir.file(name)) {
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
HWND open_window(RtEngineContext* engine, const char* name) {
  int16_t g = OB_GROUP_REFERENCE(engine->ob, nullptr, name, OB_SYSCLS_WINDOW);
  ObInstId w = OB_CREATE_OBINST(engine->ob, OB_CLASS_REFERENCE(engine->ob, g, name));
  EXPECT_EQ(fn_window_create(engine, w, 0), 1);
  FnControlRec* r = fn_ctl_find_by_object(engine, w);
  return r ? r->window : 0;
}

TEST(RunEntry, TraceFileNameAndSwitch) {
  StgContext* s = KVSTG_BEGIN(0);
  struct {
    const char* path;
    const char* name;
  } names[] = {{"/opt/app.v2/run", "/opt/app.v2/run.dbg"},
               {"/opt/app/sales.exe", "/opt/app/sales.dbg"},
               {"sales", "sales.dbg"},
               {"/a/b.c.d", "/a/b.c.dbg"},
               {"C:\\APP.V2\\RUN", "C:\\APP.V2\\RUN.dbg"}};
  for (auto& n : names) {
    char* got = fn_trace_file_name(s, n.path);
    EXPECT_STREQ(got, n.name) << n.path;
    KVSTG_FREE(s, got);
  }
  KVSTG_END(s);
  EXPECT_EQ(fn_trace_switch_find("x /kvdebug"), 2);
  EXPECT_EQ(fn_trace_switch_find("-KvDeBuG"), 0);
  EXPECT_EQ(fn_trace_switch_find("word/KVDEBUGword"), 4) << "inside a word too";
  EXPECT_EQ(fn_trace_switch_find("a /KVDEBU"), -1) << "the scan stays inside the line";
  EXPECT_EQ(fn_trace_switch_find("KVDEBUG"), -1);
  EXPECT_EQ(fn_trace_switch_find(""), -1);
  EXPECT_EQ(fn_trace_switch_find(nullptr), -1);
}

// An open event that opens no window: the close event runs and the run ends
// at once with 0.  With the switch the trace beside the executable shows
// both and the run's command line still holds the switch; without it no
// trace file is written.
TEST(RunEntry, AnApplicationWithoutWindowsEndsAfterItsCloseEvent) {
  Exe e;
  Observer o;
  std::string seen;
  o.at = [&](RtEngineContext* engine, ObInstId, const std::string& cls, uint16_t index) {
    FnContext* fn = fn_context(engine);
    if (cls == "shop" && index == kOpen && fn && fn->commandLine) seen = fn->commandLine;
  };
  EXPECT_EQ(e.run("first /KVDEBUG last"), 0);
  EXPECT_EQ(seen, "first /KVDEBUG last");
  EXPECT_LT(o.at_index("shop:4"), o.at_index("shop:2"));
  std::string t = e.trace();
  size_t open = t.find("event script\tOPEN for class SHOP"), close = t.find("event script\tCLOSE for class SHOP");
  EXPECT_NE(open, std::string::npos) << t;
  EXPECT_NE(close, std::string::npos) << t;
  EXPECT_LT(open, close);
  remove((e.exe + ".dbg").c_str());
  o.events.clear();
  EXPECT_EQ(e.run("plain"), 0);
  EXPECT_EQ(o.count("shop:4"), 1);
  EXPECT_FALSE(e.has_trace()) << "trace goes to nul";
}

TEST(RunEntry, AMessageQueueOfTheDefaultSizeStillStarts) {
  Exe e;
  Observer o;
  w16::queue_set_largest(4);
  EXPECT_EQ(e.run(), 0);
  w16::queue_set_largest(120);
  EXPECT_EQ(o.count("shop:4"), 1);
}

// A path that does not fit the run's 256-byte buffer is refused, never
// opened cut: nothing of the application runs.
TEST(RunEntry, APathLongerThanTheBufferIsRefused) {
  Exe e;
  std::string folder = e.dir.path();
  while (folder.size() < 300) {
    folder += "/deeper";
    mkdir(folder.c_str(), 0755);
  }
  std::string far = folder + "/shop";
  ASSERT_EQ(rename(e.exe.c_str(), far.c_str()), 0);
  Observer o;
  EXPECT_EQ(e.run("", far), 0);
  EXPECT_TRUE(o.events.empty());
}

// The event index of an event name in the instance's class.
uint16_t event_index(RtEngineContext* engine, ObInstId inst, const char* name) {
  ObClassHandle h = OB_GET_OBINST_CLASS_HNDL(engine->ob, inst);
  uint16_t cls = static_cast<uint16_t>(h >> 16);
  int16_t group = static_cast<int16_t>(h & 0xFFFF);
  int16_t token = OB_GET_EVENT_TOKEN_ID(engine->ob, cls, group, name);
  return static_cast<uint16_t>(OB_GET_EVENT_ID_FROM_TOKEN(engine->ob, cls, group, token));
}

// A posted event that arrives while the loop waits runs before the window
// messages posted after it, also when its target (the application) has no
// window; closing the window ends the run.
TEST(RunEntry, APostedEventRunsBeforeLaterWindowMessages) {
  Exe e;
  Observer o;
  HWND w = 0;
  std::string ping, custom01;
  o.at = [&](RtEngineContext* engine, ObInstId inst, const std::string& cls, uint16_t index) {
    FnContext* fn = fn_context(engine);
    if (cls == "shop" && index == kOpen) {
      ping = "shop:" + std::to_string(event_index(engine, inst, "ping"));
      w = open_window(engine, "main");
      FnControlRec* rec = fn_ctl_find_by_hwnd(engine, w);
      ASSERT_NE(rec, nullptr);
      custom01 = "main:" + std::to_string(event_index(engine, rec->object, "custom01"));
      auto* r = static_cast<FnEventRequest*>(KVSTG_ALLOC(engine->storage, sizeof(FnEventRequest), 0));
      memset(r, 0, sizeof *r);
      r->engine = engine;
      r->target = inst;
      r->name = static_cast<char*>(KVSTG_ALLOC(engine->storage, 5, 0));
      memcpy(r->name, "PING", 5);
      ASSERT_EQ(fn_event_request_resolve(engine, r), 1) << "names ignore case";
      ASSERT_NE(fn_event_request_post(engine, r), 0);
      EXPECT_EQ(fn_event_requests_pending(fn_run_id(fn)), 1);
      PostMessage(w, WM_USER, 0, 0);
    } else if (cls + ":" + std::to_string(index) == custom01) {
      PostMessage(w, WM_CLOSE, 0, 0);
    }
  };
  EXPECT_EQ(e.run(), 0);
  EXPECT_FALSE(IsWindow(w));
  ASSERT_EQ(o.count(ping), 1) << ::testing::PrintToString(o.events);
  ASSERT_EQ(o.count(custom01), 1) << ::testing::PrintToString(o.events);
  EXPECT_LT(o.at_index(ping), o.at_index(custom01));
  EXPECT_LT(o.at_index(custom01), o.at_index("shop:2")) << "the close event at the end";
}

// A restart (what the Restart built-in does: the halted and restart flags,
// then close-all with dispatch suspended) runs the open event again after
// the unlocked groups were cleared.
TEST(RunEntry, ARestartRunsOpenAgainAfterClearingUnlockedGroups) {
  Exe e;
  Observer o;
  int opens = 0;
  bool window_group_cleared = false;
  auto window_group = [](RtEngineContext* engine) -> ObGroup* {
    ObContext* ob = engine->ob;
    for (uint16_t i = 0; i < ob->group_count; ++i)
      if (ob->group_table[i].name && strcmp(ob->group_table[i].name, "main.win") == 0) return ob->group_table[i].group;
    return nullptr;
  };
  o.at = [&](RtEngineContext* engine, ObInstId, const std::string& cls, uint16_t index) {
    if (cls != "shop" || index != kOpen) return;
    FnContext* fn = fn_context(engine);
    if (++opens == 1) {
      open_window(engine, "main");
      EXPECT_NE(window_group(engine), nullptr);
      engine->halted = 1;
      fn->restartFlag = 1;
      fn_window_close_all(engine, 1);
    } else {
      window_group_cleared = window_group(engine) == nullptr;
      EXPECT_EQ(fn->suspend, 0);
      EXPECT_EQ(fn->runActive, 1);
    }
  };
  EXPECT_EQ(e.run(), 0);
  EXPECT_EQ(opens, 2);
  EXPECT_TRUE(window_group_cleared);
}

}  // namespace
