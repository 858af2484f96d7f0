// Event dispatch of the runtime's window procedures (see fn/fnevtdisp.h).
#include "fn/fnevtdisp.h"

#include <string.h>

#include <vector>

#include "fn/fnctlcreate.h"
#include "fn/fndrag.h"
#include "fn/fngroup.h"
#include "fn/fntoolbar.h"
#include "fn/fnwndrec.h"
#include "engine/rtevent.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obcurent.h"
#include "ob/obevlook.h"
#include "ob/obsource.h"
#include "ob/obsyscls.h"
#include "ob/obcomplx.h"
#include "ob/obappl.h"
#include "ob/obmanip.h"
#include "vbx/vbxhost.h"
#include "win16/controls.h"
#include "win16/listctl.h"
#include "win16/timer.h"
#include "win16/hook.h"
#include "win16/input.h"
#include "win16/kernel.h"
#include "win16/message.h"
#include "win16/module.h"

namespace {

constexpr uint16_t kWmUser = 0x0400;

// The result of the last WM_SYSCHAR mnemonic test, consumed by the next
// WM_SYSCOMMAND; one for every run that shares the library.
int32_t g_syschar_result = 0;

struct Target {
  RtEngineContext* engine = nullptr;
  FnContext* fn = nullptr;
  FnControlRec* record = nullptr;
};

// What a window's "CTLDATA" names: its engine context, the run's library
// context and its control record, each null when the window has none.
Target fn_target(HWND window) {
  Target t;
  t.engine = static_cast<RtEngineContext*>(fn_ctldata_get(window, FN_CTLDATA_ENGINE));
  t.record = static_cast<FnControlRec*>(fn_ctldata_get(window, FN_CTLDATA_RECORD));
  t.fn = t.engine ? fn_context(t.engine) : nullptr;
  return t;
}

// The run's Message object by slot and group, and one integer field written
// through the field data that fn_message_bind cached.  Callers test
// fn_message_present first.
int16_t msg_slot(FnContext* fn) { return OB_INST_SLOT(fn->messageObject); }
int16_t msg_group(FnContext* fn) { return OB_INST_GROUP(fn->messageObject); }

void msg_put_int(RtEngineContext* e, FnContext* fn, uint16_t field, int16_t v) {
  OB_PUT_INT_FIELD(e->ob, msg_slot(fn), msg_group(fn), fn->messageFields, field, v);
}

bool ctrl_down() { return GetKeyState(VK_CONTROL) < 0; }
bool shift_down() { return GetKeyState(VK_SHIFT) < 0; }

uint16_t lower_ascii(uint16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint16_t>(c + 32) : c; }

// A control that may take the focus: alive, enabled and visible.
bool usable(HWND w) { return w && IsWindow(w) && IsWindowEnabled(w) && IsWindowVisible(w); }

FnCtlParams* params_of(HWND w) { return static_cast<FnCtlParams*>(fn_ctldata_get(w, FN_CTLDATA_PARAMS)); }

// A custom user object (kind 0) holds controls of its own, which the walks
// over a window's controls enter as if they were the window's.
bool custom_user_object(const FnCtlParams* p) {
  if (p->classId != OB_SYSCLS_USEROBJECT || !p->classBlock) return false;
  return static_cast<const FnUserObjectBlock*>(p->classBlock)->kind == 0;
}

// The character after the first "&" of a text, lower-cased; 0 when none.
uint16_t ampersand_letter(const char* text) {
  if (!text) return 0;
  const char* a = strchr(text, '&');
  return a && a[1] ? lower_ascii(static_cast<unsigned char>(a[1])) : 0;
}

// The controls whose window text may carry a mnemonic, the letter after "&".
bool text_pass_class(uint16_t cls) {
  return cls == OB_SYSCLS_CHECKBOX || cls == OB_SYSCLS_COMMANDBUTTON || cls == OB_SYSCLS_STATICTEXT ||
         cls == OB_SYSCLS_GROUPBOX || cls == OB_SYSCLS_RADIOBUTTON || cls == OB_SYSCLS_PICTUREBUTTON;
}

// One pass of the mnemonic search over a chain of controls: 1 taken, 0 not,
// -1 stop with nothing taken (a disabled or hidden control had the key).
int fn_mnemonic_pass(FnCtlParams* first, uint16_t ch, bool text_pass) {
  for (FnCtlParams* p = first; p; p = p->next) {
    if (p->classId == OB_SYSCLS_GRID && p->window) {
      if (SendMessage(p->window, kWmUser + 325, ch, 0)) return 1;
      continue;
    }
    if (p->classId == OB_SYSCLS_USEROBJECT) {
      int r = fn_mnemonic_pass(p->firstChild, ch, text_pass);
      if (r) return r;
      continue;
    }
    if (!p->window) continue;
    if (!text_pass) {
      if (p->accelerator && lower_ascii(p->accelerator) == ch) {
        if (!usable(p->window)) return -1;
        SetFocus(p->window);
        return 1;
      }
      continue;
    }
    if (!text_pass_class(p->classId)) continue;
    char text[256] = "";
    GetWindowText(p->window, text, sizeof text);
    if (ampersand_letter(text) != ch) continue;
    if (!usable(p->window)) return -1;
    SetFocus(p->window);
    if (p->classId != OB_SYSCLS_GROUPBOX && p->classId != OB_SYSCLS_RADIOBUTTON) {
      PostMessage(p->window, WM_KEYDOWN, VK_SPACE, 0);
      PostMessage(p->window, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0000000u));
    }
    return 1;
  }
  return 0;
}

