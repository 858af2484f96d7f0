// The window core of the runtime's windows (see fn/fnwindow.h).
#include "fn/fnwindow.h"

#include <string.h>

#include <vector>

#include "fn/fnctlcreate.h"
#include "fn/fnexports.h"
#include "fn/fnddesvc.h"
#include "fn/fndecor.h"
#include "fn/fnmenusvc.h"
#include "fn/fnolesvc.h"
#include "fn/fnevtdisp.h"
#include "fn/fngroup.h"
#include "fn/fnhelpline.h"
#include "fn/fnlibinit.h"
#include "fn/fnmsgloop.h"
#include "fn/fntoolbar.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obinst.h"
#include "ob/obsyscls.h"
#include "win16/controls.h"
#include "win16/cursor.h"
#include "win16/dialog.h"
#include "win16/input.h"
#include "win16/gdi.h"
#include "win16/icon.h"
#include "win16/mdi.h"
#include "win16/menu.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/task.h"
#include "win16/winhelp.h"

namespace {

RtEngineContext* engine_of(HWND w) { return static_cast<RtEngineContext*>(fn_ctldata_get(w, FN_CTLDATA_ENGINE)); }
FnContext* fn_of(HWND w) { return static_cast<FnContext*>(fn_ctldata_get(w, FN_CTLDATA_FNCONTEXT)); }
FnCtlParams* params_of(HWND w) { return static_cast<FnCtlParams*>(fn_ctldata_get(w, FN_CTLDATA_PARAMS)); }
FnControlRec* record_of(HWND w) { return static_cast<FnControlRec*>(fn_ctldata_get(w, FN_CTLDATA_RECORD)); }

// Null for a null record or for a class other than the window class, because classBlock has a
// different type for each class. Callers test the result before they read a window field.
FnWindowBlock* window_block(FnCtlParams* p) {
  return p && p->classId == OB_SYSCLS_WINDOW ? static_cast<FnWindowBlock*>(p->classBlock) : nullptr;
}

uint16_t kind_of(HWND w) { return fn_wndrec_get_word(w, FN_WR_KIND); }

bool is_drawing(uint16_t cls) {
  return cls == OB_SYSCLS_LINE || cls == OB_SYSCLS_OVAL || cls == OB_SYSCLS_RECTANGLE ||
         cls == OB_SYSCLS_ROUNDRECTANGLE;
}

// A stored handle may outlive its window, so it must still be a window and also have a control
// record in this engine before it can serve as a parent.
bool has_record_of_run(RtEngineContext* e, HWND w) { return w && IsWindow(w) && fn_ctl_find_by_hwnd(e, w); }

// The client is found by its control id, so this works only after fn_window_register_controls has
// stored FN_MDICLIENT_ID on it.
HWND mdi_client_of(HWND frame) { return frame ? GetDlgItem(frame, FN_MDICLIENT_ID) : 0; }

// Controls of the window collected for the tab ring (user objects expanded
// in place, recursively).
void tab_collect(FnCtlParams* first, std::vector<FnCtlParams*>& out) {
  // Each level is gathered and sorted in its own list before it reaches out, so orders inside a
  // user object compete only with each other. With A at 10, user object U at 20 holding X at 1 and
  // Y at 2, and B at 30, the result is A, X, Y, B.
  std::vector<FnCtlParams*> list;
  for (FnCtlParams* p = first; p; p = p->next) {
    if (is_drawing(p->classId) || p->classId == OB_SYSCLS_MDICLIENT) continue;
    // Old links are cleared before the checks, so a control that is now hidden, disabled or
    // without a tab order drops out without keeping stale neighbours.
    p->tabNext = p->tabPrev = 0;
    if (!p->tabOrder || !p->window) continue;
    uint32_t style = static_cast<uint32_t>(GetWindowLong(p->window, GWL_STYLE));
    // A hidden or disabled user object is skipped as a whole; its children are not collected
    // either.
    if (!(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
    list.push_back(p);
  }
  // Exchange sort: a later entry moves forward only when strictly smaller.
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j)
      if (list[j]->tabOrder < list[i]->tabOrder) std::swap(list[i], list[j]);
  for (FnCtlParams* p : list) {
    if (p->classId == OB_SYSCLS_USEROBJECT)
      tab_collect(p->firstChild, out);
    else
      out.push_back(p);
  }
}

// The records of a window and of everything inside it.
uint16_t records_of_tree(FnContext* fn, HWND window) {
  // fn_window_show compares this number with the count of all records to learn whether this
  // window's tree is all that is open.
  uint16_t n = 0;
  if (!fn->controls) return 0;
  // The next call is given only the list, so the list itself keeps the position; nothing inside
  // this loop may start another walk over the same list.
  for (void* p = SHLIST_GET_FIRST(fn->controls); p; p = SHLIST_GET_NEXT(fn->controls)) {
    auto* r = static_cast<FnControlRec*>(p);
    // A drawing object has no window of its own, so the window that holds it decides whether it
    // belongs to the tree.
    HWND w = r->kind == FN_KIND_DRAWING ? r->parent : r->window;
    if (w == window || r->parent == window || (w && IsChild(window, w))) ++n;
  }
  return n;
}

bool focus_inside(HWND window) {
  HWND f = GetFocus();
  return f && (f == window || IsChild(window, f));
}

// Positions, ranges and steps are packed as 16-bit words and later read back signed, so 32767 is
// the largest value that survives.
int32_t clamp_scroll(int32_t v) { return v < 0 ? 0 : v > 32767 ? 32767 : v; }

// Works out the line step, page step and range of one scroll bar and packs them into the window
// record, where scroll_by reads them. Steps hold the page in the low word and the line in the high
// word; the state holds the maximum in the low word and the position in the high word.
void scroll_dir(HWND w, bool horizontal, int16_t client, int16_t outer) {
  FnCtlParams* p = params_of(w);
  int16_t units = 0, per_page = 0, own = 0;
  if (FnWindowBlock* b = window_block(p)) {
    units = static_cast<int16_t>(horizontal ? b->scrollSetup[1] : b->scrollSetup[0]);
    per_page = static_cast<int16_t>(horizontal ? b->scrollSetup[3] : b->scrollSetup[2]);
  } else if (p && p->classId == OB_SYSCLS_USEROBJECT && p->classBlock) {
    auto* b = static_cast<FnUserObjectBlock*>(p->classBlock);
    units = static_cast<int16_t>(horizontal ? b->customWords[1] : b->customWords[0]);
    per_page = static_cast<int16_t>(horizontal ? b->customWords[3] : b->customWords[2]);
  }
  int32_t line, maximum;
  // With a unit set, the range is a fixed 100 lines. If the unit converts to 8 pixels, the line is
  // 8, the maximum 800 and the default page 10 * 8 = 80.
  if (units) {
    line = FN_CONVERTUNITS(units, horizontal ? 3 : 4);
    maximum = 100 * line;
    if (maximum < 0) maximum = 0;
  } else {
    // Without a unit, the line is a hundredth of the client size and the range is the part of the
    // stored size that does not fit. A width of 640 in an outer width of 400 gives a maximum of
    // 240.
    line = client / 100;
    if (p) {
      own = horizontal ? p->width : p->height;
      maximum = own - outer;
      // A sheet with a menu word loses one menu bar's height here, because its menu is shown on
      // the frame and takes no room in the sheet.
      if (!horizontal && kind_of(w) == 5 && fn_wndrec_get_word(w, FN_WR_MENU)) maximum -= GetSystemMetrics(SM_CYMENU);
    } else {
      maximum = 100;
    }
  }
  // A client size under 100 pixels divides to 0, which would leave the line arrows without effect.
  if (line < 1) line = 1;
  // The page is counted in lines; a value outside 1 to 100, including an unset 0, becomes 10.
  if (per_page < 1 || per_page > 100) per_page = 10;
  int32_t page = per_page * line;
  maximum = clamp_scroll(maximum);
  line = clamp_scroll(line);
  page = clamp_scroll(page);
  if (page < 1) page = 1;
  uint16_t sel_steps = horizontal ? FN_WR_HSTEPS : FN_WR_VSTEPS;
  uint16_t sel_scroll = horizontal ? FN_WR_HSCROLL : FN_WR_VSCROLL;
  fn_wndrec_set_handle(w, sel_steps, MAKELONG(page, line));
  // The earlier position is kept through a resize and only pulled back when the new range is
  // shorter.
  int32_t pos = HIWORD(fn_wndrec_get_handle(w, sel_scroll));
  if (pos > maximum) pos = maximum;
  int16_t bar = horizontal ? SB_HORZ : SB_VERT;
  // The range is set without a redraw, since SetScrollPos below redraws the bar once with both
  // values in place.
  SetScrollRange(w, bar, 0, static_cast<int16_t>(maximum), FALSE);
  SetScrollPos(w, bar, static_cast<int16_t>(pos), TRUE);
  fn_wndrec_set_handle(w, sel_scroll, MAKELONG(maximum, pos));
}

// Turns a scroll code into a pixel distance, limits it to the range, then moves the contents, the
// drawing objects, the thumb and the stored position by that same distance.
void scroll_by(HWND w, bool horizontal, uint16_t code, int16_t thumb) {
  uint32_t steps = fn_wndrec_get_handle(w, horizontal ? FN_WR_HSTEPS : FN_WR_VSTEPS);
  uint32_t state = fn_wndrec_get_handle(w, horizontal ? FN_WR_HSCROLL : FN_WR_VSCROLL);
  int32_t page = static_cast<int16_t>(LOWORD(steps)), line = static_cast<int16_t>(HIWORD(steps));
  int32_t maximum = static_cast<int16_t>(LOWORD(state)), pos = static_cast<int16_t>(HIWORD(state));
  int32_t delta = 0;
  switch (code) {
    case SB_LINEUP: delta = -line; break;
    case SB_LINEDOWN: delta = line; break;
    case SB_PAGEUP: delta = -page; break;
    case SB_PAGEDOWN: delta = page; break;
    // The thumb is followed while it is dragged. The code sent on release falls to the default
    // case and moves nothing further.
    case SB_THUMBTRACK: delta = thumb - pos; break;
    case SB_TOP: delta = -pos; break;
    case SB_BOTTOM: delta = maximum - pos; break;
    default: delta = 0; break;
  }
  // The two limits keep pos + delta between 0 and maximum. At position 790 of 800, a page of 80 is
  // cut to 10; at position 30, a page up of -80 becomes -30.
  if (delta > maximum - pos) delta = maximum - pos;
  if (delta < -pos) delta = -pos;
  if (!delta) return;
  if (horizontal)
    ScrollWindow(w, static_cast<int16_t>(-delta), 0, nullptr, nullptr);
  else
    ScrollWindow(w, 0, static_cast<int16_t>(-delta), nullptr, nullptr);
  // ScrollWindow moves pixels and child windows, but drawing objects are not windows, so they are
  // given the same offset separately.
  fn_drawobj_scroll(w, static_cast<int16_t>(-delta), horizontal);
  SetScrollPos(w, horizontal ? SB_HORZ : SB_VERT, static_cast<int16_t>(pos + delta), TRUE);
  UpdateWindow(w);
  fn_wndrec_set_handle(w, horizontal ? FN_WR_HSCROLL : FN_WR_VSCROLL, MAKELONG(maximum, pos + delta));
}

// A creation record of the window object filled from its fields, null when
// there is no storage or the fields cannot be read (nothing is left).
FnCtlParams* window_params_new(RtEngineContext* engine, ObInstId window) {
  StgContext* stg = fn_storage_of(engine);
  auto* r = stg ? static_cast<FnCtlParams*>(KVSTG_ALLOC(stg, sizeof(FnCtlParams), 0)) : nullptr;
  if (!r) return nullptr;
  // The fields are read into a zeroed record, so after a failed read FN_CTLFREE meets nulls, not
  // leftover memory, in whatever was not filled.
  memset(r, 0, sizeof *r);
  if (FN_FIELDGETWN(engine->ob, window, r) == 1) return r;
  FN_CTLFREE(engine, r);
  KVSTG_FREE(stg, r);
  return nullptr;
}

// Frees a creation record no window took; -1, the open's failure.
int16_t window_params_free(RtEngineContext* engine, FnCtlParams* r) {
  // Two steps in this order: first what the record holds, then the record itself.
  FN_CTLFREE(engine, r);
  KVSTG_FREE(fn_storage_of(engine), r);
  return -1;
}

}  // namespace

extern "C" {

// Types 0 to 3 are their own kind and every higher type becomes the frame kind 4. Kind 5 never
// comes from here; fn_window_on_create gives it to sheets.
uint16_t fn_window_kind_of_type(uint16_t type) { return type <= 3 ? type : 4; }

// Opens a window that is not a sheet and returns 1, or -1 on failure. The creation record belongs
// to this function until a live window is seen to hold it. For a response window the call returns
// only after its message loop has ended.
int16_t fn_window_create(RtEngineContext* engine, ObInstId window, uint16_t parent) {
  FnContext* fn = fn_context(engine);
  FnCtlParams* r = fn ? window_params_new(engine, window) : nullptr;
  if (!r) return -1;
  auto fail = [&]() -> int16_t { return window_params_free(engine, r); };
  if (!parent) {
    FnWindowBlock* b = window_block(r);
    uint16_t type = b ? b->windowType : 0;
    HWND active = fn->activeWindow;
    bool usable = has_record_of_run(engine, active);
    // Type 1 cannot exist without a parent, so the open fails when there is no usable active
    // window. Types 2 and 3 then open with no parent, and other types never take one by default.
    if (type == 1) {
      if (!usable) return fail();
      parent = active;
    } else if (type == 2 || type == 3) {
      parent = usable ? active : 0;
    }
  }
  // Worked out before the creation, because r is given up below and could not be asked when the
  // count is lowered.
  bool response = window_block(r) && window_block(r)->windowType == 3;
  // The count stays raised for the whole life of a response window, since fn_window_after_open
  // runs its message loop inside this call.
  if (response) ++fn->responseCount;
  int16_t result = -1;
  if (FN_CTLCREATE(engine, r, parent) == 1) {
    // A window that exists with its record owns the creation record; a
    // window that failed its set-up is gone and left the record to us.
    HWND w = r->window;
    FnControlRec* rec = w && IsWindow(w) ? record_of(w) : nullptr;
    if (rec && rec->params == r) {
      // Ownership is dropped before the after-open step, which may run until the window is closed
      // and its record gone; the cleanup below must not touch it then.
      r = nullptr;
      result = 1;
      fn_window_after_open(engine, w);
    }
  }
  if (response) --fn->responseCount;
  if (r) fail();
  return result;
}

// Opens a window as an MDI sheet of a frame. The creation data travels through the MDI client to
// fn_window_on_create, and the result is judged by the record the new window holds.
int16_t fn_sheet_create(RtEngineContext* engine, ObInstId window, HWND frame, int16_t list_position,
                        uint16_t arrange) {
  FnContext* fn = fn_context(engine);
  if (!fn || !frame || !IsWindow(frame)) return -1;
  // A sheet may be passed in place of its frame: its parent is the MDI client, and the client's
  // parent is the frame.
  if (kind_of(frame) == 5) frame = GetParent(GetParent(frame));
  if (kind_of(frame) != 4) return -1;
  FnCtlParams* r = window_params_new(engine, window);
  if (!r) return -1;
  auto fail = [&]() -> int16_t { return window_params_free(engine, r); };
  FnWindowBlock* b = window_block(r);
  // Types 4 and 5 are made as frames with a client area of their own and cannot be placed inside
  // another one.
  if (b && (b->windowType == 4 || b->windowType == 5)) return fail();
  HWND client = mdi_client_of(frame);
  if (!client) return fail();
  FnWindowCreateRec create;
  memset(&create, 0, sizeof create);
  create.engine = engine;
  create.params = r;
  create.windowListPosition = list_position;
  if (fn->runActive) {
    fn_window_drop_blank_menu(engine->ob, r->object);
    fn_window_build_menu(engine, &create);
  }
  int16_t x = CW_USEDEFAULT, y = CW_USEDEFAULT, cx = CW_USEDEFAULT, cy = CW_USEDEFAULT;
  uint32_t style = WS_CLIPCHILDREN | (r->style & (WS_HSCROLL | WS_VSCROLL));
  // An arrange value of 1 fills the client area, 0 leaves size and place to Windows, and any other
  // value uses the window's own size and may start it minimized.
  if (arrange == 1) {
    RECT rc;
    GetClientRect(client, &rc);
    x = 0;
    y = 0;
    cx = static_cast<int16_t>(rc.right - rc.left);
    cy = static_cast<int16_t>(rc.bottom - rc.top);
  } else if (arrange != 0) {
    cx = r->width;
    // The sheet's menu appears on the frame, so the menu bar's share of the stored height is taken
    // off.
    cy = static_cast<int16_t>(r->height - (create.menu ? GetSystemMetrics(SM_CYMENU) : 0));
    if (b && b->windowState == 1) style |= WS_MINIMIZE;
  }
  MDICREATESTRUCT mdi;
  memset(&mdi, 0, sizeof mdi);
  mdi.szClass = "FNWND040";
  mdi.szTitle = r->text;
  mdi.hOwner = fn->windowInstance;
  mdi.x = x;
  mdi.y = y;
  mdi.cx = cx;
  mdi.cy = cy;
  mdi.style = style;
  // The record on the stack is used while WM_MDICREATE is being handled; it must not be kept by
  // the window afterwards.
  mdi.lParam = static_cast<LPARAM>(reinterpret_cast<uintptr_t>(&create));
  HWND sheet = LOWORD(SendMessage(client, WM_MDICREATE, 0, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(&mdi))));
  FnControlRec* rec = sheet && IsWindow(sheet) ? record_of(sheet) : nullptr;
  // fn_window_on_create clears the record's params when its controls fail, so a mismatch means
  // this function still owns r.
  if (!rec || rec->params != r) return fail();
  fn_window_setup_done(sheet);
  // Maximizing waits until the sheet is complete, so its size handling runs with the controls and
  // the run id in place.
  if (arrange == 2 && b && b->windowState == 2) SendMessage(client, WM_MDIMAXIMIZE, sheet, 0);
  return 1;
}

// Marks the end of the opening. The word lets fn_window_on_destroy end a message loop for this
// window, and the run id, nonzero from here on, changes how focus and scroll ranges are handled.
void fn_window_setup_done(HWND window) {
  fn_wndrec_set_word(window, FN_WR_ENDSLOOP, 1);
  if (FnContext* fn = fn_of(window)) SetWindowLong(window, FN_WINDOW_RUN_LONG, fn_run_id(fn));
}

void fn_window_after_open(RtEngineContext* engine, HWND window) {
  BringWindowToTop(window);
  fn_window_show(engine, window);
  // Showing the window sends messages whose handlers may already have closed it.
  if (!IsWindow(window)) return;
  uint16_t kind = kind_of(window);
  if (kind == 3) {
    // This must come before the loop: a response window closed inside it posts WM_QUIT only when
    // the word is set, and the loop would otherwise not be told to stop.
    fn_window_setup_done(window);
    typedef int16_t (*ModalBegin)(void*, void*);
    HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
    // In 16-bit Windows a LoadLibrary result below 32 is an error code, not a module handle. The
    // library is optional here, and its absence does not stop the open.
    if (m >= 32) {
      if (auto f = reinterpret_cast<ModalBegin>(GetProcAddress(m, MAKEINTRESOURCE(35))))
        f(engine->ob, fn_storage_of(engine));
      FreeLibrary(m);
    }
    fn_message_loop(engine);
  } else if (kind == 1) {
    // Focus comes before the run id is stored, because fn_window_restore_focus sets it at once
    // while that long is zero and only posts a request afterwards.
    fn_window_restore_focus(window);
    fn_window_setup_done(window);
  } else {
    fn_window_setup_done(window);
  }
}

void fn_window_show(RtEngineContext* engine, HWND window) {
  if (!IsWindow(window)) return;
  FnCtlParams* p = params_of(window);
  FnContext* fn = fn_context(engine);
  if (!p || !fn || !(p->style & WS_VISIBLE)) return;
  int16_t show = SW_SHOW;
  // The show state of the run applies only when all existing records belong to this window, so to
  // the first window opened. Later windows, and a plain SW_SHOWNORMAL, follow the window's own
  // state.
  if (fn->showState != 0xFFFF && records_of_tree(fn, window) == fn_ctl_count(engine) &&
      fn->showState != SW_SHOWNORMAL) {
    show = static_cast<int16_t>(fn->showState);
  } else if (FnWindowBlock* b = window_block(p)) {
    if (b->windowState == 1) show = SW_SHOWMINIMIZED;
    if (b->windowState == 2) show = SW_SHOWMAXIMIZED;
  }
  ShowWindow(window, show);
  UpdateWindow(window);
}

// Builds everything behind a new window: record, kind, resources, controls, tab ring, toolbars and
// menu. It returns 1 when all is in place and 0 on failure. The order matters, as later steps read
// words that earlier ones store.
int16_t fn_window_on_create(HWND window, const CREATESTRUCT* cs) {
  if (!cs) return 0;
  HWND parent = GetParent(window);
  HWND frame = 0;
  auto* create = static_cast<FnWindowCreateRec*>(cs->lpCreateParams);
  // A parent with the MDI client's id marks a sheet. Windows then passes the MDICREATESTRUCT as
  // the creation parameter, and the real record is in its lParam.
  bool sheet = parent && GetWindowWord(parent, GWW_ID) == FN_MDICLIENT_ID;
  if (sheet) {
    auto* mdi = static_cast<MDICREATESTRUCT*>(cs->lpCreateParams);
    create = mdi ? reinterpret_cast<FnWindowCreateRec*>(static_cast<uintptr_t>(mdi->lParam)) : nullptr;
    frame = GetParent(parent);
  }
  if (!create || !create->engine || !create->params) return 0;
  auto* engine = static_cast<RtEngineContext*>(create->engine);
  auto* p = static_cast<FnCtlParams*>(create->params);
  FnContext* fn = fn_context(engine);
  if (!fn) return 0;
  fn->eventWindow = window;
  p->window = window;
  // A sheet is registered under its frame, not under the MDI client that is its direct parent.
  if (!fn_ctl_register(engine, p, sheet ? frame : parent)) return 0;
  FnWindowBlock* b = window_block(p);
  uint16_t kind = sheet ? 5 : fn_window_kind_of_type(b ? b->windowType : 0);
  // Child windows and sheets do not become the active window merely by being created.
  if (kind != 1 && kind != 5) fn->activeWindow = window;
  fn_wndrec_set_word(window, FN_WR_KIND, kind);
  FN_CTLRESCREATE(engine, p);
  auto* first = static_cast<FnCtlParams*>(FN_CTLCREATEALL(engine, p->object, window));
  // This is a marker distinct from null; null means a window without controls, which is valid.
  if (first == FN_CTL_FAILED) {
    // The creation record stays the opener's: the record goes without it.
    if (FnControlRec* rec = record_of(window)) rec->params = nullptr;
    fn_window_instance_free(engine, window);
    if (IsWindow(window)) DestroyWindow(window);
    return 0;
  }
  // The list must hang on the record before the tab ring is linked, because fn_taborder_link
  // starts from firstChild. The first control of the ring becomes the initial focus.
  p->firstChild = first;
  if (first) {
    fn_window_register_controls(engine, window, first);
    fn_wndrec_set_word(window, FN_WR_FOCUS, fn_taborder_link(engine, window));
  } else {
    fn_wndrec_set_word(window, FN_WR_FOCUS, 0);
  }
  if (kind == 3) {
    HMENU sys = GetSystemMenu(window, FALSE);
    if (sys) {
      for (UINT c : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_TASKLIST}) RemoveMenu(sys, c, MF_BYCOMMAND);
      // Position 2 goes before position 1, as removing an item moves the later ones down.
      RemoveMenu(sys, 2, MF_BYPOSITION);
      RemoveMenu(sys, 1, MF_BYPOSITION);
    }
  }
  if (kind == 4) {
    int16_t height = 0;
    if (b && b->windowType == 5)
      height = fn_microhelp_create(engine, p, p->object);
    else if (b)
      height = FN_CONVERTUNITS(OB_GET_INT_FIELD(engine->ob, OB_INST_SLOT(p->object), OB_INST_GROUP(p->object), 7), 4);
    void* manager = FN_TOOLBARINIT(mdi_client_of(window), static_cast<uint16_t>(height));
    fn_wndrec_set_handle(window, FN_WR_TOOLBAR, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(manager)));
    if (manager) FN_TOOLBARSIZE(window, 0);
  } else if (kind == 5) {
    // A sheet borrows its frame's toolbar manager; only the frame releases it when destroyed.
    fn_wndrec_set_handle(window, FN_WR_TOOLBAR, fn_wndrec_get_handle(frame, FN_WR_TOOLBAR));
  }
  uint16_t menu = create->menu, accel = 0;
  if (menu) {
    if (create->callback) {
      fn_wndrec_set_word(window, FN_WR_ENDSLOOP, 1);
      typedef uint32_t (*Callback)(HWND, uint16_t, uint16_t, uint32_t);
      // The callback returns two handles in one value: the window list menu in the low word and
      // the tool group in the high word.
      uint32_t r = reinterpret_cast<Callback>(create->callback)(window, 1, create->callbackArgument, 0);
      fn_wndrec_set_word(window, FN_WR_WINDOWLIST, LOWORD(r));
      create->toolGroup = HIWORD(r);
    }
    accel = fn_menu_accelerators(engine, window, menu);
    // A sheet only remembers its menu and accelerators. They take effect when
    // fn_sheet_on_mdiactivate puts the menu on the frame.
    if (kind != 5) {
      SetMenu(window, menu);
      fn->accelerators = accel;
    }
  } else if (kind == 5) {
    // A sheet without a menu shares the frame's. fn_window_on_destroy compares the two handles to
    // avoid destroying what the sheet does not own.
    menu = fn_wndrec_get_word(frame, FN_WR_MENU);
    accel = fn_wndrec_get_word(frame, FN_WR_ACCEL);
  }
  fn_wndrec_set_word(window, FN_WR_MENU, menu);
  fn_wndrec_set_word(window, FN_WR_ACCEL, accel);
  if (kind == 4 && create->menu) {
    fn_wndrec_set_word(window, FN_WR_WINDOWLIST, LoadMenu(fn_library_instance(), MAKEINTRESOURCE(300)));
    if (create->toolGroup) fn_wndrec_set_word(window, FN_WR_TOOLGROUP, create->toolGroup);
  } else if (kind == 5 && create->menu && !create->callback) {
    HMENU list = 0;
    int16_t count = GetMenuItemCount(create->menu);
    if (create->windowListPosition != -1) list = GetSubMenu(create->menu, create->windowListPosition);
    // With no usable position given, the window list goes to the last menu but one, or to the last
    // when there are fewer than three. Five items give index 3, two give index 1.
    if (!list && count > 0) list = GetSubMenu(create->menu, count - 1 > 1 ? count - 2 : count - 1);
    fn_wndrec_set_word(window, FN_WR_WINDOWLIST, list);
    if (create->toolGroup) fn_wndrec_set_word(window, FN_WR_TOOLGROUP, create->toolGroup);
  }
  memset(create->menuWords, 0, sizeof create->menuWords);
  return 1;
}

