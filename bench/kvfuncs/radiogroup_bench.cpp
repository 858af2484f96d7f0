// Opening a window of 4 group boxes holding 200 radio buttons (the controls
// made, registered and subclassed, the radio groups worked out from the
// boxes: ids, group records, manual styles) and moving one button from box
// to box and back (each move orders the window's groups again), beside the
// same window with 200 command buttons in the boxes, opened and moved the
// same way, in the same process and rounds (benchtable.h).  Both sides check
// their window: every control made, and after the moves the moved control in
// its first box again (ours: its group record names that box).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchtable.h"
#include "controlarray.h"
#include "fn/fncontext.h"
#include "fn/fnctlcreate.h"
#include "fn/fnexports.h"
#include "fn/fngroup.h"
#include "fn/fnlibinit.h"
#include "fn/fnwindow.h"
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

constexpr int kBoxes = 4, kButtons = 200, kMoves = 40;

void place(ObContext* ob, ObInstId o, int16_t x, int16_t y, int16_t w, int16_t h) {
  int16_t s = OB_INST_SLOT(o), g = OB_INST_GROUP(o);
  OB_SET_INT_FIELD(ob, s, g, 1, 1);
  OB_SET_INT_FIELD(ob, s, g, 2, x);
  OB_SET_INT_FIELD(ob, s, g, 3, y);
  OB_SET_INT_FIELD(ob, s, g, 4, w);
  OB_SET_INT_FIELD(ob, s, g, 5, h);
}

// The window object: 4 boxes side by side, 50 buttons stacked in each.
ObInstId build(ObContext* ob, StgContext* storage, uint16_t button_class) {
  ObInstId window = OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(ob->typedef_group_id, OB_SYSCLS_WINDOW));
  place(ob, window, 0, 0, 2400, 3600);
  OB_SET_INT_FIELD(ob, OB_INST_SLOT(window), OB_INST_GROUP(window), 6, 1);
  uint32_t item = 1;
  for (int b = 0; b < kBoxes; ++b) {
    ObInstId box = OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(ob->typedef_group_id, OB_SYSCLS_GROUPBOX));
    place(ob, box, static_cast<int16_t>(20 + b * 580), 20, 560, 3500);
    OB_SET_INT_FIELD(ob, OB_INST_SLOT(box), OB_INST_GROUP(box), 21, 1);
    set_item(ob, window, 20, item++, box);
  }
  for (int i = 0; i < kButtons; ++i) {
    ObInstId c = OB_CREATE_OBINST(ob, OB_CLASS_HANDLE(ob->typedef_group_id, button_class));
    int b = i % kBoxes, row = i / kBoxes;
    place(ob, c, static_cast<int16_t>(60 + b * 580), static_cast<int16_t>(100 + row * 64), 400, 56);
    int16_t s = OB_INST_SLOT(c), g = OB_INST_GROUP(c);
    if (button_class == OB_SYSCLS_RADIOBUTTON) {
      OB_SET_INT_FIELD(ob, s, g, 21, 1);  // enabled
      OB_SET_INT_FIELD(ob, s, g, 24, 1);  // automatic
      OB_SET_PTR_FIELD(ob, c, 22, KVSTG_STRDUP(storage, "choice", 0));
    } else {
      OB_SET_INT_FIELD(ob, s, g, 19, 1);  // enabled
      OB_SET_PTR_FIELD(ob, c, 20, KVSTG_STRDUP(storage, "choice", 0));
    }
    set_item(ob, window, 20, item++, c);
  }
  return window;
}

struct Round {
  double open = -1, move = -1;
  std::string made, moved;
};

