// The run entries: an assembled application built into an executable runs
// in process through FN_RUNEXECUTABLE (its module a file of the platform's
// module table, as a launched program's is), its scripts real p-code.  An
// observer between the engine and the scripts notes every event that runs
// (class and event index) and may act at it as a user or the application
// would; the script itself still runs.
#include "run_support.h"

namespace {

using namespace runtest;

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
  Exe e(kApp);
  Observer o;
  std::string seen;
  o.at = [&](RtEngineContext* engine, ObInstId, const std::string& cls, uint16_t index) {
    FnContext* fn = fn_context(engine);
    if (cls == "shop" && index == kOpen && fn && fn->commandLine) seen = fn->commandLine;
  };
  vbx_test_reset();
  EXPECT_EQ(e.run("first /KVDEBUG last"), 0);
  EXPECT_NE(std::string(vbx_test_log()).find("VBX_SWAPANDRUN"), std::string::npos)
      << "the run goes through the VBX host's stack switch";
  EXPECT_NE(std::string(vbx_test_log()).find(",1"), std::string::npos) << vbx_test_log();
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
  Exe e(kApp);
  Observer o;
  w16::queue_set_largest(4);
  EXPECT_EQ(e.run(), 0);
  w16::queue_set_largest(120);
  EXPECT_EQ(o.count("shop:4"), 1);
}

// A path that does not fit the run's 256-byte buffer is refused, never
// opened cut: nothing of the application runs.
TEST(RunEntry, APathLongerThanTheBufferIsRefused) {
  Exe e(kApp);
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

// With the task table full the engine context cannot be made: what was made
// goes again, the result is 0 and nothing runs.
TEST(RunEntry, AFullTaskTableEndsTheRunBeforeItStarts) {
  Exe e(kApp);
  static RtEngineContext dummy;
  std::vector<HTASK> holders;
  bool full = false;
  for (int i = 0; i < 30 && !full; ++i) {
    auto added = std::make_shared<int>(-1);
    HTASK t = w16::task_start([added] {
      *added = RT_ADD_TASK(&dummy);
      if (!*added) return 0;
      MSG m;
      while (GetMessage(&m, 0, 0, 0)) {
      }
      RT_FREE_TASK();
      return 1;
    });
    ASSERT_NE(t, 0);
    while (*added == -1) Yield();
    if (*added) holders.push_back(t);
    else full = true, w16::task_join(t);
  }
  ASSERT_TRUE(full);
  Observer o;
  EXPECT_EQ(e.run("/kvdebug"), 0);
  EXPECT_TRUE(o.events.empty());
  for (HTASK t : holders) PostAppMessage(t, WM_QUIT, 0, 0);
  for (HTASK t : holders) EXPECT_EQ(w16::task_join(t), 1);
  // Room again: the application runs.
  EXPECT_EQ(e.run(), 0);
  EXPECT_EQ(o.count("shop:4"), 1);
}

// A posted event that arrives while the loop waits runs before the window
// messages posted after it, also when its target (the application) has no
// window; closing the window ends the run.
TEST(RunEntry, APostedEventRunsBeforeLaterWindowMessages) {
  Exe e(kApp);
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
  Exe e(kApp);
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

namespace {

using namespace runtest;

// PostEvent and TriggerEvent from the application's scripts.  The open
// event posts "go" (once); go posts "Ping" with a word and a text long
// parameter, posts an event the class lacks, triggers one it lacks,
// triggers "ping" with numbers and the open event by its enumeration value
// 33.  The results land in the application's globals.
const char* kEvents = R"(object application shop
  uses main
  global message message new
  global posted int
  global notposted int
  global missing int
  global triggered int
  global byvalue int
  global opens int
  event ping kvm_custom02
  event go kvm_custom03
  script ping
        return 0 0
  end script
  script open
        push_shared_var_lv 6                 ; opens = opens + 1
        push_shared_var 6
        push_const_int 1
        add_int
        assign_int
        push_shared_var 6                    ; the first open posts "go"
        push_const_int 1
        eq_int
        jumpfalse done
        push_const_string "go"
        sysfunccall builtin postevent 1
        pop_n_times 1
        pop
done:   return 0 0
  end script
  script go
        push_const_string "Ping"             ; posted = PostEvent("Ping", 7, "hello")
        push_const_int 7
        push_const_string "hello"
        sysfunccall builtin postevent 3
        pop_n_times 3
        jumpfalse a1
        push_shared_var_lv 1
        push_const_int 1
        assign_int
a1:     push_const_string "nothing"          ; notposted = not PostEvent("nothing")
        sysfunccall builtin postevent 1
        pop_n_times 1
        jumptrue a2
        push_shared_var_lv 2
        push_const_int 1
        assign_int
a2:     push_shared_var_lv 3                 ; missing = TriggerEvent("nothing")
        push_const_string "nothing"
        sysfunccall builtin triggerevent 1
        pop_n_times 1
        assign_int
        push_shared_var_lv 4                 ; triggered = TriggerEvent("ping", 3, 70000)
        push_const_string "ping"
        push_const_int 3
        push_const_long long 70000
        sysfunccall builtin triggerevent 3
        pop_n_times 3
        assign_int
        push_shared_var_lv 5                 ; byvalue = TriggerEvent(33)
        push_const_int 33
        sysfunccall builtin triggerevent 1
        pop_n_times 1
        assign_int
        return 0 0
  end script
end
object window main
  set title "Shop"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 800
  set height 400
end
)";

TEST(EventFunctions, PostAndTriggerFromScripts) {
  Exe e(kEvents);
  Observer o;
  HWND w = 0;
  std::string ping, go;
  struct Parms {
    int32_t word, along;
    std::string text;
  };
  std::vector<Parms> pings;
  std::map<std::string, int32_t> results;
  o.at = [&](RtEngineContext* engine, ObInstId inst, const std::string& cls, uint16_t index) {
    FnContext* fn = fn_context(engine);
    if (cls != "shop") return;
    if (ping.empty()) {
      ping = "shop:" + std::to_string(event_index(engine, inst, "ping"));
      go = "shop:" + std::to_string(event_index(engine, inst, "go"));
    }
    std::string ev = cls + ":" + std::to_string(index);
    if (index == kOpen && !w) w = open_window(engine, "main");
    if (ev == ping) {
      ObInstId m = fn->messageObject;
      Parms p{OB_GET_LONG_FIELD(engine->ob, OB_INST_SLOT(m), OB_INST_GROUP(m), 2),
              OB_GET_LONG_FIELD(engine->ob, OB_INST_SLOT(m), OB_INST_GROUP(m), 3), ""};
      if (p.word == 7) p.text = reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<uint32_t>(p.along)));
      pings.push_back(p);
      // The posted ping comes after the triggered one: the user closes.
      if (pings.size() == 2) PostMessage(w, WM_CLOSE, 0, 0);
    }
    if (index == kClose)
      for (const char* n : {"posted", "notposted", "missing", "triggered", "byvalue", "opens"})
        results[n] = global_int(engine, n);
  };
  EXPECT_EQ(e.run(), 0);
  EXPECT_EQ(o.count(go), 1) << ::testing::PrintToString(o.events);
  ASSERT_EQ(pings.size(), 2u) << ::testing::PrintToString(o.events);
  EXPECT_EQ(pings[0].word, 3);
  EXPECT_EQ(pings[0].along, 70000);
  EXPECT_EQ(pings[1].word, 7);
  EXPECT_EQ(pings[1].text, "hello") << "the text reaches the event as a copy";
  EXPECT_EQ(results["posted"], 1);
  EXPECT_EQ(results["notposted"], 1) << "an event the class lacks is not posted";
  EXPECT_EQ(results["missing"], -1);
  EXPECT_EQ(results["triggered"], 1);
  EXPECT_EQ(results["byvalue"], 1);
  EXPECT_EQ(results["opens"], 2) << "TriggerEvent(33) ran the open event";
  EXPECT_EQ(o.count("shop:4"), 2);
}

