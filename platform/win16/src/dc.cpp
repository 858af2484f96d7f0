// Display contexts: the DC table, window, screen and memory DCs, their
// attributes, SaveDC/RestoreDC, map modes and clipping.
#include <algorithm>
#include <stdlib.h>
#include "desk.h"
#include "gdiint.h"

namespace w16gdi {
namespace {

// Keeps a fixed table of DCs, whose handles are slot numbers counted from kFirstDC, and the
// attributes of each in a DCState. Logical points pass through the window and viewport origins and
// extents to device points, which count from the DC's origin on its surface: the screen, a
// window's capture or a memory DC's bitmap. A DCState, live or saved, counts as a selection of the
// objects it names, so copying or dropping one needs a matching hold. The exported calls take
// gdi_lock before using the table; the dc_ functions take no lock and rely on the caller.
DC g_dcs[kMaxDCs];

// Every DCState holding an object counts as a selection of it.
void hold(DCState& s, int delta) {
  for (HGDIOBJ h : {s.pen, s.brush, s.font, s.bitmap, s.palette})
    if (Obj* o = obj_get(h)) o->selected += delta;
}

// Saved states are released too, since a program may free the DC without restoring them. The blank
// DC then marks the slot as free.
void release_all(DC* d) {
  hold(d->st, -1);
  for (DCState& s : d->saved) hold(s, -1);
  *d = DC{};
}

// Works in 64 bits and rounds halves away from zero: 7 * 1 / 2 gives 4, -7 * 1 / 2 gives -4. A
// zero divisor gives 0.
int32_t muldiv_round(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  int64_t n = a * b;
  if ((n < 0) != (c < 0)) return static_cast<int32_t>((n - c / 2) / c);
  return static_cast<int32_t>((n + c / 2) / c);
}

// Makes both axes of MM_ISOTROPIC the same scale by shrinking the viewport extent of the larger
// one and keeping its sign. Window 100 by 100 with viewport 200 by -50 compares 20000 with 5000,
// so x becomes 50 and the viewport 50 by -50.
void iso_adjust(DCState& s) {
  if (s.map != MM_ISOTROPIC || !s.wext.x || !s.wext.y) return;
  int64_t rx = int64_t(abs(s.vext.x)) * abs(s.wext.y);  // compare |vx/wx| with |vy/wy|
  int64_t ry = int64_t(abs(s.vext.y)) * abs(s.wext.x);
  if (rx > ry) {
    int v = muldiv_round(abs(s.wext.x), abs(s.vext.y), abs(s.wext.y));
    s.vext.x = static_cast<int16_t>(s.vext.x < 0 ? -v : v);
  } else if (ry > rx) {
    int v = muldiv_round(abs(s.wext.y), abs(s.vext.x), abs(s.wext.x));
    s.vext.y = static_cast<int16_t>(s.vext.y < 0 ? -v : v);
  }
}

void set_fixed_extents(DCState& s) {
  Metrics m = metrics();
  int per_inch = 0;
  switch (s.map) {
    case MM_LOMETRIC: per_inch = 254; break;
    case MM_HIMETRIC: per_inch = 2540; break;
    case MM_LOENGLISH: per_inch = 100; break;
    case MM_HIENGLISH: per_inch = 1000; break;
    case MM_TWIPS: per_inch = 1440; break;
    default: break;
  }
  if (s.map == MM_TEXT) {
    s.wext = POINT{1, 1};
    s.vext = POINT{1, 1};
  } else if (per_inch) {
    s.wext = POINT{static_cast<int16_t>(per_inch), static_cast<int16_t>(per_inch)};
    // The viewport extent is the pixels in the same inch, negative in y so that y grows upwards.
    // In MM_LOENGLISH at 96 dpi, 100 units are 96 pixels across and -96 down.
    s.vext = POINT{static_cast<int16_t>(m.dpi_x), static_cast<int16_t>(-m.dpi_y)};
  } else if (s.map == MM_ISOTROPIC) {
    iso_adjust(s);
  }
}

DWORD pack(POINT p) { return static_cast<DWORD>(MAKELONG(p.x, p.y)); }

// The drawable rectangle in device points, counted from the DC's origin. It need not start at 0:
// bounds from 100 with an origin of 90 start at 10.
RECT device_area(DC* d) {
  if (d->kind == DCKind::Memory) {
    Surface* s = dc_surface(d);
    return s ? RECT{0, 0, static_cast<int16_t>(s->w), static_cast<int16_t>(s->h)} : RECT{};
  }
  RECT b = d->bounds;
  OffsetRect(&b, static_cast<int16_t>(-d->origin.x), static_cast<int16_t>(-d->origin.y));
  return b;
}

// Runs `f` on the DC's state; `fail` for an unknown DC.
template <class T, class F>
T with_state(HDC h, T fail, F f) {
  // The lock is held while f runs, so f can read and change the state as one step.
  Guard g(gdi_lock());
  DC* d = dc_get(h);
  return d ? f(d->st) : fail;
}

}  // namespace

DC* dc_get(HDC h) {
  if (h < kFirstDC || h >= kFirstDC + kMaxDCs) return nullptr;
  DC& d = g_dcs[h - kFirstDC];
  return d.used ? &d : nullptr;
}

// Takes the first free slot, or returns 0 when the table is full. The surface of a window or
// screen DC is not set here; the caller must aim it with dc_aim_window.
HDC dc_new(DCKind kind, HWND window) {
  for (unsigned i = 0; i < kMaxDCs; ++i)
    if (!g_dcs[i].used) {
      DC& d = g_dcs[i];
      d = DC{};
      d.used = true;
      d.kind = kind;
      d.window = window;
      d.st.pen = stock(BLACK_PEN);
      d.st.brush = stock(WHITE_BRUSH);
      d.st.font = stock(SYSTEM_FONT);
      d.st.bitmap = kind == DCKind::Memory ? default_bitmap() : 0;
      d.st.palette = stock(DEFAULT_PALETTE);
      hold(d.st, 1);
      return static_cast<HDC>(kFirstDC + i);
    }
  return 0;
}

void dc_free(HDC h) {
  if (DC* d = dc_get(h)) release_all(d);
}

Surface& screen_surface() {
  static Surface* s = [] {
    auto* n = new Surface;
    n->make(kScreenW, kScreenH, false, RGB(0, 128, 128));  // the desktop's colour
    return n;
  }();
  return *s;
}

Surface* dc_surface(DC* d) {
  if (d->kind == DCKind::Memory) {
    // Looked up at each call, so it follows whatever bitmap is selected; null if that bitmap no
    // longer exists.
    Obj* b = obj_get(d->st.bitmap, Kind::Bitmap);
    return b ? &b->bits : nullptr;
  }
  return d->target;
}

void dc_aim_window(DC* d, HWND hwnd, bool client) {
  using namespace w16desk;
  // Start with the whole screen, which stands for no window, an unknown one or the desktop.
  d->target = &screen_surface();
  d->origin = POINT{0, 0};
  d->bounds = RECT{0, 0, static_cast<int16_t>(kScreenW), static_cast<int16_t>(kScreenH)};
  Wnd* w = hwnd ? wnd_get(hwnd) : nullptr;
  if (!w || hwnd == wnd_desktop()) return;
  // The area on the screen: the client area or the whole window, inside the
  // client area of every ancestor.
  RECT area;
  if (client) {
    POINT o = geom_client_origin(hwnd);
    RECT c;
    GetClientRect(hwnd, &c);
    area = RECT{o.x, o.y, static_cast<int16_t>(o.x + c.right), static_cast<int16_t>(o.y + c.bottom)};
  } else {
    GetWindowRect(hwnd, &area);
  }
  // The origin is the corner before any cutting, so device point 0,0 stays on it when a parent
  // hides that part.
  POINT dev{area.left, area.top};
  // A child cannot draw outside the client area of a parent at any level, so each is cut in, in
  // screen coordinates, up to the desktop.
  for (HWND p = w->parent; p && p != wnd_desktop();) {
    Wnd* pw = wnd_get(p);
    if (!pw) break;
    POINT o = geom_client_origin(p);
    RECT c;
    GetClientRect(p, &c);
    OffsetRect(&c, o.x, o.y);
    area = rect_and(area, c);
    p = pw->parent;
  }
  Surface* cap = nullptr;
  POINT cap_origin{0, 0};
  if (paint_window_capture(hwnd, &cap, &cap_origin)) {
    d->target = cap;
    // Area and origin move together into the capture's coordinates; moving just one would shift
    // the drawing against its bounds.
    OffsetRect(&area, static_cast<int16_t>(-cap_origin.x), static_cast<int16_t>(-cap_origin.y));
    dev.x = static_cast<int16_t>(dev.x - cap_origin.x);
    dev.y = static_cast<int16_t>(dev.y - cap_origin.y);
  }
  RECT whole{0, 0, static_cast<int16_t>(d->target->w), static_cast<int16_t>(d->target->h)};
  d->bounds = rect_and(area, whole);
  d->origin = dev;
}

// Clipped with an empty list means nothing can be drawn, while not clipped means the whole device
// area. The region is copied, so later changes to the region object do not reach the DC.
void dc_select_clip(DC* d, const Rects* rgn) {
  if (!rgn) {
    d->st.clipped = false;
    d->st.clip.clear();
    return;
  }
  d->st.clipped = true;
  d->st.clip = *rgn;
  rgn_and_rect(d->st.clip, device_area(d));
}

// With extents of 100 to 96 and a viewport origin of 10, x = 50 gives 48 + 10 = 58.
POINT lp_to_dp(const DCState& s, int x, int y) {
  return POINT{static_cast<int16_t>(muldiv_round(x - s.worg.x, s.vext.x, s.wext.x) + s.vorg.x),
               static_cast<int16_t>(muldiv_round(y - s.worg.y, s.vext.y, s.wext.y) + s.vorg.y)};
}

// Rounding makes this an inexact inverse: at 100 to 96, logical 12 goes to device 12 and comes
// back as 13.
POINT dp_to_lp(const DCState& s, int x, int y) {
  return POINT{static_cast<int16_t>(muldiv_round(x - s.vorg.x, s.wext.x, s.vext.x) + s.worg.x),
               static_cast<int16_t>(muldiv_round(y - s.vorg.y, s.wext.y, s.vext.y) + s.worg.y)};
}

// A length ignores the origins, and abs drops the sign of a flipped axis.
int len_to_dp_x(const DCState& s, int n) { return abs(muldiv_round(n, s.vext.x, s.wext.x)); }
int len_to_dp_y(const DCState& s, int n) { return abs(muldiv_round(n, s.vext.y, s.wext.y)); }

// Sorts the corners, because a negative extent swaps top and bottom.
RECT rect_to_dp(const DCState& s, int l, int t, int r, int b) {
  POINT a = lp_to_dp(s, l, t), z = lp_to_dp(s, r, b);
  return RECT{std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x), std::max(a.y, z.y)};
}

}  // namespace w16gdi

