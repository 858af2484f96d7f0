// Events per second through the runtime's window procedure: WM_USER+0
// posted to an opened script window goes through FN_WINDOWWND, the Message
// object's fields and the engine to the window's kvm_custom01 script and
// back, beside the platform's plain dispatch of the same posted messages to a
// C window procedure; then a BN_CLICKED of the last of 500 registered command
// buttons routed to its clicked script, beside the same WM_COMMAND sent to a
// C procedure; then PostEvent round trips: a request for the window's
// custom01 event resolved and posted (message 0x805 carrying the request's
// id), taken by the window procedure and run to the script and back, beside
// the same plain dispatch of posted messages.  Both sides count what they
// received and are checked equal; one row of the benchmark table each
// (min / median / max over alternating rounds).
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../benchtable.h"
#include "asmrun.h"
#include "engine/rtevent.h"
#include "fn/fncontext.h"
#include "fn/fnctlcreate.h"
#include "fn/fnevtdisp.h"
#include "fn/fnevtfunc.h"
#include "fn/fnexports.h"
#include "fn/fnlibinit.h"
#include "fn/fnwindow.h"
#include "kvasm.h"
#include "kvutil/kvstg.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "rt/rtengine.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/window.h"

namespace {

constexpr int kMessages = 20000;
constexpr int kBatch = 100;
constexpr int kButtons = 500;
constexpr int kClicks = 20000;

uint32_t g_plain = 0;

LRESULT plain_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER || m == WM_COMMAND) {
    ++g_plain;
    return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

std::string app_text() {
  std::string t =
      "object window mainwin\n  set visible 1\n  set enabled 1\n  set width 400\n  set height 300\n"
      "  event custom01 kvm_custom01\n  script custom01\n        return 0 0\n  end script\n";
  t += "  control commandbutton gobutton\n    set text \"Go\"\n    set visible 1\n    set enabled 1\n"
       "    set width 40\n    set height 20\n    event pressed kvm_bnclicked\n    script pressed\n"
       "        return 0 0\n    end script\n  end control\n";
  return t + "end\n";
}

void pump_all() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// Seconds of one round of n posted messages, in batches the queue holds.
double post_round(HWND w, int n) {
  auto t0 = benchtable::Clock::now();
  for (int sent = 0; sent < n; sent += kBatch) {
    for (int i = 0; i < kBatch; ++i) PostMessage(w, WM_USER, 0, i);
    pump_all();
  }
  return benchtable::seconds_since(t0);
}

double click_round(HWND parent, HWND button, int n) {
  LPARAM lp = MAKELONG(button, 0);
  WPARAM id = GetWindowWord(button, GWW_ID);
  auto t0 = benchtable::Clock::now();
  for (int i = 0; i < n; ++i) SendMessage(parent, WM_COMMAND, id, lp);
  return benchtable::seconds_since(t0);
}

// n PostEvent requests for the target's event, posted and run in batches;
// -1 when one could not be resolved or posted.
double postevent_round(RtEngineContext* engine, ObInstId target, int n) {
  auto t0 = benchtable::Clock::now();
  for (int sent = 0; sent < n; sent += kBatch) {
    for (int i = 0; i < kBatch; ++i) {
      auto* r = static_cast<FnEventRequest*>(KVSTG_ALLOC(engine->storage, sizeof(FnEventRequest), 0));
      memset(r, 0, sizeof *r);
      r->engine = engine;
      r->target = target;
      r->name = static_cast<char*>(KVSTG_ALLOC(engine->storage, 9, 0));
      memcpy(r->name, "custom01", 9);
      if (!fn_event_request_resolve(engine, r)) return -1;
      if (!fn_event_request_post(engine, r)) {
        fn_event_request_free(r);
        return -1;
      }
    }
    pump_all();
  }
  return benchtable::seconds_since(t0);
}

std::string events(uint32_t n) { return std::to_string(n) + " events"; }

}  // namespace

