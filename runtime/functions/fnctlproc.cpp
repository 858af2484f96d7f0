// The window procedures of the runtime's controls.  Each has the common
// shape: a few messages get the class's own work first (default buttons,
// check states, display-only and Enter rules of edits, drop-down texts,
// grid keys and closing, radio-group ordering...), most of it continuing
// with the dispatch tail; every other message gets the field
// synchronisation of its geometry and focus memory, then the pre-processing
// every control runs (keyboard navigation, mnemonics, drag tracking,
// activity), then the dispatch tail of its family (the control's mapped
// events through the Message object; unless the script processed the
// message, the class procedure saved at subclassing).  Also the idle timer's
// procedure.
#include <vector>

#include "fn/fnctlcreate.h"
#include "fn/fnuserobj.h"
#include "fn/fndecor.h"
#include "fn/fndrag.h"
#include "fn/fnevtdisp.h"
#include "fn/fngeom.h"
#include "fn/fngroup.h"
#include "fn/fnolesvc.h"
#include "fn/fnwindow.h"
#include "fn/fnwndproc.h"
#include "fn/fnwndrec.h"
#include "kvutil/osimage.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "win16/controls.h"
#include "win16/dialog.h"
#include "win16/gdi.h"
#include "win16/hook.h"
#include "win16/icon.h"
#include "win16/input.h"
#include "win16/listctl.h"
#include "win16/mdi.h"
#include "win16/message.h"
#include "win16/user.h"

namespace {

// Start of the range Windows leaves to window classes for their own messages. The OLE control
// listens on the value itself, the grid on an offset of 278 from it.
constexpr UINT kWmUser = 0x0400;
// Field numbers count within one control's object, so the same number can serve two classes: 22 is
// written as the text of edits, drop-downs and static texts, but as the default flag of buttons.
constexpr uint16_t kFieldText = 22, kFieldDefault = 22, kFieldRadioChecked = 23, kFieldCheckChecked = 24,
                   kFieldThirdState = 27;
// The application object's idle event.
constexpr uint16_t kEventIdle = 3;
// Codes sent through fn_notify_parent. A code has meaning only together with its sender: 19
// reports a modified drop-down here, while the scroll bars at the end send 19 when they get the
// focus.
constexpr uint16_t kCodeSetFocus = 16, kCodeKillFocus = 17, kCodeComboModified = 19, kCodeEditModified = 0x060C;

// The size processing of drop-down list boxes is not re-entered; one flag
// for the library.
uint16_t g_combo_sizing = 0;

// Null when the window has no parameters, as with the edit inside a drop-down; callers test for
// that before reading a field.
FnCtlParams* params_of(HWND w) { return static_cast<FnCtlParams*>(fn_ctldata_get(w, FN_CTLDATA_PARAMS)); }
RtEngineContext* engine_of(HWND w) { return static_cast<RtEngineContext*>(fn_ctldata_get(w, FN_CTLDATA_ENGINE)); }

// The high bit of GetKeyState means the key is down, which makes the signed result negative; the
// low bit is only the toggle state.
bool ctrl_down() { return GetKeyState(VK_CONTROL) < 0; }
// IsWindow comes first because the handle may be a remembered one whose window is already gone.
// IsWindowVisible also fails when a parent is hidden.
bool usable(HWND w) { return w && IsWindow(w) && IsWindowEnabled(w) && IsWindowVisible(w); }

// Goes straight to the class procedure, so no script event runs. It needs only the slot and not
// the control's record, which lets it serve a window whose record has already been given up.
LRESULT call_saved(uint16_t slot, HWND w, UINT m, WPARAM wp, LPARAM lp) {
  WNDPROC saved = fn_saved_class_proc(slot);
  return saved ? CallWindowProc(saved, w, m, wp, lp) : DefWindowProc(w, m, wp, lp);
}

// The counterpart of call_saved: here the script gets its chance first, and the saved procedure is
// handed over for messages it leaves unprocessed.
LRESULT tail(HWND w, UINT m, WPARAM wp, LPARAM lp, const FnDispatchFamily* family, uint16_t slot) {
  return fn_ctl_dispatch(w, m, wp, lp, family, fn_saved_class_proc(slot));
}

// Writes an integer field of the script object tied to the control. Without an engine or
// parameters the write is skipped silently.
void put_int(HWND w, uint16_t field, int16_t value) {
  RtEngineContext* e = engine_of(w);
  FnCtlParams* p = params_of(w);
  if (e && p) OB_SET_INT_FIELD(e->ob, OB_INST_SLOT(p->object), OB_INST_GROUP(p->object), field, value);
}

// Steps 1 and 2 of the common shape: true when the message is swallowed.
bool fn_ctl_common(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // The four synchronised messages return false, so they go on to the dispatch and do not pass
  // through fn_ctl_preprocess; only the default branch can swallow a message.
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
      fn_wndrec_note_focus(w);
      return false;
    default:
      return fn_ctl_preprocess(w, m, wp, lp) != 0;
  }
}

LRESULT fn_shape(HWND w, UINT m, WPARAM wp, LPARAM lp, const FnDispatchFamily* family, uint16_t slot) {
  // The record goes at WM_NCDESTROY: the class procedure still gets it.
  if (m == WM_NCDESTROY) {
    // The answer of the pre-processing is ignored, as the class procedure must see the last
    // message in any case. No script event is dispatched at this point.
    fn_ctl_preprocess(w, m, wp, lp);
    return call_saved(slot, w, m, wp, lp);
  }
  if (fn_ctl_common(w, m, wp, lp)) return 0;
  return tail(w, m, wp, lp, family, slot);
}

// ---- buttons ---------------------------------------------------------------

