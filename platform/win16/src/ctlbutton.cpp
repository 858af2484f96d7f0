// The "button" class: push buttons, check boxes, radio buttons, group boxes;
// the check-mark calls by id; the registration of the standard controls and
// the scripted click.
#include <algorithm>
#include "controls.h"
#include "guarded.h"
#include "paint.h"
#include "win16/control_testhooks.h"
#include "win16/input.h"
#include "win16/window.h"

namespace w16desk {
namespace {

// Runs the windows of one control class: button_proc gives a window its record at WM_NCCREATE,
// deletes it at WM_NCDESTROY, and turns mouse and space-key messages into presses and clicks. A
// press sets the pushed look; a release over the control goes to click, which changes an automatic
// button's mark by a message to the window itself and then tells the parent. State changes only
// invalidate, and paint reads the record at the next WM_PAINT. The dialog calls below find a child
// by id and send it the same messages, so a subclass sees those too.
struct Button : CtlBase {
  // 0 is clear, 1 is checked, 2 is the third state, which set_check stores only for the 3-state
  // kinds.
  UINT check = 0;
  bool pushed = false;    // BM_SETSTATE or held down
  bool focus = false;
  bool tracking = false;  // the left button went down on it
};

// Read from the style on each call, because BM_SETSTYLE can change the kind while the window
// lives.
UINT kind_of(HWND h) { return static_cast<UINT>(ctl_style(h) & 0x0F); }
bool is_radio(UINT k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }
bool is_check(UINT k) {
  return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE;
}
bool is_3state(UINT k) { return k == BS_3STATE || k == BS_AUTO3STATE; }

// Cuts the value down to what the kind can show: 5 becomes 2 on a 3-state button and 1 on a plain
// check box. Kinds without a mark ignore the call.
void set_check(HWND h, Button* b, UINT check) {
  UINT k = kind_of(h);
  if (!is_radio(k) && !is_check(k)) return;
  UINT v = check >= 2 && is_3state(k) ? 2u : (check ? 1u : 0u);
  if (v == b->check) return;
  b->check = v;
  InvalidateRect(h, nullptr, TRUE);
}

// The siblings of the group `h` belongs to (h included), in z-order.
std::vector<HWND> group_of(HWND h) {
  std::vector<HWND> sibs, out;
  Wnd* w = wnd_get(h);
  if (!w) return out;
  wnd_children_snapshot(w->parent, &sibs);
  size_t i = 0;
  while (i < sibs.size() && sibs[i] != h) ++i;
  // A window that is not among its parent's children yields an empty group.
  if (i == sibs.size()) return out;
  // Walks back to the nearest sibling with WS_GROUP, or to the very first one, then forward up to
  // the next WS_GROUP. For A(group) B C D(group) and h = C, the result is A, B, C.
  size_t first = i;
  while (first > 0 && !(ctl_style(sibs[first]) & WS_GROUP)) --first;
  for (size_t j = first; j < sibs.size(); ++j) {
    // The first member usually carries WS_GROUP itself, so without j > first the loop would stop
    // before adding anything.
    if (j > first && (ctl_style(sibs[j]) & WS_GROUP)) break;
    out.push_back(sibs[j]);
  }
  return out;
}

// Goes by the class name, not the window procedure, so a subclassed button still counts while a
// label in the same group does not.
bool is_button(HWND h) {
  Wnd* w = wnd_get(h);
  return w && w->cls && lstrcmpi(w->cls->name.c_str(), "button") == 0;
}

// The group is collected before the first send, so a handler that creates or destroys windows
// cannot upset the loop. A sibling that gets check 0 ends up unchecked and so does not call back
// here.
void uncheck_group_radios(HWND h) {
  for (HWND o : group_of(h))
    if (o != h && is_button(o) && kind_of(o) == BS_AUTORADIOBUTTON) wnd_send(o, BM_SETCHECK, 0, 0);
}

// The user's click.  An automatic button changes its state by BM_SETCHECK
// sent to itself, through whatever procedure the window has now, so that a
// subclass hears the new state before the parent hears BN_CLICKED.
void click(HWND h, Button* b) {
  UINT k = kind_of(h);
  if (k == BS_AUTOCHECKBOX) {
    wnd_send(h, BM_SETCHECK, b->check ? 0 : 1, 0);
  } else if (k == BS_AUTO3STATE) {
    // Cycles 0, 1, 2, 0: from 2, (2 + 1) % 3 gives 0.
    wnd_send(h, BM_SETCHECK, (b->check + 1) % 3, 0);
  } else if (k == BS_AUTORADIOBUTTON) {
    wnd_send(h, BM_SETCHECK, 1, 0);  // unchecks the others of its group
  }
  // The send above may have run a subclass that destroyed the window. Buttons that are not
  // automatic arrive here with their mark unchanged, and setting it is left to the parent.
  if (IsWindow(h)) ctl_notify(h, BN_CLICKED);
}

void set_pushed(HWND h, Button* b, bool on) {
  // Mouse moves call this repeatedly during a drag; the test limits repaints to real changes.
  if (b->pushed == on) return;
  b->pushed = on;
  InvalidateRect(h, nullptr, TRUE);
}

// An owner-drawn button: its parent draws it.
void paint_owner(HWND h, Button* b) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h, &ps);
  Wnd* w = wnd_get(h);
  DRAWITEMSTRUCT d{};
  d.CtlType = ODT_BUTTON;
  d.CtlID = w->id;
  d.itemAction = ODA_DRAWENTIRE;
  d.itemState = (b->pushed ? ODS_SELECTED : 0) | (b->focus ? ODS_FOCUS : 0) |
                (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
  d.hwndItem = h;
  d.hDC = dc;
  GetClientRect(h, &d.rcItem);
  // The send returns only after the parent has drawn, so the structure can live on this stack
  // frame.
  if (w->parent && (w->style & WS_CHILD))
    wnd_send(w->parent, WM_DRAWITEM, w->id, reinterpret_cast<LPARAM>(&d));
  EndPaint(h, &ps);
}

void paint(HWND h, Button* b) {
  UINT k = kind_of(h);
  DWORD style = ctl_style(h);
  // This must come before CtlPaint is built, since paint_owner calls BeginPaint itself and the
  // parent draws the background.
  if (k == BS_OWNERDRAW) {
    paint_owner(h, b);
    return;
  }
  bool push = k == BS_PUSHBUTTON || k == BS_DEFPUSHBUTTON;
  // A group box draws only its frame and title over what lies behind it.
  CtlPaint p(h, b, CTLCOLOR_BTN, push ? LTGRAY_BRUSH : WHITE_BRUSH, k != BS_GROUPBOX);
  // Gets its background and nothing more; the destructor of p ends the paint here and at the other
  // returns.
  if (k == BS_USERBUTTON) return;
  Wnd* w = wnd_get(h);
  const char* text = w ? w->text.c_str() : "";
  RECT r = p.client;
  if (k == BS_GROUPBOX) {
    // Starting 8 pixels down puts the top line through the middle of the 16-pixel title.
    RECT f{r.left, static_cast<int16_t>(r.top + 8), r.right, r.bottom};
    ctl_frame(p.dc, f, BLACK_BRUSH);
    RECT t{static_cast<int16_t>(r.left + 8), r.top, static_cast<int16_t>(r.right - 8),
           static_cast<int16_t>(r.top + 16)};
    // DT_CALCRECT only measures, shrinking t to the text. That area, 2 pixels wider on each side,
    // is then filled to break the frame line behind the title.
    DrawText(p.dc, text, -1, &t, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
    InflateRect(&t, 2, 0);
    FillRect(p.dc, &t, ctl_background(h, p.dc, CTLCOLOR_BTN, WHITE_BRUSH));
    InflateRect(&t, -2, 0);
    DrawText(p.dc, text, -1, &t, DT_LEFT | DT_SINGLELINE);
    return;
  }
  if (push) {
    // A black frame (two pixels for the default button), then the bevel: two
    // pixels raised, or pressed in while the button is held down.
    RECT in = r;
    ctl_frame(p.dc, in, BLACK_BRUSH);
    InflateRect(&in, -1, -1);
    if (k == BS_DEFPUSHBUTTON) {
      ctl_frame(p.dc, in, BLACK_BRUSH);
      InflateRect(&in, -1, -1);
    }
    paint_bevel(p.dc, in, b->pushed ? 1 : 2, !b->pushed);
    // The label is centred in the whole client area, not in the shrunken rectangle, so a default
    // button's thicker frame does not shift it.
    RECT t = r;
    if (b->pushed) OffsetRect(&t, 1, 1);
    DrawText(p.dc, text, -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (b->focus) {
      InflateRect(&t, -4, -4);
      DrawFocusRect(p.dc, &t);
    }
    return;
  }
  // Check box or radio button: a 13-pixel box beside the text.
  bool left_text = (style & BS_LEFTTEXT) != 0;
  // In a client area 20 high, mid is 10 and the box runs from 4 to 17, 13 pixels with the bottom
  // edge excluded.
  int16_t mid = static_cast<int16_t>((r.top + r.bottom) / 2);
  int16_t bx = left_text ? static_cast<int16_t>(r.right - 13) : r.left;
  RECT box{bx, static_cast<int16_t>(mid - 6), static_cast<int16_t>(bx + 13),
           static_cast<int16_t>(mid + 7)};
  HGDIOBJ old_pen = SelectObject(p.dc, GetStockObject(BLACK_PEN));
  HGDIOBJ old_brush = SelectObject(p.dc, GetStockObject(b->pushed ? GRAY_BRUSH : WHITE_BRUSH));
  RECT mark = box;
  InflateRect(&mark, -3, -3);
  if (is_radio(k)) {
    Ellipse(p.dc, box.left, box.top, box.right, box.bottom);
    if (b->check) {
      SelectObject(p.dc, GetStockObject(BLACK_BRUSH));
      Ellipse(p.dc, mark.left, mark.top, mark.right, mark.bottom);
    }
  } else {
    Rectangle(p.dc, box.left, box.top, box.right, box.bottom);
    if (b->check == 1) {  // a cross
      MoveTo(p.dc, mark.left, mark.top);
      LineTo(p.dc, mark.right, mark.bottom);
      // LineTo leaves out its end point, hence the shift by one. With mark from 0 to 7, the first
      // stroke covers (0,0) to (6,6) and this one (6,0) to (0,6).
      MoveTo(p.dc, static_cast<int16_t>(mark.right - 1), mark.top);
      LineTo(p.dc, static_cast<int16_t>(mark.left - 1), mark.bottom);
    } else if (b->check == 2) {
      FillRect(p.dc, &mark, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    }
  }
  // The old objects go back before the destructor of p ends the paint and gives up the DC.
  SelectObject(p.dc, old_brush);
  SelectObject(p.dc, old_pen);
  RECT t = r;
  if (left_text)
    t.right = static_cast<int16_t>(bx - 4);
  else
    t.left = static_cast<int16_t>(bx + 17);
  DrawText(p.dc, text, -1, &t, (left_text ? DT_RIGHT : DT_LEFT) | DT_VCENTER | DT_SINGLELINE);
  if (b->focus) {
    // The focus rectangle goes around the text only, a pixel clear of it.
    RECT m = t;
    DrawText(p.dc, text, -1, &m, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
    // A label too long for its space would push the rectangle beyond it, so the width is capped at
    // that of t.
    int16_t w = static_cast<int16_t>(std::min(m.right - m.left, t.right - t.left));
    int16_t h = static_cast<int16_t>(m.bottom - m.top);
    RECT f;
    f.left = left_text ? static_cast<int16_t>(t.right - w) : t.left;
    f.right = static_cast<int16_t>(f.left + w);
    f.top = static_cast<int16_t>(t.top + (t.bottom - t.top - h) / 2);
    f.bottom = static_cast<int16_t>(f.top + h);
    InflateRect(&f, 1, 1);
    // The extra pixel can cross the client edge when the text fills the height; clipping keeps all
    // four sides visible.
    IntersectRect(&f, &f, &r);
    DrawFocusRect(p.dc, &f);
  }
}

// The coordinates are read as signed: under capture the pointer may be left of or above the
// window, and 0xFFFB must mean -5, not 65531.
bool inside(HWND h, LPARAM lp) {
  RECT r;
  GetClientRect(h, &r);
  POINT pt{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
  return PtInRect(&r, pt) != 0;
}

LRESULT button_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    ctl_attach(h, new Button);
    return DefWindowProc(h, m, wp, lp);
  }
  Button* b = ctl_state<Button>(h);
  if (m == WM_NCDESTROY) {
    ctl_detach<Button>(h);
    return DefWindowProc(h, m, wp, lp);
  }
  // Messages that come before WM_NCCREATE or after WM_NCDESTROY find no record.
  if (!b) return DefWindowProc(h, m, wp, lp);
  LRESULT r = 0;
  if (ctl_font_message(h, b, m, wp, lp, &r)) return r;
  UINT k = kind_of(h);
  switch (m) {
    case BM_GETCHECK: return b->check;
    case BM_SETCHECK:
      set_check(h, b, wp);
      if (k == BS_AUTORADIOBUTTON && b->check) uncheck_group_radios(h);
      return 0;
    // The check takes the low two bits: checked, focused and not pushed answers 1 + 8 = 9.
    case BM_GETSTATE: return b->check | (b->pushed ? 0x0004 : 0) | (b->focus ? 0x0008 : 0);
    case BM_SETSTATE: set_pushed(h, b, wp != 0); return 0;
    case BM_SETSTYLE: {
      Wnd* w = wnd_get(h);
      // Only the low word, which holds the kind, is replaced; WS_CHILD, WS_VISIBLE and the rest of
      // the high word survive.
      w->style = (w->style & 0xFFFF0000u) | wp;
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_NCHITTEST:
      // A group box lets clicks through to the controls inside it.
      if (k == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_GETDLGCODE:
      if (k == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (is_radio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (k == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    case WM_LBUTTONDBLCLK:
      // For the remaining kinds the second press of a double click counts as an ordinary one, so
      // two fast clicks on a check box toggle it twice.
      if (is_radio(k) || k == BS_OWNERDRAW || k == BS_USERBUTTON) {
        ctl_notify(h, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (k == BS_GROUPBOX) return 0;
      // Capture brings the moves and the release here even after the pointer has left the button.
      SetCapture(h);
      if (GetFocus() != h) SetFocus(h);
      b->tracking = true;
      set_pushed(h, b, true);
      return 0;
    case WM_MOUSEMOVE:
      // Dragging off raises the button and dragging back presses it again; tracking stays set
      // throughout.
      if (b->tracking) set_pushed(h, b, inside(h, lp));
      return 0;
    case WM_LBUTTONUP: {
      if (!b->tracking) return 0;
      b->tracking = false;
      bool in = inside(h, lp);
      set_pushed(h, b, false);
      if (GetCapture() == h) ReleaseCapture();
      // A release outside the button cancels the click. The pushed look is already cleared, as the
      // parent's handler may do lengthy work or destroy the window.
      if (in && IsWindow(h)) click(h, b);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE && k != BS_GROUPBOX) set_pushed(h, b, true);
      return 0;
    case WM_KEYUP:
      // Ignores the release of a space key whose press this button did not take, for instance when
      // the focus arrived in between.
      if (wp == VK_SPACE && b->pushed) {
        set_pushed(h, b, false);
        click(h, b);
      }
      return 0;
    case WM_SETFOCUS:
      b->focus = true;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      b->focus = false;
      // Cancels a press under way: the later WM_LBUTTONUP finds tracking false and does not click.
      b->tracking = false;
      set_pushed(h, b, false);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_SETTEXT:
      r = DefWindowProc(h, m, wp, lp);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    case WM_ERASEBKGND: return 1;  // painted with the text
    case WM_PAINT: paint(h, b); return 0;
  }
  return DefWindowProc(h, m, wp, lp);
}

// Searches direct children only, and the first match wins. The id is compared as a WORD, so -1
// finds a child whose id is 0xFFFF.
HWND child_by_id(HWND parent, int16_t id) {
  Wnd* p = wnd_get(parent);
  if (!p) return 0;
  for (HWND c : p->children)
    if (Wnd* w = wnd_get(c); w && w->id == static_cast<WORD>(id)) return c;
  return 0;
}

}  // namespace

// Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK.
void ctl_register_button() { ctl_register("button", button_proc, CS_DBLCLKS | CS_PARENTDC); }

void controls_register() {
  static bool done = false;
  if (done) return;
  // Set before the registrations, so a call that came back here during them would return at once.
  done = true;
  ctl_register_button();
  ctl_register_static();
  ctl_register_scroll();
  ctl_register_edit();
  ctl_register_lists();
}

}  // namespace w16desk

using namespace w16desk;

extern "C" BOOL CheckDlgButton(HWND dialog, int16_t id, UINT check) {
  task_enter();
  HWND c = child_by_id(dialog, id);
  if (!c) return FALSE;
  // On an automatic radio button a nonzero check also clears the others of its group.
  wnd_send(c, BM_SETCHECK, check, 0);
  return TRUE;
}

extern "C" UINT IsDlgButtonChecked(HWND dialog, int16_t id) {
  task_enter();
  HWND c = child_by_id(dialog, id);
  // A missing child gives 0, the same answer as an unchecked button.
  return c ? static_cast<UINT>(wnd_send(c, BM_GETCHECK, 0, 0)) : 0;
}

extern "C" BOOL CheckRadioButton(HWND dialog, int16_t first, int16_t last, int16_t id) {
  task_enter();
  if (!wnd_get(dialog)) return FALSE;
  // The counter is an int so that last = 32767 still ends the loop. Ids without a child are
  // skipped; for 10 to 12 with id 11 the values sent are 0, 1, 0, and an id outside the range
  // clears them all.
  for (int i = first; i <= last; ++i)
    if (HWND c = child_by_id(dialog, static_cast<int16_t>(i)))
      wnd_send(c, BM_SETCHECK, i == id ? 1 : 0, 0);
  return TRUE;
}

namespace w16 {

// Takes client coordinates. True means that the press was sent, not that the control acted on it.
bool control_click_at(HWND control, int16_t x, int16_t y) {
  task_enter();
  if (!IsWindow(control) || !IsWindowEnabled(control)) return false;
  LPARAM lp = MAKELONG(x, y);
  wnd_send(control, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  // The press may have destroyed the window.
  if (IsWindow(control)) wnd_send(control, WM_LBUTTONUP, 0, lp);
  return true;
}

bool control_click(HWND control) {
  task_enter();
  if (!IsWindow(control)) return false;
  RECT r;
  GetClientRect(control, &r);
  return control_click_at(control, static_cast<int16_t>(r.right / 2),
                          static_cast<int16_t>(r.bottom / 2));
}

}  // namespace w16