using namespace w16gdi;

extern "C" HDC GetDC(HWND window) {
  if (window && !w16desk::wnd_get(window)) return 0;
  Guard g(gdi_lock());
  HDC h = dc_new(window ? DCKind::Window : DCKind::Screen, window);
  if (h) dc_aim_window(dc_get(h), window, true);
  return h;
}

extern "C" HDC GetWindowDC(HWND window) {
  if (window && !w16desk::wnd_get(window)) return 0;
  Guard g(gdi_lock());
  HDC h = dc_new(window ? DCKind::Window : DCKind::Screen, window);
  if (h) dc_aim_window(dc_get(h), window, false);
  return h;
}

extern "C" HDC GetDCEx(HWND window, HRGN region, DWORD flags) {
  HDC h = (flags & DCX_WINDOW) ? GetWindowDC(window) : GetDC(window);
  Guard g(gdi_lock());
  Obj* r = obj_get(region, Kind::Region);
  DC* d = dc_get(h);
  // Without a valid region, or without either flag, the plain DC is returned. When both flags are
  // set, the intersection wins.
  if (d && r && (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN))) {
    Rects clip{device_area(d)};
    if (flags & DCX_INTERSECTRGN) rgn_and(clip, r->rgn);
    else
      for (const RECT& x : r->rgn) rgn_sub_rect(clip, x);
    dc_select_clip(d, &clip);
  }
  return h;
}