// The focus codes of buttons, pictures, texts and graphs; nothing else.
LRESULT fn_focus_codes(HWND w, UINT m, WPARAM wp, LPARAM lp, const FnDispatchFamily* family, uint16_t slot,
                       uint16_t set_code, uint16_t kill_code) {
  if (m == WM_SETFOCUS || m == WM_KILLFOCUS) {
    // This path does not reach fn_ctl_common, so the focus memory has to be noted here. The
    // parent's notification goes out before the control's own event is dispatched.
    if (m == WM_SETFOCUS) fn_wndrec_note_focus(w);
    fn_notify_parent(w, m == WM_SETFOCUS ? set_code : kill_code);
    return tail(w, m, wp, lp, family, slot);
  }
  return fn_shape(w, m, wp, lp, family, slot);
}

// Check box and radio button: the model of the button family.
LRESULT fn_check_proc(HWND w, UINT m, WPARAM wp, LPARAM lp, uint16_t checked_field) {
  // Set for messages that can change the button's look. They are offered to the 3D drawing at the
  // end in place of the usual shape, so each case must do its own synchronisation first.
  bool paint = false;
  switch (m) {
    case WM_MOVE:
      fn_sync_position(w, FN_FIELD_X, FN_FIELD_Y);
      // The field number tells the two classes apart: only a radio button's move has the parent's
      // groups ordered again, and that follows the update of its position fields.
      if (checked_field == kFieldRadioChecked) fn_group_order(GetParent(w));
      return fn_btn_dispatch(w, m, wp, lp);
    case WM_SETFOCUS:
      fn_wndrec_note_focus(w);
      fn_notify_parent(w, kCodeSetFocus);
      paint = true;
      break;
    case WM_KILLFOCUS:
      fn_notify_parent(w, kCodeKillFocus);
      paint = true;
      break;
    case WM_ENABLE:
    case WM_PAINT:
    case BM_SETSTATE:
      paint = true;
      break;
    case BM_SETCHECK:
      // The script fields are set before the button receives the state, so they are already
      // current when the message is drawn or dispatched.
      fn_check_sync(w, checked_field, static_cast<uint16_t>(wp));
      paint = true;
      break;
    default:
      break;
  }
  // A nonzero answer means the 3D drawing dealt with the message and neither the script nor the
  // class sees it; otherwise it is dispatched as usual.
  if (paint) return fn_3d_button_paint(w, m, wp, lp) ? 0 : fn_btn_dispatch(w, m, wp, lp);
  return fn_shape(w, m, wp, lp, &fn_family_button, FN_SLOT_BUTTON);
}

// The picture image of a picture or picture button (its extra block).
OsImage* image_of(FnCtlParams* p) {
  if (!p || !p->extraBlock) return nullptr;
  // The class test must come before the cast: other classes keep different things in the extra
  // block, for example FnUserObjectExtra for user objects, and only these two start it with an
  // image pointer.
  if (p->classId != OB_SYSCLS_PICTURE && p->classId != OB_SYSCLS_PICTUREBUTTON) return nullptr;
  return *static_cast<OsImage**>(p->extraBlock);
}

// Owner-drawn buttons and pictures whose picture has a palette realise it;
// true with the answer when the message was theirs.
bool fn_palette_message(HWND w, UINT m, WPARAM wp, LRESULT* answer) {
  if (m != WM_QUERYNEWPALETTE && m != WM_PALETTECHANGED) return false;
  FnCtlParams* p = params_of(w);
  OsImage* image = image_of(p);
  // The low four bits of a button's style are a type number and not separate flags, so they are
  // masked and compared whole. A picture qualifies whatever its style.
  bool owner_drawn = p && (p->classId == OB_SYSCLS_PICTURE || (GetWindowLong(w, GWL_STYLE) & 0x0F) == BS_OWNERDRAW);
  // Without a palette the message takes the control's normal way. With one, a WM_PALETTECHANGED
  // that carries this window's own handle is answered 0 and nothing is realised, since reacting to
  // its own change could set off another round.
  if (!owner_drawn || !image || !image->palette) return false;
  *answer = m == WM_PALETTECHANGED && static_cast<HWND>(wp) == w ? 0 : fn_palette_realize(w, m);
  return true;
}

LRESULT fn_background(HWND w, UINT m, WPARAM wp, LPARAM lp, const FnDispatchFamily* family, uint16_t slot) {
  // Answering 1 tells Windows that the background is done; when the helper declines, script and
  // class get the message.
  if (fn_window_erase_bkgnd(w, static_cast<uint16_t>(wp))) return 1;
  return tail(w, m, wp, lp, family, slot);
}

// ---- edits -----------------------------------------------------------------

struct EditRules {
  // Zero means the text can be edited, so a control without parameters or class block behaves as
  // an ordinary edit.
  uint16_t displayOnly = 0;
  uint16_t enterFlag = 0;  // a multi-line edit's Enter makes a new line
};

// Looked up afresh from the class block whenever it is needed, so a change to the block takes
// effect with the next message.
EditRules rules_of(HWND w) {
  EditRules r;
  FnCtlParams* p = params_of(w);
  if (!p || !p->classBlock) return r;
  switch (p->classId) {
    case OB_SYSCLS_SINGLELINEEDIT:
      // Single-line edits have no Enter rule; enterFlag stays 0 for them.
      r.displayOnly = static_cast<FnSingleEditBlock*>(p->classBlock)->word29;
      break;
    case OB_SYSCLS_MULTILINEEDIT:
    case OB_SYSCLS_EDITMASK: {
      // Edit masks share the block layout of multi-line edits, so enterFlag is filled for them
      // too, though fn_edit_proc looks only at displayOnly.
      auto* b = static_cast<FnMultiEditBlock*>(p->classBlock);
      r.displayOnly = b->word33;
      r.enterFlag = b->word36;
      break;
    }
    default:
      break;
  }
  return r;
}

// A window without parameters gets the plain edit slot. fn_edit_notify_modified relies on this for
// the edit inside a drop-down, which has none of its own.
uint16_t edit_slot(HWND w) {
  FnCtlParams* p = params_of(w);
  return p && p->classId == OB_SYSCLS_EDITMASK ? FN_SLOT_EDITMASK : FN_SLOT_EDIT;
}