// The controls of a window: the chain of its creation record.
FnCtlParams* children_of(HWND window) {
  FnCtlParams* p = params_of(window);
  return p ? p->firstChild : nullptr;
}

// kvgrid's focus-leaving call (ordinal 92) with (grid window, 0, 1).
void fn_grid_leave(HWND grid) {
  typedef int16_t (*GvLeave)(uint16_t, uint16_t, uint16_t);
  HINSTANCE m = GetModuleHandle("KVGRID.DLL");
  if (!m) m = GetModuleHandle("KVGRID");
  if (auto f = m ? reinterpret_cast<GvLeave>(GetProcAddress(m, MAKEINTRESOURCE(92))) : nullptr) f(grid, 0, 1);
}

// Text of the selected item of a drop-down list box; empty for no selection.
void combo_selected_text(HWND combo, char* out, size_t size) {
  out[0] = 0;
  LRESULT sel = SendMessage(combo, CB_GETCURSEL, 0, 0);
  if (sel == CB_ERR) return;
  std::string text = fn_combo_item_text(combo, sel, SendMessage);
  if (text.size() + 1 > size) return;
  memcpy(out, text.c_str(), text.size() + 1);
}

}  // namespace

extern "C" {

// The WM_USER messages each control family has events for, and the map that
// names them; scroll bars and the other controls have none (low > high).
const FnDispatchFamily fn_family_button = {kWmUser, kWmUser + 4, kWmUser, FN_MAP_BTNMSG};
const FnDispatchFamily fn_family_edit = {kWmUser, kWmUser + 34, kWmUser, FN_MAP_EMMSG};
const FnDispatchFamily fn_family_combo = {kWmUser, kWmUser + 24, kWmUser, FN_MAP_CBMSG};
const FnDispatchFamily fn_family_listbox = {kWmUser + 1, kWmUser + 35, kWmUser, FN_MAP_LBMSG};
const FnDispatchFamily fn_family_grid = {kWmUser + 277, kWmUser + 322, 0x0515, FN_MAP_GVMSG};
const FnDispatchFamily fn_family_scroll = {1, 0, 0, FN_MAP_COUNT};
const FnDispatchFamily fn_family_none = {1, 0, 0, FN_MAP_COUNT};

// Called as the run starts, with its global "message"; the object's field data
// is cached here, so that every dispatch writes its cells directly.  An object
// without field data leaves the run without a Message object.
void fn_message_bind(RtEngineContext* engine, ObInstId message) {
  FnContext* fn = fn_context(engine);
  if (!fn) return;
  fn->messageObject = message;
  fn->messageFields = OB_INST_SLOT(message) == -1
                          ? nullptr
                          : OB_GET_FIELD_DATA(engine->ob, OB_INST_GROUP(message), OB_INST_SLOT(message), 0);
  if (!fn->messageFields) fn->messageObject = OB_INST_ID(OB_NO_GROUP, -1);
}

uint16_t fn_message_present(FnContext* fn) { return fn && msg_slot(fn) != -1 && fn->messageFields ? 1 : 0; }

int32_t fn_message_returnvalue(RtEngineContext* engine) {
  FnContext* fn = fn_context(engine);
  if (!fn_message_present(fn)) return 0;
  return OB_GET_LONG_FIELD(engine->ob, msg_slot(fn), msg_group(fn), FN_MSG_RETURNVALUE);
}

void fn_message_fill(RtEngineContext* engine, HWND window, uint16_t message, uint16_t wparam, uint32_t lparam) {
  FnContext* fn = fn_context(engine);
  if (!fn_message_present(fn)) return;
  ObContext* ob = engine->ob;
  int16_t s = msg_slot(fn), g = msg_group(fn);
  OB_PUT_LONG_FIELD(ob, s, g, fn->messageFields, FN_MSG_HANDLE, window);
  OB_PUT_UINT_FIELD(ob, s, g, fn->messageFields, FN_MSG_NUMBER, message);
  OB_PUT_LONG_FIELD(ob, s, g, fn->messageFields, FN_MSG_WORDPARM, wparam);
  OB_PUT_LONG_FIELD(ob, s, g, fn->messageFields, FN_MSG_LONGPARM, static_cast<int32_t>(lparam));
  OB_PUT_INT_FIELD(ob, s, g, fn->messageFields, FN_MSG_PROCESSED, 0);
  OB_PUT_LONG_FIELD(ob, s, g, fn->messageFields, FN_MSG_RETURNVALUE, 0);
}

// An object without a script for the message's event (or without the event)
// gets kvm_other instead.  1 only when a script ran to its end and set
// processed: the caller then answers the returnvalue instead of its default.
uint16_t fn_msg_dispatch(HWND window, uint16_t message, WPARAM wparam, LPARAM lparam, uint16_t event) {
  Target t = fn_target(window);
  if (!t.engine || !t.fn || !t.record) return 0;
  if (t.fn->suspend || !fn_message_present(t.fn)) return 0;
  fn_message_fill(t.engine, window, message, wparam, static_cast<uint32_t>(lparam));
  uint16_t r = RT_EVT_EXECUTE(t.engine, t.record->object, static_cast<int16_t>(event));
  if (r == 1 || r == 3) r = RT_EVT_EXECUTE(t.engine, t.record->object, FN_EVENT_OTHER);
  if (r != 0 || !fn_message_present(t.fn)) return 0;
  return OB_GET_INT_FIELD(t.engine->ob, msg_slot(t.fn), msg_group(t.fn), FN_MSG_PROCESSED) != 0 ? 1 : 0;
}

// The Message object is not touched: a script finds there what the last
// dispatched message left.  The answer is RT_EVT_EXECUTE's (0 ran, 1 no
// script, 2 ended by an error, 3 no such event).
uint16_t fn_fire_event(HWND window, uint16_t event) {
  Target t = fn_target(window);
  if (!t.engine || !t.fn || !t.record || t.fn->suspend) return 0;
  return RT_EVT_EXECUTE(t.engine, t.record->object, static_cast<int16_t>(event));
}

// The event on every control of a chain: a custom user object first on
// itself, then on its own controls.
static void fn_fire_chain(RtEngineContext* engine, FnCtlParams* first, uint16_t event) {
  for (FnCtlParams* p = first; p; p = p->next) {
    if (!p->window) continue;
    if (custom_user_object(p)) {
      RT_EVT_EXECUTE(engine, p->object, static_cast<int16_t>(event));
      fn_fire_chain(engine, p->firstChild, event);
      continue;
    }
    RT_EVT_EXECUTE(engine, p->object, static_cast<int16_t>(event));
  }
}

// Constructor and destructor of a window's controls.  A window's own object
// is left out; a user object's own record fires too, before its controls.
void fn_fire_event_controls(HWND window, uint16_t event) {
  Target t = fn_target(window);
  if (!t.engine || !t.fn || !t.record || t.fn->suspend) return;
  FnCtlParams* p = t.record->params;
  if (!p) return;
  if (p->classId != OB_SYSCLS_WINDOW) RT_EVT_EXECUTE(t.engine, p->object, static_cast<int16_t>(event));
  fn_fire_chain(t.engine, p->firstChild, event);
}

// For events that kvfuncs knows by index (the application's open, close and
// idle, menu items); 0 while the run's dispatch is suspended.
uint16_t fn_run_event_handler(RtEngineContext* engine, ObInstId instance, uint16_t event) {
  FnContext* fn = fn_context(engine);
  if (!fn || fn->suspend) return 0;
  return RT_EVT_HANDLER(engine, instance, event);
}

// Below WM_USER the common message map names the event; from WM_USER up only
// the family's own range has events.  saved null: DefWindowProc.
LRESULT fn_ctl_dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const FnDispatchFamily* family,
                        WNDPROC saved) {
  uint16_t event = FN_NO_EVENT;
  if (message < kWmUser)
    event = fn_msgmap_event(static_cast<uint16_t>(message));
  else if (family && message >= family->low && message <= family->high)
    event = fn_notify_map_event(family->map, static_cast<uint16_t>(message - family->base));
  if (event != FN_NO_EVENT && fn_msg_dispatch(window, static_cast<uint16_t>(message), wparam, lparam, event)) {
    RtEngineContext* e = static_cast<RtEngineContext*>(fn_ctldata_get(window, FN_CTLDATA_ENGINE));
    return e ? fn_message_returnvalue(e) : 0;
  }
  return saved ? CallWindowProc(saved, window, message, wparam, lparam) : DefWindowProc(window, message, wparam, lparam);
}

