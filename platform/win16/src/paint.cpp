// Painting: update regions, WM_PAINT, BeginPaint/EndPaint, and the capture
// of a window into a PNG file.
#include <algorithm>
#include <functional>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include "paint.h"
#include "win16/controls.h"
#include "gdiint.h"
#include "win16/menu.h"
#include "win16/screenshot.h"
#include "win16/syscolor.h"

using namespace w16desk;
using namespace w16gdi;

namespace {

// A window being captured: DCs of it and its descendants draw here.
struct Capture {
  // A top-level window: paint_window_capture compares it with the wnd_top_level of the window that
  // asks.
  HWND top;
  POINT origin;  // screen position of the window rectangle
  Surface surface;
};
// Null when no capture runs. window_screenshot sets it under the GDI lock and puts the former
// value back, so that captures may nest.
Capture* g_capture = nullptr;

RECT client_box(HWND h) {
  RECT c;
  GetClientRect(h, &c);
  return c;
}

// Adds the area, in client coordinates and cut to the client box, to the update region of this
// window alone; invalidate_children deals with the children. A null area means the whole client
// area. The erase flag is only raised here, so a later call without erase does not cancel an
// earlier request for it.
void invalidate(Wnd* w, const Rects* area, bool erase) {
  RECT box = client_box(w->handle);
  Rects add = area ? *area : Rects{box};
  for (RECT r : add) {
    r = rect_and(r, box);
    rgn_or_rect(w->update, r);
  }
  if (erase && !add.empty()) w->update_erase = true;
}

// A null area empties the whole region. The erase request lives as long as some part is still
// invalid and falls with the last of it.
void validate(Wnd* w, const Rects* area) {
  if (!area) {
    w->update.clear();
  } else {
    for (const RECT& r : *area) rgn_sub_rect(w->update, r);
  }
  if (w->update.empty()) w->update_erase = false;
}

// Every window of the tree under `top` (itself first), each before its
// children, siblings from the bottom of the z-order.
void walk(HWND top, const std::function<void(HWND)>& f) {
  f(top);
  // The list is taken after f has run on the window, and each child is looked up again before its
  // turn, because f may send messages whose handlers destroy windows.
  std::vector<HWND> kids;
  wnd_children_snapshot(top, &kids);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (wnd_get(*it)) walk(*it, f);
}

// Copies the rectangles under the GDI lock, so the caller can use them after the lock is released.
// A handle that is no region gives an empty list, which invalidates nothing.
Rects region_of(HRGN h) {
  Guard g(gdi_lock());
  Obj* o = obj_get(h, Kind::Region);
  return o ? o->rgn : Rects{};
}

// The system colour a class brush names (COLOR_... + 1).
COLORREF standard_colour(int index) { return syscolor(index); }

// Fills the DC's clip with the window's class brush; false without one.
bool erase_with_class_brush(HWND h, HDC dc) {
  Wnd* w = wnd_get(h);
  if (!w || !w->cls || !w->cls->wc.hbrBackground) return false;
  HBRUSH b = w->cls->wc.hbrBackground;
  RECT c = client_box(h);
  Guard g(gdi_lock());
  // The class background is either a brush handle or a small number, a system colour index plus
  // one: COLOR_WINDOW is 5, so a class stores 6 and 6 - 1 gives the colour back. The real brush is
  // tried first, and only the brush made here is deleted.
  if (obj_get(b, Kind::Brush)) {
    FillRect(dc, &c, b);
  } else if (b <= 32) {
    HBRUSH solid = CreateSolidBrush(standard_colour(b - 1));
    FillRect(dc, &c, solid);
    DeleteObject(solid);
  }
  return true;
}

// Makes a DC of kind Paint whose clip is the given region in client coordinates. The caller owns
// it: EndPaint frees the one from BeginPaint, and erase_if_pending frees its own. Returns 0 when
// no DC can be made.
HDC paint_dc(HWND h, const Rects& region) {
  Guard g(gdi_lock());
  HDC dc = dc_new(DCKind::Paint, h);
  if (!dc) return 0;
  DC* d = dc_get(dc);
  dc_aim_window(d, h, true);
  dc_select_clip(d, &region);
  return dc;
}

// Draws the parts outside the client area in window coordinates, with 0,0 at the corner of the
// window rectangle. Only window_screenshot uses it, just before it paints the client area of the
// same window.
void draw_non_client(HWND h) {
  Wnd* w = wnd_get(h);
  if (!w) return;
  RECT in = geom_nc_insets(w->style, w->exstyle, !(w->style & WS_CHILD) && w->menu);
  RECT wr;
  GetWindowRect(h, &wr);
  int16_t W = static_cast<int16_t>(wr.right - wr.left), H = static_cast<int16_t>(wr.bottom - wr.top);
  // Without insets there is no frame, bar or caption to draw. Leaving here, before the DC and the
  // brushes are made, means there is nothing to release.
  if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0) return;
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  // A child is drawn in the active colours whatever window is active; a top-level window only when
  // it is the active one.
  bool active = wnd_top_level(h) == GetActiveWindow() || (w->style & WS_CHILD);
  HBRUSH grey = CreateSolidBrush(syscolor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER));
  HBRUSH navy = CreateSolidBrush(syscolor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  HBRUSH black = CreateSolidBrush(syscolor(COLOR_WINDOWFRAME));
  HBRUSH menu_brush = CreateSolidBrush(syscolor(COLOR_MENU));
  RECT all{0, 0, W, H};
  // The frame: everything outside the client area, then the parts on it.
  RECT client{in.left, in.top, static_cast<int16_t>(W - in.right), static_cast<int16_t>(H - in.bottom)};
  // With the client area cut out of the clip, the grey fill reaches only the border around it.
  // Selecting region 0 afterwards lifts that clip for the outline and the parts that follow.
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  FillRect(dc, &all, grey);
  SelectClipRgn(dc, 0);
  FrameRect(dc, &all, black);
  // WS_CAPTION contains both WS_BORDER and WS_DLGFRAME, so the dialog frame is chosen only when
  // WS_BORDER is absent; a captioned window without a thick frame gets a border of 1.
  int frame = (w->style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME)
              : (w->style & WS_DLGFRAME) && !(w->style & WS_BORDER) ? GetSystemMetrics(SM_CXDLGFRAME)
              : (w->style & WS_BORDER) ? 1 : 0;
  // The top of the next strip. The caption moves it down by its height, so the menu bar lands
  // below the caption, or directly under the frame when there is none.
  int top = frame;
  // Both bits of WS_CAPTION must be set. Testing for a nonzero result would give a caption to a
  // window that has only a border.
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    int cy = GetSystemMetrics(SM_CYCAPTION);
    RECT cap{static_cast<int16_t>(frame), static_cast<int16_t>(top), static_cast<int16_t>(W - frame),
             static_cast<int16_t>(top + cy)};
    FillRect(dc, &cap, navy);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, syscolor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    DrawText(dc, w->text.c_str(), -1, &cap, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    // The boxes the hit test knows, SM_CXSIZE wide: the system menu at the
    // left (a bar), maximize at the right (an up triangle), minimize left of
    // it (a down triangle).
    int bw = GetSystemMetrics(SM_CXSIZE);
    HBRUSH face = CreateSolidBrush(syscolor(COLOR_BTNFACE));
    HBRUSH ink = CreateSolidBrush(syscolor(COLOR_BTNTEXT));
    // Draws one caption button at x, as high as the caption, and returns its rectangle so that the
    // symbol can be placed in it.
    auto box = [&](int x) {
      RECT b{static_cast<int16_t>(x), cap.top, static_cast<int16_t>(x + bw), cap.bottom};
      FillRect(dc, &b, face);
      FrameRect(dc, &b, black);
      RECT in = b;
      InflateRect(&in, -1, -1);
      paint_bevel(dc, in, 2, true);
      return b;
    };
    // Row i is 2i + 1 pixels wide, and h is a quarter of the box height. In a box from 0 to 20, h
    // is 5: the up triangle fills rows 6 to 10, widening downwards, and the down triangle rows 14
    // to 10, widening upwards.
    auto triangle = [&](const RECT& b, bool up) {
      int cx = (b.left + b.right) / 2, h = (b.bottom - b.top) / 4;
      for (int i = 0; i < h; ++i) {
        int y = up ? b.top + h + 1 + i : b.bottom - h - 1 - i;
        RECT row{static_cast<int16_t>(cx - i), static_cast<int16_t>(y), static_cast<int16_t>(cx + i + 1),
                 static_cast<int16_t>(y + 1)};
        FillRect(dc, &row, ink);
      }
    };
    if (w->style & WS_SYSMENU) {
      RECT b = box(cap.left);
      int my = (b.top + b.bottom) / 2;
      RECT bar{static_cast<int16_t>(b.left + 3), static_cast<int16_t>(my - 1), static_cast<int16_t>(b.right - 3),
               static_cast<int16_t>(my + 1)};
      FillRect(dc, &bar, ink);
    }
    // The left edge of the boxes placed so far. Without a maximize box the minimize box therefore
    // takes the place in the corner.
    int right = cap.right;
    if (w->style & WS_MAXIMIZEBOX) {
      right -= bw;
      triangle(box(right), true);
    }
    if (w->style & WS_MINIMIZEBOX) {
      right -= bw;
      triangle(box(right), false);
    }
    DeleteObject(face);
    DeleteObject(ink);
    top += cy;
  }
  if (!(w->style & WS_CHILD) && w->menu) {
    RECT bar{static_cast<int16_t>(frame), static_cast<int16_t>(top), static_cast<int16_t>(W - frame),
             static_cast<int16_t>(top + GetSystemMetrics(SM_CYMENU))};
    FillRect(dc, &bar, menu_brush);
    // The items, left to right, each its text with 8 pixels on either side.
    HMENU menu = w->menu;
    int16_t count = GetMenuItemCount(menu);
    int x = bar.left;
    SetBkMode(dc, TRANSPARENT);
    // Items that would start beyond the right end of the bar are not drawn; separators and items
    // without text take up no room.
    for (int16_t i = 0; i < count && x < bar.right; ++i) {
      UINT state = GetMenuState(menu, i, MF_BYPOSITION);
      if (state & MF_SEPARATOR) continue;
      char text[128];
      int16_t n = GetMenuString(menu, i, text, sizeof text, MF_BYPOSITION);
      if (n <= 0) continue;
      RECT item{static_cast<int16_t>(x + 8), bar.top, bar.right, bar.bottom};
      SetTextColor(dc, syscolor((state & MF_GRAYED) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
      // This call only measures: it sets item.right to the end of the text. It may change the top
      // and bottom too, so both are set back to the bar before the second call centres the text in
      // it.
      DrawText(dc, text, n, &item, DT_SINGLELINE | DT_VCENTER | DT_CALCRECT);
      item.top = bar.top;
      item.bottom = bar.bottom;
      DrawText(dc, text, n, &item, DT_SINGLELINE | DT_VCENTER);
      // For a text 30 pixels wide with x at 1, the text runs from 9 to 39 and x becomes 47, so the
      // next text starts at 55.
      x = item.right + 8;
    }
  }
  // The window's own scroll bars beside and below the client area: an arrow
  // box at either end, the thumb at the position within the range, and the
  // size box where both meet.
  bool vs = w->style & WS_VSCROLL, hs = w->style & WS_HSCROLL;
  if (vs || hs) {
    HBRUSH face = CreateSolidBrush(syscolor(COLOR_BTNFACE));
    HBRUSH track = CreateSolidBrush(syscolor(COLOR_SCROLLBAR));
    HBRUSH ink = CreateSolidBrush(syscolor(COLOR_BTNTEXT));
    auto boxed = [&](RECT b) {
      FillRect(dc, &b, face);
      FrameRect(dc, &b, black);
    };
    auto arrow = [&](RECT b, int dir) {  // 0 up, 1 down, 2 left, 3 right
      boxed(b);
      // Line i is 2i + 1 pixels long, with the tip at i = 0 on the side the arrow points to. For a
      // box 16 wide n is 4, and the up arrow runs from a single pixel at cy - 2 to a row of 7 at
      // cy + 1.
      int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2, n = (b.right - b.left) / 4;
      for (int i = 0; i < n; ++i) {
        RECT r;
        if (dir < 2) {
          int y = dir == 0 ? cy - n / 2 + i : cy + n / 2 - i;
          r = {static_cast<int16_t>(cx - i), static_cast<int16_t>(y), static_cast<int16_t>(cx + i + 1),
               static_cast<int16_t>(y + 1)};
        } else {
          int x = dir == 2 ? cx - n / 2 + i : cx + n / 2 - i;
          r = {static_cast<int16_t>(x), static_cast<int16_t>(cy - i), static_cast<int16_t>(x + 1),
               static_cast<int16_t>(cy + i + 1)};
        }
        FillRect(dc, &r, ink);
      }
    };
    // Gives the start of the thumb, or -1 when the range is empty or the track has no room to move
    // in. With from 16, length 100, size 16 and position 25 in 0 to 100, room is 84, the offset 25
    // * 84 / 100 = 21 and the result 37. Multiplying before dividing keeps the fraction from being
    // lost.
    auto thumb_at = [&](int bar, int from, int length, int size) {
      int16_t lo = 0, hi = 0;
      GetScrollRange(h, bar, &lo, &hi);
      int pos = GetScrollPos(h, bar);
      int room = length - size;
      return hi > lo && room > 0 ? from + static_cast<int>(static_cast<long>(pos - lo) * room / (hi - lo)) : -1;
    };
    if (vs) {
      int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYVSCROLL);
      RECT bar{client.right, client.top, static_cast<int16_t>(client.right + cx), client.bottom};
      FillRect(dc, &bar, track);
      arrow({bar.left, bar.top, bar.right, static_cast<int16_t>(bar.top + cy)}, 0);
      arrow({bar.left, static_cast<int16_t>(bar.bottom - cy), bar.right, bar.bottom}, 1);
      // The length passed is the track between the two arrow boxes, so the thumb cannot cover them
      // while the position is within its range.
      int t = thumb_at(SB_VERT, bar.top + cy, bar.bottom - bar.top - 2 * cy, cy);
      if (t >= 0) boxed({bar.left, static_cast<int16_t>(t), bar.right, static_cast<int16_t>(t + cy)});
    }
    if (hs) {
      int cx = GetSystemMetrics(SM_CXHSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
      RECT bar{client.left, client.bottom, client.right, static_cast<int16_t>(client.bottom + cy)};
      FillRect(dc, &bar, track);
      arrow({bar.left, bar.top, static_cast<int16_t>(bar.left + cx), bar.bottom}, 2);
      arrow({static_cast<int16_t>(bar.right - cx), bar.top, bar.right, bar.bottom}, 3);
      int t = thumb_at(SB_HORZ, bar.left + cx, bar.right - bar.left - 2 * cx, cx);
      if (t >= 0) boxed({static_cast<int16_t>(t), bar.top, static_cast<int16_t>(t + cx), bar.bottom});
    }
    if (vs && hs) {
      RECT size{client.right, client.bottom, static_cast<int16_t>(client.right + GetSystemMetrics(SM_CXVSCROLL)),
                static_cast<int16_t>(client.bottom + GetSystemMetrics(SM_CYHSCROLL))};
      FillRect(dc, &size, face);
    }
    DeleteObject(face);
    DeleteObject(track);
    DeleteObject(ink);
  }
  DeleteObject(grey);
  DeleteObject(navy);
  DeleteObject(black);
  DeleteObject(menu_brush);
  ReleaseDC(h, dc);
}

// Repaints the whole client area before it returns: everything is marked invalid, with erase, and
// WM_PAINT is sent directly instead of waiting for the message loop.
void paint_now(HWND h) {
  if (Wnd* w = wnd_get(h)) invalidate(w, nullptr, true);
  wnd_send(h, WM_PAINT, 0, 0);
  // A window that did not paint (no handler, nothing validated) is painted
  // as DefWindowProc would.
  Wnd* w = wnd_get(h);
  // The window is looked up again because its handler may have destroyed it. BeginPaint empties
  // the update region, so a handler that called it leaves nothing to do here unless it invalidated
  // the window again.
  if (w && !w->update.empty()) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    // BeginPaint has already sent WM_ERASEBKGND. fErase is still set only if the window asked for
    // an erase and its handler returned 0.
    if (dc && ps.fErase) erase_with_class_brush(h, dc);
    EndPaint(h, &ps);
  }
}

}  // namespace