// The window's current default button is there to be pressed.
bool fn_mle_has_default(HWND edit) { return usable(fn_wndrec_get_word(GetParent(edit), FN_WR_DEFSTYLED)); }

// WM_KEYDOWN of single-line edits and edit masks (and of multi-line edits
// whose Enter does not make a new line).
LRESULT fn_edit_keydown(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  uint16_t slot = edit_slot(w);
  // Enter reports a changed text before keyboard navigation sees the key, so the parent hears of
  // the edit before anything the navigation sets off.
  if (wp == VK_RETURN) fn_edit_notify_modified(w, kCodeEditModified);
  if (fn_ctl_keynav(w, m, wp, lp)) return 0;
  // Blocks the editing keys that arrive as key-downs; typed characters are stopped in WM_CHAR.
  // With Ctrl down the key passes, so Ctrl+Insert can still copy, and the cursor keys are not
  // affected.
  if (rules_of(w).displayOnly && !ctrl_down() && (wp == VK_DELETE || wp == VK_BACK || wp == VK_INSERT)) return 0;
  return tail(w, m, wp, lp, &fn_family_edit, slot);
}

LRESULT fn_edit_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  uint16_t slot = edit_slot(w);
  FnCtlParams* p = params_of(w);
  bool mask = p && p->classId == OB_SYSCLS_EDITMASK;
  switch (m) {
    case WM_CHAR:
      // These keys had their effect at WM_KEYDOWN, and a single-line edit would beep at their
      // characters. The test stands before the display-only rule, so they stay silent there as
      // well.
      if (wp == VK_TAB || wp == VK_RETURN || wp == VK_ESCAPE) return 0;
      if (rules_of(w).displayOnly) {
        MessageBeep(0);
        return 0;
      }
      return tail(w, m, wp, lp, &fn_family_edit, slot);
    case WM_KEYDOWN:
      return fn_edit_keydown(w, m, wp, lp);
    case WM_KILLFOCUS:
      // Must precede the dispatch, so the parent has been told of the change by the time the
      // script's focus event runs. An unmodified text reports nothing.
      fn_edit_notify_modified(w, kCodeEditModified);
      return tail(w, m, wp, lp, &fn_family_edit, slot);
    case WM_SETTEXT:
      if (mask) {
        // Only edit masks take this way; for a single-line edit WM_SETTEXT leaves the switch and
        // gets the usual shape.
        fn_ctl_text_sync(w, kFieldText, reinterpret_cast<const char*>(static_cast<uintptr_t>(lp)));
        LRESULT r = tail(w, m, wp, lp, &fn_family_edit, slot);
        // Setting the text clears an edit's modify flag, so this has to follow the dispatch. With
        // the flag raised again, the next Enter or loss of focus reports the new text through
        // fn_edit_notify_modified.
        call_saved(slot, w, EM_SETMODIFY, TRUE, 0);
        return r;
      }
      break;
    case WM_NCDESTROY:
      if (mask) {
        fn_ctl_preprocess(w, m, wp, lp);
        // The class procedure gets its last message before the control's memory is freed below;
        // the answer is kept across the freeing.
        LRESULT r = call_saved(slot, w, m, wp, lp);
        // Only the block the runtime made for this control, never an
        // instance it did not make.
        fn_ctl_free_heap(w);
        return r;
      }
      break;
    default:
      break;
  }
  return fn_shape(w, m, wp, lp, &fn_family_edit, slot);
}

LRESULT fn_mle_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  EditRules rules = rules_of(w);
  switch (m) {
    case WM_CHAR:
      // A plain Tab belongs to keyboard navigation and its character is dropped; Ctrl+Tab is the
      // way to type a tab into the text.
      if (wp == VK_TAB && !ctrl_down()) return 0;
      // The exact counterpart of the WM_KEYDOWN test below: the character is dropped in just those
      // cases where the key went to fn_edit_keydown. The two conditions must change together, or
      // Enter would both navigate and break the line.
      if (wp == VK_RETURN && !rules.enterFlag && fn_mle_has_default(w)) return 0;
      if (rules.displayOnly) {
        MessageBeep(0);
        return 0;
      }
      return tail(w, m, wp, lp, &fn_family_edit, FN_SLOT_EDIT);
    case WM_KEYDOWN:
      // Enter belongs to the text when the flag is set or when there is no default button to
      // press. For example, with enterFlag 0 and a disabled default button, usable() fails and
      // Enter goes to the edit.
      if (wp == VK_RETURN && (rules.enterFlag || !fn_mle_has_default(w)))
        return tail(w, m, wp, lp, &fn_family_edit, FN_SLOT_EDIT);
      return fn_edit_keydown(w, m, wp, lp);
    case WM_KEYUP:
      if (wp == VK_RETURN) {
        if (!rules.enterFlag || fn_mle_has_default(w)) return 0;
        return tail(w, m, wp, lp, &fn_family_edit, FN_SLOT_EDIT);
      }
      break;
    case WM_KILLFOCUS:
      fn_edit_notify_modified(w, kCodeEditModified);
      return tail(w, m, wp, lp, &fn_family_edit, FN_SLOT_EDIT);
    default:
      break;
  }
  return fn_shape(w, m, wp, lp, &fn_family_edit, FN_SLOT_EDIT);
}

// ---- drop-down list boxes --------------------------------------------------