// Gives each control its record, window procedure and id, and notes the cancel and default
// buttons. It calls itself for user objects, whose children are counted in the result but numbered
// afresh and noted on the user object's own window.
uint16_t fn_window_register_controls(RtEngineContext* engine, HWND window, FnCtlParams* first) {
  uint16_t count = 0, id = FN_FIRST_CONTROL_ID;
  bool radio_started = false;
  for (FnCtlParams* p = first; p; p = p->next) {
    if (!fn_ctl_register(engine, p, window)) continue;
    ++count;
    if (is_drawing(p->classId))
      p->window = window;
    else
      fn_ctl_subclass(engine, p);
    if ((p->classId == OB_SYSCLS_COMMANDBUTTON || p->classId == OB_SYSCLS_PICTUREBUTTON) && p->classBlock) {
      auto* b = static_cast<FnButtonBlock*>(p->classBlock);
      if (b->cancel) {
        // The first cancel button wins. For a later one, both the block and the object's field are
        // cleared so that the two agree.
        if (!fn_wndrec_get_word(window, FN_WR_CANCEL)) {
          fn_wndrec_set_word(window, FN_WR_CANCEL, p->window);
        } else {
          b->cancel = 0;
          OB_SET_INT_FIELD(engine->ob, OB_INST_SLOT(p->object), OB_INST_GROUP(p->object), 21, 0);
        }
      }
      if (b->isDefault) {
        // The first default button wins; a later command button loses the default style, so only
        // one is drawn with the heavy border.
        if (!fn_wndrec_get_word(window, FN_WR_DEFAULT)) {
          fn_wndrec_set_word(window, FN_WR_DEFAULT, p->window);
          fn_wndrec_set_word(window, FN_WR_DEFSTYLED, p->window);
        } else if (p->classId == OB_SYSCLS_COMMANDBUTTON && p->window) {
          SetWindowLong(p->window, GWL_STYLE, GetWindowLong(p->window, GWL_STYLE) & ~BS_DEFPUSHBUTTON);
        }
      }
    }
    // One call, made with the first radio button found, serves the whole window.
    if (p->classId == OB_SYSCLS_RADIOBUTTON && !radio_started) {
      radio_started = true;
      fn_radio_setup(engine, window, p);
    }
    if (p->classId == OB_SYSCLS_USEROBJECT && p->window) {
      if (p->firstChild)
        count = static_cast<uint16_t>(count + fn_window_register_controls(engine, p->window, p->firstChild));
      else if (GetWindowLong(p->window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL))
        fn_window_scroll_setup(p->window, 0, 0);
    }
    if (p->window && !is_drawing(p->classId) && p->classId != OB_SYSCLS_RADIOBUTTON) {
      if (p->classId == OB_SYSCLS_MDICLIENT)
        SetWindowWord(p->window, GWW_ID, FN_MDICLIENT_ID);
      else
        SetWindowWord(p->window, GWW_ID, id);
    }
    // Drawing objects and radio buttons use up a number although no id is set for them here. A
    // button, a line and a button get the first id, none, and the first id plus 2.
    if (p->classId != OB_SYSCLS_MDICLIENT) ++id;
  }
  return count;
}