// The tails of buttons, edits and scroll bars: the standard class procedure
// saved at the class's first subclassing is what runs behind their scripts.
LRESULT fn_btn_dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return fn_ctl_dispatch(window, message, wparam, lparam, &fn_family_button, fn_saved_class_proc(FN_SLOT_BUTTON));
}

LRESULT fn_edit_dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam, WNDPROC saved) {
  return fn_ctl_dispatch(window, message, wparam, lparam, &fn_family_edit, saved);
}

LRESULT fn_scroll_dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return fn_ctl_dispatch(window, message, wparam, lparam, &fn_family_scroll, fn_saved_class_proc(FN_SLOT_SCROLLBAR));
}

// Only while the run's idle timer is on: the idle event waits for this tick to
// lie its interval back.
void fn_note_activity(FnContext* fn) {
  if (fn && fn->timerFlag) fn->lastIdleTick = GetTickCount();
}

// Runs before a control procedure's own work; nonzero swallows the message.
// The answer of a WM_SYSCHAR mnemonic is kept for the WM_SYSCOMMAND that
// follows it, so that a letter a control took does not open the system menu.
int32_t fn_ctl_preprocess(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  FnContext* fn = static_cast<FnContext*>(fn_ctldata_get(window, FN_CTLDATA_FNCONTEXT));
  switch (message) {
    case WM_NCDESTROY:
      fn_ctldata_detach(window);
      return 0;
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      fn_note_activity(fn);
      return 0;
    case WM_KEYDOWN:
      return fn_ctl_keynav(window, message, wparam, lparam);
    case WM_CHAR:
      return fn_ctl_mnemonic(window, wparam);
    case WM_SYSKEYDOWN: {
      LRESULT r = SendMessage(GetParent(window), message, wparam, lparam);
      g_syschar_result = 0;
      return r == 0 ? 1 : 0;
    }
    case WM_SYSCHAR:
      g_syschar_result = fn_ctl_mnemonic(window, wparam);
      return g_syschar_result;
    case WM_SYSCOMMAND: {
      int32_t r = g_syschar_result;
      g_syschar_result = 0;
      return r;
    }
    case WM_MOUSEMOVE:
      fn_note_activity(fn);
      return fn_drag_track(window, lparam);
    case WM_LBUTTONDOWN: {
      fn_note_activity(fn);
      int32_t r = fn_drag_auto(window);
      if (r) fn_drag_begin(window, static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)));
      return r;
    }
    case WM_LBUTTONUP:
      fn_drag_end(window);
      return 0;
    case WM_LBUTTONDBLCLK:
      return fn_drag_auto(window);
    default:
      return 0;
  }
}