LRESULT fn_combo_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_SIZE: {
      // A WM_SIZE that arrives while the class procedure below is still resizing takes the
      // dispatch tail alone, so the width and height fields keep what the outer message wrote. The
      // flag is shared, so this holds for a second drop-down too.
      if (g_combo_sizing) return tail(w, m, wp, lp, &fn_family_combo, FN_SLOT_COMBO);
      fn_sync_size(w, FN_FIELD_WIDTH, FN_FIELD_HEIGHT);
      uint16_t event = fn_msgmap_event(WM_SIZE);
      // The event is dispatched by hand here instead of through tail(), so that g_combo_sizing
      // surrounds only the class procedure and not the script. If the script processed the
      // message, its return value is the answer and the class does not see it.
      if (event != FN_NO_EVENT && fn_msg_dispatch(w, WM_SIZE, wp, lp, event)) {
        RtEngineContext* e = engine_of(w);
        return e ? fn_message_returnvalue(e) : 0;
      }
      g_combo_sizing = 1;
      LRESULT r = call_saved(FN_SLOT_COMBO, w, m, wp, lp);
      g_combo_sizing = 0;
      return r;
    }
    case WM_CTLCOLOR:
      // A nonzero brush is the answer to the message; 0 means no colour was chosen and the
      // dispatch decides.
      if (uint16_t brush = fn_ctl_color_message(0, w, static_cast<uint16_t>(wp))) return brush;
      return tail(w, m, wp, lp, &fn_family_combo, FN_SLOT_COMBO);
    case WM_CHAR:
      return tail(w, m, wp, lp, &fn_family_combo, FN_SLOT_COMBO);
    case WM_PARENTNOTIFY:
      // Here wParam names the mouse message that hit a child of the combo box. The cursor position
      // is turned into the combo's client coordinates and packed as lParam, so the pre-processing
      // sees the click as if it had hit the combo box itself.
      if (wp == WM_LBUTTONDOWN || wp == WM_MBUTTONDOWN || wp == WM_RBUTTONDOWN) {
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(w, &pt);
        if (fn_ctl_preprocess(w, static_cast<UINT>(wp), 0, MAKELONG(pt.x, pt.y))) return 0;
      }
      return tail(w, m, wp, lp, &fn_family_combo, FN_SLOT_COMBO);
    case CB_SELECTSTRING: {
      // The class procedure goes first because only its answer tells whether an item was selected;
      // on CB_ERR the text field stays as it was.
      LRESULT r = call_saved(FN_SLOT_COMBO, w, m, wp, lp);
      if (r != CB_ERR) fn_ctl_text_sync(w, kFieldText, reinterpret_cast<const char*>(static_cast<uintptr_t>(lp)));
      return r;
    }
    case CB_SETCURSEL:
      // An index of -1 clears the selection; it names no item, so the text field is left alone and
      // the message is just dispatched.
      if (static_cast<int16_t>(wp) != -1) {
        // An index without an item (CB_ERR) gives an empty text; nothing is
        // read into a buffer it does not fit.
        WNDPROC saved = fn_saved_class_proc(FN_SLOT_COMBO);
        // The item is read through the saved class procedure, so these queries do not come back
        // into fn_combo_proc or reach the script. Without a saved procedure each query answers 0.
        std::string text = fn_combo_item_text(
            w, static_cast<int16_t>(wp), [saved](HWND h, UINT msg, WPARAM a, LPARAM b) -> LRESULT {
              return saved ? CallWindowProc(saved, h, msg, a, b) : 0;
            });
        fn_ctl_text_sync(w, kFieldText, text.c_str());
      }
      return tail(w, m, wp, lp, &fn_family_combo, FN_SLOT_COMBO);
    case WM_ERASEBKGND:
      return fn_background(w, m, wp, lp, &fn_family_combo, FN_SLOT_COMBO);
    default:
      return fn_shape(w, m, wp, lp, &fn_family_combo, FN_SLOT_COMBO);
  }
}

// ---- grid controls ---------------------------------------------------------

