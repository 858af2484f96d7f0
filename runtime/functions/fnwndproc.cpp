// The window procedures of the library's own window classes (see
// fn/fnwndproc.h).  The toolbar and help windows pass every message to the
// default procedure until the toolbar manager and help windows are built.
#include "fn/fnwndproc.h"

#include "fn/fnevtfunc.h"

#include <string.h>

#include <map>
#include <mutex>

#include "fn/fnctlcreate.h"
#include "fn/fnddesvc.h"
#include "fn/fndrag.h"
#include "fn/fndecor.h"
#include "fn/fnevtdisp.h"
#include "fn/fnregist.h"
#include "fn/fngeom.h"
#include "fn/fnlibinit.h"
#include "fn/fnmenusvc.h"
#include "fn/fnolesvc.h"
#include "fn/fnowndraw.h"
#include "fn/fnuserobj.h"
#include "fn/fntoolbar.h"
#include "fn/fnwindow.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "engine/rtevent.h"
#include "win16/controls.h"
#include "win16/dialog.h"
#include "win16/gdi.h"
#include "win16/hook.h"
#include "win16/input.h"
#include "win16/listctl.h"
#include "win16/mdi.h"
#include "win16/menu.h"
#include "win16/message.h"
#include "win16/module.h"

namespace {

constexpr UINT kWmUser = 0x0400;

// Events the procedure fires, by name.
uint16_t ev(const char* name) { return static_cast<uint16_t>(FN_SYSEVTSRCH(name)); }

struct Events {
  uint16_t activate = ev("kvm_activate"), deactivate = ev("kvm_deactivate"), create = ev("kvm_create"),
           size = ev("kvm_size"), showwindow = ev("kvm_showwindow"), hidewindow = ev("kvm_hidewindow"),
           keydown = ev("kvm_keydown"), syskeydown = ev("kvm_syskeydown"), timer = ev("kvm_timer"),
           mousemove = ev("kvm_mousemove"), lbuttondown = ev("kvm_lbuttondown"), lbuttonup = ev("kvm_lbuttonup"),
           lbuttonclk = ev("kvm_lbuttonclk"), lbuttondblclk = ev("kvm_lbuttondblclk"),
           rbuttondown = ev("kvm_rbuttondown"), dragdrop = ev("kvm_dragdrop"), dragenter = ev("kvm_dragenter"),
           dragleave = ev("kvm_dragleave"), dragwithin = ev("kvm_dragwithin");
};
// The event numbers are looked up by name once, at the first message of the
// first window, and shared by every run of the process.
const Events& events() {
  static const Events e;
  return e;
}

// Keyboard hooks by task: the hook and the number of the task's runtime
// windows.
struct TaskHook {
  HHOOK hook = 0;
  uint32_t windows = 0;
};
std::mutex g_hooks_lock;
std::map<HTASK, TaskHook>& hooks() {
  static std::map<HTASK, TaskHook> h;
  return h;
}

// What the window's "CTLDATA" holds (null for a window without it: then no
// script event runs), and the window's kind: 0 main, 1 child, 2 popup,
// 3 response, 4 MDI frame, 5 sheet.
RtEngineContext* engine_of(HWND w) { return static_cast<RtEngineContext*>(fn_ctldata_get(w, FN_CTLDATA_ENGINE)); }
FnContext* fn_of(HWND w) { return static_cast<FnContext*>(fn_ctldata_get(w, FN_CTLDATA_FNCONTEXT)); }
FnCtlParams* params_of(HWND w) { return static_cast<FnCtlParams*>(fn_ctldata_get(w, FN_CTLDATA_PARAMS)); }
uint16_t kind_of(HWND w) { return fn_wndrec_get_word(w, FN_WR_KIND); }

// Keeps the idle timer from firing while the user works in the window.
void note(HWND w) { fn_note_activity(fn_of(w)); }

// The task's window count goes down; the last one removes the hook.
void keyhook_release() {
  std::lock_guard<std::mutex> lock(g_hooks_lock);
  auto it = hooks().find(GetCurrentTask());
  if (it == hooks().end()) return;
  if (it->second.windows > 0) --it->second.windows;
  if (it->second.windows == 0) {
    if (it->second.hook) UnhookWindowsHookEx(it->second.hook);
    hooks().erase(it);
  }
}

// True when the window's class name begins with the first n characters of
// prefix, case ignored.
bool class_begins(HWND w, const char* prefix, size_t n) {
  char name[64] = "";
  GetClassName(w, name, sizeof name);
  return strlen(name) >= n && strncasecmp(name, prefix, n) == 0;
}

// WM_CLOSE.  Answers 1 and keeps the window while an in-place OLE object has
// yet to end (the close comes again after it) or the close query refused;
// otherwise the close work runs and the default procedure destroys what is left.
LRESULT on_close(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (fn_wndrec_get_word(w, FN_WR_CLOSING)) return 0;
  FnContext* fn = fn_of(w);
  if (fn && fn->inplaceOle && !fn_olectl_deactivate(fn->inplaceOle)) return 1;
  if (SendMessage(w, WM_QUERYENDSESSION, 0, 0) == 0) return 1;
  fn_window_close(w);
  if (!IsWindow(w)) return 0;
  return fn_window_default_proc(w, m, wp, lp);
}

// WM_ACTIVATE.  Child windows are left to WM_NCACTIVATE.  Activation fires
// kvm_activate and gives the focus back to the control that last had it (a
// response window also disables the run's other windows); deactivation ends a drag.
LRESULT on_activate(HWND w, WPARAM wp) {
  if (fn_wndrec_get_word(w, FN_WR_CLOSING)) return 0;
  uint16_t kind = kind_of(w);
  if (kind == 1) return 0;
  if (kind == 4) fn_olectl_inplace_activate(w, wp);
  if (wp) {
    fn_window_on_activate(w);
    fn_fire_event(w, events().activate);
    if (kind == 4) {
      HWND client = fn_mdiclient_if_all_iconic(w);
      if (client)
        SetFocus(client);
      else
        fn_window_restore_focus(w);
    } else {
      fn_window_restore_focus(w);
    }
    if (kind == 3)
      if (RtEngineContext* e = engine_of(w)) fn_windows_enable(e, 0, w);
    fn_palette_check(w);
  } else {
    fn_drag_release(w);
    fn_fire_event(w, events().deactivate);
  }
  return 0;
}

// WM_SIZE.  The object's WindowState, Width and Height are brought up to date
// before kvm_size runs; only a sheet passes the message on (to its MDI
// default procedure).
LRESULT on_size(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  fn_window_state_sync(w, wp);
  fn_sync_size(w, FN_FIELD_WIDTH, FN_FIELD_HEIGHT);
  fn_fire_event(w, events().size);
  if (wp != SIZE_MINIMIZED) {
    if (kind_of(w) == 4) fn_window_on_size(w, static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp)));
    if (GetWindowLong(w, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL))
      fn_window_scroll_setup(w, static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp)));
  }
  return kind_of(w) == 5 ? fn_window_default_proc(w, m, wp, lp) : 0;
}