// Tab and Shift+Tab follow the tab order (a radio group is one stop, at its
// group box); arrows move within a radio group.  The parent sees every key too:
// 1 when the key was such a move or the parent used it.
uint16_t fn_ctl_keynav(HWND window, UINT message, WPARAM key, LPARAM lparam) {
  HWND parent = GetParent(window);
  uint16_t result = 0;
  FnCtlParams* p = params_of(window);
  if (key == VK_TAB && !ctrl_down() && p) {
    FnRadioGroup* group = p->classId == OB_SYSCLS_RADIOBUTTON && p->tabOrder == 0 ? fn_radio_group(p) : nullptr;
    if (group && group->groupBox) {
      FnCtlParams* box = params_of(group->groupBox);
      if (box) p = box;
    }
    HWND target = shift_down() ? p->tabPrev : p->tabNext;
    if (target) {
      FnCtlParams* t = params_of(target);
      if (t && t->classId == OB_SYSCLS_GRID && target != window) SendMessage(target, kWmUser + 301, 0, 0);
      SetFocus(target);
    }
    result = 1;
  } else if ((key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN) && p &&
             p->classId == OB_SYSCLS_RADIOBUTTON) {
    HWND next = fn_radio_next(parent, key, window);
    if (next) SetFocus(next);
    result = 1;
  }
  if (parent && SendMessage(parent, message, key, lparam)) result = 1;
  return result;
}