extern "C" int16_t ReleaseDC(HWND, HDC dc) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  // Memory DCs go through DeleteDC; a paint DC is refused by both calls.
  if (!d || d->kind == DCKind::Memory || d->kind == DCKind::Paint) return 0;
  release_all(d);
  return 1;
}

extern "C" HDC CreateCompatibleDC(HDC dc) {
  Guard g(gdi_lock());
  // The given DC is just checked; the new one takes nothing from it.
  if (dc && !dc_get(dc)) return 0;
  return dc_new(DCKind::Memory, 0);
}

extern "C" BOOL DeleteDC(HDC dc) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d || d->kind == DCKind::Paint) return FALSE;
  release_all(d);
  return TRUE;
}

extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ h) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  Obj* o = obj_get(h);
  if (!d || !o) return 0;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case Kind::Pen: slot = &d->st.pen; break;
    case Kind::Brush: slot = &d->st.brush; break;
    case Kind::Font: slot = &d->st.font; break;
    case Kind::Bitmap:
      // Only a memory DC takes a bitmap, and a bitmap is in one DC at a time.
      if (d->kind != DCKind::Memory) return 0;
      // Reselecting the DC's own bitmap and sharing a stock one are both allowed.
      if (h != d->st.bitmap && o->selected > 0 && !o->stock) return 0;
      slot = &d->st.bitmap;
      break;
    // Selecting a region sets the clip and returns the kind of region that results, not an old
    // handle.
    case Kind::Region: dc_select_clip(d, &o->rgn); return rgn_kind(d->st.clip);
    case Kind::Palette: return 0;
  }
  HGDIOBJ old = *slot;
  // Dropping the old before counting the new leaves the count unchanged when both are the same
  // object.
  if (Obj* p = obj_get(old)) --p->selected;
  *slot = h;
  ++o->selected;
  // The new bitmap may be smaller, so the clip is cut again to its area.
  if (o->kind == Kind::Bitmap && d->st.clipped) dc_select_clip(d, &d->st.clip);
  return old;
}