// WM_PAINT.  A minimised window shows its icon; any other draws its drawing
// objects and its controls' borders over what it painted.
LRESULT on_paint(HWND w) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  if (IsIconic(w))
    fn_window_icon_erase(w, dc);
  else
    fn_children_decorate(w, dc);
  EndPaint(w, &ps);
  return 0;
}

}  // namespace

extern "C" {

// The end of every message of a runtime window: its script event, when it has
// one, runs with the Message object filled; unless the script set processed, the
// message goes on to the fallback (null: the window's default procedure by kind).
LRESULT fn_window_tail(HWND w, UINT m, WPARAM wp, LPARAM lp, WNDPROC fallback) {
  uint16_t event = FN_NO_EVENT;
  if (m < kWmUser)
    event = fn_msgmap_event(static_cast<uint16_t>(m));
  else if (m <= kWmUser + 74)
    event = static_cast<uint16_t>(m - FN_CUSTOM_EVENT_BASE);
  else
    event = FN_EVENT_OTHER;
  LRESULT r;
  if (event != FN_NO_EVENT && fn_msg_dispatch(w, static_cast<uint16_t>(m), wp, lp, event)) {
    RtEngineContext* e = engine_of(w);
    r = e ? fn_message_returnvalue(e) : 0;
  } else {
    r = fallback ? CallWindowProc(fallback, w, m, wp, lp) : fn_window_default_proc(w, m, wp, lp);
  }
  return r;
}

// Runs kvm_closequery with a cleared Message object.  While it runs the window
// is marked as in its close query, so that a Close from that script does not
// send a second WM_CLOSE.  Nonzero refuses the close.
int32_t fn_window_closequery(HWND w) {
  RtEngineContext* e = engine_of(w);
  FnContext* fn = e ? fn_context(e) : nullptr;
  FnControlRec* rec = static_cast<FnControlRec*>(fn_ctldata_get(w, FN_CTLDATA_RECORD));
  if (!fn || !rec || fn->suspend || !fn_message_present(fn)) return 0;
  fn->eventWindow = w;
  fn_message_fill(e, w, 0, 0, 0);
  fn_wndrec_set_word(w, FN_WR_INCLOSEQUERY, 1);
  RT_EVT_EXECUTE(e, rec->object, FN_EVT_CLOSEQUERY);
  fn_wndrec_set_word(w, FN_WR_INCLOSEQUERY, 0);
  int32_t refuse = fn_message_returnvalue(e);
  if (refuse) return refuse;
  return fn_grids_queryend(w) ? 0 : 1;
}

// Asks every grid control of the window, through nested user objects, whether
// it may end; 0 as soon as one refuses.
int16_t fn_grids_queryend(HWND w) {
  for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    FnCtlParams* p = params_of(c);
    if (!p) continue;
    if (p->classId == OB_SYSCLS_USEROBJECT && GetWindow(c, GW_CHILD)) {
      if (!fn_grids_queryend(c)) return 0;
    } else if (p->classId == OB_SYSCLS_GRID && GetWindowLong(c, 0)) {
      if (SendMessage(c, WM_QUERYENDSESSION, 0, 0) == 0) return 0;
    }
  }
  return 1;
}