int main() {
  SetMessageQueue(120);
  benchrun::AsmRun run;
  if (!run.start(app_text(), "wndproc_bench.kvl")) return 1;
  StgContext* storage = run.storage;
  ObContext* ob = run.ob;
  RtEngineContext* engine = run.engine;
  fn_message_bind(engine, OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(ob->typedef_group_id, 16467)));
  // 499 command buttons registered first (in a hidden holder window), so the
  // script window's button is the 500th record of the run.
  HWND holder = CreateWindow("FNWND040", "", WS_POPUP, 0, 0, 100, 100, 0, 0, fn_library_instance(), nullptr);
  std::vector<FnCtlParams*> extra;
  for (int i = 0; i < kButtons - 1; ++i) {
    ObInstId b = OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(ob->typedef_group_id, OB_SYSCLS_COMMANDBUTTON));
    auto* r = static_cast<FnCtlParams*>(KVSTG_ALLOC(storage, sizeof(FnCtlParams), 0));
    memset(r, 0, sizeof *r);
    FN_FIELDGETCTL(ob, b, OB_SYSCLS_COMMANDBUTTON, r);
    FN_CTLCREATE(engine, r, holder);
    fn_ctl_register(engine, r, holder);
    extra.push_back(r);
  }
  int16_t gid = OB_GROUP_REFERENCE(ob, run.lib.c_str(), "mainwin", OB_SYSCLS_WINDOW);
  ObInstId inst = OB_CREATE_OBINST(ob, OB_CLASS_REFERENCE(ob, gid, "mainwin"));
  if (fn_window_create(engine, inst, 0) != 1) {
    fprintf(stderr, "the window did not open\n");
    return 1;
  }
  HWND w = fn_ctl_find_by_object(engine, inst)->window;
  auto* params = static_cast<FnCtlParams*>(fn_ctldata_get(w, FN_CTLDATA_PARAMS));
  HWND last = 0;
  for (FnCtlParams* c = params->firstChild; c; c = c->next) last = c->window;
  int controls = fn_ctl_count(engine) - 1;  // less the script window itself

  WNDCLASS wc = {};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = "plainbench";
  RegisterClass(&wc);
  HWND plain = CreateWindow("plainbench", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
  HWND plain_button = CreateWindow("button", "Go", WS_CHILD, 0, 0, 40, 20, plain, 0, 0, nullptr);

  printf("%d controls registered; %d posted WM_USER+0, %d BN_CLICKED and %d PostEvent requests per round\n", controls,
         kMessages, kClicks, kMessages);
  benchtable::Row posted("WM_USER+0 posted to a script window, its kvm_custom01 script and back", kMessages,
                         "plain dispatch to a C procedure");
  benchtable::Row clicked("BN_CLICKED of the 500th registered button to its clicked script", kClicks,
                          "WM_COMMAND sent to a C procedure");
  benchtable::Row postevent("PostEvent round trip: 0x805 to the window's custom01 script and back", kMessages,
                            "plain dispatch to a C procedure");
  ObInstId target = inst;
  for (int round = 0, n = benchtable::rounds(); round < n; ++round) {
    auto ours_posted = [&] {
      rt_event_reset();
      double t = post_round(w, kMessages);
      return std::make_pair(t, events(rt_event_count()));
    };
    auto plain_posted = [&] {
      g_plain = 0;
      double t = post_round(plain, kMessages);
      return std::make_pair(t, events(g_plain));
    };
    std::pair<double, std::string> a, b;
    benchtable::alternate(round, a, b, ours_posted, plain_posted);
    posted.add(a.first, a.second, b.first, b.second);
    benchtable::alternate(
        round, a, b,
        [&] {
          rt_event_reset();
          double t = click_round(w, last, kClicks);
          return std::make_pair(t, events(rt_event_count()));
        },
        [&] {
          g_plain = 0;
          double t = click_round(plain, plain_button, kClicks);
          return std::make_pair(t, events(g_plain));
        });
    clicked.add(a.first, a.second, b.first, b.second);
    benchtable::alternate(
        round, a, b,
        [&] {
          rt_event_reset();
          double t = postevent_round(engine, target, kMessages);
          return std::make_pair(t, t < 0 ? std::string("a request was not posted") : events(rt_event_count()));
        },
        plain_posted);
    postevent.add(a.first, a.second, b.first, b.second);
  }
  benchtable::head();
  posted.print();
  clicked.print();
  postevent.print();
  bool equal = benchtable::failures() == 0;
  fn_window_close_all(engine, 1);
  fn_window_instance_free(engine, holder);
  DestroyWindow(holder);
  DestroyWindow(plain);
  run.end();
  return equal ? 0 : 1;
}