namespace w16gdi {
// Gives the surface and its screen origin to DCs of windows in the captured tree. On false both
// outputs are left untouched.
bool paint_window_capture(HWND window, Surface** target, POINT* origin) {
  if (!g_capture || wnd_top_level(window) != g_capture->top) return false;
  *target = &g_capture->surface;
  *origin = g_capture->origin;
  return true;
}
}  // namespace w16gdi

namespace w16desk {

// Builds a WM_PAINT message for the first visible window of the task that has an invalid part.
// Nothing is removed: the same window is found again until BeginPaint or a validate call empties
// its region.
bool paint_take(Task* t, HWND hwnd, UINT first, UINT last, MSG* out) {
  // Two zeros mean no filter. Otherwise WM_PAINT, 0x000F, must lie in the range, so a filter for
  // keyboard messages from 0x0100 up finds nothing.
  if ((first || last) && (WM_PAINT < first || WM_PAINT > last)) return false;
  std::vector<HWND> tops;
  wnd_top_levels(&tops);
  HWND found = 0;
  for (HWND top : tops) {
    walk(top, [&](HWND h) {
      Wnd* w = wnd_get(h);
      // walk cannot be stopped halfway, so once a window is found the remaining callbacks return
      // at once and the first one is kept.
      if (found || !w || w->task != t || w->update.empty()) return;
      if (hwnd && h != hwnd) return;
      if (IsWindowVisible(h)) found = h;
    });
    if (found) break;
  }
  if (!found) return false;
  *out = MSG{found, WM_PAINT, 0, 0, clock_now(), {0, 0}};
  return true;
}

// Draws one-pixel rings inwards from the edge of r. Raised has light at the top and left and dark
// at the bottom and right; sunken has only the dark top and left.
void paint_bevel(HDC dc, const RECT& r, int width, bool raised) {
  HBRUSH light = CreateSolidBrush(syscolor(COLOR_BTNHIGHLIGHT));
  HBRUSH dark = CreateSolidBrush(syscolor(COLOR_BTNSHADOW));
  auto line = [&](int l, int t, int rr, int b, HBRUSH brush) {
    RECT x{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(rr), static_cast<int16_t>(b)};
    if (x.right > x.left && x.bottom > x.top) FillRect(dc, &x, brush);
  };
  for (int i = 0; i < width; ++i) {
    int l = r.left + i, t = r.top + i, rr = r.right - i, b = r.bottom - i;
    // A ring needs two pixels each way. A 5 by 5 rectangle with width 4 gets rings of 5 and 3 and
    // stops at 1.
    if (rr - l < 2 || b - t < 2) break;
    if (raised) {
      // The four strips do not overlap: the bottom one takes both lower corners and the right one
      // the upper right corner, so those stay dark.
      line(l, b - 1, rr, b, dark);       // bottom
      line(rr - 1, t, rr, b - 1, dark);  // right
      line(l, t, rr - 1, t + 1, light);  // top
      line(l, t + 1, l + 1, b - 1, light);  // left
    } else {
      line(l, t, rr, t + 1, dark);
      line(l, t + 1, l + 1, b, dark);
    }
  }
  DeleteObject(light);
  DeleteObject(dark);
}

// Can serve as a plain query because paint_take leaves the update regions as they are.
bool paint_pending(Task* t) {
  MSG m;
  return paint_take(t, 0, 0, 0, &m);
}

// True means the message was handled and result is set; for other messages result is left alone.
bool paint_default(HWND hwnd, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair draws nothing but the background, yet it is needed: BeginPaint empties the update
      // region, and without that paint_take would report the same window again and again.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      *result = 0;
      return true;
    }
    // The result goes back to BeginPaint: 1 says the background is done, 0, for a class without a
    // brush, leaves fErase set.
    case WM_ERASEBKGND:
      *result = erase_with_class_brush(hwnd, static_cast<HDC>(wParam)) ? 1 : 0;
      return true;
    default: return false;
  }
}

}  // namespace w16desk

