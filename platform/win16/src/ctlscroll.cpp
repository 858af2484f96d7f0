// The "scrollbar" class and the scroll-bar calls, for scroll bar controls
// (SB_CTL) and the bars of windows with WS_HSCROLL/WS_VSCROLL.
#include <algorithm>
#include <map>
#include "controls.h"
#include "win16/control_testhooks.h"
#include "win16/window.h"

namespace w16desk {
namespace {

// Runs the scrollbar window class and the scroll-bar calls over two separate stores: a ScrollBar
// record attached to a control, and a WindowBars table for the bars of a window. Calls with SB_CTL
// become SBM_ messages answered by scroll_proc, while SB_HORZ and SB_VERT work on the table
// directly. Mouse and key input on a control becomes a code sent to the parent as WM_HSCROLL or
// WM_VSCROLL. That input leaves the position alone; it moves when other code sets it.
constexpr int16_t kArrow = 16;

// Both ends are inclusive, and max is kept at or above min; when they are equal there is nothing
// to scroll.
struct Range {
  int16_t min, max, pos;
};

void clamp(Range* r) {
  if (r->pos < r->min) r->pos = r->min;
  if (r->pos > r->max) r->pos = r->max;
}

struct ScrollBar : CtlBase {
  Range range{0, 0, 0};
  // 0xFFFF stands for no press, which makes a stray button release do nothing.
  UINT pressed = 0xFFFF;  // the code of the press under way
};

// ---- The bars of windows ------------------------------------------------------
// Kept beside the windows, by handle, marked on the window with a property
// holding the record's serial so that a new window given a reused handle
// starts afresh.
const LPCSTR kBarsProp = reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(0xBF51));

struct WindowBars {
  HANDLE serial;
  Range bar[2];
};

std::map<HWND, WindowBars>& bars_table() {
  static auto* m = new std::map<HWND, WindowBars>;
  return *m;
}

// Returns the window's record, making one with range 0 to 100 and position 0 on first use, so a
// mere read can create it. The result is null when the window is unknown or the property cannot be
// set.
WindowBars* window_bars(HWND h) {
  if (!wnd_get(h)) return nullptr;
  static HANDLE next = 0;
  HANDLE mark = GetProp(h, kBarsProp);
  auto& t = bars_table();
  auto it = t.find(h);
  // A new window on a reused handle has no property yet, so the old record fails this test and is
  // overwritten below.
  if (mark && it != t.end() && it->second.serial == mark) return &it->second;
  // Zero is skipped because GetProp returns it for a missing property.
  if (++next == 0) ++next;
  WindowBars fresh{next, {{0, 100, 0}, {0, 100, 0}}};
  if (!SetProp(h, kBarsProp, next)) return nullptr;
  t[h] = fresh;
  return &t[h];
}

DWORD bar_style(int16_t bar) { return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL; }

void show_window_bar(HWND h, int16_t bar, bool show) {
  Wnd* w = wnd_get(h);
  if (!w) return;
  DWORD bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : bar_style(bar);
  DWORD style = show ? (w->style | bits) : (w->style & ~bits);
  if (style == w->style) return;
  w->style = style;
  SetWindowPos(h, 0, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// ---- The control --------------------------------------------------------------

bool vertical(HWND h) { return (ctl_style(h) & SBS_VERT) != 0; }

// The track between the arrows and the thumb in it, along the bar.
void layout(HWND h, const Range& r, int16_t* length, int16_t* arrow, int16_t* thumb_at) {
  RECT c;
  GetClientRect(h, &c);
  *length = vertical(h) ? c.bottom : c.right;
  *arrow = std::min<int16_t>(kArrow, static_cast<int16_t>(*length / 2));
  // With length 200 and arrow 16 the track is 152; position 50 of 0 to 100 gives 76, so the thumb
  // starts at 92. At 100 it starts at 168 and ends at 184, where the far arrow begins. A length of
  // 20 makes the track -10, and the thumb then stays at the first arrow's end.
  int track = *length - 3 * *arrow;  // the thumb is as long as an arrow
  int span = r.max - r.min;
  int at = track <= 0 || span <= 0 ? 0 : (track * (r.pos - r.min)) / span;
  *thumb_at = static_cast<int16_t>(*arrow + at);
}

void paint(HWND h, ScrollBar* s) {
  CtlPaint p(h, s, CTLCOLOR_SCROLLBAR, LTGRAY_BRUSH);
  if (ctl_style(h) & SBS_SIZEBOX) return;
  int16_t length, arrow, thumb;
  layout(h, s->range, &length, &arrow, &thumb);
  bool v = vertical(h);
  int16_t across = v ? p.client.right : p.client.bottom;
  auto box = [&](int16_t from, int16_t len, int16_t stock) {
    RECT r = v ? RECT{0, from, across, static_cast<int16_t>(from + len)}
               : RECT{from, 0, static_cast<int16_t>(from + len), across};
    if (stock >= 0) FillRect(p.dc, &r, static_cast<HBRUSH>(GetStockObject(stock)));
    ctl_frame(p.dc, r, BLACK_BRUSH);
  };
  box(0, length, -1);
  box(0, arrow, WHITE_BRUSH);
  box(static_cast<int16_t>(length - arrow), arrow, WHITE_BRUSH);
  // The thumb goes last, over the frame, and is left out when there is nothing to scroll or the
  // control is disabled.
  if (s->range.max > s->range.min && IsWindowEnabled(h)) box(thumb, arrow, GRAY_BRUSH);
}

void notify_parent(HWND h, UINT code, int16_t pos) {
  Wnd* w = wnd_get(h);
  if (!w || !w->parent) return;
  wnd_send(w->parent, vertical(h) ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(code),
           MAKELONG(static_cast<WORD>(pos), h));
}

// The arrows are tested first, so they answer even when the range is empty. With the thumb at 92
// on a bar of 200, 16 to 91 is page up, 92 to 107 the thumb and 108 to 183 page down.
UINT code_at(HWND h, ScrollBar* s, LPARAM lp) {
  int16_t length, arrow, thumb;
  layout(h, s->range, &length, &arrow, &thumb);
  int16_t at = static_cast<int16_t>(vertical(h) ? HIWORD(lp) : LOWORD(lp));
  if (at < arrow) return SB_LINEUP;
  if (at >= length - arrow) return SB_LINEDOWN;
  if (s->range.max <= s->range.min) return 0xFFFF;
  if (at < thumb) return SB_PAGEUP;
  if (at >= thumb + arrow) return SB_PAGEDOWN;
  return SB_THUMBPOSITION;
}

UINT key_code(WPARAM vk) {
  switch (vk) {
    case VK_UP: case VK_LEFT: return SB_LINEUP;
    case VK_DOWN: case VK_RIGHT: return SB_LINEDOWN;
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    case VK_HOME: return SB_TOP;
    case VK_END: return SB_BOTTOM;
  }
  return 0xFFFF;
}

LRESULT scroll_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    ctl_attach(h, new ScrollBar);
    return DefWindowProc(h, m, wp, lp);
  }
  ScrollBar* s = ctl_state<ScrollBar>(h);
  if (m == WM_NCDESTROY) {
    ctl_detach<ScrollBar>(h);
    return DefWindowProc(h, m, wp, lp);
  }
  if (!s) return DefWindowProc(h, m, wp, lp);
  LRESULT r = 0;
  if (ctl_font_message(h, s, m, wp, lp, &r)) return r;
  switch (m) {
    case SBM_SETPOS: {
      int16_t old = s->range.pos;
      s->range.pos = static_cast<int16_t>(wp);
      clamp(&s->range);
      // Compares after clamping: at position 100 of 0 to 100, a request for 150 changes nothing
      // and draws nothing.
      if (LOWORD(lp) && s->range.pos != old) InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case SBM_GETPOS: return s->range.pos;
    case SBM_SETRANGE:
      s->range.min = static_cast<int16_t>(LOWORD(lp));
      s->range.max = static_cast<int16_t>(HIWORD(lp));
      if (s->range.max < s->range.min) s->range.max = s->range.min;
      clamp(&s->range);
      if (wp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case SBM_GETRANGE: return MAKELONG(s->range.min, s->range.max);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      s->pressed = code_at(h, s, lp);
      if (s->pressed == 0xFFFF) return 0;
      // Capture brings the button release here even when the mouse has left the control.
      SetCapture(h);
      if (s->pressed != SB_THUMBPOSITION) notify_parent(h, s->pressed, 0);
      return 0;
    case WM_LBUTTONUP: {
      UINT code = s->pressed;
      // Cleared before the parent is told, so messages it sends back see no press under way.
      s->pressed = 0xFFFF;
      if (code == 0xFFFF) return 0;
      if (GetCapture() == h) ReleaseCapture();
      if (code == SB_THUMBPOSITION) notify_parent(h, SB_THUMBPOSITION, s->range.pos);
      // Works from the handle and not from s, since the parent may have destroyed the control in
      // answer to the message above.
      notify_parent(h, SB_ENDSCROLL, 0);
      return 0;
    }
    case WM_KEYDOWN:
      if (UINT code = key_code(wp); code != 0xFFFF) notify_parent(h, code, 0);
      return 0;
    case WM_KEYUP:
      if (key_code(wp) != 0xFFFF) notify_parent(h, SB_ENDSCROLL, 0);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(h, s); return 0;
  }
  return DefWindowProc(h, m, wp, lp);
}

}  // namespace

// CS_DBLCLKS turns a quick second click into WM_LBUTTONDBLCLK, which scroll_proc treats as another
// press.
void ctl_register_scroll() { ctl_register("scrollbar", scroll_proc, CS_DBLCLKS); }

}  // namespace w16desk

using namespace w16desk;

extern "C" int16_t SetScrollPos(HWND h, int16_t bar, int16_t pos, BOOL redraw) {
  task_enter();
  if (!wnd_get(h)) return 0;
  if (bar == SB_CTL) return static_cast<int16_t>(wnd_send(h, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
  if (bar != SB_HORZ && bar != SB_VERT) return 0;
  WindowBars* b = window_bars(h);
  if (!b) return 0;
  Range& r = b->bar[bar];
  int16_t old = r.pos;
  r.pos = pos;
  clamp(&r);
  return old;
}

extern "C" int16_t GetScrollPos(HWND h, int16_t bar) {
  task_enter();
  if (!wnd_get(h)) return 0;
  if (bar == SB_CTL) return static_cast<int16_t>(wnd_send(h, SBM_GETPOS, 0, 0));
  if (bar != SB_HORZ && bar != SB_VERT) return 0;
  WindowBars* b = window_bars(h);
  return b ? b->bar[bar].pos : 0;
}

extern "C" void SetScrollRange(HWND h, int16_t bar, int16_t minimum, int16_t maximum, BOOL redraw) {
  task_enter();
  if (!wnd_get(h)) return;
  if (maximum < minimum) maximum = minimum;
  if (bar == SB_CTL) {
    wnd_send(h, SBM_SETRANGE, redraw ? 1 : 0, MAKELONG(minimum, maximum));
    return;
  }
  if (bar != SB_HORZ && bar != SB_VERT) return;
  WindowBars* b = window_bars(h);
  if (!b) return;
  Range& r = b->bar[bar];
  r.min = minimum;
  r.max = maximum;
  clamp(&r);
  // A range of 0 to 0 hides the bar and any other shows it, even 5 to 5. The range is stored
  // first, so messages caused by the frame change see the new values.
  show_window_bar(h, bar, minimum != 0 || maximum != 0);
}

extern "C" void GetScrollRange(HWND h, int16_t bar, int16_t FAR* minimum, int16_t FAR* maximum) {
  task_enter();
  int16_t lo = 0, hi = 0;
  if (wnd_get(h)) {
    if (bar == SB_CTL) {
      LRESULT r = wnd_send(h, SBM_GETRANGE, 0, 0);
      lo = static_cast<int16_t>(LOWORD(r));
      hi = static_cast<int16_t>(HIWORD(r));
    } else if (bar == SB_HORZ || bar == SB_VERT) {
      if (WindowBars* b = window_bars(h)) {
        lo = b->bar[bar].min;
        hi = b->bar[bar].max;
      }
    }
  }
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
}

extern "C" void ShowScrollBar(HWND h, UINT bar, BOOL show) {
  task_enter();
  if (!wnd_get(h)) return;
  if (bar == SB_CTL)
    ShowWindow(h, show ? SW_SHOW : SW_HIDE);
  else if (bar == SB_HORZ || bar == SB_VERT || bar == SB_BOTH)
    show_window_bar(h, static_cast<int16_t>(bar), show != 0);
}

namespace w16 {

// Sends the message that scrolling would, without touching the stored position; false means
// nothing was sent. The high word of lParam is the control's handle, or 0 for a window's own bar,
// so the receiver can tell them apart.
bool control_scroll(HWND h, int16_t bar, UINT code, int16_t pos) {
  task_enter();
  Wnd* w = wnd_get(h);
  if (!w) return false;
  if (bar == SB_CTL) {
    if (!w->parent) return false;
    wnd_send(w->parent, (w->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(code),
             MAKELONG(static_cast<WORD>(pos), h));
    return true;
  }
  if (bar != SB_HORZ && bar != SB_VERT) return false;
  wnd_send(h, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, static_cast<WPARAM>(code),
           MAKELONG(static_cast<WORD>(pos), 0));
  return true;
}

}  // namespace w16
