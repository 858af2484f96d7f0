// Mouse input and hit testing: the pointer, WindowFromPoint, the default
// WM_NCHITTEST answer, injected mouse events delivered as the real messages,
// double clicks, the asynchronous key state and the pointer's clip.
#include <algorithm>
#include <stdlib.h>
#include <string.h>
#include <utility>
#include "desk.h"
#include "win16/cursor.h"
#include "win16/hook.h"
#include "win16/input.h"
#include "win16/input_testhooks.h"
#include "win16/message.h"
#include "win16/user.h"
#include "win16/window.h"

namespace w16desk {
namespace {

// The screen has a fixed size; right and bottom edges are exclusive, so the last pixel is 1023,
// 767.
constexpr int16_t kScreenW = 1024, kScreenH = 768;

// The one pointer state shared by the whole desktop. The Win16 calls below set it, deliver reads
// and updates it, and mouse_reset puts it back to its starting values.
struct Mouse {
  POINT pos{kScreenW / 2, kScreenH / 2};
  bool clipped = false;
  // Counts only while clipped is true; otherwise the whole screen is the limit.
  RECT clip{0, 0, kScreenW, kScreenH};
  UINT dblclick_ms = 500;
  bool swapped = false;
  // The last button press, for double clicks.
  UINT last_button = 0;          // VK_LBUTTON..., 0: none
  HWND last_window = 0;
  DWORD last_time = 0;
  POINT last_pos{0, 0};
  BYTE pressed[256] = {};        // pressed since the last GetAsyncKeyState
};

Mouse& mouse() {
  static Mouse* m = new Mouse;
  return *m;
}

bool is_child(const Wnd* w) { return (w->style & WS_CHILD) != 0; }

RECT screen_rect(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r;
}

// The deepest visible window under the screen point among `parent`'s
// children; 0 when none holds it.
HWND from_point(HWND parent, POINT pt) {
  std::vector<HWND> kids;
  // The search works on a copy of the child list and looks each handle up again, so a window that
  // has gone is skipped.
  wnd_children_snapshot(parent, &kids);
  for (HWND c : kids) {
    Wnd* w = wnd_get(c);
    if (!w || w->destroying || !(w->style & WS_VISIBLE)) continue;
    RECT r = screen_rect(c);
    if (!PtInRect(&r, pt)) continue;
    // The 0 ends the search at this level, so siblings further back are not tried. One level up,
    // the failed recursion makes the caller return the parent itself. A disabled top-level window
    // is not a child and is still returned.
    if (is_child(w) && (w->style & WS_DISABLED)) return 0;  // the parent takes it
    if (w->style & WS_MINIMIZE) return c;
    RECT cl;
    GetClientRect(c, &cl);
    POINT in = pt;
    ScreenToClient(c, &in);
    // Children are searched only when the point is in the client area; over the frame or caption
    // the window itself is the answer.
    if (PtInRect(&cl, in))
      if (HWND deeper = from_point(c, pt)) return deeper;
    return c;
  }
  return 0;
}

// The window beneath a child that lets a point through (HTTRANSPARENT): the
// first visible sibling after it in z-order under the point (or the window
// within it that holds the point), else its parent.
HWND beneath(HWND child, POINT pt) {
  Wnd* w = wnd_get(child);
  if (!w) return 0;
  std::vector<HWND> kids;
  wnd_children_snapshot(w->parent, &kids);
  // Siblings up to and including child are passed over, so the search moves only towards the back
  // and cannot return to the window that let the point through.
  bool after = false;
  for (HWND c : kids) {
    if (c == child) {
      after = true;
      continue;
    }
    Wnd* s = after ? wnd_get(c) : nullptr;
    if (!s || s->destroying || !(s->style & WS_VISIBLE)) continue;
    RECT r = screen_rect(c);
    if (!PtInRect(&r, pt)) continue;
    if (s->style & WS_DISABLED) return w->parent;
    RECT cl;
    GetClientRect(c, &cl);
    POINT in = pt;
    ScreenToClient(c, &in);
    if (PtInRect(&cl, in) && !(s->style & WS_MINIMIZE))
      if (HWND deeper = from_point(c, pt)) return deeper;
    return c;
  }
  return w->parent;
}

// The border thickness alone: scroll bars are masked out and no menu is counted, so the left inset
// is what remains. hit_test uses it for all four sides.
int frame_width(const Wnd* w) {
  RECT f = geom_nc_insets(w->style & ~(WS_VSCROLL | WS_HSCROLL), w->exstyle, false);
  return f.left;
}

// The hit-test code of a screen point over a window (the model of win16/input.h).
int hit_test(HWND h, POINT pt) {
  Wnd* w = wnd_get(h);
  if (!w) return HTNOWHERE;
  RECT wr = screen_rect(h);
  if (!PtInRect(&wr, pt)) return HTNOWHERE;
  // A minimized window has no parts to tell apart, so every point of it acts as caption.
  if (w->style & WS_MINIMIZE) return HTCAPTION;
  int x = pt.x - wr.left, y = pt.y - wr.top, W = wr.right - wr.left, H = wr.bottom - wr.top;
  bool menu = !is_child(w) && w->menu;
  // The insets here include caption, menu and scroll bars, so whatever lies inside them is client
  // area. The tests that follow split up the rest from the outside inwards, and each relies on the
  // earlier ones having returned.
  RECT in = geom_nc_insets(w->style, w->exstyle, menu);
  if (x >= in.left && x < W - in.right && y >= in.top && y < H - in.bottom) return HTCLIENT;
  int f = frame_width(w);
  if (x < f || x >= W - f || y < f || y >= H - f) {
    if (!(w->style & WS_THICKFRAME)) return HTBORDER;
    // A corner reaches this far along both of its edges. With a frame of 4 and a button size of
    // 20, c is 24: on the top edge x 0 to 23 is the top left corner, and on the left edge y 0 to
    // 23 is too.
    int c = f + GetSystemMetrics(SM_CXSIZE);
    if (y < f) return x < c ? HTTOPLEFT : x >= W - c ? HTTOPRIGHT : HTTOP;
    if (y >= H - f) return x < c ? HTBOTTOMLEFT : x >= W - c ? HTBOTTOMRIGHT : HTBOTTOM;
    if (x < f) return y < c ? HTTOPLEFT : y >= H - c ? HTBOTTOMLEFT : HTLEFT;
    return y < c ? HTTOPRIGHT : y >= H - c ? HTBOTTOMRIGHT : HTRIGHT;
  }
  int top = f;
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    int cy = GetSystemMetrics(SM_CYCAPTION), bw = GetSystemMetrics(SM_CXSIZE);
    if (y < top + cy) {
      // Measured from the inner edge of the frame. With W 200, f 4 and bw 20, cw is 192: the
      // maximize box covers xx 172 to 191 and the minimize box 152 to 171. Without a maximize box,
      // the minimize box moves to 172 to 191.
      int xx = x - f, cw = W - 2 * f;
      if ((w->style & WS_SYSMENU) && xx < bw) return HTSYSMENU;
      int right = cw;
      if (w->style & WS_MAXIMIZEBOX) {
        if (xx >= right - bw) return HTMAXBUTTON;
        right -= bw;
      }
      if ((w->style & WS_MINIMIZEBOX) && xx >= right - bw && xx < right) return HTMINBUTTON;
      return HTCAPTION;
    }
    top += cy;
  }
  if (menu) {
    if (y < top + GetSystemMetrics(SM_CYMENU)) return HTMENU;
  }
  bool in_v = (w->style & WS_VSCROLL) && x >= W - in.right;
  bool in_h = (w->style & WS_HSCROLL) && y >= H - in.bottom;
  // Where both bars meet neither owns the square, so this test has to come before the single ones.
  if (in_v && in_h) return HTGROWBOX;
  if (in_v) return HTVSCROLL;
  if (in_h) return HTHSCROLL;
  return HTNOWHERE;
}

// A child counts as disabled when any window above it is, up to and including its top-level
// window. The walk stops there, so an owner's state plays no part.
bool disabled_for_input(HWND h) {
  for (Wnd* w = wnd_get(h); w && w->handle != wnd_desktop(); w = wnd_get(w->parent)) {
    if (w->style & WS_DISABLED) return true;
    if (!is_child(w)) break;
  }
  return false;
}

bool button_down_message(UINT m) {
  switch (m) {
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: case WM_NCRBUTTONDBLCLK: case WM_NCMBUTTONDBLCLK: return true;
  }
  return false;
}

LPCSTR sizing_cursor(int hit) {
  switch (hit) {
    case HTLEFT: case HTRIGHT: return IDC_SIZEWE;
    case HTTOP: case HTBOTTOM: return IDC_SIZENS;
    case HTTOPLEFT: case HTBOTTOMRIGHT: case HTGROWBOX: return IDC_SIZENWSE;
    case HTTOPRIGHT: case HTBOTTOMLEFT: return IDC_SIZENESW;
  }
  return IDC_ARROW;
}

POINT clamp_pos(int x, int y) {
  const Mouse& m = mouse();
  RECT r = m.clipped ? m.clip : RECT{0, 0, kScreenW, kScreenH};
  // The right edge is exclusive, hence the - 1. The inner max keeps the upper bound from falling
  // below the lower one, which std::clamp requires: with left and right both 100 the bounds become
  // 100 and 100, and x is pinned there.
  x = std::clamp(x, static_cast<int>(r.left), std::max(static_cast<int>(r.left), r.right - 1));
  y = std::clamp(y, static_cast<int>(r.top), std::max(static_cast<int>(r.top), r.bottom - 1));
  return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

// Reads the live key state, so deliver calls it after updating the button: a button-down message
// carries its own MK_ flag and the matching button-up does not.
WPARAM mk_flags() {
  const BYTE* a = key_async_state();
  WPARAM f = 0;
  if (a[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (a[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (a[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (a[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (a[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

// The client message of a button event: base WM_LBUTTONDOWN / WM_RBUTTONDOWN /
// WM_MBUTTONDOWN, then +1 up, +2 double click.
UINT button_base(w16::MouseButton b) {
  bool swap = mouse().swapped;
  switch (b) {
    case w16::MouseButton::Left: return swap ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    case w16::MouseButton::Right: return swap ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    case w16::MouseButton::Middle: return WM_MBUTTONDOWN;
  }
  return WM_LBUTTONDOWN;
}

// Derived from the message after any swap, so key state and message agree: with swapped buttons a
// physical left press gives WM_RBUTTONDOWN and VK_RBUTTON.
UINT base_vk(UINT base) {
  return base == WM_LBUTTONDOWN ? VK_LBUTTON : base == WM_RBUTTONDOWN ? VK_RBUTTON : VK_MBUTTON;
}

enum class Event { Move, Down, Up };

// One mouse event at the screen point, delivered as the desktop would; with
// `on`, to that window's client area whatever lies in front of it there.
bool deliver(POINT screen, Event ev, w16::MouseButton button, HWND on = 0) {
  task_enter();
  Mouse& m = mouse();
  // The pointer moves even if the event then finds no window and the result is false. Everything
  // below uses the clamped point, not the one passed in.
  m.pos = clamp_pos(screen.x, screen.y);
  POINT pt = m.pos;
  UINT base = button_base(button);
  UINT vk = base_vk(base);
  UINT msg = ev == Event::Move ? WM_MOUSEMOVE : ev == Event::Down ? base : base + 1;
  // A capture window takes the event whatever lies under the pointer, even ahead of `on`. Hit
  // test, cursor, disabled check and activation are all skipped, and hit stays HTCLIENT, so the
  // window gets client messages whose coordinates may lie outside it.
  HWND capture = GetCapture();
  HWND target = capture;
  int hit = HTCLIENT;
  if (!target) {
    if (on) {
      target = on;  // its client area, whatever lies in front of it
    } else {
      target = WindowFromPoint(pt);
      if (!target) return false;
      hit = static_cast<int16_t>(wnd_send(target, WM_NCHITTEST, 0, MAKELONG(pt.x, pt.y)));
      // Each round moves to a window further back or to the parent. Only a child can pass the
      // point on; a transparent top-level window ends the event undelivered.
      while (hit == HTTRANSPARENT) {  // the window lets the one beneath it answer
        Wnd* w = wnd_get(target);
        if (!w || !is_child(w)) return false;
        target = beneath(target, pt);
        if (!target) return false;
        hit = static_cast<int16_t>(wnd_send(target, WM_NCHITTEST, 0, MAKELONG(pt.x, pt.y)));
      }
    }
    // The sends run window procedures, which may destroy windows, so the target is looked up again
    // after them, here and below.
    if (!wnd_get(target)) return false;
    // The event ends here: HTERROR lets the default WM_SETCURSOR answer beep on a press. Nothing
    // is queued and the button state stays as it was, yet the result is true.
    if (disabled_for_input(target)) {
      wnd_send(target, WM_SETCURSOR, target, MAKELONG(HTERROR, msg));
      return true;
    }
    wnd_send(target, WM_SETCURSOR, target, MAKELONG(hit, msg));
    if (!wnd_get(target)) return false;
  }
  // The button state changes with the event itself.
  BYTE* async = key_async_state();
  if (ev == Event::Down) {
    // Bit 0 is a toggle that flips only when the button goes from up to down; a second press
    // without a release leaves it alone.
    if (!(async[vk] & 0x80)) async[vk] ^= 0x01;
    async[vk] |= 0x80;
    input_note_press(vk);
  } else if (ev == Event::Up) {
    // Clears the down bit alone and keeps the toggle for the next press.
    async[vk] &= static_cast<BYTE>(~0x80);
  }
  if (ev == Event::Down && !capture) {
    HWND top = wnd_top_level(target);
    if (top && top != GetActiveWindow()) {
      // The client messages sit at a fixed distance from their non-client twins, 0x200 - 0xA0 =
      // 0x160, so WM_LBUTTONDOWN 0x201 becomes WM_NCLBUTTONDOWN 0xA1.
      UINT as_delivered = hit == HTCLIENT ? msg : static_cast<UINT>(msg - (WM_MOUSEMOVE - WM_NCMOUSEMOVE));
      int ma = static_cast<int16_t>(wnd_send(target, WM_MOUSEACTIVATE, top, MAKELONG(hit, as_delivered)));
      if ((ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) && wnd_get(top) && IsWindowVisible(top))
        wnd_activate(top, WA_CLICKACTIVE);
      // An eaten press is not queued and does not count towards a double click, but the button is
      // already marked as down.
      if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return true;
      if (!wnd_get(target)) return false;
    }
  }
  bool client = hit == HTCLIENT;
  if (ev == Event::Down) {
    Wnd* w = wnd_get(target);
    // Non-client areas always get double clicks; a client area gets them only if its class has
    // CS_DBLCLKS.
    bool wants = !client || (w && w->cls && (w->cls->wc.style & CS_DBLCLKS));
    int dx = abs(pt.x - m.last_pos.x), dy = abs(pt.y - m.last_pos.y);
    DWORD now = clock_now();
    // The time difference is unsigned, so it stays right when the clock wraps. With 500 ms,
    // presses at 1000 and 1500 pair up, while one at 1501 becomes the new first press. The
    // distance allowed is half the metric to either side.
    if (m.last_button == vk && m.last_window == target && now - m.last_time <= m.dblclick_ms &&
        dx <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 && dy <= GetSystemMetrics(SM_CYDOUBLECLK) / 2 && wants) {
      msg = base + 2;
      m.last_button = 0;  // a third press starts over
    } else {
      m.last_button = vk;
      m.last_window = target;
      m.last_time = now;
      m.last_pos = pt;
    }
  }
  WPARAM wp;
  LPARAM lp;
  // Client messages carry key flags and client coordinates; non-client ones carry the hit code and
  // screen coordinates.
  if (client) {
    POINT c = pt;
    ScreenToClient(target, &c);
    wp = mk_flags();
    lp = MAKELONG(c.x, c.y);
  } else {
    msg = static_cast<UINT>(msg - (WM_MOUSEMOVE - WM_NCMOUSEMOVE));
    wp = static_cast<WPARAM>(hit);
    lp = MAKELONG(pt.x, pt.y);
  }
  Wnd* w = wnd_get(target);
  if (!w || !w->task) return false;
  // The mouse message is queued, not sent, so a true result does not mean that the window has
  // handled it yet.
  w->task->input.push_back(MSG{target, msg, wp, lp, clock_now(), pt});
  return true;
}

}  // namespace

// Returns 0 for anything but a client button message, and then leaves *down unwritten.
UINT input_button_vk(UINT m, bool* down) {
  switch (m) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: *down = true; return VK_LBUTTON;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: *down = true; return VK_RBUTTON;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: *down = true; return VK_MBUTTON;
    case WM_LBUTTONUP: *down = false; return VK_LBUTTON;
    case WM_RBUTTONUP: *down = false; return VK_RBUTTON;
    case WM_MBUTTONUP: *down = false; return VK_MBUTTON;
  }
  return 0;
}

void input_note_press(UINT vk) { mouse().pressed[vk & 0xFF] = 1; }

// The default answers to mouse messages. True means the message is dealt with and *result holds
// the answer; false leaves it to the caller. *result is already 0 when a case returns without
// setting it.
bool input_default(HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* result) {
  Wnd* w = wnd_get(h);
  if (!w) return false;
  *result = 0;
  switch (m) {
    // The casts restore the sign of each coordinate, since a window may lie partly left of or
    // above the screen.
    case WM_NCHITTEST:
      *result = hit_test(h, POINT{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))});
      return true;
    case WM_SETCURSOR: {
      // The parent may set the cursor for its children.
      if (is_child(w) && wnd_send(w->parent, WM_SETCURSOR, wp, lp)) {
        *result = TRUE;
        return true;
      }
      // The low word is the hit code, signed because HTERROR is negative; the high word is the
      // mouse message that caused the call.
      int hit = static_cast<int16_t>(LOWORD(lp));
      if (hit == HTERROR) {
        if (button_down_message(HIWORD(lp))) MessageBeep(0);
      } else if (hit == HTCLIENT) {
        // A class without a cursor leaves the current shape alone, so the window can set its own.
        if (w->cls && w->cls->wc.hCursor) SetCursor(w->cls->wc.hCursor);
      } else {
        SetCursor(LoadCursor(0, sizing_cursor(hit)));
      }
      return true;
    }
    case WM_MOUSEACTIVATE:
      // The parent is asked first, which passes the question up the chain of children. A zero
      // answer counts as no decision, and the window then activates.
      if (is_child(w)) {
        LRESULT r = wnd_send(w->parent, WM_MOUSEACTIVATE, wp, lp);
        if (r) {
          *result = r;
          return true;
        }
      }
      *result = MA_ACTIVATE;
      return true;
    case WM_NCLBUTTONDOWN: {
      HWND top = wnd_top_level(h);
      // The hit code decides: the caption activates the top-level window if needed, and the two
      // boxes become system commands sent to the window itself. A maximized window gets SC_RESTORE
      // from its maximize box.
      switch (static_cast<int16_t>(wp)) {
        case HTCAPTION:
          if (top != GetActiveWindow()) wnd_activate(top, WA_CLICKACTIVE);
          break;
        case HTMINBUTTON: wnd_send(h, WM_SYSCOMMAND, SC_MINIMIZE, lp); break;
        case HTMAXBUTTON:
          wnd_send(h, WM_SYSCOMMAND, (w->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, lp);
          break;
      }
      return true;
    }
    case WM_NCLBUTTONDBLCLK:
      if (static_cast<int16_t>(wp) == HTSYSMENU) {
        wnd_send(h, WM_SYSCOMMAND, SC_CLOSE, lp);
      } else if (static_cast<int16_t>(wp) == HTCAPTION && (w->style & WS_MAXIMIZEBOX)) {
        wnd_send(h, WM_SYSCOMMAND, (w->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, lp);
      }
      return true;
    // Swallowed with result 0: these have no default action here.
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_NCMBUTTONDBLCLK: return true;
  }
  return false;
}

}  // namespace w16desk

using namespace w16desk;

// Starts at the desktop's children, so a point over the bare desktop gives 0 rather than the
// desktop's handle.
extern "C" HWND WindowFromPoint(POINT pt) {
  task_enter();
  return from_point(wnd_desktop(), pt);
}

// Looks one level deep and takes the point in the parent's client coordinates. Unlike
// WindowFromPoint it also returns hidden and disabled children. A point over no child gives the
// parent, and one outside the client area gives 0.
extern "C" HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  task_enter();
  Wnd* p = wnd_get(parent);
  if (!p) return 0;
  RECT cl;
  GetClientRect(parent, &cl);
  if (!PtInRect(&cl, pt)) return 0;
  for (HWND c : p->children) {
    Wnd* w = wnd_get(c);
    if (!w || w->destroying) continue;
    if (PtInRect(&w->rect, pt)) return c;
  }
  return parent;
}

extern "C" void GetCursorPos(LPPOINT point) {
  task_enter();
  if (point) *point = mouse().pos;
}

// Moves the pointer within the clip but queues no mouse message.
extern "C" void SetCursorPos(int16_t x, int16_t y) {
  task_enter();
  mouse().pos = clamp_pos(x, y);
}

extern "C" int16_t GetAsyncKeyState(int16_t vk) {
  task_enter();
  BYTE s = key_async_state()[vk & 0xFF];
  // Reading clears the press mark. If a key goes down and up between two calls, the first returns
  // 1 and the next 0; while it is held, the first returns 0x8001 and later ones 0x8000.
  BYTE& pressed = mouse().pressed[vk & 0xFF];
  int16_t r = static_cast<int16_t>(((s & 0x80) ? 0x8000 : 0) | (pressed ? 1 : 0));
  pressed = 0;
  return r;
}

extern "C" UINT GetDoubleClickTime(void) { return mouse().dblclick_ms; }

// Zero selects the default of 500 ms.
extern "C" void SetDoubleClickTime(UINT ms) { mouse().dblclick_ms = ms ? ms : 500; }

extern "C" BOOL SwapMouseButton(BOOL swap) {
  task_enter();
  bool old = std::exchange(mouse().swapped, swap != 0);
  return old ? TRUE : FALSE;
}

extern "C" void ClipCursor(LPCRECT rect) {
  task_enter();
  Mouse& m = mouse();
  if (!rect) {
    m.clipped = false;
  } else {
    RECT screen{0, 0, kScreenW, kScreenH};
    // Puts swapped edges in order, as IntersectRect would take such a rectangle for empty.
    RECT r{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
           std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
    if (!IntersectRect(&m.clip, &r, &screen)) m.clip = RECT{r.left, r.top, r.left, r.top};
    m.clipped = true;
  }
  // The pointer is pulled into the new limits at once, without waiting for the next move.
  m.pos = clamp_pos(m.pos.x, m.pos.y);
}

extern "C" void GetClipCursor(LPRECT rect) {
  task_enter();
  if (rect) *rect = mouse().clipped ? mouse().clip : RECT{0, 0, kScreenW, kScreenH};
}

namespace w16 {

// Turns a point relative to the client area, or else to the window's outer corner, into the screen
// point the mouse calls take.
POINT window_point(HWND window, int16_t x, int16_t y, bool client) {
  task_enter();
  POINT p{x, y};
  if (client) {
    ClientToScreen(window, &p);
  } else {
    RECT r = screen_rect(window);
    p.x = static_cast<int16_t>(r.left + x);
    p.y = static_cast<int16_t>(r.top + y);
  }
  return p;
}

// The button is only a filler: deliver does not use it for a move.
bool mouse_move(POINT screen) { return deliver(screen, Event::Move, MouseButton::Left); }

bool mouse_button(POINT screen, MouseButton button, bool down) {
  return deliver(screen, down ? Event::Down : Event::Up, button);
}

// The release is sent only if the press was accepted, so a failed click leaves no second event
// behind.
bool mouse_click(POINT screen, MouseButton button) {
  if (!deliver(screen, Event::Down, button)) return false;
  return deliver(screen, Event::Up, button);
}

bool mouse_double_click(POINT screen, MouseButton button) {
  return mouse_click(screen, button) && mouse_click(screen, button);
}

// The screen point is worked out once, before the first press, and stays the same if the window
// moves meanwhile.
bool mouse_click_on(HWND window, int16_t x, int16_t y, bool double_click) {
  task_enter();
  if (!wnd_get(window)) return false;
  POINT at = window_point(window, x, y, true);
  for (int i = 0; i < (double_click ? 2 : 1); ++i)
    if (!deliver(at, Event::Down, MouseButton::Left, window) || !deliver(at, Event::Up, MouseButton::Left, window))
      return false;
  return true;
}

// Forgets the last press. Without this, a click soon after another at the same spot would be
// paired with it into a double click.
void mouse_new_click() {
  task_enter();
  mouse().last_button = 0;
}

// The clip rectangle can keep its old value because clipped is off. Of the key state only the
// three buttons are cleared, toggle bits included; the other keys stay as they are.
void mouse_reset() {
  task_enter();
  Mouse& m = mouse();
  m.pos = POINT{kScreenW / 2, kScreenH / 2};
  m.clipped = false;
  m.dblclick_ms = 500;
  m.swapped = false;
  m.last_button = 0;
  memset(m.pressed, 0, sizeof m.pressed);
  BYTE* a = key_async_state();
  for (UINT vk : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON}) a[vk] = 0;
}

}  // namespace w16