LRESULT fn_grid_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  FnCtlParams* p = params_of(w);
  switch (m) {
    case WM_MOVE:
    case WM_SIZE:
      fn_sync_geometry(w, m);
      if (p && p->borderStyle) fn_ctl_invalidate_border(p, 0);
      return tail(w, m, wp, lp, &fn_family_grid, FN_SLOT_GRID);
    case WM_PAINT:
      if (IsIconic(w)) {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even without an icon: they validate the window, and without
        // them Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(w, &ps);
        if (p && p->icon) DrawIcon(dc, 0, 0, p->icon);
        EndPaint(w, &ps);
        return 0;
      }
      return tail(w, m, wp, lp, &fn_family_grid, FN_SLOT_GRID);
    case WM_ERASEBKGND:
      // Claims the background as erased although nothing was drawn; this applies only while the
      // grid is an icon.
      if (IsIconic(w)) return 1;
      return tail(w, m, wp, lp, &fn_family_grid, FN_SLOT_GRID);
    case WM_MOUSEACTIVATE:
      // A grid with tab order 0 is not activated by a click, but MA_NOACTIVATE still lets the
      // mouse message through.
      if (p && p->tabOrder == 0) return MA_NOACTIVATE;
      return tail(w, m, wp, lp, &fn_family_grid, FN_SLOT_GRID);
    case WM_GETMINMAXINFO: {
      // The class procedure fills the structure first; only then is the maximum size overwritten,
      // so the other points keep its values.
      call_saved(FN_SLOT_GRID, w, m, wp, lp);
      // The maximum size (the second of its five points): the parent's
      // client area and the borders.
      auto* points = reinterpret_cast<POINT*>(static_cast<uintptr_t>(lp));
      if (points) {
        RECT rc;
        GetClientRect(GetParent(w), &rc);
        // A border is added on each side, so that the client area of a maximised grid can fill the
        // parent's. With a parent's client area of 640 by 480 and borders of 1, the maximum is 642
        // by 482.
        points[1].x = static_cast<int16_t>(rc.right - rc.left + 2 * GetSystemMetrics(SM_CXBORDER));
        points[1].y = static_cast<int16_t>(rc.bottom - rc.top + 2 * GetSystemMetrics(SM_CYBORDER));
      }
      return 0;
    }
    case WM_QUERYDRAGICON:
      return p ? p->icon : 0;
    case WM_KEYDOWN:
      // When the window's first extra long is set, the class procedure gets the key first, and a
      // nonzero answer ends it there. Otherwise keyboard navigation gets it. In both cases the
      // answer is 0 and no script event is dispatched.
      if (GetWindowLong(w, 0) && call_saved(FN_SLOT_GRID, w, m, wp, lp)) return 0;
      fn_ctl_keynav(w, m, wp, lp);
      return 0;
    case WM_CHAR: {
      LRESULT r = call_saved(FN_SLOT_GRID, w, m, wp, lp);
      // An answer of 0 means the grid had no use for the character, and only then does the
      // pre-processing with its mnemonics see it. The caller still gets the grid's own answer.
      if (r == 0) fn_ctl_preprocess(w, m, wp, lp);
      return r;
    }
    case WM_SYSKEYDOWN:
      // The parent is asked first: an answer of 0 ends the key here, any other lets the grid's
      // script and class have it.
      if (SendMessage(GetParent(w), m, wp, lp)) return tail(w, m, wp, lp, &fn_family_grid, FN_SLOT_GRID);
      return 0;
    case WM_SYSCHAR:
      return call_saved(FN_SLOT_GRID, w, m, wp, lp);
    case WM_SYSCOMMAND: {
      // Windows uses the low four bits of a system command for itself, so they must go before
      // comparing: 0xF012 becomes 0xF010, which is SC_MOVE.
      UINT command = static_cast<UINT>(wp) & 0xFFF0;
      if ((command == SC_SIZE || command == SC_MOVE) && p && p->borderStyle) {
        uint16_t style = p->borderStyle;
        // The style is 0 only for the length of the call, so the border area is invalidated as
        // that of a grid without one. It is put back at once, because WM_MOVE and WM_SIZE test it;
        // the command itself then continues below.
        p->borderStyle = 0;
        fn_ctl_invalidate_border(p, 1);
        p->borderStyle = style;
      } else if (command == SC_CLOSE && p) {
        // Closing through the control menu hides the grid; it stays.
        put_int(w, FN_FIELD_VISIBLE, 0);
        // The record's style has to agree with the field and the window, all three of which now
        // say hidden.
        p->style &= ~WS_VISIBLE;
        ShowWindow(w, SW_HIDE);
        fn_ctl_invalidate_border(p, 0);
        // Ending here keeps SC_CLOSE from the default processing, which would send WM_CLOSE to the
        // grid.
        return 0;
      }
      break;
    }
    case kWmUser + 278:
      // The message is turned into an Escape key for the parent; if the parent answers nonzero it
      // is finished, otherwise the grid dispatches it like any other.
      if (SendMessage(GetParent(w), WM_KEYDOWN, VK_ESCAPE, 0)) return 0;
      return tail(w, m, wp, lp, &fn_family_grid, FN_SLOT_GRID);
    default:
      break;
  }
  return fn_shape(w, m, wp, lp, &fn_family_grid, FN_SLOT_GRID);
}

// ---- user objects ----------------------------------------------------------

// External and VBX user objects keep their class's procedure in their extra
// block; their messages dispatch as a window's.
LRESULT fn_user_shape(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool vbx) {
  auto* r = params_of(window);
  auto* x = r ? static_cast<FnUserObjectExtra*>(r->extraBlock) : nullptr;
  // Copied out before any processing, so the procedure can still be called after fn_ctl_preprocess
  // has dealt with WM_NCDESTROY, when the extra block can no longer be relied on.
  auto saved = x ? reinterpret_cast<WNDPROC>(x->savedProc) : nullptr;
  // A window whose record went before it: its class alone hears the rest.
  LRESULT answer = 0;
  if (!r && fn_udo_orphan_message(window, static_cast<uint16_t>(message), static_cast<uint16_t>(wparam), lparam,
                                  &answer))
    return answer;
  if (message == WM_NCDESTROY) {
    // As in fn_shape, the pre-processing's answer does not matter here. Without a saved procedure
    // the last message goes to DefWindowProc.
    fn_ctl_preprocess(window, message, wparam, lparam);
    return saved ? CallWindowProc(saved, window, message, wparam, lparam)
                 : DefWindowProc(window, message, wparam, lparam);
  }
  // A VBX user object paints its background only while it holds no control.
  if (message == WM_ERASEBKGND && (!vbx || !x || !x->vbxControl) &&
      fn_window_erase_bkgnd(window, static_cast<uint16_t>(wparam)))
    return 1;
  if (fn_ctl_common(window, message, wparam, lparam)) return 0;
  return fn_window_tail(window, message, wparam, lparam, saved);
}

}  // namespace