// While dispatch is suspended a triggered event does not run and
// TriggerEvent answers -1; a posted one is dropped when its turn comes.
TEST(EventFunctions, SuspendedDispatchDropsTheEventAndTriggerEventSaysSo) {
  Exe e(kEvents);
  Observer o;
  HWND w = 0;
  std::string go;
  std::map<std::string, int32_t> results;
  o.at = [&](RtEngineContext* engine, ObInstId inst, const std::string& cls, uint16_t index) {
    if (cls != "shop") return;
    if (go.empty()) go = "shop:" + std::to_string(event_index(engine, inst, "go"));
    if (index == kOpen && !w) w = open_window(engine, "main");
    if (cls + ":" + std::to_string(index) == go) fn_context(engine)->suspend = 1;
  };
  o.after = [&](RtEngineContext* engine, ObInstId, const std::string& cls, uint16_t index) {
    if (cls + ":" + std::to_string(index) != go) return;
    for (const char* n : {"posted", "triggered", "byvalue", "opens"}) results[n] = global_int(engine, n);
    PostMessage(w, WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(e.run(), 0);
  EXPECT_EQ(results["posted"], 1);
  EXPECT_EQ(results["triggered"], -1);
  EXPECT_EQ(results["byvalue"], -1);
  EXPECT_EQ(results["opens"], 1);
  EXPECT_EQ(o.count("shop:4"), 1);
}

}  // namespace