// Runs the close work while the window still exists: its event, then its child windows, then links
// to other windows. It does not destroy the window itself.
void fn_window_close(HWND window) {
  HWND owner = GetWindow(window, GW_OWNER);
  // The owner's state is judged before any event runs; one that is minimized, hidden or disabled
  // is not brought forward later.
  if (owner && (IsIconic(owner) || !IsWindowVisible(owner) || !IsWindowEnabled(owner))) owner = 0;
  fn_wndrec_set_word(window, FN_WR_CLOSING, 1);
  RtEngineContext* engine = engine_of(window);
  FnContext* fn = engine ? fn_context(engine) : nullptr;
  if (!fn) return;
  fn->eventWindow = window;
  fn_fire_event(window, FN_EVT_CLOSE);
  // Child windows from a list collected first: each still a window with a
  // record when its turn comes.
  uint16_t count = 0;
  uint16_t* children = fn_window_collect(engine, window, &count);
  for (uint16_t i = 0; i < count; ++i)
    if (IsWindow(children[i]) && record_of(children[i])) fn_window_close(children[i]);
  if (children) KVSTG_FREE(fn_storage_of(engine), children);
  // The close event or a child's closing may have destroyed this window.
  if (!IsWindow(window)) return;
  // Set again because each child closed above made itself the event window.
  fn->eventWindow = window;
  fn_dde_end_all(engine, window);
  if (owner && IsWindow(owner)) BringWindowToTop(owner);
  uint16_t kind = kind_of(window);
  // Focus inside a closing child window is moved to the active window's first control, so that it
  // does not vanish with the child.
  if (kind == 1 && focus_inside(window)) fn_taborder_focus_first(engine, fn->activeWindow);
  if (kind == 3) fn_windows_enable(engine, 1, window);
  fn_olectl_window_closing(window);
}

