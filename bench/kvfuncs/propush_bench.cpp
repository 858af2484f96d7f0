// Property pushes per second: a single-line edit's Text and a check box's
// Checked stored into their objects and reported (FN_FIELDUPDATE, as the
// engine reports a script's assignment) to an opened assembled window,
// beside SetWindowText (with UpdateWindow, as the push does) and BM_SETCHECK
// sent directly to plain windows of the same classes.  The values alternate
// on both sides; both sides' final text and check state are checked equal;
// min / median / max over alternating rounds.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../kvengine/benchclock.h"
#include "asmrun.h"
#include "fn/fncontext.h"
#include "fn/fnevtdisp.h"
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
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/window.h"

namespace {

constexpr int kPushes = 20000;
constexpr int kRounds = 7;
// Two different texts, so each push within a loop changes what the control holds. Both have five
// letters, which keeps the work of the two values alike.
const char* const kTexts[2] = {"Smith", "Jones"};

const char* kApp = R"(object window mainwin
  set visible 1
  set enabled 1
  set width 800
  set height 600
  control singlelineedit nameedit
    set x 20
    set y 20
    set width 400
    set height 60
    set visible 1
    set enabled 1
  end control
  control checkbox paid
    set text "Paid"
    set x 20
    set y 200
    set width 300
    set height 60
    set visible 1
    set enabled 1
  end control
end
)";

// The elapsed nanoseconds become seconds first: 20000 pushes in 500,000,000 ns are 0.5 s, or 40000
// per second.
double per_second(benchclock::Clock::time_point t0, int n) { return n / (benchclock::ns_per(t0, 1) / 1e9); }

// The vectors come by value, so sorting them leaves the caller's in round order. These are rates,
// so the first figure is the slowest round. With 7 rounds the median is index 3, the fourth value.
// A ratio above 1 means the direct calls were faster.
void report(const char* what, const char* peer_name, std::vector<double> ours, std::vector<double> peer) {
  std::sort(ours.begin(), ours.end());
  std::sort(peer.begin(), peer.end());
  auto med = [](const std::vector<double>& v) { return v[v.size() / 2]; };
  printf("%s: ours %.0f / %.0f / %.0f per second; %s %.0f / %.0f / %.0f; ratio (direct / ours, medians) %.2f\n", what,
         ours.front(), med(ours), ours.back(), peer_name, peer.front(), med(peer), peer.back(),
         med(peer) / med(ours));
}

}  // namespace

int main() {
  // Has to come before a window is made, because it replaces the task's queue and drops the
  // messages waiting in the old one.
  SetMessageQueue(120);
  benchrun::AsmRun run;
  if (!run.start(kApp, "propush_bench.kvl")) return 1;
  StgContext* storage = run.storage;
  ObContext* ob = run.ob;
  RtEngineContext* engine = run.engine;
  run.fn->runActive = 1;
  int16_t gid = OB_GROUP_REFERENCE(ob, run.lib.c_str(), "mainwin", OB_SYSCLS_WINDOW);
  ObInstId inst = OB_CREATE_OBINST(ob, OB_CLASS_REFERENCE(ob, gid, "mainwin"));
  if (fn_window_create(engine, inst, 0) != 1) {
    fprintf(stderr, "the window did not open\n");
    return 1;
  }
  HWND w = fn_ctl_find_by_object(engine, inst)->window;
  auto* params = static_cast<FnCtlParams*>(fn_ctldata_get(w, FN_CTLDATA_PARAMS));
  // The children follow the order of the text in kApp: the edit first, then the check box.
  FnCtlParams* edit = params->firstChild;
  FnCtlParams* check = edit->next;
  ObInstId edit_object = edit->object, check_object = check->object;

  HWND plain = CreateWindow("static", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
  HWND plain_edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 15, plain, 0, 0, nullptr);
  HWND plain_check = CreateWindow("button", "Paid", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, 5, 50, 80, 15, plain, 0, 0,
                                  nullptr);

  std::vector<double> ours_text, peer_text, ours_check, peer_check;
  // All four measurements are taken in each round, so a slow spell of the machine touches both
  // sides and not just one.
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = benchclock::Clock::now();
    for (int i = 0; i < kPushes; ++i) {
      // The value is stored first, because FN_FIELDUPDATE is given only the object and the field
      // number, not the new text. Duplicating the string is part of the measured time.
      OB_SET_PTR_FIELD(ob, edit_object, 22, KVSTG_STRDUP(storage, kTexts[i & 1], 0));
      FN_FIELDUPDATE(engine, edit_object, 22);
    }
    ours_text.push_back(per_second(t0, kPushes));
    t0 = benchclock::Clock::now();
    for (int i = 0; i < kPushes; ++i) {
      SetWindowText(plain_edit, kTexts[i & 1]);
      // Forces the repaint at once; otherwise the invalid areas of many pushes would merge into
      // one later paint and the direct side would do less work.
      UpdateWindow(plain_edit);
    }
    peer_text.push_back(per_second(t0, kPushes));
    t0 = benchclock::Clock::now();
    for (int i = 0; i < kPushes; ++i) {
      OB_SET_INT_FIELD(ob, OB_INST_SLOT(check_object), OB_INST_GROUP(check_object), 24, static_cast<int16_t>(i & 1));
      FN_FIELDUPDATE(engine, check_object, 24);
    }
    ours_check.push_back(per_second(t0, kPushes));
    t0 = benchclock::Clock::now();
    // The plain button is BS_CHECKBOX, not an automatic one, so its state changes only through
    // these messages.
    for (int i = 0; i < kPushes; ++i) SendMessage(plain_check, BM_SETCHECK, static_cast<WPARAM>(i & 1), 0);
    peer_check.push_back(per_second(t0, kPushes));
  }
  char a[16] = "", b[16] = "";
  GetWindowText(edit->window, a, sizeof a);
  GetWindowText(plain_edit, b, sizeof b);
  LRESULT ca = SendMessage(check->window, BM_GETCHECK, 0, 0), cb = SendMessage(plain_check, BM_GETCHECK, 0, 0);
  // The last push has i = 19999, which is odd, so both sides must end with "Jones" and a check
  // state of 1. Comparing with the expected values as well catches the case where both sides agree
  // but neither took the pushes.
  bool equal = strcmp(a, b) == 0 && strcmp(a, kTexts[(kPushes - 1) & 1]) == 0 && ca == cb && ca == ((kPushes - 1) & 1);
  printf("%d pushes per round, %d rounds; final text \"%s\" / \"%s\", check %d / %d: %s\n", kPushes, kRounds, a, b,
         static_cast<int>(ca), static_cast<int>(cb), equal ? "equal on both sides" : "DIFFER");
  report("single-line edit Text push", "SetWindowText + UpdateWindow", ours_text, peer_text);
  report("check box Checked push", "BM_SETCHECK", ours_check, peer_check);
  // The assembled window is closed while its engine still exists; run.end() then ends the engine
  // and the storage.
  fn_window_close_all(engine, 1);
  DestroyWindow(plain);
  run.end();
  // The exit code tells only whether the final states agree, not how the speeds compare.
  return equal ? 0 : 1;
}