extern "C" int16_t SaveDC(HDC dc) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return 0;
  d->saved.push_back(d->st);
  // The same objects are now named by two states, so they are counted once more.
  hold(d->st, 1);
  return static_cast<int16_t>(d->saved.size());
}

extern "C" BOOL RestoreDC(HDC dc, int16_t level) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return FALSE;
  int n = static_cast<int>(d->saved.size());
  // With 3 saved levels, -1 means level 3 and -2 means level 2; 0 and levels beyond the stack are
  // refused below.
  int target = level < 0 ? n + 1 + level : level;
  if (target < 1 || target > n) return FALSE;
  hold(d->st, -1);
  // The saved state's count passes to the live one, so it needs no hold. Restoring level 2 of 3
  // takes saved[1], releases saved[2] and leaves one level.
  d->st = d->saved[target - 1];
  for (int i = target; i < n; ++i) hold(d->saved[i], -1);
  d->saved.resize(target - 1);
  return TRUE;
}

extern "C" COLORREF SetBkColor(HDC dc, COLORREF c) {
  // The failure value is not 0, which would read as black.
  return with_state(dc, COLORREF(0x80000000u), [&](DCState& s) { return std::exchange(s.bk, c); });
}
extern "C" COLORREF GetBkColor(HDC dc) { return with_state(dc, COLORREF(0), [](DCState& s) { return s.bk; }); }
extern "C" COLORREF SetTextColor(HDC dc, COLORREF c) {
  return with_state(dc, COLORREF(0x80000000u), [&](DCState& s) { return std::exchange(s.text, c); });
}
extern "C" COLORREF GetTextColor(HDC dc) {
  return with_state(dc, COLORREF(0), [](DCState& s) { return s.text; });
}
extern "C" int16_t SetBkMode(HDC dc, int16_t mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return with_state(dc, int16_t(0), [&](DCState& s) { return std::exchange(s.bk_mode, mode); });
}
extern "C" int16_t GetBkMode(HDC dc) { return with_state(dc, int16_t(0), [](DCState& s) { return s.bk_mode; }); }
extern "C" UINT SetTextAlign(HDC dc, UINT align) {
  return with_state(dc, UINT(0), [&](DCState& s) { return std::exchange(s.align, align); });
}
extern "C" UINT GetTextAlign(HDC dc) { return with_state(dc, UINT(0), [](DCState& s) { return s.align; }); }
extern "C" int16_t SetROP2(HDC dc, int16_t mode) {
  if (mode < R2_BLACK || mode > R2_WHITE) return 0;
  return with_state(dc, int16_t(0), [&](DCState& s) { return std::exchange(s.rop2, mode); });
}
extern "C" int16_t GetROP2(HDC dc) { return with_state(dc, int16_t(0), [](DCState& s) { return s.rop2; }); }
extern "C" int16_t SetStretchBltMode(HDC dc, int16_t mode) {
  if (mode < BLACKONWHITE || mode > COLORONCOLOR) return 0;
  return with_state(dc, int16_t(0), [&](DCState& s) { return std::exchange(s.stretch, mode); });
}
extern "C" int16_t GetStretchBltMode(HDC dc) {
  return with_state(dc, int16_t(0), [](DCState& s) { return s.stretch; });
}
extern "C" int16_t SetTextCharacterExtra(HDC dc, int16_t extra) {
  // 0x8000 marks failure because 0 is an ordinary spacing.
  return with_state(dc, int16_t(0x8000), [&](DCState& s) { return std::exchange(s.char_extra, extra); });
}
extern "C" int16_t GetTextCharacterExtra(HDC dc) {
  return with_state(dc, int16_t(0x8000), [](DCState& s) { return s.char_extra; });
}
extern "C" DWORD SetBrushOrg(HDC dc, int16_t x, int16_t y) {
  return with_state(dc, DWORD(0), [&](DCState& s) { return pack(std::exchange(s.brush_org, POINT{x, y})); });
}
extern "C" DWORD GetBrushOrg(HDC dc) { return with_state(dc, DWORD(0), [](DCState& s) { return pack(s.brush_org); }); }