// Releases what the window owns, ends its message loop where needed, and returns 1 when no control
// records remain. The record's words are read before fn_window_instance_free takes the records
// away.
int16_t fn_window_on_destroy(HWND window) {
  FnControlRec* rec = record_of(window);
  RtEngineContext* engine = engine_of(window);
  FnContext* fn = engine ? fn_context(engine) : nullptr;
  if (!rec || !fn) return 0;
  uint16_t kind = kind_of(window);
  uint16_t menu = fn_wndrec_get_word(window, FN_WR_MENU), accel = fn_wndrec_get_word(window, FN_WR_ACCEL);
  if (kind == 4) {
    // Windows destroys a menu attached to a window along with it, so only a menu not currently
    // attached is destroyed here.
    if (menu && menu != GetMenu(window)) DestroyMenu(menu);
  } else if (kind == 5) {
    HWND frame = GetParent(GetParent(window));
    // A handle equal to the frame's is a borrowed one; neither that menu nor its accelerators may
    // be freed with the sheet.
    bool own_menu = menu && menu != fn_wndrec_get_word(frame, FN_WR_MENU);
    if (own_menu && menu != GetMenu(frame)) DestroyMenu(menu);
    if (own_menu && accel) GlobalFree(accel);
  } else if (accel) {
    GlobalFree(accel);
  }
  if (kind == 4) {
    if (fn_wndrec_get_word(window, FN_WR_STATUSWINDOW)) fn_microhelp_destroy(engine, rec->params);
    void* manager = reinterpret_cast<void*>(static_cast<uintptr_t>(fn_wndrec_get_handle(window, FN_WR_TOOLBAR)));
    if (manager) FN_TOOLBARUNINIT(manager);
  }
  ObInstId object = rec->object;
  if (!fn->restartFlag) OB_DESTROY_OBINST(engine->ob, object);
  // The window's controls were freed one by one with their records.
  if (rec->params) rec->params->firstChild = nullptr;
  fn_window_instance_free(engine, window);
  bool empty = fn_ctl_count(engine) == 0;
  // A loop ends when a response window goes or when the last record is gone, and only for a window
  // whose opening reached the mark. The run id goes along with the quit message.
  if (fn->loopCount > 0 && fn_wndrec_get_word(window, FN_WR_ENDSLOOP) && (empty || kind == 3)) {
    if (empty) WinHelp(window, nullptr, HELP_QUIT, 0);
    PostAppMessage(GetCurrentTask(), WM_QUIT, 0, GetWindowLong(window, FN_WINDOW_RUN_LONG));
    --fn->loopCount;
  }
  if (FnWindowRec* wr = fn_wndrec_of(window)) {
    // The pointer is cleared before the memory is freed, so that messages arriving later do not
    // find a freed record.
    SetWindowLong(window, FN_WNDREC_OFFSET, 0);
    KVSTG_FREE(fn_storage_of(engine), wr);
  }
  return empty ? 1 : 0;
}