namespace {
// A window without WS_CLIPCHILDREN paints over its children, so what is made
// invalid in it is made invalid in the children it covers too (the area in
// the window's client coordinates; each child's own rule goes on below it).
void invalidate_children(Wnd* w, const Rects& area, bool erase) {
  if (w->style & WS_CLIPCHILDREN) return;
  std::vector<HWND> kids;
  wnd_children_snapshot(w->handle, &kids);
  POINT at = geom_client_origin(w->handle);
  for (HWND k : kids) {
    Wnd* c = wnd_get(k);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    POINT o = geom_client_origin(k);
    Rects mine;
    RECT box = client_box(k);
    for (RECT r : area) {
      // From the window's client coordinates to the child's, by way of the screen. With client
      // origins 100,50 and 120,70 the offset is -20,-20, so the point 30,30 becomes 10,10 in the
      // child.
      OffsetRect(&r, static_cast<int16_t>(at.x - o.x), static_cast<int16_t>(at.y - o.y));
      r = rect_and(r, box);
      if (!rect_empty(r)) mine.push_back(r);
    }
    if (mine.empty()) continue;
    invalidate(c, &mine, erase);
    // Passes on the part already cut to the child, so a grandchild is marked only where its parent
    // shows the area.
    invalidate_children(c, mine, erase);
  }
}

void invalidate_area(Wnd* w, const Rects* area, bool erase) {
  invalidate(w, area, erase);
  invalidate_children(w, area ? *area : Rects{client_box(w->handle)}, erase);
}
}  // namespace