extern "C" int16_t SetMapMode(HDC dc, int16_t mode) {
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  return with_state(dc, int16_t(0), [&](DCState& s) {
    int16_t old = std::exchange(s.map, mode);
    // Switching into an isotropic or anisotropic mode keeps the extents the
    // DC had (so a fixed mode's scale carries over); every other mode has its own.
    set_fixed_extents(s);
    return old;
  });
}
extern "C" int16_t GetMapMode(HDC dc) { return with_state(dc, int16_t(0), [](DCState& s) { return s.map; }); }

extern "C" DWORD SetWindowOrg(HDC dc, int16_t x, int16_t y) {
  return with_state(dc, DWORD(0), [&](DCState& s) { return pack(std::exchange(s.worg, POINT{x, y})); });
}
extern "C" DWORD GetWindowOrg(HDC dc) { return with_state(dc, DWORD(0), [](DCState& s) { return pack(s.worg); }); }
extern "C" DWORD SetViewportOrg(HDC dc, int16_t x, int16_t y) {
  return with_state(dc, DWORD(0), [&](DCState& s) { return pack(std::exchange(s.vorg, POINT{x, y})); });
}
extern "C" DWORD GetViewportOrg(HDC dc) { return with_state(dc, DWORD(0), [](DCState& s) { return pack(s.vorg); }); }
extern "C" DWORD OffsetWindowOrg(HDC dc, int16_t dx, int16_t dy) {
  return with_state(dc, DWORD(0), [&](DCState& s) {
    POINT old = s.worg;
    s.worg = POINT{static_cast<int16_t>(old.x + dx), static_cast<int16_t>(old.y + dy)};
    return pack(old);
  });
}
extern "C" DWORD OffsetViewportOrg(HDC dc, int16_t dx, int16_t dy) {
  return with_state(dc, DWORD(0), [&](DCState& s) {
    POINT old = s.vorg;
    s.vorg = POINT{static_cast<int16_t>(old.x + dx), static_cast<int16_t>(old.y + dy)};
    return pack(old);
  });
}