// Looks among the controls of window's parent: a control whose accelerator the
// letter is comes before one whose "&" letter it is.  A disabled or hidden owner
// of the letter stops the search; 1 when a control took the focus.
uint16_t fn_ctl_mnemonic(HWND window, uint16_t character) {
  uint16_t ch = lower_ascii(character);
  HWND parent = GetParent(window);
  FnCtlParams* first = children_of(parent);
  int r = fn_mnemonic_pass(first, ch, false);
  if (r == 0) r = fn_mnemonic_pass(first, ch, true);
  return r == 1 ? 1 : 0;
}

// The notification code's event in the map of the control's kind, FN_NO_EVENT
// outside it.  Drop-down and list box codes begin at -1 and -2, so their maps
// are indexed from those.
uint16_t fn_notify_event(FnControlRec* record, uint16_t code) {
  int16_t s = static_cast<int16_t>(code);
  switch (record->kind) {
    case FN_KIND_SIMPLE:
      return code <= 21 ? fn_bnnotify_event(code) : FN_NO_EVENT;
    case FN_KIND_GRID:
      return fn_gvnotify_known(code) ? fn_gvnotify_event(code) : FN_NO_EVENT;
    case FN_KIND_DROPDOWN:
      return s >= -1 && s <= 23 ? fn_cbnnotify_event(static_cast<uint16_t>(s + 1)) : FN_NO_EVENT;
    case FN_KIND_EDIT:
      return fn_ennotify_known(code) ? fn_ennotify_event(code) : FN_NO_EVENT;
    case FN_KIND_LISTBOX:
      return s >= -2 && s <= 19 ? fn_lbnnotify_event(static_cast<uint16_t>(s + 2)) : FN_NO_EVENT;
    case FN_KIND_SCROLLBAR:
      return code <= 24 ? fn_sbnnotify_event(code) : FN_NO_EVENT;
    case FN_KIND_USEROBJECT:
      return code <= 28 ? fn_uonnotify_event(code) : FN_NO_EVENT;
    case FN_KIND_OLE:
      if (code <= 21) return fn_bnnotify_event(code);
      return code >= 32 && code <= 40 ? fn_omnnotify_event(static_cast<uint16_t>(code - 30)) : FN_NO_EVENT;
    default:
      return FN_NO_EVENT;
  }
}

// A VBX control's events are matched by name: the host names event n, and the
// class of the user object that wraps the control has that event or not (-1).
int16_t fn_vbxuo_event(FnControlRec* record, uint16_t code) {
  FnCtlParams* p = record ? record->params : nullptr;
  auto* x = p ? static_cast<FnUserObjectExtra*>(p->extraBlock) : nullptr;
  ObContext* ob = record && record->window ? static_cast<ObContext*>(fn_ctldata_get(record->window, FN_CTLDATA_OB))
                                           : nullptr;
  if (!x || !x->vbxControl || !ob) return -1;
  // The host names the control's event n; its token in the object's class.
  char name[128] = "";
  if (VBX_GETEVENTNAME(x->vbxControl, code, name, sizeof name) < 0) return -1;
  name[sizeof name - 1] = 0;
  ObClassHandle cls = OB_GET_OBINST_CLASS_HNDL(ob, record->object);
  return OB_GET_EVENT_TOKEN_ID(ob, static_cast<uint16_t>(cls >> 16), static_cast<int16_t>(cls & 0xFFFF), name);
}