// Sends the end query to each runtime window whose parent is this one; 1 at
// the first refusal.  The window list is the run's storage and freed here.
int16_t fn_children_queryend(HWND w) {
  RtEngineContext* e = engine_of(w);
  if (!e) return 0;
  uint16_t count = 0;
  uint16_t* list = fn_window_collect(e, w, &count);
  int16_t refused = 0;
  for (uint16_t i = 0; i < count && !refused; ++i)
    if (IsWindow(list[i]) && IsChild(w, list[i]) && SendMessage(list[i], WM_QUERYENDSESSION, 0, 0) == 0) refused = 1;
  if (list) KVSTG_FREE(fn_storage_of(e), list);
  return refused;
}

// The session ends: kvm_close runs on the object of every runtime window whose
// parent is this one (the windows themselves are not closed here).
void fn_window_endsession(HWND w) {
  RtEngineContext* e = engine_of(w);
  if (!e) return;
  uint16_t count = 0;
  uint16_t* list = fn_window_collect(e, w, &count);
  for (uint16_t i = 0; i < count; ++i)
    if (FnControlRec* r = fn_ctl_find_by_hwnd(e, list[i])) RT_EVT_EXECUTE(e, r->object, FN_EVT_CLOSE);
  if (list) KVSTG_FREE(fn_storage_of(e), list);
}