extern "C" void InvalidateRect(HWND window, LPCRECT rect, BOOL erase) {
  task_enter();
  // A null window marks all windows of every top-level tree whole. walk reaches the children
  // itself, so WS_CLIPCHILDREN makes no difference here.
  if (!window) {
    std::vector<HWND> tops;
    wnd_top_levels(&tops);
    for (HWND t : tops)
      walk(t, [&](HWND h) {
        if (Wnd* w = wnd_get(h)) invalidate(w, nullptr, erase);
      });
    return;
  }
  Wnd* w = wnd_get(window);
  if (!w || window == wnd_desktop()) return;
  if (rect) {
    // The corners may come in any order: 50,40,10,20 is taken as 10,20,50,40.
    Rects r{RECT{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                 std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)}};
    invalidate_area(w, &r, erase);
  } else {
    invalidate_area(w, nullptr, erase);
  }
}

// Acts on this window alone. Unlike InvalidateRect, it leaves the update regions of the children
// as they are.
extern "C" void ValidateRect(HWND window, LPCRECT rect) {
  task_enter();
  Wnd* w = wnd_get(window);
  if (!w) return;
  if (!rect) return validate(w, nullptr);
  Rects r{*rect};
  validate(w, &r);
}

extern "C" void InvalidateRgn(HWND window, HRGN region, BOOL erase) {
  task_enter();
  Wnd* w = wnd_get(window);
  if (!w) return;
  if (!region) return invalidate_area(w, nullptr, erase);
  Rects r = region_of(region);
  invalidate_area(w, &r, erase);
}

