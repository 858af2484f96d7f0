// Window geometry: the non-client model, positions and sizes, z-order,
// showing, iconic and zoomed states, coordinate mapping, rectangles and the
// fixed system metrics.
#include <algorithm>
#include "desk.h"
#include "win16/message.h"
#include "win16/window.h"

namespace w16desk {
namespace {

// Keeps each window's rectangle in its parent's client coordinates and derives the rest from it:
// the client area by taking off insets computed from the style bits, and screen positions by
// adding client origins up the parent chain. ShowWindow, SetWindowPos and its wrappers all end in
// geom_set_pos, which applies position, z-order and visibility between the two window-position
// messages and then asks for repainting. A message handler may destroy the window, so the pointer
// is looked up again from the handle after sends. The rectangle helpers at the end work on plain
// values.
constexpr int16_t kScreenW = 1024, kScreenH = 768;
constexpr int16_t kFrame = 4, kBorder = 1, kCaption = 20, kMenu = 18, kScroll = 16, kIcon = 32;

int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// A negative size counts as zero. The sums are made in int and then clamped, so x 32000 with width
// 1000 ends at 32767 and does not wrap to a negative edge.
RECT make_rect(int x, int y, int cx, int cy) {
  return RECT{clamp16(x), clamp16(y), clamp16(x + std::max(cx, 0)), clamp16(y + std::max(cy, 0))};
}

int frame_of(DWORD style, DWORD ex) {
  if (style & WS_THICKFRAME) return kFrame;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the comparison holds only for a dialog
  // frame without the border bit. A captioned window with no thick or modal frame falls through to
  // the 1-pixel border.
  if ((ex & WS_EX_DLGMODALFRAME) || (style & WS_CAPTION) == WS_DLGFRAME) return kFrame;
  return (style & WS_BORDER) ? kBorder : 0;
}

bool is_child(const Wnd* w) { return (w->style & WS_CHILD) != 0; }

// The area a window is placed in, with its origin at 0,0: the whole screen for top-level windows,
// otherwise the size of the parent's client area.
RECT parent_client(const Wnd* w) {
  Wnd* p = wnd_get(w->parent);
  if (!p || p->handle == wnd_desktop()) return RECT{0, 0, kScreenW, kScreenH};
  RECT c = geom_client_in_parent(p);
  return RECT{0, 0, static_cast<int16_t>(c.right - c.left), static_cast<int16_t>(c.bottom - c.top)};
}

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

RECT geom_nc_insets(DWORD style, DWORD ex, bool has_menu) {
  int f = frame_of(style, ex);
  RECT r{static_cast<int16_t>(f), static_cast<int16_t>(f), static_cast<int16_t>(f),
         static_cast<int16_t>(f)};
  // Both caption bits must be set, since a plain border shares one of them. With a thick frame,
  // caption, menu and vertical scroll bar the insets are left 4, top 4+20+18=42, right 4+16=20 and
  // bottom 4.
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += kCaption;
  // A child gets no menu bar height, even when its menu field is non-zero.
  if (has_menu && !(style & WS_CHILD)) r.top += kMenu;
  if (style & WS_VSCROLL) r.right += kScroll;
  if (style & WS_HSCROLL) r.bottom += kScroll;
  return r;
}

RECT geom_client_in_parent(const Wnd* w) {
  // A minimized window has no insets; its whole icon rectangle counts as client area.
  if (w->style & WS_MINIMIZE) return w->rect;
  RECT in = geom_nc_insets(w->style, w->exstyle, w->menu != 0);
  RECT c{static_cast<int16_t>(w->rect.left + in.left), static_cast<int16_t>(w->rect.top + in.top),
         static_cast<int16_t>(w->rect.right - in.right),
         static_cast<int16_t>(w->rect.bottom - in.bottom)};
  // When the insets are larger than the window, the client area collapses to zero size and never
  // turns inside out.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

// Recurses through the parents until the desktop or a handle that no longer resolves, both of
// which give 0,0. A thick-framed captioned window at (100,50) has its client origin at (104,74),
// and a borderless child at (10,10) inside it has (114,84).
POINT geom_client_origin(HWND h) {
  Wnd* w = wnd_get(h);
  if (!w || h == wnd_desktop()) return POINT{0, 0};
  POINT p = geom_client_origin(w->parent);
  RECT c = geom_client_in_parent(w);
  return POINT{static_cast<int16_t>(p.x + c.left), static_cast<int16_t>(p.y + c.top)};
}

void geom_place_new(Wnd* w, int16_t x, int16_t y, int16_t cx, int16_t cy) {
  bool overlapped = !(w->style & (WS_CHILD | WS_POPUP));
  // A default x decides y as well, and any y passed in is dropped. Overlapped windows step down in
  // a cascade: the first goes to 24,24, the eighth to 192,192, and the ninth starts again at
  // 24,24.
  if (x == CW_USEDEFAULT) {
    if (overlapped) {
      std::vector<HWND> tops;
      wnd_top_levels(&tops);
      int k = static_cast<int>((tops.size() - 1) % 8) + 1;  // this window is there already
      x = y = static_cast<int16_t>(24 * k);
    } else {
      x = y = 0;
    }
  }
  // A default width replaces the height too; child and popup windows get an empty rectangle.
  if (cx == CW_USEDEFAULT) {
    cx = overlapped ? 768 : 0;
    cy = overlapped ? 576 : 0;
  }
  w->rect = make_rect(x, y, cx, cy);
}

// The front of the children list is the top of the z-order and the back is the bottom.
void geom_zorder(Wnd* w, HWND after) {
  Wnd* p = wnd_get(w->parent);
  if (!p) return;
  auto& v = p->children;
  v.erase(std::remove(v.begin(), v.end(), w->handle), v.end());
  if (after == HWND_BOTTOM) {
    v.push_back(w->handle);
    return;
  }
  auto it = (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST)
                ? v.end()
                : std::find(v.begin(), v.end(), after);
  // Here end() means "put on top": it stands for the special handles and also for an `after` that
  // is not in the list. Otherwise the window goes right behind `after`: with A, B, C, placing C
  // after A gives A, C, B.
  v.insert(it == v.end() ? v.begin() : it + 1, w->handle);
}

void geom_send_size(HWND h, bool size, bool move) {
  Wnd* w = wnd_get(h);
  if (!w) return;
  RECT c = geom_client_in_parent(w);
  if (size) {
    WPARAM kind = (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED
                  : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    wnd_send(h, WM_SIZE, kind, MAKELONG(c.right - c.left, c.bottom - c.top));
  }
  // The WM_SIZE handler may have destroyed or resized the window, so both the pointer and the
  // client rectangle are fetched again before WM_MOVE.
  if (move && (w = wnd_get(h))) {
    c = geom_client_in_parent(w);
    wnd_send(h, WM_MOVE, 0, MAKELONG(c.left, c.top));
  }
}

void geom_set_pos(HWND h, HWND after, int16_t x, int16_t y, int16_t cx, int16_t cy, UINT flags) {
  Wnd* w = wnd_get(h);
  if (!w) return;
  WINDOWPOS pos{h, after, x, y, cx, cy, flags};
  // Parts that are not to change are filled with the current values, so the handler below sees
  // real coordinates, not the caller's unused arguments.
  if (flags & SWP_NOMOVE) {
    pos.x = w->rect.left;
    pos.y = w->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    pos.cx = static_cast<int16_t>(w->rect.right - w->rect.left);
    pos.cy = static_cast<int16_t>(w->rect.bottom - w->rect.top);
  }
  // The handler gets a pointer to pos and may edit it. From here on the code reads pos and
  // pos.flags, not the parameters.
  wnd_send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  if (!(w = wnd_get(h))) return;
  RECT old_screen;
  // Screen rectangle, visibility and sibling order must be taken before anything changes, because
  // repaint_after_pos needs the old state to compare with.
  GetWindowRect(h, &old_screen);
  bool was_visible = IsWindowVisible(h);
  std::vector<HWND> old_order;
  wnd_children_snapshot(w->parent, &old_order);
  RECT old_client = geom_client_in_parent(w);
  RECT old_rect = w->rect;
  if ((pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
    w->rect = make_rect(pos.x, pos.y, pos.cx, pos.cy);
  if (!(pos.flags & SWP_NOZORDER)) geom_zorder(w, pos.hwndInsertAfter);
  bool hidden_now = false;
  if (pos.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if ((pos.flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
    w->style &= ~WS_VISIBLE;
    hidden_now = true;
  }
  RECT client = geom_client_in_parent(w);
  // The flags reported afterwards describe what really happened to the client area, not what was
  // asked for. Moving a window to where it already is reports SWP_NOMOVE, while SWP_FRAMECHANGED
  // counts as a size change even at equal size.
  UINT reported = pos.flags;
  bool sized = (client.right - client.left) != (old_client.right - old_client.left) ||
               (client.bottom - client.top) != (old_client.bottom - old_client.top) ||
               (pos.flags & SWP_FRAMECHANGED);
  bool moved = client.left != old_client.left || client.top != old_client.top;
  if (!sized) reported |= SWP_NOSIZE;
  else reported &= ~SWP_NOSIZE;
  if (!moved) reported |= SWP_NOMOVE;
  else reported &= ~SWP_NOMOVE;
  (void)old_rect;
  // Only visible top-level windows that are not being destroyed are activated. This happens after
  // the style and rectangle are updated, so code run by the activation sees the new state.
  if (!(pos.flags & SWP_NOACTIVATE) && !is_child(w) && (w->style & WS_VISIBLE) && !w->destroying)
    wnd_activate(h);
  if (hidden_now && !is_child(w)) wnd_after_hide_or_destroy(h, w->owner, w->task);
  // Activation can run window code that destroys this window, so the handle is checked again
  // before the last message.
  if (!(w = wnd_get(h))) return;
  pos.flags = reported;
  wnd_send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  repaint_after_pos(h, old_screen, was_visible, reported, old_order);
}

}  // namespace w16desk

using namespace w16desk;

namespace {

// Resolves a handle for calls that change a window; the desktop is refused like a dead handle, so
// it cannot be moved or hidden.
Wnd* live(HWND h) {
  task_enter();
  Wnd* w = wnd_get(h);
  return w && h != wnd_desktop() ? w : nullptr;
}

// The rectangle of the window in a state; keeps the normal rectangle.
RECT state_rect(Wnd* w, DWORD state) {
  bool normal_now = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
  // Saved only when leaving the normal state. Going from minimized to maximized keeps the earlier
  // rectangle, so a later restore returns to the true normal position. The caller must therefore
  // call this before it changes the style bits.
  if (state && normal_now) w->restore = w->rect;
  RECT pc = parent_client(w);
  // The icon sits in the lower left corner of the parent area; for a top-level window that is
  // (0,736) to (32,768).
  if (state == WS_MINIMIZE) return RECT{0, static_cast<int16_t>(pc.bottom - kIcon), kIcon, pc.bottom};
  if (state == WS_MAXIMIZE) {
    int f = frame_of(w->style, w->exstyle);
    RECT in = geom_nc_insets(w->style, w->exstyle, w->menu != 0);
    (void)in;
    // The frame is pushed outside the parent area so that the inside fills it: a thick-framed
    // top-level window gets (-4,-4) to (1028,772).
    return RECT{static_cast<int16_t>(pc.left - f), static_cast<int16_t>(pc.top - f),
                static_cast<int16_t>(pc.right + f), static_cast<int16_t>(pc.bottom + f)};
  }
  return normal_now ? w->rect : w->restore;
}

}  // namespace

// Returns whether the window was visible before the call, not whether the call succeeded.
extern "C" BOOL ShowWindow(HWND h, int16_t cmd) {
  Wnd* w = live(h);
  if (!w) return FALSE;
  bool was = (w->style & WS_VISIBLE) != 0;
  if (cmd == SW_HIDE) {
    // Hiding a hidden window sends no messages.
    if (!was) return FALSE;
    wnd_send(h, WM_SHOWWINDOW, FALSE, 0);
    geom_set_pos(h, 0, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
  }
  // `change` says whether the command sets the minimized or maximized state at all. With it false,
  // as for SW_SHOW and SW_SHOWNA, the style bits and rectangle stay as they are.
  bool activate = true, change = true;
  DWORD state = 0;
  switch (cmd) {
    case SW_SHOWMINIMIZED: state = WS_MINIMIZE; break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: state = WS_MINIMIZE; activate = false; break;
    case SW_SHOWMAXIMIZED: state = WS_MAXIMIZE; break;
    case SW_SHOWNOACTIVATE: activate = false; break;
    case SW_SHOWNA: activate = false; change = false; break;
    case SW_SHOWNORMAL:
    case SW_RESTORE: break;
    default: change = false; break;  // SW_SHOW
  }
  DWORD old_state = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
  RECT r = w->rect;
  if (change && state != old_state) {
    r = state_rect(w, state);
    // The style bits switch before geom_set_pos runs, so its WM_WINDOWPOSCHANGING handler already
    // sees the new state, while w->rect still holds the old rectangle until then.
    w->style = (w->style & ~(WS_MINIMIZE | WS_MAXIMIZE)) | state;
  }
  if (!was) wnd_send(h, WM_SHOWWINDOW, TRUE, 0);
  if (!(w = wnd_get(h))) return was;
  UINT flags = SWP_NOZORDER | SWP_SHOWWINDOW;
  if (same_rect(r, w->rect) && state == old_state) flags |= SWP_NOMOVE | SWP_NOSIZE;
  if (state != old_state) flags |= SWP_FRAMECHANGED;
  if (!activate) flags |= SWP_NOACTIVATE;
  geom_set_pos(h, 0, r.left, r.top, static_cast<int16_t>(r.right - r.left),
               static_cast<int16_t>(r.bottom - r.top), flags);
  // SW_MINIMIZE does not activate the window, but if it was the active one the activation has to
  // pass on. SW_SHOWMINNOACTIVE skips this step.
  if (cmd == SW_MINIMIZE && GetActiveWindow() == h) {
    if ((w = wnd_get(h))) wnd_after_hide_or_destroy(h, w->owner, w->task);
  }
  return was;
}

extern "C" BOOL SetWindowPos(HWND h, HWND after, int16_t x, int16_t y, int16_t cx, int16_t cy,
                             UINT flags) {
  if (!live(h)) return FALSE;
  geom_set_pos(h, after, x, y, cx, cy, flags);
  return TRUE;
}

extern "C" BOOL MoveWindow(HWND h, int16_t x, int16_t y, int16_t cx, int16_t cy, BOOL repaint) {
  return SetWindowPos(h, 0, x, y, cx, cy,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

extern "C" BOOL BringWindowToTop(HWND h) {
  // SWP_NOACTIVATE is left out, so a visible top-level window is activated as well as raised.
  return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

extern "C" void GetWindowRect(HWND h, LPRECT rect) {
  task_enter();
  Wnd* w = wnd_get(h);
  if (!rect) return;
  if (!w) {
    *rect = RECT{0, 0, 0, 0};
    return;
  }
  // The stored rectangle is relative to the parent's client area, so the parent's origin, not the
  // window's own, is added.
  POINT o = geom_client_origin(w->parent);
  *rect = w->rect;
  if (h != wnd_desktop()) OffsetRect(rect, o.x, o.y);
}

extern "C" void GetClientRect(HWND h, LPRECT rect) {
  task_enter();
  Wnd* w = wnd_get(h);
  if (!rect) return;
  *rect = RECT{0, 0, 0, 0};
  if (!w) return;
  RECT c = geom_client_in_parent(w);
  rect->right = static_cast<int16_t>(c.right - c.left);
  rect->bottom = static_cast<int16_t>(c.bottom - c.top);
}

extern "C" void ClientToScreen(HWND h, LPPOINT p) {
  task_enter();
  if (!p || !wnd_get(h)) return;
  POINT o = geom_client_origin(h);
  p->x = static_cast<int16_t>(p->x + o.x);
  p->y = static_cast<int16_t>(p->y + o.y);
}

extern "C" void ScreenToClient(HWND h, LPPOINT p) {
  task_enter();
  if (!p || !wnd_get(h)) return;
  POINT o = geom_client_origin(h);
  p->x = static_cast<int16_t>(p->x - o.x);
  p->y = static_cast<int16_t>(p->y - o.y);
}

// A null handle stands for screen coordinates. Points go up to the screen by one origin and down
// by the other: from origin (100,50) to origin (30,20), the point (5,5) becomes (75,35).
extern "C" void MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  task_enter();
  if (!points) return;
  POINT a = from ? geom_client_origin(from) : POINT{0, 0};
  POINT b = to ? geom_client_origin(to) : POINT{0, 0};
  for (UINT i = 0; i < count; ++i) {
    points[i].x = static_cast<int16_t>(points[i].x + a.x - b.x);
    points[i].y = static_cast<int16_t>(points[i].y + a.y - b.y);
  }
}

// The reverse of taking the client area: the same insets are added outwards. A client of (0,0) to
// (200,100) with a thick frame and caption but no menu becomes (-4,-24) to (204,104).
extern "C" void AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style) {
  if (!rect) return;
  RECT in = geom_nc_insets(style, ex_style, menu != 0);
  rect->left = static_cast<int16_t>(rect->left - in.left);
  rect->top = static_cast<int16_t>(rect->top - in.top);
  rect->right = static_cast<int16_t>(rect->right + in.right);
  rect->bottom = static_cast<int16_t>(rect->bottom + in.bottom);
}

extern "C" void AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  AdjustWindowRectEx(rect, style, menu, 0);
}

extern "C" int16_t GetSystemMetrics(int16_t index) {
  // The position in the table is the metric's index, so an unused entry must stay as a 0 to keep
  // the later ones in place. Indexes outside the table also give 0.
  static const int16_t values[] = {
      kScreenW, kScreenH, kScroll, kScroll, kCaption, kBorder, kBorder, kFrame, kFrame,  // 0-8
      kScroll, kScroll, kIcon, kIcon, 32, 32, kMenu, kScreenW, kScreenH - kCaption,    // 9-17
      0, 1, kScroll, kScroll, 0, 0, 0, 0, 0, 0,                                          // 18-27
      100, 28, 18, 18, kFrame, kFrame, 100, 28, 4, 4, 64, 64, 0, 0, 0};                  // 28-42
  if (index < 0 || static_cast<size_t>(index) >= sizeof values / sizeof values[0]) return 0;
  return values[index];
}

// ---- Rectangles ----------------------------------------------------------------

extern "C" void SetRect(LPRECT r, int16_t l, int16_t t, int16_t rt, int16_t b) {
  if (r) *r = RECT{l, t, rt, b};
}
extern "C" void SetRectEmpty(LPRECT r) {
  if (r) *r = RECT{0, 0, 0, 0};
}
extern "C" void CopyRect(LPRECT dst, LPCRECT src) {
  if (dst && src) *dst = *src;
}
// A null pointer counts as empty, and so does a rectangle whose edges are equal or reversed.
extern "C" BOOL IsRectEmpty(LPCRECT r) { return !r || r->right <= r->left || r->bottom <= r->top; }
// The right and bottom edges are outside: with left 0 and right 10, x 9 is in and x 10 is not.
extern "C" BOOL PtInRect(LPCRECT r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
// Each edge is clamped on its own, so near the limit the width can shrink: 32000 to 32500 moved by
// 500 becomes 32500 to 32767.
extern "C" void OffsetRect(LPRECT r, int16_t dx, int16_t dy) {
  if (!r) return;
  *r = RECT{clamp16(r->left + dx), clamp16(r->top + dy), clamp16(r->right + dx), clamp16(r->bottom + dy)};
}
// Negative amounts shrink the rectangle and can reverse its edges, which IsRectEmpty then reports
// as empty.
extern "C" void InflateRect(LPRECT r, int16_t dx, int16_t dy) {
  if (!r) return;
  *r = RECT{clamp16(r->left - dx), clamp16(r->top - dy), clamp16(r->right + dx), clamp16(r->bottom + dy)};
}
extern "C" BOOL IntersectRect(LPRECT dst, LPCRECT a, LPCRECT b) {
  if (!dst || !a || !b) return FALSE;
  // Built in a local first, so dst may be the same rectangle as a or b. Rectangles that only touch
  // share no points and count as empty.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *dst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}
extern "C" BOOL UnionRect(LPRECT dst, LPCRECT a, LPCRECT b) {
  if (!dst || !a || !b) return FALSE;
  // An empty rectangle is ignored, so one at 0,0 does not stretch the result to the origin. If
  // both are empty, dst gets a copy of b and the result is FALSE.
  if (IsRectEmpty(a)) *dst = *b;
  else if (IsRectEmpty(b)) *dst = *a;
  else
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  return !IsRectEmpty(dst);
}
// Two null pointers do not compare as equal.
extern "C" BOOL EqualRect(LPCRECT a, LPCRECT b) { return a && b && same_rect(*a, *b); }