// Counts one more runtime window of the current task; the first one installs
// the task's keyboard hook.  Each call is undone by one keyhook_release.
void fn_keyhook_install(HWND w) {
  FnContext* fn = fn_of(w);
  std::lock_guard<std::mutex> lock(g_hooks_lock);
  TaskHook& h = hooks()[GetCurrentTask()];
  ++h.windows;
  if (!h.hook) h.hook = SetWindowsHookEx(WH_KEYBOARD, FN_EVTKEYHOOK, fn ? fn->windowInstance : 0, GetCurrentTask());
}

// The hook and window count of the current task, for the tests.
uint32_t fn_keyhook_of_task(void) {
  std::lock_guard<std::mutex> lock(g_hooks_lock);
  auto it = hooks().find(GetCurrentTask());
  return it == hooks().end() ? 0 : it->second.hook;
}

uint16_t fn_keyhook_windows_of_task(void) {
  std::lock_guard<std::mutex> lock(g_hooks_lock);
  auto it = hooks().find(GetCurrentTask());
  return it == hooks().end() ? 0 : static_cast<uint16_t>(it->second.windows);
}

// The task's keyboard hook: every key of the task is shown to the toolbar
// manager of the active runtime window first, then goes on down the hook
// chain unchanged.
LRESULT FN_EVTKEYHOOK(int16_t code, WPARAM key, LPARAM data) {
  HWND active = GetActiveWindow();
  if (active && class_begins(active, "FNWN", 4)) {
    uint32_t manager = fn_wndrec_get_handle(active, FN_WR_TOOLBAR);
    if (manager) FN_TOOLBARSYSKEYDOWN(reinterpret_cast<void*>(static_cast<uintptr_t>(manager)), key, data);
  }
  HHOOK hook = 0;
  {
    std::lock_guard<std::mutex> lock(g_hooks_lock);
    auto it = hooks().find(GetCurrentTask());
    if (it != hooks().end()) hook = it->second.hook;
  }
  return CallNextHookEx(hook, code, key, data);
}

