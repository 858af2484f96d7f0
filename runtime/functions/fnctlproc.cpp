// The window procedures of the runtime's controls.  Each has the common
// shape: the field synchronisation of its geometry and focus memory, then
// the pre-processing every control runs (keyboard navigation, mnemonics,
// drag tracking, activity), then the dispatch tail of its family (the
// control's mapped events through the Message object; unless the script
// processed the message, the class procedure saved at subclassing).  The
// class-specific work of each procedure (default buttons, check states,
// display-only edits, drop-down lists, grid keys...) is added to this shape
// class by class.
#include "fn/fnctlcreate.h"
#include "fn/fnevtdisp.h"
#include "fn/fngeom.h"
#include "fn/fnwndproc.h"
#include "fn/fnwndrec.h"
#include "win16/message.h"

namespace {

// The window core's focus memory: the window that a control belongs to
// remembers it as its last focused control.
void fn_note_focus(HWND control) {
  FnContext* fn = static_cast<FnContext*>(fn_ctldata_get(control, FN_CTLDATA_FNCONTEXT));
  if (!fn || !fn->activeWindow) return;
  fn_wndrec_set_word(fn->activeWindow, FN_WR_FOCUS, control);
}

// Steps 1 and 2 of the common shape: true when the message is swallowed.
bool fn_ctl_common(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_MOVE:
      fn_sync_position(w, FN_FIELD_X, FN_FIELD_Y);
      return false;
    case WM_SIZE:
      fn_sync_size(w, FN_FIELD_WIDTH, FN_FIELD_HEIGHT);
      return false;
    case WM_SHOWWINDOW:
      fn_sync_visible(w, FN_FIELD_VISIBLE, wp);
      return false;
    case WM_SETFOCUS:
      fn_note_focus(w);
      return false;
    default:
      return fn_ctl_preprocess(w, m, wp, lp) != 0;
  }
}

LRESULT fn_shape(HWND w, UINT m, WPARAM wp, LPARAM lp, const FnDispatchFamily* family, uint16_t slot) {
  WNDPROC saved = fn_saved_class_proc(slot);
  // The record goes at WM_NCDESTROY: the class procedure still gets it.
  if (m == WM_NCDESTROY) {
    fn_ctl_preprocess(w, m, wp, lp);
    return saved ? CallWindowProc(saved, w, m, wp, lp) : DefWindowProc(w, m, wp, lp);
  }
  if (fn_ctl_common(w, m, wp, lp)) return 0;
  return fn_ctl_dispatch(w, m, wp, lp, family, saved);
}

// Focus codes of buttons and scroll bars to the parent.
LRESULT fn_shape_focus(HWND w, UINT m, WPARAM wp, LPARAM lp, const FnDispatchFamily* family, uint16_t slot,
                       uint16_t set_code, uint16_t kill_code) {
  if (m == WM_SETFOCUS || m == WM_KILLFOCUS) {
    if (m == WM_SETFOCUS) fn_note_focus(w);
    fn_notify_parent(w, m == WM_SETFOCUS ? set_code : kill_code);
    return fn_ctl_dispatch(w, m, wp, lp, family, fn_saved_class_proc(slot));
  }
  return fn_shape(w, m, wp, lp, family, slot);
}

// The drop-down list box's children belong to the combo box: no events of
// their own, the class procedure answers.
LRESULT fn_pass(uint16_t slot, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC saved = fn_saved_class_proc(slot);
  return saved ? CallWindowProc(saved, window, message, wparam, lparam) : DefWindowProc(window, message, wparam, lparam);
}