extern "C" void ValidateRgn(HWND window, HRGN region) {
  task_enter();
  Wnd* w = wnd_get(window);
  if (!w) return;
  if (!region) return validate(w, nullptr);
  Rects r = region_of(region);
  validate(w, &r);
}

namespace {
// WM_ERASEBKGND now, when asked and pending.
void erase_if_pending(HWND h, Wnd* w) {
  if (!w->update_erase || w->update.empty()) return;
  // The erase is clipped to the update region but does not empty it, so WM_PAINT is still due.
  // Only the erase flag falls, and only if the handler returned nonzero, which keeps BeginPaint
  // from erasing a second time.
  HDC dc = paint_dc(h, w->update);
  if (!dc) return;
  if (wnd_send(h, WM_ERASEBKGND, dc, 0)) {
    if (Wnd* again = wnd_get(h)) again->update_erase = false;
  }
  Guard g(gdi_lock());
  dc_free(dc);
}
}  // namespace

extern "C" BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase) {
  task_enter();
  Wnd* w = wnd_get(window);
  if (!w) return FALSE;
  if (erase) erase_if_pending(window, w);
  // The erase sends a message whose handler may destroy the window, so the old pointer must not be
  // used after it.
  w = wnd_get(window);
  if (!w) return FALSE;
  if (rect) *rect = rgn_box(w->update);
  return w->update.empty() ? FALSE : TRUE;
}