// The MDI client of the frame when every sheet in it is minimised (or there is
// none), so that the client can take the focus; else 0.
HWND fn_mdiclient_if_all_iconic(HWND frame) {
  HWND client = GetDlgItem(frame, FN_MDICLIENT_ID);
  if (!client) return 0;
  for (HWND c = GetWindow(client, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (!GetWindow(c, GW_OWNER) && !IsIconic(c)) return 0;
  return client;
}

// Enter and Escape without Ctrl press the window's default or cancel button,
// as a space bar press on it would: 1 when a usable button took the key.
uint16_t fn_window_default_key(HWND w, WPARAM key) {
  if (GetKeyState(VK_CONTROL) < 0 || (key != VK_RETURN && key != VK_ESCAPE)) return 0;
  HWND button = fn_wndrec_get_word(w, key == VK_RETURN ? FN_WR_DEFSTYLED : FN_WR_CANCEL);
  if (!button || !IsWindow(button) || !IsWindowEnabled(button) || !IsWindowVisible(button)) return 0;
  SendMessage(button, WM_KEYDOWN, VK_SPACE, 0);
  PostMessage(button, WM_CHAR, VK_SPACE, 0);
  PostMessage(button, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0000000u));
  return 1;
}

// Turns a menu message into the menu item's event.  mode 0: WM_COMMAND from a
// menu, accelerator or toolbar button; 1: WM_MENUSELECT of a popup; 2:
// WM_INITMENUPOPUP.  0 when no enabled item took it, so that the tail runs.
LRESULT fn_window_menu_event(HWND w, UINT m, WPARAM wp, LPARAM lp, uint16_t mode) {
  RtEngineContext* e = engine_of(w);
  FnContext* fn = e ? fn_context(e) : nullptr;
  if (!fn) return 0;
  HWND sheet = 0;
  bool maximised = false;
  if (kind_of(w) == 4) {
    HWND client = GetDlgItem(w, FN_MDICLIENT_ID);
    LRESULT a = client ? SendMessage(client, WM_MDIGETACTIVE, 0, 0) : 0;
    sheet = LOWORD(a);
    maximised = HIWORD(a) != 0;
    if (sheet) {
      LRESULT r = SendMessage(sheet, m, wp, lp);
      if (r) return r;
    }
  } else if (kind_of(w) == 5) {
    maximised = IsZoomed(w);
  }
  FnMenuItemRec* item = nullptr;
  if (mode == 0) {
    item = fn_toolbar_take_item(e, w);
    if (!item) item = fn_menuitem_find_by_id(e, wp);
  } else if (mode == 1) {
    item = fn_menuitem_find_by_menu(e, w, wp);
  } else {
    uint16_t position = LOWORD(lp);
    if (maximised && position > 0) --position;
    item = fn_menuitem_find_by_key(e, w, position, wp);
  }
  if (m == WM_MENUSELECT) {
    // The item's help text (its field 8), the default when no item.
    const char* text = item ? static_cast<const char*>(OB_GET_PTR_FIELD(e->ob, OB_INST_SLOT(item->item),
                                                                         OB_INST_GROUP(item->item), 8))
                            : nullptr;
    fn_menu_microhelp(w, text);
  }
  if (!item || (item->fields && !item->fields->enabled)) return 0;
  uint16_t event = m == WM_MENUSELECT ? 3 : 2;
  if (mode == 2) fn->popupInit = 1;
  fn_run_event_handler(e, item->item, event);
  if (mode == 2) fn->popupInit = 0;
  if (m == WM_COMMAND && kind_of(w) == 4) fn_menu_microhelp(w, nullptr);
  return 1;
}

// A click closes the open drop-down lists among the window's children: combo
// boxes, grid controls and those inside custom user objects.
void fn_close_dropdowns(HWND w) {
  for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (GetWindow(c, GW_OWNER)) continue;
    char name[64] = "";
    GetClassName(c, name, sizeof name);
    if (strcasecmp(name, "combobox") == 0 && (GetWindowLong(c, GWL_STYLE) & 2))
      SendMessage(c, CB_SHOWDROPDOWN, FALSE, 0);
    else if (strncmp(name, "kvg", 3) == 0)
      SendMessage(c, kWmUser + 322, 0, 0);
    else if (strncmp(name, "FNUDO", 5) == 0)
      fn_close_dropdowns(c);
  }
}