int16_t FN_WNDERASEBKGND(FnCtlParams* p, uint16_t dc) {
  if (!p || !p->brush) return 0;
  // Resets the brush so its origin is set anew when next selected; otherwise a pattern could be
  // out of line with the window.
  UnrealizeObject(p->brush);
  RECT rc;
  GetClientRect(p->window, &rc);
  // The border word works once: it is cleared, and this single erase paints through the window's
  // own DC in place of the one passed in.
  if (p->classId == OB_SYSCLS_WINDOW && kind_of(p->window) != 5 && fn_wndrec_get_word(p->window, FN_WR_BORDER)) {
    fn_wndrec_set_word(p->window, FN_WR_BORDER, 0);
    HDC wdc = GetDC(p->window);
    HGDIOBJ old = SelectObject(wdc, p->brush);
    PatBlt(wdc, rc.left, rc.top, static_cast<int16_t>(rc.right - rc.left), static_cast<int16_t>(rc.bottom - rc.top),
           PATCOPY);
    SelectObject(wdc, old);
    ReleaseDC(p->window, wdc);
    return 1;
  }
  if (p->classId == OB_SYSCLS_DROPDOWNLISTBOX && (p->style & 2)) InflateRect(&rc, -1, -1);
  FillRect(dc, &rc, p->brush);
  return 1;
}