// One side: opens its window (timed), moves its first button into the next
// box and back kMoves times (timed), checks and closes it.  The object stays
// for the next round, as a restart keeps the objects of closed windows.
Round run(RtEngineContext* e, ObInstId object, uint16_t button_class) {
  Round out;
  auto t0 = benchtable::Clock::now();
  int16_t opened = fn_window_create(e, object, 0);
  out.open = benchtable::seconds_since(t0);
  FnControlRec* rec = fn_ctl_find_by_object(e, object);
  HWND w = rec ? rec->window : 0;
  if (opened != 1 || !w) {
    out.open = -1;
    out.made = "not opened";
    return out;
  }
  std::vector<FnCtlParams*> c;
  for (FnCtlParams* p = rec->params->firstChild; p; p = p->next) c.push_back(p);
  int made = 0;
  for (FnCtlParams* p : c) made += p->window != 0;
  out.made = "controls " + std::to_string(made);
  FnCtlParams* moving = c[kBoxes];
  RECT rc;
  GetWindowRect(moving->window, &rc);
  POINT home = {rc.left, rc.top};
  ScreenToClient(w, &home);
  RECT box0, box1;
  GetWindowRect(c[0]->window, &box0);
  GetWindowRect(c[1]->window, &box1);
  POINT away = {static_cast<int16_t>(home.x + (box1.left - box0.left)), home.y};
  t0 = benchtable::Clock::now();
  for (int i = 0; i < kMoves; ++i) {
    SetWindowPos(moving->window, 0, away.x, away.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(moving->window, 0, home.x, home.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  out.move = benchtable::seconds_since(t0);
  GetWindowRect(moving->window, &rc);
  POINT now = {rc.left, rc.top};
  ScreenToClient(w, &now);
  bool home_again = now.x == home.x && now.y == home.y;
  if (button_class == OB_SYSCLS_RADIOBUTTON) {
    FnRadioGroup* g = fn_radio_group(moving);
    home_again = home_again && g && g->groupBox == c[0]->window && g->first != -1 && g->last - g->first == 49;
  }
  out.moved = home_again ? "moves " + std::to_string(2 * kMoves) + ", home again" : "moved elsewhere";
  if (!home_again) out.move = -1;
  FnContext* fn = fn_context(e);
  fn->restartFlag = 1;
  fn_window_close_all(e, 1);
  fn->restartFlag = 0;
  fn->suspend = 0;
  return out;
}

}  // namespace

int main() {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* e = RT_INIT(ob, storage);
  ob->engine = e;
  FnContext* fn = FN_INIT(e, storage, fn_library_instance());
  if (OB_OPEN_TYPEDEF_GROUP(ob, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0) != 1) {
    fprintf(stderr, "radiogroup_bench: the system types (kvtypes.dll) cannot be opened\n");
    return 1;
  }
  ob->mode = OB_MODE_RUN_EXE;
  fn->showState = 0xFFFF;
  printf("a window of %d group boxes with %d buttons opened, one button moved to the next box and back %d times\n",
         kBoxes, kButtons, kMoves);
  ObInstId radios = build(ob, storage, OB_SYSCLS_RADIOBUTTON);
  ObInstId buttons = build(ob, storage, OB_SYSCLS_COMMANDBUTTON);
  benchtable::head();
  benchtable::Row open_row("open a window of 200 radio buttons in 4 group boxes, per window", 1,
                           "the same window with 200 command buttons");
  benchtable::Row move_row("move a radio button between group boxes, per move", 2 * kMoves, "a command button");
  for (int i = 0, n = benchtable::rounds(); i < n; ++i) {
    Round ours, peer;
    benchtable::alternate(i, ours, peer, [&] { return run(e, radios, OB_SYSCLS_RADIOBUTTON); },
                          [&] { return run(e, buttons, OB_SYSCLS_COMMANDBUTTON); });
    open_row.add(ours.open, ours.made, peer.open, peer.made);
    move_row.add(ours.move, ours.moved, peer.move, peer.moved);
  }
  open_row.print();
  move_row.print();
  OB_DESTROY_OBINST(ob, radios);
  OB_DESTROY_OBINST(ob, buttons);
  OB_CLOSE_TYPEDEF_GROUP(ob);
  FN_UNINIT(e);
  RT_TERMINATE(e);
  OB_MGR_TERMINATE(ob);
  KVSTG_END(storage);
  return benchtable::status();
}