extern "C" int16_t GetUpdateRgn(HWND window, HRGN region, BOOL erase) {
  task_enter();
  Wnd* w = wnd_get(window);
  if (!w) return ERROR;
  if (erase) erase_if_pending(window, w);
  w = wnd_get(window);
  Guard g(gdi_lock());
  Obj* o = obj_get(region, Kind::Region);
  if (!w || !o) return ERROR;
  // Replaces the contents of the caller's region, which must already exist. The window's own
  // update region stays pending.
  o->rgn = w->update;
  return rgn_kind(o->rgn);
}

// The window's WM_PAINT when its update region is not empty, then each of its
// descendants' (parents first), so that a form refreshed as a whole is drawn
// whole when the call returns.
extern "C" void UpdateWindow(HWND window) {
  task_enter();
  if (!wnd_get(window) || !IsWindowVisible(window)) return;
  walk(window, [](HWND h) {
    Wnd* w = wnd_get(h);
    // Checked when the turn of each window comes, since painting a parent may validate, invalidate
    // or hide the windows after it.
    if (w && !w->update.empty() && IsWindowVisible(h)) wnd_send(h, WM_PAINT, 0, 0);
  });
}

extern "C" HDC BeginPaint(HWND window, LPPAINTSTRUCT ps) {
  task_enter();
  Wnd* w = wnd_get(window);
  if (!w || !ps) return 0;
  // Both values are saved before validate clears them. Emptying the region before any message is
  // sent means that what a handler invalidates during the erase or the painting is kept for the
  // next WM_PAINT.
  Rects region = w->update;
  bool erase = w->update_erase;
  validate(w, nullptr);
  HDC dc = paint_dc(window, region);
  if (!dc) return 0;
  memset(ps, 0, sizeof *ps);
  ps->hdc = dc;
  ps->rcPaint = rgn_box(region);
  ps->fErase = FALSE;
  // TRUE tells the caller to paint the background itself: an erase was wanted and the handler
  // returned 0. Without a pending erase no message is sent and fErase stays FALSE.
  if (erase) ps->fErase = wnd_send(window, WM_ERASEBKGND, dc, 0) ? FALSE : TRUE;
  return dc;
}