int16_t fn_window_erase_bkgnd(HWND window, uint16_t dc) {
  FnCtlParams* p = params_of(window);
  if (!p) return 0;
  if (p->classId == OB_SYSCLS_DROPDOWNLISTBOX && !(p->style & 2)) {
    FnCtlParams* parent = params_of(GetParent(window));
    if (!parent || !parent->brush) return 0;
    // FillRect with a hatched or monochrome pattern brush uses the DC's background colour, so the
    // parent's is set for the fill and the old one put back.
    COLORREF old = SetBkColor(dc, parent->backColor);
    RECT rc;
    GetClientRect(window, &rc);
    FillRect(dc, &rc, parent->brush);
    SetBkColor(dc, old);
    return 1;
  }
  return FN_WNDERASEBKGND(p, dc);
}

void fn_window_icon_erase(HWND window, uint16_t dc) {
  DefWindowProc(window, WM_ICONERASEBKGND, dc, 0);
  FnCtlParams* p = params_of(window);
  if (!p || !p->icon) return;
  RECT rc;
  GetClientRect(window, &rc);
  // Half of the spare space goes on each side: a client width of 36 with an icon of 32 starts at
  // 2.
  DrawIcon(dc, static_cast<int16_t>((rc.right - GetSystemMetrics(SM_CXICON)) >> 1),
           static_cast<int16_t>((rc.bottom - GetSystemMetrics(SM_CYICON)) >> 1), p->icon);
}