extern "C" {

// Switches one button's default look on or off: the script field, the style or block flag, and the
// picture on the screen. It does not touch the parent's record; the callers must keep
// FN_WR_DEFSTYLED in step.
void fn_defbutton_set(HWND button, uint16_t flag) {
  FnCtlParams* p = params_of(button);
  if (!p) return;
  put_int(button, kFieldDefault, flag ? 1 : 0);
  if (p->classId == OB_SYSCLS_COMMANDBUTTON) {
    uint32_t style = GetWindowLong(button, GWL_STYLE);
    style = flag ? (style | BS_DEFPUSHBUTTON) : (style & ~BS_DEFPUSHBUTTON);
    SetWindowLong(button, GWL_STYLE, static_cast<LONG>(style));
    // The record's style follows, so a re-made button keeps the look.
    p->style = flag ? (p->style | BS_DEFPUSHBUTTON) : (p->style & ~static_cast<uint32_t>(BS_DEFPUSHBUTTON));
  } else if (p->classId == OB_SYSCLS_PICTUREBUTTON && p->classBlock) {
    // A picture button keeps its default state in its class block; its window style is not
    // changed.
    static_cast<FnPicButtonBlock*>(p->classBlock)->isDefault = flag ? 1 : 0;
  }
  // Changing the style or the flag paints nothing by itself. UpdateWindow then paints at once
  // instead of leaving it to a later WM_PAINT.
  InvalidateRect(button, nullptr, FALSE);
  UpdateWindow(button);
}

// FN_WR_DEFAULT names the designated button and is only read here; FN_WR_DEFSTYLED names the one
// that has the look now. If OK is designated and Cancel gets the focus, OK loses the look, Cancel
// takes it and DEFSTYLED becomes Cancel, while DEFAULT remains OK. A window without a designated
// button is left alone.
void fn_defbutton_on_focus(HWND button) {
  HWND parent = GetParent(button);
  if (!fn_wndrec_get_word(parent, FN_WR_DEFAULT)) return;
  HWND current = fn_wndrec_get_word(parent, FN_WR_DEFSTYLED);
  if (current == button) return;
  // The remembered button may have been destroyed since, so its handle is checked before use.
  if (current && IsWindow(current)) fn_defbutton_set(current, 0);
  fn_defbutton_set(button, 1);
  fn_wndrec_set_word(parent, FN_WR_DEFSTYLED, button);
}

void fn_defbutton_on_blur(HWND button, HWND focus) {
  HWND parent = GetParent(button);
  HWND designated = fn_wndrec_get_word(parent, FN_WR_DEFAULT);
  // The look returns to the designated button only when the focus moves within the same parent. If
  // it goes to another window or nowhere, the button keeps the look.
  if (!designated || !focus || GetParent(focus) != parent) return;
  FnCtlParams* p = params_of(focus);
  // When another button gets the focus nothing is done here: a command button's WM_SETFOCUS
  // follows and moves the look through fn_defbutton_on_focus, which finds the old holder in
  // FN_WR_DEFSTYLED.
  if (!p || p->classId == OB_SYSCLS_COMMANDBUTTON || p->classId == OB_SYSCLS_PICTUREBUTTON) return;
  // Taking the look off comes before giving it: if the button is itself the designated one, it is
  // switched off and on again and ends with the look. In the reverse order it would lose it.
  fn_defbutton_set(button, 0);
  if (IsWindow(designated)) fn_defbutton_set(designated, 1);
  fn_wndrec_set_word(parent, FN_WR_DEFSTYLED, designated);
}

void fn_check_sync(HWND button, uint16_t field, uint16_t state) {
  put_int(button, field, static_cast<int16_t>(state));
  // Only check boxes have the third-state field; state 2 sets it to 1, while 0 and 1 clear it.
  if (field == kFieldCheckChecked) put_int(button, kFieldThirdState, state == 2 ? 1 : 0);
}

uint16_t fn_palette_realize(HWND control, UINT message) {
  OsImage* image = image_of(params_of(control));
  if (!image || !image->palette) return 0;
  HDC dc = GetDC(control);
  // For WM_QUERYNEWPALETTE the palette is selected as a foreground palette, since the window is
  // about to become active; for WM_PALETTECHANGED as a background one, which takes what the active
  // window leaves.
  HPALETTE old = SelectPalette(dc, image->palette, message == WM_QUERYNEWPALETTE ? FALSE : TRUE);
  UINT count = RealizePalette(dc);
  // The old palette goes back before the device context is released, so the image's palette does
  // not stay selected in it.
  SelectPalette(dc, old, TRUE);
  ReleaseDC(control, dc);
  // RealizePalette returns how many entries were mapped anew; with 0 the colours on the screen
  // still fit and no repaint is needed.
  if (count) InvalidateRect(control, nullptr, TRUE);
  return static_cast<uint16_t>(count);
}

LRESULT fn_edit_notify_modified(HWND edit, uint16_t code) {
  // The drop-down's edit speaks for its combo box; nothing else is asked.
  FnCtlParams* p = params_of(edit);
  // Two windows are kept apart from here on: the modify flag is always read from the edit, while
  // the notification comes from control, which is the combo box for a drop-down's edit.
  HWND control = edit;
  if (!p) {
    control = GetParent(edit);
    FnCtlParams* combo = params_of(control);
    if (!combo || combo->classId != OB_SYSCLS_DROPDOWNLISTBOX || fn_find_child_by_class(control, "edit") != edit)
      return 0;
  } else if (p->classId != OB_SYSCLS_SINGLELINEEDIT && p->classId != OB_SYSCLS_MULTILINEEDIT &&
             p->classId != OB_SYSCLS_EDITMASK) {
    return 0;
  }
  WNDPROC saved = fn_saved_class_proc(edit_slot(edit));
  // The flag is asked of the class procedure directly, so the query runs no pre-processing and no
  // script event. An unchanged text ends here without a notification.
  if (!saved || !CallWindowProc(saved, edit, EM_GETMODIFY, 0, 0)) return 0;
  // Cleared before the parent is told, so one change is reported once: after Enter has reported
  // it, a loss of focus, even one caused by the parent's handling, finds the flag down.
  CallWindowProc(saved, edit, EM_SETMODIFY, FALSE, 0);
  return fn_notify_parent(control, code);
}

void FN_EVTTIMERWND(HWND window, UINT, UINT, DWORD time) {
  RtEngineContext* e = engine_of(window);
  FnContext* fn = e ? fn_context(e) : nullptr;
  if (!fn) return;
  // Milliseconds are cut to whole seconds: with an interval of 3, 2999 ms count as 2 and the event
  // waits, 3000 ms count as 3 and it runs.
  uint32_t elapsed = (time - fn->lastIdleTick) / 1000;
  if (elapsed < fn->idleInterval) return;
  fn_run_event_handler(e, fn->appInstance, kEventIdle);
  // Stores the time of this tick and not of the handler's end, so the time the idle handler takes
  // counts towards the next interval.
  fn->lastIdleTick = time;
}

LRESULT FN_CHECKBOXWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_check_proc(w, m, wp, lp, kFieldCheckChecked); }
LRESULT FN_RADIOBUTTONWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_check_proc(w, m, wp, lp, kFieldRadioChecked); }

