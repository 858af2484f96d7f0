// FN_CTLCREATEALL of a window object with 500 command buttons (records read
// from the objects, windows made, resources taken, released again) beside
// 500 plain CreateWindow buttons made and destroyed, in the same process;
// time per button in alternating rounds (benchtable.h); both sides must have
// made every button.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchtable.h"
#include "controlarray.h"
#include "fn/fncontext.h"
#include "fn/fnctlcreate.h"
#include "fn/fnexports.h"
#include "fn/fnlibinit.h"
#include "kvutil/kvstg.h"
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/obgroups.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "rt/rtengine.h"
#include "win16/window.h"

namespace {

using benchobjects::set_item;

// Both rows are divided by this count, and each side must reach it for its round to hold. The
// buttons stand in a grid of 20 columns, so 500 of them fill 25 rows.
constexpr int kButtons = 500;

// Each side answers its seconds and the buttons it made.
double ours_s(RtEngineContext* e, ObInstId window, HWND parent, int* made) {
  // The time covers making, counting and destroying the windows as well as freeing the records, so
  // a change to any of these loops shifts the figure.
  auto t0 = benchtable::Clock::now();
  auto* first = static_cast<FnCtlParams*>(FN_CTLCREATEALL(e, window, parent));
  int n = 0;
  // Both an empty list and the FN_CTL_FAILED marker end the loop at once and leave n at 0, which
  // the caller turns into a failed round. A record whose window was not made stays in the list but
  // is not counted.
  for (FnCtlParams* r = first; r && r != FN_CTL_FAILED; r = r->next) n += r->window != 0;
  // The windows go before the records, because r->window and r->next are read from the records
  // that FN_CTLFREEALL releases.
  for (FnCtlParams* r = first; r && r != FN_CTL_FAILED; r = r->next) DestroyWindow(r->window);
  FN_CTLFREEALL(e, first);
  *made = n;
  return benchtable::seconds_since(t0);
}

double peer_s(HWND parent, int* made) {
  // Sized before the clock starts, so that allocating the handle array is not timed.
  std::vector<HWND> w(kButtons);
  auto t0 = benchtable::Clock::now();
  int n = 0;
  for (int i = 0; i < kButtons; ++i) {
    // Column i % 20 and row i / 20: button 21 lands at x 30, y 16. The steps of 30 and 16 leave 2
    // pixels between neighbours of 28 by 14.
    w[i] = CreateWindow("button", "OK", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, static_cast<int16_t>(i % 20 * 30),
                        static_cast<int16_t>(i / 20 * 16), 28, 14, parent, 0, 0, nullptr);
    n += w[i] != 0;
  }
  for (HWND h : w) DestroyWindow(h);
  *made = n;
  return benchtable::seconds_since(t0);
}

}  // namespace

int main() {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* e = RT_INIT(ob, storage);
  FN_INIT(e, storage, fn_library_instance());
  // OB_CLASS_HANDLE below builds on ob->typedef_group_id, so this group has to be open before an
  // object is created.
  if (OB_OPEN_TYPEDEF_GROUP(ob, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0) != 1) {
    fprintf(stderr, "ctlcreate_bench: the system types (kvtypes.dll) cannot be opened\n");
    return 1;
  }
  ObInstId window = OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(ob->typedef_group_id, OB_SYSCLS_WINDOW));
  for (int i = 0; i < kButtons; ++i) {
    ObInstId b = OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(ob->typedef_group_id, OB_SYSCLS_COMMANDBUTTON));
    OB_SET_INT_FIELD(ob, OB_INST_SLOT(b), OB_INST_GROUP(b), 1, 1);
    // Fields 2 to 5 hold four times the numbers given to CreateWindow in peer_s: steps of 120 and
    // 64 against 30 and 16, size 112 by 56 against 28 by 14.
    OB_SET_INT_FIELD(ob, OB_INST_SLOT(b), OB_INST_GROUP(b), 2, static_cast<int16_t>(i % 20 * 120));
    OB_SET_INT_FIELD(ob, OB_INST_SLOT(b), OB_INST_GROUP(b), 3, static_cast<int16_t>(i / 20 * 64));
    OB_SET_INT_FIELD(ob, OB_INST_SLOT(b), OB_INST_GROUP(b), 4, 112);
    OB_SET_INT_FIELD(ob, OB_INST_SLOT(b), OB_INST_GROUP(b), 5, 56);
    OB_SET_INT_FIELD(ob, OB_INST_SLOT(b), OB_INST_GROUP(b), 19, 1);
    OB_SET_PTR_FIELD(ob, b, 20, KVSTG_STRDUP(storage, "OK", 0));
    // Array items count from 1, so button 0 becomes item 1 and button 499 item 500.
    set_item(ob, window, 20, static_cast<uint32_t>(i + 1), b);
  }
  HWND parent = CreateWindow("FNWND040", "bench", WS_POPUP, 0, 0, 640, 480, 0, 0, fn_library_instance(), nullptr);
  auto made = [](int n) { return "buttons made " + std::to_string(n); };
  printf("%d command buttons a round, made and destroyed\n", kButtons);
  benchtable::head();
  benchtable::compare(
      "FN_CTLCREATEALL of a window with 500 buttons, per button", kButtons,
      [&](std::string& r) {
        int n = 0;
        double s = ours_s(e, window, parent, &n);
        r = made(n);
        // An incomplete round answers -1 instead of its seconds, so making fewer buttons cannot
        // pass for being faster.
        return n == kButtons ? s : -1;
      },
      "plain CreateWindow",
      [&](std::string& r) {
        int n = 0;
        double s = peer_s(parent, &n);
        r = made(n);
        return n == kButtons ? s : -1;
      });
  // Teardown runs against the order of setup: each later layer was built on the object manager or
  // the storage, which therefore go last.
  DestroyWindow(parent);
  OB_CLOSE_TYPEDEF_GROUP(ob);
  FN_UNINIT(e);
  RT_TERMINATE(e);
  OB_MGR_TERMINATE(ob);
  KVSTG_END(storage);
  return benchtable::status();
}