// The window procedure of the script windows.  A message it answers itself
// returns at once; any other ends, after its own work, in fn_window_tail (its
// script event, then the default procedure).  WM_DESTROY's window work comes last.
LRESULT FN_WINDOWWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  const Events& E = events();
  switch (m) {
    case WM_CREATE:
      if (fn_window_on_create(w, reinterpret_cast<const CREATESTRUCT*>(static_cast<uintptr_t>(lp)))) {
        fn_keyhook_install(w);
        fn_fire_event_controls(w, FN_EVT_CONSTRUCTOR);
        fn_fire_event(w, E.create);
      }
      return 0;
    case WM_DESTROY:
      fn_fire_event_controls(w, FN_EVT_DESTRUCTOR);
      if (fn_wndrec_get_word(w, FN_WR_TOOLGROUP) || kind_of(w) == 5) fn_window_toolgroup_destroy(w);
      break;
    case WM_MOVE:
      fn_sync_position(w, FN_FIELD_X, FN_FIELD_Y);
      break;
    case WM_SIZE:
      return on_size(w, m, wp, lp);
    case WM_ACTIVATE:
      return on_activate(w, wp);
    case WM_SETFOCUS:
      fn_window_restore_focus(w);
      break;
    case WM_PAINT:
      on_paint(w);
      break;
    case WM_CLOSE:
      return on_close(w, m, wp, lp);
    case WM_QUERYENDSESSION:
      if (fn_window_closequery(w) || fn_children_queryend(w)) return 0;
      break;
    case WM_ERASEBKGND:
      if (IsIconic(w)) return 1;
      if (fn_window_erase_bkgnd(w, wp)) return 1;
      break;
    case WM_ENDSESSION:
      if (wp) fn_window_endsession(w);
      break;
    case WM_SHOWWINDOW:
      fn_sync_visible(w, FN_FIELD_VISIBLE, wp);
      if (wp) {
        fn_wndrec_set_word(w, FN_WR_BORDER, 1);
        fn_fire_event(w, E.showwindow);
      } else {
        fn_fire_event(w, E.hidewindow);
      }
      return fn_window_default_proc(w, m, wp, lp);
    case WM_DRAWITEM:
      if (fn_ownerdraw_item(reinterpret_cast<const DRAWITEMSTRUCT*>(static_cast<uintptr_t>(lp)))) return 1;
      if (fn_udo_reflect(w, m, wp, lp)) return 1;
      break;
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
      fn_udo_reflect(w, m, wp, lp);
      break;
    case WM_CTLCOLOR: {
      uint16_t brush = 0;
      if (HIWORD(lp) == CTLCOLOR_STATIC) {
        uint32_t manager = fn_wndrec_get_handle(w, FN_WR_TOOLBAR);
        if (manager) brush = FN_TOOLBARCTLCOLOR(reinterpret_cast<void*>(static_cast<uintptr_t>(manager)), wp, lp);
      } else {
        brush = fn_ctl_color_message(LOWORD(lp), w, wp);
      }
      if (brush) return brush;
      break;
    }
    case WM_WININICHANGE:
      if (RtEngineContext* e = engine_of(w)) fn_ctl_broadcast(e, OB_SYSCLS_EDITMASK, m, wp, static_cast<uint32_t>(lp));
      fn_window_redraw_tree(w);
      break;
    case WM_SETCURSOR:
      if (fn_window_set_cursor(w, LOWORD(lp))) return 1;
      break;
    case WM_QUERYDRAGICON: {
      FnCtlParams* p = params_of(w);
      return p ? p->icon : 0;
    }
    case WM_NCCALCSIZE:
      fn_wndrec_set_word(w, FN_WR_BORDER, 1);
      break;
    case WM_NCACTIVATE: {
      LRESULT r = fn_window_default_proc(w, m, wp, lp);
      uint16_t kind = kind_of(w);
      if (kind == 1 || kind == 5) {
        if (wp) {
          fn_fire_event(w, E.activate);
          if (GetWindowLong(w, FN_WINDOW_RUN_LONG)) {
            fn_window_on_activate(w);
            fn_window_restore_focus(w);
          }
        } else {
          fn_fire_event(w, E.deactivate);
        }
      } else if (kind == 4) {
        fn_window_toolbar_activate(w, wp);
      }
      return r;
    }
    case WM_NCMOUSEMOVE:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_MBUTTONDOWN:
      note(w);
      break;
    case WM_NCLBUTTONDOWN:
      note(w);
      fn_close_dropdowns(w);
      break;
    case WM_NCLBUTTONDBLCLK:
      if (kind_of(w) == 4 && wp == HTMENU) {
        HWND client = GetDlgItem(w, FN_MDICLIENT_ID);
        LRESULT a = client ? SendMessage(client, WM_MDIGETACTIVE, 0, 0) : 0;
        POINT p = {static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
        ScreenToClient(w, &p);
        if (LOWORD(a) && HIWORD(a) && p.x >= 0 && p.x < GetSystemMetrics(SM_CXSIZE)) {
          PostMessage(LOWORD(a), WM_SYSCOMMAND, SC_CLOSE, 0);
          return 0;
        }
      }
      break;
    case WM_KEYDOWN:
      fn_fire_event(w, E.keydown);
      note(w);
      return fn_window_default_key(w, wp);
    case WM_SYSKEYDOWN:
      fn_fire_event(w, E.syskeydown);
      note(w);
      break;
    case WM_COMMAND: {
      LRESULT r = LOWORD(lp) ? fn_notify_route(w, m, wp, lp) : fn_window_menu_event(w, m, wp, lp, 0);
      if (r) return r;
      break;
    }
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_CLOSE)
        if (RtEngineContext* e = engine_of(w)) fn_message_reset_parms(e);
      break;
    case WM_TIMER:
      fn_fire_event(w, E.timer);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (HIWORD(lp)) return fn_notify_route(w, m, wp, lp);
      if (m == WM_HSCROLL)
        fn_window_hscroll(w, wp, static_cast<int16_t>(LOWORD(lp)));
      else
        fn_window_vscroll(w, wp, static_cast<int16_t>(LOWORD(lp)));
      break;
    case WM_INITMENUPOPUP:
      if (HIWORD(lp)) return 0;
      return fn_window_menu_event(w, m, wp, lp, 2);
    case WM_MENUSELECT:
      return (LOWORD(lp) & MF_POPUP) ? fn_window_menu_event(w, m, wp, lp, 1) : 0;
    case WM_MOUSEMOVE:
      note(w);
      fn_fire_event(w, E.mousemove);
      return 0;
    case WM_LBUTTONDOWN:
      note(w);
      fn_close_dropdowns(w);
      fn_fire_event(w, E.lbuttondown);
      fn_olectl_deactivate(w);
      return 0;
    case WM_LBUTTONUP:
      fn_fire_event(w, E.lbuttonup);
      fn_fire_event(w, E.lbuttonclk);
      return 0;
    case WM_LBUTTONDBLCLK:
      fn_fire_event(w, E.lbuttondblclk);
      return 0;
    case WM_RBUTTONDOWN:
      fn_fire_event(w, E.rbuttondown);
      note(w);
      return 0;
    case WM_PARENTNOTIFY:
      if (wp == WM_LBUTTONDOWN && !fn_olectl_inplace_hittest(w, lp)) fn_olectl_deactivate(w);
      fn_udo_reflect(w, m, wp, lp);
      break;
    case WM_MDIACTIVATE:
      fn_sheet_on_mdiactivate(w, wp, LOWORD(lp) == w ? HIWORD(lp) : LOWORD(lp));
      if (wp) fn_window_restore_focus(w);
      break;
    case WM_QUERYNEWPALETTE:
      if (kind_of(w) == 4) {
        HWND client = GetDlgItem(w, FN_MDICLIENT_ID);
        HWND sheet = client ? LOWORD(SendMessage(client, WM_MDIGETACTIVE, 0, 0)) : 0;
        if (sheet && SendMessage(sheet, WM_QUERYNEWPALETTE, 0, 0)) return 1;
        if (client) fn_window_send_children(client, WM_PALETTECHANGED, sheet, 0);
      } else if (fn_window_broadcast_tree(w, m, wp, lp)) {
        return 1;
      }
      break;
    case WM_PALETTECHANGED:
      if (kind_of(w) == 4) {
        if (HWND client = GetDlgItem(w, FN_MDICLIENT_ID)) fn_window_send_children(client, m, wp, lp);
      } else if (wp != w && fn_window_broadcast_tree(w, m, wp, lp)) {
        return 1;
      }
      break;
    case WM_DDE_INITIATE:
    case WM_DDE_TERMINATE:
    case WM_DDE_ACK:
      fn_dde_on_message(w, m, wp, lp);
      break;
    case WM_DDE_ADVISE:
    case WM_DDE_UNADVISE:
    case WM_DDE_DATA:
    case WM_DDE_REQUEST:
    case WM_DDE_POKE:
    case WM_DDE_EXECUTE:
      fn_dde_on_message(w, m, wp, lp);
      return 0;
    // The runtime's own messages: 0x0800 sets the focus to wParam (posted once
    // a window is set up), 0x0801-0x0804 are the drag notifications.
    case 0x0800:
      SetFocus(wp);
      return 0;
    case 0x0801:
      fn_fire_event(w, E.dragdrop);
      return 0;
    case 0x0802:
      fn_fire_event(w, E.dragenter);
      return 0;
    case 0x0803:
      fn_fire_event(w, E.dragleave);
      return 0;
    case 0x0804:
      fn_fire_event(w, E.dragwithin);
      return 0;
    case FN_MSG_POSTED_EVENT:
      fn_event_request_run_posted(static_cast<uint32_t>(lp));
      return 0;
    case WM_NCDESTROY: {
      LRESULT r = fn_window_tail(w, m, wp, lp, nullptr);
      keyhook_release();
      return r;
    }
    default:
      break;
  }
  if (m == WM_DESTROY) {
    LRESULT r = fn_window_tail(w, m, wp, lp, nullptr);
    fn_window_on_destroy(w);
    return r;
  }
  return fn_window_tail(w, m, wp, lp, nullptr);
}