LRESULT FN_COMMANDBUTTONWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  LRESULT answer = 0;
  if (fn_palette_message(w, m, wp, &answer)) return answer;
  switch (m) {
    case WM_SETFOCUS:
      fn_wndrec_note_focus(w);
      fn_defbutton_on_focus(w);
      fn_notify_parent(w, kCodeSetFocus);
      return fn_btn_dispatch(w, m, wp, lp);
    case WM_KILLFOCUS:
      // For WM_KILLFOCUS wParam is the window that gets the focus. It may be 0, in which case
      // fn_defbutton_on_blur leaves the default look where it is.
      fn_defbutton_on_blur(w, static_cast<HWND>(wp));
      fn_notify_parent(w, kCodeKillFocus);
      return fn_btn_dispatch(w, m, wp, lp);
    case WM_LBUTTONDBLCLK:
      // An owner-drawn button shows a double click as a press.
      if ((GetWindowLong(w, GWL_STYLE) & 0x0F) == BS_OWNERDRAW) {
        SendMessage(w, BM_SETSTATE, 1, 0);
        SendMessage(w, BM_SETSTATE, 0, 0);
      }
      return fn_btn_dispatch(w, m, wp, lp);
    default:
      return fn_shape(w, m, wp, lp, &fn_family_button, FN_SLOT_BUTTON);
  }
}

LRESULT FN_PICTUREWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  LRESULT answer = 0;
  if (fn_palette_message(w, m, wp, &answer)) return answer;
  return fn_focus_codes(w, m, wp, lp, &fn_family_button, FN_SLOT_BUTTON, kCodeSetFocus, kCodeKillFocus);
}

LRESULT FN_STATICTEXTWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTEXT) {
    fn_ctl_text_sync(w, kFieldText, reinterpret_cast<const char*>(static_cast<uintptr_t>(lp)));
    // Erasing is asked for, so that a shorter text leaves nothing of the longer one before it.
    InvalidateRect(w, nullptr, TRUE);
    return fn_btn_dispatch(w, m, wp, lp);
  }
  if (m == WM_ERASEBKGND) return fn_background(w, m, wp, lp, &fn_family_button, FN_SLOT_BUTTON);
  return fn_focus_codes(w, m, wp, lp, &fn_family_button, FN_SLOT_BUTTON, kCodeSetFocus, kCodeKillFocus);
}

LRESULT FN_GRAPHWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // The message ends here for graphs: neither the script nor the class procedure sees it, and 0
  // tells Windows that nothing was erased.
  if (m == WM_ERASEBKGND) return 0;
  return fn_focus_codes(w, m, wp, lp, &fn_family_button, FN_SLOT_BUTTON, kCodeSetFocus, kCodeKillFocus);
}

LRESULT FN_OLECONTROLWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  FnCtlParams* p = params_of(w);
  // The activation mode: 1 on a double click, 2 when it gets the focus.
  uint16_t activation = p && p->classBlock ? static_cast<FnOleBlock*>(p->classBlock)->activationMode : 0;
  switch (m) {
    case WM_SETFOCUS:
      fn_wndrec_note_focus(w);
      fn_notify_parent(w, kCodeSetFocus);
      // Activation comes after the parent's notification and before the control's own focus event
      // is dispatched.
      if (activation == 2) fn_olectl_activate(w, 7);
      return fn_btn_dispatch(w, m, wp, lp);
    case WM_KILLFOCUS:
      fn_notify_parent(w, kCodeKillFocus);
      if (p && p->extraBlock && *static_cast<uint32_t*>(p->extraBlock)) InvalidateRect(w, nullptr, TRUE);
      return fn_btn_dispatch(w, m, wp, lp);
    case WM_LBUTTONDOWN:
      // This case bypasses fn_ctl_preprocess, which would otherwise note the activity and start
      // the drag, so both are done here by hand.
      fn_note_activity(static_cast<FnContext*>(fn_ctldata_get(w, FN_CTLDATA_FNCONTEXT)));
      if (fn_drag_auto(w)) fn_olectl_drag(w);
      return fn_btn_dispatch(w, m, wp, lp);
    case WM_LBUTTONDBLCLK:
      if (activation == 1) fn_olectl_activate(w, 7);
      return fn_btn_dispatch(w, m, wp, lp);
    case kWmUser:
      // The window in wParam is deactivated in every case, but closed only if that answers 1 and
      // lParam carries the matching value. The close is posted, so it runs after this message has
      // returned.
      if (fn_olectl_deactivate(static_cast<HWND>(wp)) == 1 && lp == 0x0010)
        PostMessage(static_cast<HWND>(wp), WM_CLOSE, 0, 0);
      return 0;
    case WM_ERASEBKGND:
      return fn_background(w, m, wp, lp, &fn_family_button, FN_SLOT_BUTTON);
    default:
      return fn_focus_codes(w, m, wp, lp, &fn_family_button, FN_SLOT_BUTTON, kCodeSetFocus, kCodeKillFocus);
  }
}

LRESULT FN_GROUPBOXWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_MOVE:
    case WM_SIZE:
      fn_sync_geometry(w, m);
      // Both moving and resizing a group box have the parent's groups ordered again, unlike a
      // radio button, where only a move does. The box's fields are updated first.
      fn_group_order(GetParent(w));
      return tail(w, m, wp, lp, &fn_family_none, FN_SLOT_GROUPBOX);
    case WM_SETFOCUS:
      fn_wndrec_note_focus(w);
      fn_group_focus(w);
      return tail(w, m, wp, lp, &fn_family_none, FN_SLOT_GROUPBOX);
    case WM_ENABLE:
      InvalidateRect(w, nullptr, TRUE);
      // Handled completely here: the repaint shows the new state, and neither script nor class
      // procedure gets WM_ENABLE.
      return 1;
    case WM_PAINT: {
      FnContext* fn = static_cast<FnContext*>(fn_ctldata_get(w, FN_CTLDATA_FNCONTEXT));
      auto* record = static_cast<FnControlRec*>(fn_ctldata_get(w, FN_CTLDATA_RECORD));
      // A nonzero answer means the 3D box has been drawn; otherwise the class procedure paints it.
      if (record && FN_DRAW3DGROUPBOX(fn, record->params)) return 0;
      return tail(w, m, wp, lp, &fn_family_none, FN_SLOT_GROUPBOX);
    }
    default:
      return fn_shape(w, m, wp, lp, &fn_family_none, FN_SLOT_GROUPBOX);
  }
}