LRESULT fn_window_default_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A command from a control that has since been destroyed is dropped. Menu commands have 0 in the
  // low word of lparam and pass through.
  if (message == WM_COMMAND && LOWORD(lparam) && (!IsWindow(window) || !IsWindow(LOWORD(lparam)))) return 0;
  switch (kind_of(window)) {
    // MDI frames and sheets need their own default procedures, or MDI keys, menus and activation
    // would stop working.
    case 4: return DefFrameProc(window, mdi_client_of(window), message, wparam, lparam);
    case 5: return DefMDIChildProc(window, message, wparam, lparam);
    default: return DefWindowProc(window, message, wparam, lparam);
  }
}

void fn_palette_check(HWND window) {
  HDC dc = GetDC(window);
  int16_t colours = GetDeviceCaps(dc, NUMCOLORS);
  ReleaseDC(window, dc);
  if (colours == 256) PostMessage(window, WM_QUERYNEWPALETTE, 0, 0);
}

void fn_window_on_activate(HWND window) {
  FnContext* fn = fn_of(window);
  if (!fn) return;
  fn->activeWindow = window;
  HWND chosen = window;
  uint16_t kind = kind_of(window);
  if (kind == 4) {
    fn->mdiClient = mdi_client_of(window);
    // The low word of the answer is the sheet; the high word tells whether it is maximized. The
    // active sheet's accelerators are preferred to the frame's.
    HWND sheet = fn->mdiClient ? LOWORD(SendMessage(fn->mdiClient, WM_MDIGETACTIVE, 0, 0)) : 0;
    if (sheet) chosen = sheet;
  } else if (!(kind == 5 && GetWindowLong(window, FN_WINDOW_RUN_LONG))) {
    fn->mdiClient = 0;
  }
  fn->accelerators = fn_wndrec_get_word(chosen, FN_WR_ACCEL);
}