void fn_ctl_text_sync(HWND control, uint16_t field, const char* text) {
  RtEngineContext* e = static_cast<RtEngineContext*>(fn_ctldata_get(control, FN_CTLDATA_ENGINE));
  FnCtlParams* p = params_of(control);
  if (!e || !p) return;
  StgContext* stg = fn_storage_of(e);
  if (!stg) return;
  // The record owns a pool-0 copy; the object's field gets one of its own.
  if (p->text) KVSTG_FREE(stg, const_cast<char*>(p->text));
  p->text = KVSTG_STRDUP(stg, text ? text : "", 0);
  OB_SET_PTR_FIELD(e->ob, p->object, field, KVSTG_STRDUP(stg, text ? text : "", 0));
}

// Before a notification's event runs, the fields its script reads are taken
// from the control (a drop-down list box's or an edit's text, a scroll bar's
// position, a radio button's check in its group), and processed is cleared.
void fn_notify_sync(RtEngineContext* engine, FnControlRec* record, uint16_t code, uint16_t position) {
  FnCtlParams* p = record->params;
  HWND w = record->window;
  switch (record->classId) {
    case OB_SYSCLS_DROPDOWNLISTBOX:
      if (code == 1) {
        char text[1024];
        combo_selected_text(w, text, sizeof text);
        fn_ctl_text_sync(w, 22, text);
      } else if (code == 6) {
        HWND edit = fn_find_child_by_class(w, "edit");
        char text[1024] = "";
        if (edit) GetWindowText(edit, text, sizeof text);
        fn_ctl_text_sync(w, 22, text);
      }
      break;
    case OB_SYSCLS_HSCROLLBAR:
    case OB_SYSCLS_VSCROLLBAR:
      if (code == 4 || code == 5) {
        OB_SET_INT_FIELD(engine->ob, OB_INST_SLOT(record->object), OB_INST_GROUP(record->object), 14,
                         static_cast<int16_t>(position));
        if (code == 5) SetScrollPos(w, SB_CTL, static_cast<int16_t>(position), TRUE);
      }
      break;
    case OB_SYSCLS_MULTILINEEDIT:
    case OB_SYSCLS_SINGLELINEEDIT:
    case OB_SYSCLS_EDITMASK:
      if (code == 0x0400) {
        char text[4096] = "";
        GetWindowText(w, text, sizeof text);
        fn_ctl_text_sync(w, 22, text);
      }
      break;
    case OB_SYSCLS_RADIOBUTTON:
      if (code == 0 && p) {
        FnRadioGroup* g = fn_radio_group(p);
        if (g && g->first != -1 && g->last != -1)
          CheckRadioButton(GetParent(w), g->first, g->last, static_cast<int16_t>(GetWindowWord(w, GWW_ID)));
      }
      break;
    default:
      break;
  }
  FnContext* fn = fn_context(engine);
  if (fn_message_present(fn)) msg_put_int(engine, fn, FN_MSG_PROCESSED, 0);
}

// After a notification's event: Enter in a grid of a window with a default
// button is followed by the grid's focus-leaving call, a new drop-down selection
// fires kvm_cbnmodified.  The returnvalue when the script set processed, else 0.
int32_t fn_notify_after(RtEngineContext* engine, FnControlRec* record, uint16_t code) {
  if (record->classId == OB_SYSCLS_GRID && code == 0x0904 && fn_wndrec_get_word(record->parent, FN_WR_DEFAULT))
    fn_grid_leave(record->window);
  if (record->classId == OB_SYSCLS_DROPDOWNLISTBOX && code == 1) {
    RtEngineContext* own = static_cast<RtEngineContext*>(fn_ctldata_get(record->window, FN_CTLDATA_ENGINE));
    RT_EVT_EXECUTE(own ? own : engine, record->object, FN_EVT_CBNMODIFIED);
  }
  FnContext* fn = fn_context(engine);
  if (!fn_message_present(fn)) return 0;
  if (!OB_GET_INT_FIELD(engine->ob, msg_slot(fn), msg_group(fn), FN_MSG_PROCESSED)) return 0;
  return fn_message_returnvalue(engine);
}