LRESULT FN_SINGLELINEEDITWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_edit_proc(w, m, wp, lp); }
LRESULT FN_EDITMASKWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_edit_proc(w, m, wp, lp); }
LRESULT FN_MULTILINEEDITWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_mle_proc(w, m, wp, lp); }

LRESULT FN_LISTBOXWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Characters bypass the pre-processing with its mnemonics, so that typed letters reach the list
  // box's own search for an item.
  if (m == WM_CHAR) return tail(w, m, wp, lp, &fn_family_listbox, FN_SLOT_LISTBOX);
  if (m == LB_ADDSTRING || m == LB_INSERTSTRING || m == LB_DELETESTRING) {
    FnCtlParams* p = params_of(w);
    if (p && (p->style & WS_HSCROLL)) {
      // The class procedure must change the list before the horizontal extent is worked out, since
      // the extent depends on the items then present. Its answer, such as the new index, is what
      // the caller gets.
      LRESULT r = call_saved(FN_SLOT_LISTBOX, w, m, wp, lp);
      fn_listbox_set_extent(w);
      return r;
    }
  }
  return fn_shape(w, m, wp, lp, &fn_family_listbox, FN_SLOT_LISTBOX);
}

LRESULT FN_DROPDOWNMAINWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_combo_proc(w, m, wp, lp); }

LRESULT FN_DROPDOWNEDITWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // This edit has no parameters of its own, so navigation and pre-processing are run with the
  // combo box's handle. The modified report still takes the edit, because that is where the flag
  // is.
  HWND combo = GetParent(w);
  switch (m) {
    case WM_KILLFOCUS:
      fn_edit_notify_modified(w, kCodeComboModified);
      break;
    case WM_KEYDOWN:
      // Reported before navigation takes the key, as in fn_edit_keydown, but with the drop-down's
      // code.
      if (wp == VK_RETURN) fn_edit_notify_modified(w, kCodeComboModified);
      if (fn_ctl_keynav(combo, m, wp, lp)) return 0;
      break;
    case WM_CHAR:
      // Both keys were dealt with at WM_KEYDOWN; their characters would only make the edit beep.
      if (wp == VK_TAB || wp == VK_RETURN) return 0;
      break;
    case WM_MOUSEMOVE:
      SendMessage(combo, m, wp, lp);
      break;
    // Needs its own case: the default branch would pass WM_NCDESTROY on under the combo box's
    // handle, and the pre-processing would take it for the end of the combo box.
    case WM_NCDESTROY:
      // The combo box's own record goes with the combo box.
      break;
    default:
      if (fn_ctl_preprocess(combo, m, wp, lp)) return 0;
      break;
  }
  // No event is dispatched for the inner edit itself; whatever was not swallowed goes straight to
  // the edit class.
  return call_saved(FN_SLOT_EDIT, w, m, wp, lp);
}

LRESULT FN_DROPDOWNLISTWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  HWND combo = GetParent(w);
  if (m == WM_MOUSEMOVE) SendMessage(combo, m, wp, lp);
  // A press in the list counts as one on the combo box for the pre-processing; if that takes it,
  // the list does not see the click.
  if (m == WM_LBUTTONDOWN && fn_ctl_preprocess(combo, m, wp, lp)) return 0;
  return call_saved(FN_SLOT_COMBOLIST, w, m, wp, lp);
}

LRESULT FN_GRIDVANEWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_grid_proc(w, m, wp, lp); }

LRESULT FN_HSCROLLBARWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return fn_focus_codes(w, m, wp, lp, &fn_family_scroll, FN_SLOT_SCROLLBAR, 19, 20);
}
LRESULT FN_VSCROLLBARWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return fn_focus_codes(w, m, wp, lp, &fn_family_scroll, FN_SLOT_SCROLLBAR, 19, 20);
}

// The MDI client runs no script events.
LRESULT FN_MDICLIENTWND(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Called for every message; the message number passed along lets it tell moves and sizes from
  // the rest.
  fn_sync_geometry(w, m);
  switch (m) {
    case WM_NCDESTROY:
      fn_ctl_preprocess(w, m, wp, lp);
      break;
    case WM_MDIDESTROY:
      // A sheet whose opening never finished goes at once.
      if (!fn_wndrec_get_word(static_cast<HWND>(wp), FN_WR_ENDSLOOP)) {
        DestroyWindow(static_cast<HWND>(wp));
        return 0;
      }
      break;
    case WM_MDINEXT: {
      LRESULT r = call_saved(FN_SLOT_MDICLIENT, w, m, wp, lp);
      // Asked after the class procedure has switched sheets, so this is the newly active one. The
      // low word holds its handle, the high word whether it is maximised.
      HWND active = LOWORD(call_saved(FN_SLOT_MDICLIENT, w, WM_MDIGETACTIVE, 0, 0));
      if (active) {
        InvalidateRect(active, nullptr, TRUE);
        UpdateWindow(active);
      }
      return r;
    }
    default:
      break;
  }
  return call_saved(FN_SLOT_MDICLIENT, w, m, wp, lp);
}

LRESULT FN_USEREXTERNALWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_user_shape(w, m, wp, lp, false); }
LRESULT FN_USERVBXWND(HWND w, UINT m, WPARAM wp, LPARAM lp) { return fn_user_shape(w, m, wp, lp, true); }

}  // extern "C"