extern "C" void EndPaint(HWND, const PAINTSTRUCT FAR* ps) {
  if (!ps) return;
  Guard g(gdi_lock());
  DC* d = dc_get(ps->hdc);
  // The update region was already emptied by BeginPaint, so only the DC is left to give back. The
  // kind is checked so that a DC from GetDC is not freed here.
  if (d && d->kind == DCKind::Paint) dc_free(ps->hdc);
}

namespace w16 {

// Captures the whole top-level window, even when a child is given. The picture comes from sending
// paint messages, so the program's own handlers run during the call.
bool window_screenshot(HWND window, const char* path) {
  task_enter();
  if (!wnd_get(window) || window == wnd_desktop()) return false;
  HWND top = wnd_top_level(window);
  RECT wr;
  GetWindowRect(top, &wr);
  auto* cap = new Capture;
  cap->top = top;
  cap->origin = POINT{wr.left, wr.top};
  // At least one pixel each way, so a window of no size still gives a surface.
  cap->surface.make(std::max(1, wr.right - wr.left), std::max(1, wr.bottom - wr.top), false,
                    RGB(255, 255, 255));
  // A capture that is already running is kept here and put back at the end. The lock covers only
  // the switch and not the painting in between.
  Capture* outer;
  {
    Guard g(gdi_lock());
    outer = g_capture;
    g_capture = cap;
  }
  // Does not use walk, because a hidden child must be left out together with everything below it.
  // Parents come before children and lower siblings before upper ones, so that what lies on top is
  // drawn last.
  std::function<void(HWND)> shoot = [&](HWND h) {
    draw_non_client(h);
    paint_now(h);
    caret_draw_for_capture(h);
    std::vector<HWND> kids;
    wnd_children_snapshot(h, &kids);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      Wnd* k = wnd_get(*it);
      if (k && (k->style & WS_VISIBLE)) shoot(*it);
    }
  };
  shoot(top);
  bool ok;
  {
    Guard g(gdi_lock());
    g_capture = outer;
    ok = png_write(cap->surface, path);
    // A DC still aimed at the capture draws nothing from now on.
    for (unsigned i = 0; i < kMaxDCs; ++i)
      if (DC* d = dc_get(static_cast<HDC>(kFirstDC + i)); d && d->target == &cap->surface) {
        // The surface is deleted with cap just below. A DC that the program still holds would
        // otherwise point into freed memory.
        d->target = &screen_surface();
        d->bounds = RECT{0, 0, 0, 0};
      }
  }
  delete cap;
  return ok;
}

bool window_auto_screenshot(HWND hwnd, const char* event) {
  task_enter();
  static unsigned count = 0;
  const char* dir = getenv("KV_SCREENSHOTS");
  if (!dir || !*dir || !event || !wnd_get(hwnd)) return false;
  char name[64];
  // Event "open" on window 0x0042 gives /0001-0042-open.png for the first picture. The number
  // rises even when writing the file fails, and a name over 63 characters is cut.
  snprintf(name, sizeof name, "/%04u-%04X-%s.png", ++count, wnd_top_level(hwnd), event);
  return window_screenshot(hwnd, (std::string(dir) + name).c_str());
}

}  // namespace w16