namespace {
// An extent is set only in the two scaled modes, and never to zero.
DWORD set_extent(HDC dc, POINT DCState::*field, int16_t x, int16_t y) {
  return with_state(dc, DWORD(0), [&](DCState& s) {
    // The old extent is returned even when the new one is refused.
    POINT old = s.*field;
    if ((s.map == MM_ISOTROPIC || s.map == MM_ANISOTROPIC) && x && y) {
      s.*field = POINT{x, y};
      // In MM_ISOTROPIC a change of the window extent can also shrink the viewport extent, so
      // programs should set the window extent first.
      iso_adjust(s);
    }
    return pack(old);
  });
}
}  // namespace

extern "C" DWORD SetWindowExt(HDC dc, int16_t x, int16_t y) { return set_extent(dc, &DCState::wext, x, y); }
extern "C" DWORD GetWindowExt(HDC dc) { return with_state(dc, DWORD(0), [](DCState& s) { return pack(s.wext); }); }
extern "C" DWORD SetViewportExt(HDC dc, int16_t x, int16_t y) { return set_extent(dc, &DCState::vext, x, y); }
extern "C" DWORD GetViewportExt(HDC dc) { return with_state(dc, DWORD(0), [](DCState& s) { return pack(s.vext); }); }

extern "C" BOOL LPtoDP(HDC dc, LPPOINT pts, int16_t count) {
  if (!pts || count < 0) return FALSE;
  return with_state(dc, BOOL(FALSE), [&](DCState& s) {
    for (int i = 0; i < count; ++i) pts[i] = lp_to_dp(s, pts[i].x, pts[i].y);
    return BOOL(TRUE);
  });
}

extern "C" BOOL DPtoLP(HDC dc, LPPOINT pts, int16_t count) {
  if (!pts || count < 0) return FALSE;
  return with_state(dc, BOOL(FALSE), [&](DCState& s) {
    for (int i = 0; i < count; ++i) pts[i] = dp_to_lp(s, pts[i].x, pts[i].y);
    return BOOL(TRUE);
  });
}

extern "C" int16_t SelectClipRgn(HDC dc, HRGN region) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return ERROR;
  if (!region) {
    dc_select_clip(d, nullptr);
    // No region removes the clip and opens the whole DC area again.
    return SIMPLEREGION;
  }
  Obj* o = obj_get(region, Kind::Region);
  if (!o) return ERROR;
  dc_select_clip(d, &o->rgn);
  return rgn_kind(d->st.clip);
}

namespace {
// The clip region (the whole DC when it has none) changed by a logical rectangle.
int16_t clip_with_rect(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b,
                       void (*change)(Rects&, const RECT&)) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return ERROR;
  Rects cur = d->st.clipped ? d->st.clip : Rects{device_area(d)};
  // The rectangle arrives in logical units, while the clip is kept in device points.
  change(cur, rect_to_dp(d->st, l, t, r, b));
  dc_select_clip(d, &cur);
  return rgn_kind(d->st.clip);
}
}  // namespace

extern "C" int16_t IntersectClipRect(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b) {
  return clip_with_rect(dc, l, t, r, b, rgn_and_rect);
}

extern "C" int16_t ExcludeClipRect(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b) {
  return clip_with_rect(dc, l, t, r, b, rgn_sub_rect);
}

extern "C" int16_t GetClipBox(HDC dc, LPRECT rect) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d || !rect) return ERROR;
  Rects cur = d->st.clipped ? d->st.clip : Rects{device_area(d)};
  rgn_and_rect(cur, device_area(d));
  RECT box = rgn_box(cur);
  // Converted back to logical units, where a flipped axis may swap the corners, hence the sorting.
  POINT a = dp_to_lp(d->st, box.left, box.top), z = dp_to_lp(d->st, box.right, box.bottom);
  *rect = RECT{std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x), std::max(a.y, z.y)};
  return rgn_kind(cur);
}

extern "C" BOOL PtVisible(HDC dc, int16_t x, int16_t y) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return FALSE;
  Painter p(d);
  // The point arrives in logical units; visible is given device points.
  POINT q = lp_to_dp(d->st, x, y);
  return p.ok() && p.visible(q.x, q.y) ? TRUE : FALSE;
}