// A custom user object dispatches as a window with DefWindowProc behind: keys,
// owner drawing and commands go up to the window it sits in, and the messages
// it does not treat pass the control pre-processing (mnemonics, drag) first.
LRESULT FN_USERCUSTOMWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  fn_sync_geometry(w, m);
  switch (m) {
    case WM_SIZE:
      if (GetWindowLong(w, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL))
        fn_window_scroll_setup(w, static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp)));
      break;
    case WM_SHOWWINDOW:
      fn_sync_visible(w, FN_FIELD_VISIBLE, wp);
      break;
    case WM_KEYDOWN:
    case WM_DRAWITEM:
      return SendMessage(GetParent(w), m, wp, lp);
    case WM_SYSKEYDOWN:
    case WM_COMMAND:
      if (SendMessage(GetParent(w), m, wp, lp)) return 1;
      break;
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_PARENTNOTIFY:
      fn_udo_reflect(w, m, wp, lp);
      break;
    case WM_CTLCOLOR:
      if (uint16_t brush = fn_ctl_color_message(LOWORD(lp), w, wp)) return brush;
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (HIWORD(lp)) {
        SendMessage(GetParent(w), m, wp, lp);
        return 0;
      }
      if (m == WM_HSCROLL)
        fn_window_hscroll(w, wp, static_cast<int16_t>(LOWORD(lp)));
      else
        fn_window_vscroll(w, wp, static_cast<int16_t>(LOWORD(lp)));
      break;
    case WM_ERASEBKGND:
      if (fn_window_erase_bkgnd(w, wp)) return 1;
      break;
    case WM_PAINT: {
      // Its drawing objects and its children's borders over what it painted.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      fn_children_decorate(w, dc);
      EndPaint(w, &ps);
      break;
    }
    case WM_LBUTTONUP:
      if (fn_ctl_preprocess(w, m, wp, lp)) return 0;
      fn_olectl_deactivate(w);
      break;
    case WM_NCDESTROY:
      fn_ctl_preprocess(w, m, wp, lp);
      return DefWindowProc(w, m, wp, lp);
    default:
      if (fn_ctl_preprocess(w, m, wp, lp)) return 0;
      if (m == WM_NCLBUTTONDOWN || m == WM_LBUTTONDOWN) fn_close_dropdowns(w);
      break;
  }
  return fn_window_tail(w, m, wp, lp, DefWindowProc);
}

// The fixed and floating toolbar windows behave as plain windows until the
// toolbar manager draws them.
LRESULT FN_TOOLBARFIXEDWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(window, message, wparam, lparam);
}

LRESULT FN_TOOLBARFLOATWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(window, message, wparam, lparam);
}

}  // extern "C"
