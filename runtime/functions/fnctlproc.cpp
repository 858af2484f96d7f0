// The window procedures of the runtime's controls.  Until the control
// events are dispatched from them, each passes every message on to the
// procedure its system class had before subclassing.
#include "fn/fnctlcreate.h"

namespace {

LRESULT fn_pass(uint16_t slot, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC saved = fn_saved_class_proc(slot);
  return saved ? CallWindowProc(saved, window, message, wparam, lparam) : DefWindowProc(window, message, wparam, lparam);
}

// External and VBX user objects keep their class's procedure in their extra block.
LRESULT fn_pass_user(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* r = static_cast<FnCtlParams*>(fn_ctldata_get(window, FN_CTLDATA_PARAMS));
  auto* x = r ? static_cast<FnUserObjectExtra*>(r->extraBlock) : nullptr;
  auto saved = x ? reinterpret_cast<WNDPROC>(x->savedProc) : nullptr;
  return saved ? CallWindowProc(saved, window, message, wparam, lparam) : DefWindowProc(window, message, wparam, lparam);
}

}  // namespace

#define FN_CONTROL_PROC(name, slot) \
  LRESULT name(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_pass(slot, w, m, wp, lp); }

extern "C" {

FN_CONTROL_PROC(FN_GRIDVANEWND, FN_SLOT_GRID)
FN_CONTROL_PROC(FN_PICTUREWND, FN_SLOT_BUTTON)
FN_CONTROL_PROC(FN_STATICTEXTWND, FN_SLOT_BUTTON)
FN_CONTROL_PROC(FN_CHECKBOXWND, FN_SLOT_BUTTON)
FN_CONTROL_PROC(FN_COMMANDBUTTONWND, FN_SLOT_BUTTON)
FN_CONTROL_PROC(FN_DROPDOWNMAINWND, FN_SLOT_COMBO)
FN_CONTROL_PROC(FN_DROPDOWNEDITWND, FN_SLOT_EDIT)
FN_CONTROL_PROC(FN_DROPDOWNLISTWND, FN_SLOT_COMBOLIST)
FN_CONTROL_PROC(FN_GRAPHWND, FN_SLOT_BUTTON)
FN_CONTROL_PROC(FN_GROUPBOXWND, FN_SLOT_GROUPBOX)
FN_CONTROL_PROC(FN_HSCROLLBARWND, FN_SLOT_SCROLLBAR)
FN_CONTROL_PROC(FN_VSCROLLBARWND, FN_SLOT_SCROLLBAR)
FN_CONTROL_PROC(FN_LISTBOXWND, FN_SLOT_LISTBOX)
FN_CONTROL_PROC(FN_MDICLIENTWND, FN_SLOT_MDICLIENT)
FN_CONTROL_PROC(FN_MULTILINEEDITWND, FN_SLOT_EDIT)
FN_CONTROL_PROC(FN_SINGLELINEEDITWND, FN_SLOT_EDIT)
FN_CONTROL_PROC(FN_RADIOBUTTONWND, FN_SLOT_BUTTON)
FN_CONTROL_PROC(FN_EDITMASKWND, FN_SLOT_EDITMASK)
FN_CONTROL_PROC(FN_OLECONTROLWND, FN_SLOT_BUTTON)

LRESULT FN_USEREXTERNALWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_pass_user(w, m, wp, lp); }
LRESULT FN_USERVBXWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_pass_user(w, m, wp, lp); }

}  // extern "C"
