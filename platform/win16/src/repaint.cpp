// Repainting after a window moved, changed size, was shown or hidden: what
// the change uncovered is invalidated in the windows beneath, what it exposed
// of the window itself is invalidated in it, and the automatic screenshots of
// top-level windows are taken.
#include <algorithm>
#include <functional>
#include "desk.h"
#include "gdiint.h"
#include "win16/screenshot.h"

namespace w16desk {
namespace {

using w16gdi::Rects;

RECT window_rect(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r;
}

// The client area in screen coordinates.
RECT client_screen(HWND h) {
  RECT c;
  GetClientRect(h, &c);
  POINT o = geom_client_origin(h);
  OffsetRect(&c, o.x, o.y);
  return c;
}

void invalidate_screen_area(HWND h, const Rects& area) {
  if (!IsWindowVisible(h)) return;
  RECT cs = client_screen(h);
  for (const RECT& r : area) {
    RECT part;
    if (!IntersectRect(&part, &r, &cs)) continue;
    OffsetRect(&part, static_cast<int16_t>(-cs.left), static_cast<int16_t>(-cs.top));
    InvalidateRect(h, &part, TRUE);
  }
}

// The window and its visible descendants.
void each_in_tree(HWND top, const std::function<void(HWND)>& f) {
  f(top);
  std::vector<HWND> kids;
  wnd_children_snapshot(top, &kids);
  for (HWND k : kids)
    if (Wnd* w = wnd_get(k); w && (w->style & WS_VISIBLE)) each_in_tree(k, f);
}

// The uncovered area goes to the parent and to the siblings beneath the window.
void uncover(HWND h, const Rects& area) {
  Wnd* w = wnd_get(h);
  if (!w || area.empty()) return;
  HWND parent = w->parent;
  if (parent != wnd_desktop()) invalidate_screen_area(parent, area);
  std::vector<HWND> sibs;
  wnd_children_snapshot(parent, &sibs);
  auto at = std::find(sibs.begin(), sibs.end(), h);
  if (at == sibs.end()) return;
  for (auto it = at + 1; it != sibs.end(); ++it) {
    Wnd* s = wnd_get(*it);
    if (!s || s->destroying || !(s->style & WS_VISIBLE)) continue;
    each_in_tree(*it, [&](HWND x) { invalidate_screen_area(x, area); });
  }
}

bool above(const std::vector<HWND>& order, HWND a, HWND b) {
  auto ia = std::find(order.begin(), order.end(), a), ib = std::find(order.begin(), order.end(), b);
  return ia != order.end() && ib != order.end() && ia < ib;
}

}  // namespace

// A change of z-order: where a sibling now lies under the window (and did
// not), the window shows what the sibling covered; where a sibling now lies
// over it (and did not), the sibling shows what the window covered.
void repaint_restack(HWND h, const std::vector<HWND>& old_order) {
  Wnd* w = wnd_get(h);
  if (!w || !IsWindowVisible(h)) return;
  std::vector<HWND> now;
  wnd_children_snapshot(w->parent, &now);
  RECT mine = window_rect(h);
  for (HWND s : now) {
    Wnd* sw = wnd_get(s);
    if (s == h || !sw || sw->destroying || !(sw->style & WS_VISIBLE)) continue;
    bool was_above = above(old_order, s, h), is_above = above(now, s, h);
    if (was_above == is_above) continue;
    RECT theirs = window_rect(s), both;
    if (!IntersectRect(&both, &mine, &theirs)) continue;
    Rects area{both};
    each_in_tree(is_above ? s : h, [&](HWND x) { invalidate_screen_area(x, area); });
  }
}

void repaint_after_pos(HWND h, const RECT& old_screen, bool was_visible, UINT flags,
                       const std::vector<HWND>& old_order) {
  Wnd* w = wnd_get(h);
  if (!w || h == wnd_desktop()) return;
  bool visible = IsWindowVisible(h) && !w->destroying;
  RECT now = window_rect(h);
  bool sized = (flags & SWP_NOSIZE) == 0;
  if (!(flags & SWP_NOREDRAW)) {
    if (was_visible) {
      Rects gone{old_screen};
      if (visible) w16gdi::rgn_sub_rect(gone, now);
      uncover(h, gone);
    }
    if (visible && was_visible && !(flags & SWP_NOZORDER)) repaint_restack(h, old_order);
    if (visible && !was_visible) {
      each_in_tree(h, [](HWND x) { InvalidateRect(x, nullptr, TRUE); });
    } else if (visible && sized) {
      UINT cls = w->cls ? w->cls->wc.style : 0;
      RECT c;
      GetClientRect(h, &c);
      int old_w = old_screen.right - old_screen.left, old_h = old_screen.bottom - old_screen.top;
      bool wider = (now.right - now.left) != old_w, taller = (now.bottom - now.top) != old_h;
      if (((cls & CS_HREDRAW) && wider) || ((cls & CS_VREDRAW) && taller) || (flags & SWP_FRAMECHANGED)) {
        InvalidateRect(h, nullptr, TRUE);
      } else {
        // What lies beyond the old client size is new.
        RECT in = geom_nc_insets(w->style, w->exstyle, !(w->style & WS_CHILD) && w->menu);
        int16_t ow = static_cast<int16_t>(std::max(0, old_w - in.left - in.right));
        int16_t oh = static_cast<int16_t>(std::max(0, old_h - in.top - in.bottom));
        Rects fresh{c};
        w16gdi::rgn_sub_rect(fresh, RECT{0, 0, ow, oh});
        for (const RECT& r : fresh) InvalidateRect(h, &r, TRUE);
      }
    }
  }
  if (!(w->style & WS_CHILD) && visible) {
    if (!was_visible) w16::window_auto_screenshot(h, "shown");
    else if (sized) w16::window_auto_screenshot(h, "sized");
  }
}

}  // namespace w16desk