// External and VBX user objects keep their class's procedure in their extra
// block; their messages dispatch as a window's.
LRESULT fn_user_shape(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* r = static_cast<FnCtlParams*>(fn_ctldata_get(window, FN_CTLDATA_PARAMS));
  auto* x = r ? static_cast<FnUserObjectExtra*>(r->extraBlock) : nullptr;
  auto saved = x ? reinterpret_cast<WNDPROC>(x->savedProc) : nullptr;
  if (message == WM_NCDESTROY) {
    fn_ctl_preprocess(window, message, wparam, lparam);
    return saved ? CallWindowProc(saved, window, message, wparam, lparam)
                 : DefWindowProc(window, message, wparam, lparam);
  }
  if (fn_ctl_common(window, message, wparam, lparam)) return 0;
  return fn_window_tail(window, message, wparam, lparam, saved);
}

}  // namespace

#define FN_CONTROL_PROC(name, family, slot) \
  LRESULT name(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_shape(w, m, wp, lp, &family, slot); }
#define FN_FOCUS_PROC(name, family, slot, set, kill)                                     \
  LRESULT name(HWND w, UINT m, WPARAM wp, LPARAM lp) {                                   \
    return fn_shape_focus(w, m, wp, lp, &family, slot, set, kill);                        \
  }

extern "C" {

FN_CONTROL_PROC(FN_GRIDVANEWND, fn_family_grid, FN_SLOT_GRID)
FN_FOCUS_PROC(FN_PICTUREWND, fn_family_button, FN_SLOT_BUTTON, 16, 17)
FN_FOCUS_PROC(FN_STATICTEXTWND, fn_family_button, FN_SLOT_BUTTON, 16, 17)
FN_FOCUS_PROC(FN_CHECKBOXWND, fn_family_button, FN_SLOT_BUTTON, 16, 17)
FN_FOCUS_PROC(FN_COMMANDBUTTONWND, fn_family_button, FN_SLOT_BUTTON, 16, 17)
FN_CONTROL_PROC(FN_DROPDOWNMAINWND, fn_family_combo, FN_SLOT_COMBO)
FN_FOCUS_PROC(FN_GRAPHWND, fn_family_button, FN_SLOT_BUTTON, 16, 17)
FN_CONTROL_PROC(FN_GROUPBOXWND, fn_family_none, FN_SLOT_GROUPBOX)
FN_FOCUS_PROC(FN_HSCROLLBARWND, fn_family_scroll, FN_SLOT_SCROLLBAR, 19, 20)
FN_FOCUS_PROC(FN_VSCROLLBARWND, fn_family_scroll, FN_SLOT_SCROLLBAR, 19, 20)
FN_CONTROL_PROC(FN_LISTBOXWND, fn_family_listbox, FN_SLOT_LISTBOX)
FN_CONTROL_PROC(FN_MULTILINEEDITWND, fn_family_edit, FN_SLOT_EDIT)
FN_CONTROL_PROC(FN_SINGLELINEEDITWND, fn_family_edit, FN_SLOT_EDIT)
FN_FOCUS_PROC(FN_RADIOBUTTONWND, fn_family_button, FN_SLOT_BUTTON, 16, 17)
FN_CONTROL_PROC(FN_EDITMASKWND, fn_family_edit, FN_SLOT_EDITMASK)
FN_FOCUS_PROC(FN_OLECONTROLWND, fn_family_button, FN_SLOT_BUTTON, 16, 17)

// The MDI client runs no script events.
LRESULT FN_MDICLIENTWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_MOVE) fn_sync_position(w, FN_FIELD_X, FN_FIELD_Y);
  if (m == WM_SIZE) fn_sync_size(w, FN_FIELD_WIDTH, FN_FIELD_HEIGHT);
  if (m == WM_NCDESTROY) fn_ctl_preprocess(w, m, wp, lp);
  return fn_pass(FN_SLOT_MDICLIENT, w, m, wp, lp);
}

LRESULT FN_DROPDOWNEDITWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_pass(FN_SLOT_EDIT, w, m, wp, lp); }
LRESULT FN_DROPDOWNLISTWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_pass(FN_SLOT_COMBOLIST, w, m, wp, lp); }

LRESULT FN_USEREXTERNALWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_user_shape(w, m, wp, lp); }
LRESULT FN_USERVBXWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_user_shape(w, m, wp, lp); }

}  // extern "C"
