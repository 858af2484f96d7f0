// A run on an assembled library for the window runtime's tests: storage,
// object manager in run mode, engine, functions context and the Message
// object; event scripts stand in through the engine's script seam, which
// logs "class.event" with the Message fields and answers as the test says.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/rtevent.h"
#include "fn/fncontext.h"
#include "fn/fnevtdisp.h"
#include "fn/fnexports.h"
#include "fn/fnlibinit.h"
#include "fn/fnwindow.h"
#include "kvasm.h"
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "ob/obappl.h"
#include "ob/obinst.h"
#include "ob/obevents.h"
#include "ob/obglobal.h"
#include "fn/fnregist.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsource.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "rt/rtengine.h"
#include "win16/desktop_testhooks.h"
#include "win16/input_testhooks.h"
#include "win16/message.h"
#include "win16/window.h"

namespace wintest {

// A copy of a packed record's field (gtest binds references).
template <typename T>
T v(T x) {
  return x;
}

constexpr uint16_t kMessageClass = 16467;

// What a stand-in script sees and does.
struct Call {
  std::string name;  // "class.event"
  ObInstId instance;
  int32_t handle, number, wordparm, longparm;
};

struct AsmRun;
// A stand-in script: answers 0 (ran), 1 (no script); may set processed and
// returnvalue through the run.
using Script = std::function<uint16_t(AsmRun&, const Call&)>;

struct AsmRun {
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* engine = nullptr;
  FnContext* fn = nullptr;
  ObInstId message = OB_INST_ID(OB_NO_GROUP, -1);
  std::vector<Call> calls;
  std::map<std::string, Script> scripts;  // by "class.event"; others answer 0
  bool real_scripts = false;              // the objects' own scripts run
  // The runs by engine context (each task has its own run).
  static std::map<RtEngineContext*, AsmRun*>& runs() {
    static std::map<RtEngineContext*, AsmRun*> m;
    return m;
  }
  static std::mutex& runs_lock() {
    static std::mutex m;
    return m;
  }
  explicit AsmRun(const char* text, bool with_message = true) {
    std::string error;
    EXPECT_TRUE(kvasm_assemble(ob, text, lib, &error)) << error;
    if (ob->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ob);
    char* paths[1] = {lib.data()};
    OB_SET_LIBLIST(ob, paths, 1);
    EXPECT_EQ(OB_OPEN_TYPEDEF_GROUP(ob, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1);
    ob->mode = OB_MODE_RUN_EXE;
    engine = RT_INIT(ob, storage);
    ob->engine = engine;
    fn = FN_INIT(engine, storage, fn_library_instance());
    fn->showState = 0xFFFF;  // as the application start of a run not from an executable
    if (with_message) {
      message = OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(ob->typedef_group_id, kMessageClass));
      EXPECT_NE(OB_INST_SLOT(message), -1);
      fn_message_bind(engine, message);
    }
    {
      std::lock_guard<std::mutex> lock(runs_lock());
      runs()[engine] = this;
    }
    rt_event_set_script(&AsmRun::seam, nullptr);
  }
  ~AsmRun() {
    {
      std::lock_guard<std::mutex> lock(runs_lock());
      runs().erase(engine);
      if (runs().empty()) rt_event_reset();
    }
    if (engine->fn_context) FN_UNINIT(engine);
    RT_TERMINATE(engine);
    if (ob->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ob);
    OB_MGR_TERMINATE(ob);
    KVSTG_END(storage);
  }
  static uint16_t seam(RtEngineContext* engine, int16_t group, int16_t slot, uint16_t index, void*) {
    AsmRun* r = nullptr;
    {
      std::lock_guard<std::mutex> lock(runs_lock());
      auto it = runs().find(engine);
      if (it != runs().end()) r = it->second;
    }
    if (!r) return 1;
    ObInstId inst = OB_INST_ID(group, slot);
    ObGroup* g = nullptr;
    uint16_t cls = ob_get_obinst_class(r->ob, group, slot, &g);
    const char* cn = g ? OB_CLASS_NAME(r->ob, cls, g->id) : nullptr;
    // The system event bound to the class's event.
    const char* en = nullptr;
    for (int16_t t = 0; g && t < FN_SYSEVTCOUNT() && !en; ++t)
      if (ob_type_eventtoken_ref(r->ob, g, cls, t) == index) en = FN_SYSEVTNAME(static_cast<uint16_t>(t)) + 4;
    Call c{std::string(cn ? cn : "?") + "." + (en ? en : "?"), inst, 0, 0, 0, 0};
    if (r->has_message()) {
      c.handle = r->field(0);
      c.number = r->field(1);
      c.wordparm = r->field(2);
      c.longparm = r->field(3);
    }
    r->calls.push_back(c);
    auto it = r->scripts.find(c.name);
    return it == r->scripts.end() ? 0 : it->second(*r, c);
  }
  // From now on every event runs the object's own script (none: nothing).
  void use_real_scripts() {
    std::lock_guard<std::mutex> lock(runs_lock());
    real_scripts = true;
    rt_event_set_script(nullptr, nullptr);
  }
  // Runs an event of the object by its name: 0 when the script ran to its
  // end, -1 when the class has no such event.
  int run(ObInstId o, const char* event) {
    ObGroup* g = ob_group_by_id(ob, OB_INST_GROUP(o));
    int16_t token = 0;
    uint16_t cls = static_cast<uint16_t>(OB_GET_OBINST_CLASS_HNDL(ob, o) >> 16);
    uint16_t index = g ? OB_TYPE_EVENT_REF(ob, g, cls, event, &token) : OB_NO_INDEX;
    return index == OB_NO_INDEX ? -1 : RT_EVT_HANDLER(engine, o, index);
  }
  // The cell of a global variable (null when there is none).
  OtValue* global(const char* name) { return OB_GET_GLOBAL_VAR_DATA(ob, name); }
  bool has_message() const { return OB_INST_SLOT(message) != -1; }
  int32_t field(uint16_t n) { return OB_GET_LONG_FIELD(ob, OB_INST_SLOT(message), OB_INST_GROUP(message), n); }
  void processed(int32_t returnvalue) {
    OB_SET_INT_FIELD(ob, OB_INST_SLOT(message), OB_INST_GROUP(message), FN_MSG_PROCESSED, 1);
    OB_SET_LONG_FIELD(ob, OB_INST_SLOT(message), OB_INST_GROUP(message), FN_MSG_RETURNVALUE, returnvalue);
  }
  ObInstId create(const char* object, uint16_t kind = OB_SYSCLS_WINDOW) {
    int16_t id = OB_GROUP_REFERENCE(ob, lib.c_str(), object, kind);
    EXPECT_NE(id, OB_NO_GROUP) << object;
    // The object's own create script (its controls) runs for real.
    ObInstId inst;
    {
      std::lock_guard<std::mutex> lock(runs_lock());
      rt_event_set_script(nullptr, nullptr);
      inst = OB_CREATE_OBINST(ob, OB_CLASS_REFERENCE(ob, id, object));
      if (!real_scripts) rt_event_set_script(&AsmRun::seam, nullptr);
    }
    EXPECT_NE(OB_INST_SLOT(inst), -1) << object;
    return inst;
  }
  HWND window_of(ObInstId inst) {
    FnControlRec* r = fn_ctl_find_by_object(engine, inst);
    return r ? r->window : 0;
  }
  // The creation records of a window's controls, in order.
  std::vector<FnCtlParams*> controls(HWND window) {
    std::vector<FnCtlParams*> v;
    auto* p = static_cast<FnCtlParams*>(fn_ctldata_get(window, FN_CTLDATA_PARAMS));
    for (FnCtlParams* c = p ? p->firstChild : nullptr; c; c = c->next) v.push_back(c);
    return v;
  }
  int16_t get(ObInstId o, uint16_t field) { return OB_GET_INT_FIELD(ob, OB_INST_SLOT(o), OB_INST_GROUP(o), field); }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const Call& c : calls) n.push_back(c.name);
    return n;
  }
  bool called(const std::string& name) const {
    for (const Call& c : calls)
      if (c.name == name) return true;
    return false;
  }
};

// Dispatches what the queue holds (translating keys to characters).
inline void pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// The screen point in the middle of a window's client area.
inline POINT middle(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  return w16::window_point(h, static_cast<int16_t>(rc.right / 2), static_cast<int16_t>(rc.bottom / 2));
}

// The mouse moved to a screen point, its left button pressed or let go
// there; then the queue dispatched.
inline void mouse_to(POINT p) {
  w16::mouse_move(p);
  pump();
}
inline void left_button(POINT p, bool down) {
  w16::mouse_button(p, w16::MouseButton::Left, down);
  pump();
}

// A key pressed and let go as the keyboard gives it (Shift or Ctrl held when
// given), then the queue dispatched.
inline void press(UINT vk, UINT held = 0) {
  if (held) w16::input_key(held, true);
  w16::input_key(vk, true);
  w16::input_key(vk, false);
  if (held) w16::input_key(held, false);
  pump();
}

}  // namespace wintest
