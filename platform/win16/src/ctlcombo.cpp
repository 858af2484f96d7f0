// The "combobox" control class: an edit field (or, for a drop-down list, a
// text of its own) over a "listbox" child, the CB_ messages that act on them,
// dropping the list down, and the notifications to the parent.
#include <algorithm>
#include <string>
#include "controls.h"
#include "desk.h"
#include "win16/syscolor.h"
#include "win16/hook.h"
#include "win16/kernel.h"
#include "win16/listctl.h"

namespace w16desk {
namespace {

// Runs a window that is parent to a list and, except for a drop-down list, an edit field, which
// hold the items and the text. combo_proc attaches the record at WM_NCCREATE and builds the
// children at WM_CREATE; later CB_ messages mostly pass to the list as their LB_ twins. The
// children report back by WM_COMMAND, and child_note turns their codes into CBN_ codes for the
// parent. The setting and keying flags are raised around sends so that child_note can tell what
// caused a report. The list is a child inside this window, so dropping it means making the window
// itself taller.
constexpr int kFieldHeight = 20;   // the edit field: the font's 16 and a 2-pixel frame
constexpr int kButtonWidth = 20;   // the drop-down button
// child_note tells the two children apart by these ids.
constexpr WORD kListId = 1000;
constexpr WORD kEditId = 1001;

struct Combo : CtlBase {
  // edit stays 0 for a drop-down list, and the rest of the code tests that to choose between the
  // child's text and the window's own.
  HWND edit = 0, list = 0;
  int kind = CBS_SIMPLE;     // CBS_SIMPLE, CBS_DROPDOWN or CBS_DROPDOWNLIST
  int list_height = 0;       // height of the dropped list
  bool dropped = false;
  bool setting = false;      // the combo box itself is setting the edit text
  bool keying = false;       // a key passed on to the list is being handled
  bool focus = false;
};

Combo* state(HWND h) { return ctl_state<Combo>(h); }

// The shown text: the edit child's, or for a drop-down list the window's own.
void set_text(HWND h, Combo* c, LPCSTR text) {
  if (c->edit) {
    // The edit field may send its change notifications during this call; while the flag is up
    // child_note drops them, so the parent does not take the change for typing.
    c->setting = true;
    wnd_send(c->edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    c->setting = false;
  } else {
    DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    InvalidateRect(h, nullptr, TRUE);
  }
}

// With nothing selected LB_GETCURSEL is negative, and the shown text becomes empty.
void text_from_selection(HWND h, Combo* c) {
  LRESULT i = wnd_send(c->list, LB_GETCURSEL, 0, 0);
  std::string t;
  if (i >= 0) {
    LRESULT n = wnd_send(c->list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n >= 0) {
      // Leaves room for the terminator that LB_GETTEXT writes: an item of 5 characters gets 6
      // bytes, and the resize below brings the string back to 5.
      t.assign(static_cast<size_t>(n) + 1, '\0');
      wnd_send(c->list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
      t.resize(strlen(t.c_str()));
    }
  }
  set_text(h, c, t.c_str());
}

void show_list(HWND h, Combo* c, bool drop) {
  // Asking for the present state does nothing, so callers can close the list without checking, and
  // the parent gets no repeated notifications.
  if (c->kind == CBS_SIMPLE || drop == c->dropped) return;
  RECT r;
  GetClientRect(h, &r);
  // Sent before the list appears, so that the parent can still fill it. The handler may also
  // destroy the window, hence the test that follows.
  if (drop) ctl_notify(h, CBN_DROPDOWN);
  if (!IsWindow(h)) return;
  c->dropped = drop;
  // With a list height of 100 the window goes from 20 to 120 and back. A child is clipped to its
  // parent, so the list could not show below the field otherwise.
  int height = kFieldHeight + (drop ? c->list_height : 0);
  SetWindowPos(h, 0, 0, 0, r.right, static_cast<int16_t>(height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(c->list, drop ? SW_SHOWNA : SW_HIDE);
  InvalidateRect(h, nullptr, TRUE);
  if (!drop) ctl_notify(h, CBN_CLOSEUP);
}

void make_children(HWND h, Combo* c, const CREATESTRUCT* cs) {
  Wnd* w = wnd_get(h);
  DWORD style = w->style;
  int cx = cs->cx;
  if (c->kind != CBS_DROPDOWNLIST) {
    // Inside the field's frame, left of the button of a drop-down.
    int width = (c->kind == CBS_SIMPLE ? cx : cx - kButtonWidth + 1) - 2;
    // At a width of 100 a drop-down's edit field is 100 - 20 + 1 - 2 = 79 wide and, starting at 1,
    // ends at 80 where the button begins; a simple combo box gives it 98.
    c->edit = CreateWindow("edit", cs->lpszName ? cs->lpszName : "",
                           WS_CHILD | WS_VISIBLE | ((style & CBS_AUTOHSCROLL) ? 0x0080L : 0), 1, 1,
                           static_cast<int16_t>(std::max(width, 0)), kFieldHeight - 2, h, kEditId,
                           w->instance, nullptr);
  }
  // LBS_NOTIFY makes the list report to child_note, and LBS_NOINTEGRALHEIGHT keeps the height
  // given here from being rounded to whole lines. The owner-draw bits have the same values in both
  // classes and pass straight through; the sort and strings bits differ and are translated.
  DWORD ls = WS_CHILD | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
             (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE));
  if (style & CBS_SORT) ls |= LBS_SORT;
  if (style & CBS_HASSTRINGS) ls |= LBS_HASSTRINGS;
  if (c->kind == CBS_SIMPLE) ls |= WS_VISIBLE;
  // A simple list takes what the requested height leaves under the field. A drop-down uses the
  // height saved at WM_NCCREATE, and its list starts hidden.
  int lh = c->kind == CBS_SIMPLE ? cs->cy - kFieldHeight : c->list_height;
  c->list = CreateWindow("listbox", "", ls, 0, kFieldHeight, static_cast<int16_t>(cx),
                         static_cast<int16_t>(std::max(lh, 0)), h, kListId, w->instance, nullptr);
}

// WM_COMMAND from the children: the list's and the edit's notifications
// become the combo box's.
void child_note(HWND h, Combo* c, WORD id, int code) {
  if (id == kListId) {
    if (code == LBN_SELCHANGE) {
      // The text changes before the parent hears of it, so a handler that reads it gets the new
      // choice.
      text_from_selection(h, c);
      ctl_notify(h, CBN_SELCHANGE);
      // A choice by mouse closes the list, while one made by a key leaves it open for further
      // moves. The parent's handler may have destroyed the window, so that is tested first.
      if (IsWindow(h) && c->dropped && !c->keying) show_list(h, c, false);
    } else if (code == LBN_DBLCLK) {
      ctl_notify(h, CBN_DBLCLK);
    }
  } else if (id == kEditId && !c->setting) {
    switch (code) {
      case EN_CHANGE: ctl_notify(h, CBN_EDITCHANGE); break;
      case EN_UPDATE: ctl_notify(h, CBN_EDITUPDATE); break;
      case EN_SETFOCUS: ctl_notify(h, CBN_SETFOCUS); break;
      case EN_KILLFOCUS:
        // Closing comes first, so the parent hears CBN_CLOSEUP before CBN_KILLFOCUS.
        show_list(h, c, false);
        ctl_notify(h, CBN_KILLFOCUS);
        break;
    }
  }
}

void paint(HWND h, Combo* c) {
  CtlPaint p(h, c, CTLCOLOR_EDIT, WHITE_BRUSH);
  RECT field{0, 0, p.client.right, kFieldHeight};
  ctl_frame(p.dc, field, BLACK_BRUSH);
  if (c->kind == CBS_SIMPLE) return;
  if (!c->edit) {
    char text[256];
    // Reads the window's own text, at most 255 characters and the terminator; n counts the
    // characters without it.
    int16_t n = static_cast<int16_t>(DefWindowProc(h, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)));
    RECT inner{1, 1, static_cast<int16_t>(field.right - kButtonWidth), kFieldHeight - 1};
    // With no edit child there is no caret, so the highlight colours show the focus.
    if (c->focus) {
      HBRUSH hi = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
      FillRect(p.dc, &inner, hi);
      DeleteObject(hi);
      SetTextColor(p.dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    TextOut(p.dc, 3, 2, text, n);
  }
  RECT button{static_cast<int16_t>(field.right - kButtonWidth), 0, field.right, kFieldHeight};
  FillRect(p.dc, &button, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  ctl_frame(p.dc, button, BLACK_BRUSH);
  SetTextColor(p.dc, GetSysColor(COLOR_BTNTEXT));
  TextOut(p.dc, static_cast<int16_t>(button.left + 6), 2, "v", 1);
}

// Where wp and lp are passed on unchanged, the list's answer, errors included, is the combo box's
// answer.
LRESULT combo_message(HWND h, Combo* c, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case CB_ADDSTRING: return wnd_send(c->list, LB_ADDSTRING, wp, lp);
    case CB_INSERTSTRING: return wnd_send(c->list, LB_INSERTSTRING, wp, lp);
    case CB_DELETESTRING: return wnd_send(c->list, LB_DELETESTRING, wp, lp);
    case CB_GETCOUNT: return wnd_send(c->list, LB_GETCOUNT, wp, lp);
    case CB_GETCURSEL: return wnd_send(c->list, LB_GETCURSEL, wp, lp);
    case CB_GETLBTEXT: return wnd_send(c->list, LB_GETTEXT, wp, lp);
    case CB_GETLBTEXTLEN: return wnd_send(c->list, LB_GETTEXTLEN, wp, lp);
    case CB_FINDSTRING: return wnd_send(c->list, LB_FINDSTRING, wp, lp);
    case CB_FINDSTRINGEXACT: return wnd_send(c->list, LB_FINDSTRINGEXACT, wp, lp);
    case CB_GETITEMDATA: return wnd_send(c->list, LB_GETITEMDATA, wp, lp);
    case CB_SETITEMDATA: return wnd_send(c->list, LB_SETITEMDATA, wp, lp);
    case CB_SETITEMHEIGHT: return wnd_send(c->list, LB_SETITEMHEIGHT, wp, lp);
    case CB_GETITEMHEIGHT: return wnd_send(c->list, LB_GETITEMHEIGHT, wp, lp);
    case CB_DIR: return wnd_send(c->list, LB_DIR, wp, lp);
    case CB_RESETCONTENT:
      wnd_send(c->list, LB_RESETCONTENT, 0, 0);
      // A drop-down list loses its shown text with its items; an edit field keeps what was typed.
      if (!c->edit) set_text(h, c, "");
      return CB_OKAY;
    case CB_SETCURSEL: {
      LRESULT r = wnd_send(c->list, LB_SETCURSEL, wp, lp);
      // Runs whatever the list answered: an index of -1 clears the selection, and the text must
      // then be emptied as well.
      text_from_selection(h, c);
      return r;
    }
    case CB_SELECTSTRING: {
      LRESULT r = wnd_send(c->list, LB_SELECTSTRING, wp, lp);
      // A failed search leaves the text as it was.
      if (r != CB_ERR) text_from_selection(h, c);
      return r;
    }
    case CB_SHOWDROPDOWN:
      show_list(h, c, wp != 0);
      return TRUE;
    case CB_GETDROPPEDSTATE: return c->dropped;
    case CB_GETDROPPEDCONTROLRECT:
      if (!lp) return CB_ERR;
      GetWindowRect(c->list, reinterpret_cast<RECT*>(static_cast<uintptr_t>(lp)));
      // While the list is closed, the bottom is worked out from the saved height, so the caller
      // learns the size it will have when dropped.
      if (!c->dropped) {
        auto* r = reinterpret_cast<RECT*>(static_cast<uintptr_t>(lp));
        r->bottom = static_cast<int16_t>(r->top + c->list_height);
      }
      return CB_OKAY;
    case CB_LIMITTEXT:
      if (!c->edit) return CB_ERR;
      wnd_send(c->edit, EM_LIMITTEXT, wp, 0);
      return TRUE;
    case CB_GETEDITSEL:
      return c->edit ? wnd_send(c->edit, EM_GETSEL, 0, 0) : CB_ERR;
    case CB_SETEDITSEL:
      if (!c->edit) return CB_ERR;
      // Start and end of the selection travel together in lp in both messages, so it passes
      // unchanged.
      wnd_send(c->edit, EM_SETSEL, 0, lp);
      return TRUE;
  }
  return DefWindowProc(h, m, wp, lp);
}

LRESULT combo_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    Wnd* w = wnd_get(h);
    if (!w) return FALSE;
    Combo* c = new Combo;
    // The kind is in the low two style bits; none set counts as CBS_SIMPLE.
    c->kind = static_cast<int>(w->style & 3) ? static_cast<int>(w->style & 3) : CBS_SIMPLE;
    if (c->kind != CBS_SIMPLE) {
      // A drop-down combo box is as high as its field; the rest is the list's.
      c->list_height = std::max(w->rect.bottom - w->rect.top - kFieldHeight, 2 * 16 + 2);
      // The requested height is split up before the children exist: 120 leaves a window of 20 and
      // a list of 100. Below 54 the list still gets 34, two lines of 16 and 2 pixels for the
      // border.
      w->rect.bottom = static_cast<int16_t>(w->rect.top + kFieldHeight);
    }
    ctl_attach(h, c);
    return DefWindowProc(h, m, wp, lp);
  }
  Combo* c = state(h);
  if (!c) return DefWindowProc(h, m, wp, lp);
  switch (m) {
    case WM_CREATE:
      make_children(h, c, reinterpret_cast<const CREATESTRUCT*>(static_cast<uintptr_t>(lp)));
      // Without its list the control cannot work, and -1 makes the window's creation fail.
      return c->list ? 0 : -1;
    case WM_NCDESTROY:
      ctl_detach<Combo>(h);
      return DefWindowProc(h, m, wp, lp);
    case WM_PAINT: paint(h, c); return 0;
    case WM_ERASEBKGND: return 1;
    // The id is in wp, and the notification code is in the high word of lp.
    case WM_COMMAND: child_note(h, c, wp, static_cast<int16_t>(HIWORD(lp))); return 0;
    case WM_CTLCOLOR: {  // the children's colours are the parent's to choose
      HWND parent = GetParent(h);
      return parent ? wnd_send(parent, m, wp, lp) : DefWindowProc(h, m, wp, lp);
    }
    case WM_SETTEXT:
      if (c->edit) return wnd_send(c->edit, m, wp, lp);
      break;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      // For a drop-down list the message goes on through combo_message to DefWindowProc, which
      // keeps the window's own text.
      if (c->edit) return wnd_send(c->edit, m, wp, lp);
      break;
    case WM_SETFONT:
      c->font = wp;
      if (c->edit) wnd_send(c->edit, m, wp, lp);
      wnd_send(c->list, m, wp, lp);
      return 0;
    case WM_GETFONT: return c->font;
    case WM_SETFOCUS:
      if (c->edit) {
        // The parent then gets CBN_SETFOCUS through the edit field's EN_SETFOCUS, so nothing is
        // sent here.
        SetFocus(c->edit);
        return 0;
      }
      c->focus = true;
      InvalidateRect(h, nullptr, TRUE);
      ctl_notify(h, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (c->edit || !c->focus) return 0;
      c->focus = false;
      InvalidateRect(h, nullptr, TRUE);
      // wp is the window receiving the focus; a move into the combo box's own list must not close
      // it.
      if (wp != c->list) show_list(h, c, false);
      ctl_notify(h, CBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
      if (c->kind != CBS_SIMPLE) {
        // Only a drop-down list takes the focus itself, since it has no edit field to hold it.
        if (!c->edit && GetFocus() != h) SetFocus(h);
        show_list(h, c, !c->dropped);
      }
      return 0;
    case WM_KEYDOWN:
      if (wp == 0x73) {  // F4
        show_list(h, c, !c->dropped);
      } else {
        // The list handles the key and may report a new selection before the send returns, so the
        // flag must be up around the call.
        c->keying = true;
        wnd_send(c->list, m, wp, lp);
        c->keying = false;
      }
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
  }
  return combo_message(h, c, m, wp, lp);
}

}  // namespace

// The "edit" and "listbox" classes must exist by the time a window of this class is created, as
// WM_CREATE makes the children by those names.
void ctl_register_combo() {
  ctl_register("combobox", combo_proc, CS_DBLCLKS);
}

}  // namespace w16desk