extern "C" BOOL RedrawWindow(HWND window, LPCRECT rect, HRGN region, UINT flags) {
  task_enter();
  // The desktop itself is skipped in the first loop, so without RDW_ALLCHILDREN a null window
  // invalidates nothing.
  if (!window) window = wnd_desktop();
  if (!wnd_get(window)) return FALSE;
  // The area in the window's client coordinates, and on the screen.
  Rects area = region ? region_of(region) : rect ? Rects{*rect} : Rects{client_box(window)};
  POINT at = geom_client_origin(window);
  std::vector<HWND> targets;
  if (flags & RDW_ALLCHILDREN) walk(window, [&](HWND h) { targets.push_back(h); });
  else targets.push_back(window);
  // All regions are changed before any message is sent, so a handler run by the second loop finds
  // every target already marked. That loop looks the windows up again, since a handler may destroy
  // some of them.
  for (HWND h : targets) {
    Wnd* w = wnd_get(h);
    if (!w || h == wnd_desktop()) continue;
    POINT o = geom_client_origin(h);
    Rects mine = area;
    for (RECT& r : mine) OffsetRect(&r, static_cast<int16_t>(at.x - o.x), static_cast<int16_t>(at.y - o.y));
    // RDW_INVALIDATE wins when both flags are given. The rectangles need no cutting here, because
    // invalidate cuts them to each client box.
    if (flags & RDW_INVALIDATE) invalidate(w, &mine, (flags & RDW_ERASE) != 0);
    else if (flags & RDW_VALIDATE) validate(w, &mine);
    if (flags & RDW_NOERASE) w->update_erase = false;
  }
  for (HWND h : targets) {
    Wnd* w = wnd_get(h);
    if (!w) continue;
    if (flags & (RDW_ERASENOW | RDW_UPDATENOW)) erase_if_pending(h, w);
    // UpdateWindow also goes through the descendants, so later targets may have nothing left to
    // paint.
    if (flags & RDW_UPDATENOW) UpdateWindow(h);
  }
  return TRUE;
}

extern "C" void ScrollWindow(HWND window, int16_t dx, int16_t dy, LPCRECT rect, LPCRECT clip) {
  task_enter();
  Wnd* w = wnd_get(window);
  if (!w || window == wnd_desktop()) return;
  RECT area = rect ? *rect : client_box(window);
  if (clip) area = rect_and(area, *clip);
  if (rect_empty(area)) return;
  int16_t cw = static_cast<int16_t>(area.right - area.left), ch = static_cast<int16_t>(area.bottom - area.top);
  // The pixels move through a copy, so that source and target may overlap.
  HDC dc = GetDC(window);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP copy = CreateCompatibleBitmap(dc, cw, ch);
  HGDIOBJ old = SelectObject(mem, copy);
  BitBlt(mem, 0, 0, cw, ch, dc, area.left, area.top, SRCCOPY);
  // Set after the copy out and before the copy back, so pixels that move past the edge of the area
  // are dropped instead of drawn over what lies beside it.
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  BitBlt(dc, static_cast<int16_t>(area.left + dx), static_cast<int16_t>(area.top + dy), cw, ch, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(copy);
  DeleteDC(mem);
  ReleaseDC(window, dc);
  // What was invalid moves along; what the move uncovered becomes invalid.
  for (RECT& r : w->update) OffsetRect(&r, dx, dy);
  rgn_and_rect(w->update, client_box(window));
  RECT moved = area;
  OffsetRect(&moved, dx, dy);
  Rects uncovered{area};
  // An area of 0,0,100,80 scrolled by dy = -10 moves to 0,-10,100,70, which leaves the strip
  // 0,70,100,80 to be painted.
  rgn_sub_rect(uncovered, moved);
  invalidate(w, &uncovered, true);
  if (!rect) {  // the children move with the whole client area
    std::vector<HWND> kids;
    // Works on a copy of the list, as SetWindowPos may send messages that change the children. The
    // two zeros are ignored because of SWP_NOSIZE.
    wnd_children_snapshot(window, &kids);
    for (HWND k : kids)
      if (Wnd* c = wnd_get(k))
        SetWindowPos(k, 0, static_cast<int16_t>(c->rect.left + dx), static_cast<int16_t>(c->rect.top + dy), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}