// At the parent: the control's notification becomes its event, with the fields
// synchronised first.  A control without "CTLDATA" may still be a toolbar
// button (codes 100-113).  The script may destroy the control meanwhile.
LRESULT fn_notify_route(HWND parent, UINT message, WPARAM wparam, LPARAM lparam) {
  uint16_t control, code;
  uint16_t position = LOWORD(lparam);
  if (message == WM_COMMAND) {
    control = LOWORD(lparam);
    code = HIWORD(lparam);
  } else {
    control = HIWORD(lparam);
    code = wparam;
  }
  FnControlRec* record = static_cast<FnControlRec*>(fn_ctldata_get(control, FN_CTLDATA_RECORD));
  RtEngineContext* engine = static_cast<RtEngineContext*>(fn_ctldata_get(control, FN_CTLDATA_ENGINE));
  if (!record || !engine) {
    if (message == WM_COMMAND && code >= 100 && code <= 113) fn_toolbar_command(parent, code, wparam);
    return 0;
  }
  uint16_t event = FN_NO_EVENT;
  if (record->classId == OB_SYSCLS_GRID && code == 0x0912) {
    uint16_t ch = static_cast<uint16_t>(SendMessage(control, kWmUser + 323, 0, 0));
    HWND before = GetFocus();
    if (ch && fn_ctl_mnemonic(control, ch) && GetFocus() != before) fn_grid_leave(control);
  } else if (record->classId == OB_SYSCLS_EDITMASK && code == 0x0903) {
    PostMessage(control, WM_KEYDOWN, VK_TAB, 0);
  } else if (record->kind == FN_KIND_USEROBJECT && record->params && record->params->classBlock &&
             static_cast<FnUserObjectBlock*>(record->params->classBlock)->kind == 2 && wparam == 0) {
    int16_t e = fn_vbxuo_event(record, code);
    event = e < 0 ? FN_NO_EVENT : static_cast<uint16_t>(e);
  } else {
    event = fn_notify_event(record, code);
  }
  if (event == FN_NO_EVENT) {
    if (message == WM_COMMAND && record->classId == OB_SYSCLS_WINDOW && code >= 100 && code <= 113)
      fn_toolbar_command(parent, code, wparam);
    return 0;
  }
  fn_notify_sync(engine, record, code, position);
  FnContext* fn = fn_context(engine);
  if (fn && !fn->suspend) {
    fn->eventWindow = parent;
    RT_EVT_EXECUTE(engine, record->object, static_cast<int16_t>(event));
  }
  // The script may have destroyed the control: take its record again.
  record = static_cast<FnControlRec*>(fn_ctldata_get(control, FN_CTLDATA_RECORD));
  return record ? fn_notify_after(engine, record, code) : 0;
}

// A control tells its parent in the WM_COMMAND form, as a standard control
// would; the parent's answer.
LRESULT fn_notify_parent(HWND control, uint16_t code) {
  if (!fn_ctldata_get(control, FN_CTLDATA_RECORD)) return 0;
  return SendMessage(GetParent(control), WM_COMMAND, GetWindowWord(control, GWW_ID), MAKELONG(control, code));
}

uint16_t FN_EVENTEXISTS(ObContext* ctx, ObClassHandle cls, int16_t event) {
  if (event == -1) return 0;
  return OB_DOES_EVENT_SCRIPT_EXIST(ctx, cls, static_cast<uint16_t>(event)) ? 1 : 0;
}

// The routine list of the class is searched by name; the list is the object
// manager's and freed here.
int16_t FN_EVENTINDEX(ObContext* ctx, ObClassHandle cls, const char* name) {
  if (!ctx || !name) return -1;
  uint16_t class_id = static_cast<uint16_t>(cls >> 16);
  int16_t group = static_cast<int16_t>(cls & 0xFFFF);
  uint16_t count = 0;
  const char** names = OB_GET_ROUTINE_NAMES(ctx, class_id, group, &count);
  int32_t found = -1;
  for (uint16_t i = 0; names && i < count; ++i)
    if (names[i] && lstrcmpi(names[i], name) == 0) {
      found = i;
      break;
    }
  if (names) OB_FREE_MEMORY(ctx, names);
  if (found < 0) return -1;
  return static_cast<int16_t>(OB_GET_EVTID_FROM_INDEX(ctx, class_id, group, static_cast<uint16_t>(found)));
}

}  // extern "C"

// ask sends the two messages: SendMessage, or a call of the saved class
// procedure from inside the combo box's own procedure.  The length comes
// first, so that any text fits.
std::string fn_combo_item_text(HWND combo, LRESULT index, const std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>& ask) {
  LRESULT len = ask(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len == CB_ERR || len < 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(len) + 1, 0);
  ask(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), static_cast<LPARAM>(reinterpret_cast<uintptr_t>(buffer.data())));
  buffer.back() = 0;
  return std::string(buffer.data());
}