// Puts the right menu, toolbar group and accelerators on the frame as sheets change. When one
// sheet replaces another, only the message with activating set does the work; the frame's own set
// returns when no sheet follows.
void fn_sheet_on_mdiactivate(HWND sheet, uint16_t activating, HWND other) {
  FnContext* fn = fn_of(sheet);
  HWND client = GetParent(sheet), frame = GetParent(client);
  HWND chosen;
  bool refresh = true;
  if (activating) {
    fn_palette_check(frame);
    chosen = sheet;
  } else if (!other) {
    chosen = frame;
    refresh = fn_wndrec_get_word(sheet, FN_WR_MENU) == fn_wndrec_get_word(frame, FN_WR_MENU);
  } else {
    return;
  }
  uint16_t menu = fn_wndrec_get_word(chosen, FN_WR_MENU);
  if (menu) {
    SendMessage(client, WM_MDISETMENU, refresh ? 1 : 0, MAKELONG(menu, fn_wndrec_get_word(chosen, FN_WR_WINDOWLIST)));
    // WM_MDISETMENU does not redraw the menu bar, so the frame must be asked to.
    DrawMenuBar(frame);
  }
  fn_window_toolgroup_show(chosen);
  if (fn) fn->accelerators = fn_wndrec_get_word(chosen, FN_WR_ACCEL);
}

void fn_window_on_size(HWND frame, int16_t width, int16_t height) {
  if (fn_wndrec_get_handle(frame, FN_WR_TOOLBAR)) FN_TOOLBARSIZE(frame, 0);
  if (fn_wndrec_get_word(frame, FN_WR_STATUSWINDOW)) fn_microhelp_place(frame, width, height);
}

void fn_wndrec_note_focus(HWND control) {
  FnContext* fn = fn_of(control);
  if (!fn || !fn->activeWindow) return;
  fn_wndrec_set_word(fn->activeWindow, FN_WR_FOCUS, control);
  if (fn->mdiClient) {
    // Climbs from the control to the window directly under the MDI client, which is its sheet, so
    // each sheet remembers its own last focus. A control outside the client ends at 0 and is noted
    // only for the active window.
    HWND w = control;
    while (w && GetParent(w) != fn->mdiClient) w = GetParent(w);
    if (w) fn_wndrec_set_word(w, FN_WR_FOCUS, control);
  }
}

void fn_window_restore_focus(HWND window) {
  HWND control = fn_wndrec_get_word(window, FN_WR_FOCUS);
  // The remembered control may have been destroyed since, so the handle is checked before use.
  if (!control || GetFocus() == control || !IsWindow(control)) return;
  UpdateWindow(window);
  if (GetWindowLong(window, FN_WINDOW_RUN_LONG))
    PostMessage(window, 0x0800, control, 0);
  else
    SetFocus(control);
}

// Outside the client area 0 is returned, leaving borders and captions to default handling. Inside
// it, the control's own cursor comes before the class cursor.
int16_t fn_window_set_cursor(HWND window, uint16_t hit) {
  if (hit != HTCLIENT) return 0;
  FnCtlParams* p = params_of(window);
  HCURSOR c = p && p->cursor ? p->cursor : static_cast<HCURSOR>(GetClassWord(window, GCW_HCURSOR));
  SetCursor(c);
  return 1;
}

// Reaches all descendants, the deepest first, and returns 1 if one of them answered with a nonzero
// value; an answer does not stop the walk.
int16_t fn_window_broadcast_tree(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  int16_t any = 0;
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (fn_window_broadcast_tree(c, message, wparam, lparam)) any = 1;
    if (SendMessage(c, message, wparam, lparam)) any = 1;
  }
  return any;
}

// Reaches only direct children that have no owner and does not go deeper.
int16_t fn_window_send_children(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  int16_t any = 0;
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (!GetWindow(c, GW_OWNER) && SendMessage(c, message, wparam, lparam)) any = 1;
  return any;
}

void fn_window_scroll_setup(HWND window, int16_t width, int16_t height) {
  // Two zeros ask for the current client size to be measured.
  if (!width && !height) {
    RECT rc;
    GetClientRect(window, &rc);
    width = static_cast<int16_t>(rc.right - rc.left);
    height = static_cast<int16_t>(rc.bottom - rc.top);
  }
  int16_t outer_w = 0, outer_h = 0;
  // The outer size stays 0 until the run id is stored, so a range based on the window's own size
  // covers all of it until then.
  if (GetWindowLong(window, FN_WINDOW_RUN_LONG)) {
    RECT wr;
    GetWindowRect(window, &wr);
    outer_w = static_cast<int16_t>(wr.right - wr.left);
    outer_h = static_cast<int16_t>(wr.bottom - wr.top);
  }
  uint32_t style = static_cast<uint32_t>(GetWindowLong(window, GWL_STYLE));
  if (style & WS_HSCROLL) scroll_dir(window, true, width, outer_w);
  if (style & WS_VSCROLL) scroll_dir(window, false, height, outer_h);
}

void fn_window_hscroll(HWND window, uint16_t code, int16_t thumb) { scroll_by(window, true, code, thumb); }
void fn_window_vscroll(HWND window, uint16_t code, int16_t thumb) { scroll_by(window, false, code, thumb); }

// Rebuilds the ring from the controls as they are now and returns its first window, or 0 when none
// can take the focus. The ends are joined: for A, B and C, C leads on to A, and a single control
// links to itself.
HWND fn_taborder_link(RtEngineContext*, HWND window) {
  FnCtlParams* p = params_of(window);
  if (!p) return 0;
  std::vector<FnCtlParams*> ring;
  tab_collect(p->firstChild, ring);
  if (ring.empty()) return 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    ring[i]->tabNext = ring[(i + 1) % ring.size()]->window;
    // The ring size is added before 1 is taken off, so the unsigned index of the first entry gives
    // the last: (0 + 3 - 1) % 3 = 2.
    ring[i]->tabPrev = ring[(i + ring.size() - 1) % ring.size()]->window;
  }
  return ring.front()->window;
}

void fn_taborder_focus_first(RtEngineContext* engine, HWND window) {
  FnContext* fn = fn_context(engine);
  // Focus moves only when it is already inside the given window, so this never takes it from
  // elsewhere. The ring used is that of the active window.
  if (!fn || !focus_inside(window)) return;
  HWND first = fn_taborder_link(engine, fn->activeWindow);
  if (first) SetFocus(first);
}

}  // extern "C"
