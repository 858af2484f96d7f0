// Drawing: pixels under the clip and the raster operations, lines, shapes,
// rectangle fills and blits.
#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include "gdiint.h"

namespace w16gdi {

// Draws into a DC's surface pixel by pixel: lines, boxes, ellipses, fills and blits. The drawing
// calls take the GDI lock, look up the DC, map logical coordinates to device ones and pass the
// work to device_line, shape, fill_device_rect or the loop in StretchBlt. Painter::visible decides
// for each pixel whether it may change, and colours combine through rop2_apply for lines and
// shapes or rop3 for fills and blits. Device coordinates are relative to the DC, whose origin is
// added when the surface is accessed. BitBlt holds the lock while StretchBlt takes it again, so
// the lock must nest within a thread.
Painter::Painter(DC* d) : dc(d), s(d ? dc_surface(d) : nullptr) {}

// Needs a non-null surface, so callers check that first. The surface and bounds tests use the
// point with the origin added, while the clip region is asked about the DC-relative point.
bool Painter::visible(int x, int y) const {
  int sx = x + dc->origin.x, sy = y + dc->origin.y;
  if (sx < 0 || sy < 0 || sx >= s->w || sy >= s->h) return false;
  if (dc->kind != DCKind::Memory &&
      (sx < dc->bounds.left || sx >= dc->bounds.right || sy < dc->bounds.top || sy >= dc->bounds.bottom))
    return false;
  return !dc->st.clipped || rgn_has(dc->st.clip, x, y);
}

RECT Painter::reach(int left, int top, int right, int bottom) const {
  int l = -dc->origin.x, t = -dc->origin.y, r = s->w - dc->origin.x, b = s->h - dc->origin.y;
  if (dc->kind != DCKind::Memory) {
    l = std::max(l, dc->bounds.left - dc->origin.x);
    t = std::max(t, dc->bounds.top - dc->origin.y);
    r = std::min(r, dc->bounds.right - dc->origin.x);
    b = std::min(b, dc->bounds.bottom - dc->origin.y);
  }
  l = std::max(l, left);
  t = std::max(t, top);
  // A box wholly outside collapses to zero size instead of turning inside out, so loops over it do
  // not run.
  r = std::max(l, std::min(r, right));
  b = std::max(t, std::min(b, bottom));
  return RECT{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r), static_cast<int16_t>(b)};
}

// The binary raster operation: bit (P * 2 + D) of (rop2 - 1) is the result.
static uint32_t rop2_apply(int rop2, uint32_t p, uint32_t d) {
  // R2_XORPEN is 7, so t is 6 and the two middle terms join to P xor D.
  unsigned t = static_cast<unsigned>(rop2 - 1) & 15;
  uint32_t r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  // The complements also set the top byte; the mask brings the result back to 24 bits.
  return r & 0xFFFFFF;
}

void Painter::plot(int x, int y, uint32_t colour, int rop2) {
  if (!visible(x, y)) return;
  uint32_t& d = s->at(x + dc->origin.x, y + dc->origin.y);
  d = rop2 == R2_COPYPEN ? colour : rop2_apply(rop2, colour, d);
}

// Bit k of the index stands for one combination of inputs, P as 4, S as 2 and D as 1, and a set
// bit adds the places where that combination occurs. 0x5A has bits 1, 3, 4 and 6 set, which
// reduces to P xor D whatever S is.
uint32_t rop3(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int k = 0; k < 8; ++k) {
    if (!(index & (1 << k))) continue;
    uint32_t m = ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
    r |= m;
  }
  return r & 0xFFFFFF;
}

// False means the brush leaves this pixel alone; *out is then not written, so callers may read it
// only after true.
bool brush_pixel(const Painter& p, const Obj* b, int x, int y, uint32_t* out) {
  if (!b || b->brush.lbStyle == BS_NULL) return false;
  const DCState& st = p.dc->st;
  // The mask keeps the 8 by 8 tile in step left of and above the brush origin too: an offset of -1
  // gives 7, where % would give -1.
  int xx = (x - st.brush_org.x) & 7, yy = (y - st.brush_org.y) & 7;
  switch (b->brush.lbStyle) {
    case BS_SOLID: *out = p.colour(b->brush.lbColor); return true;
    case BS_PATTERN: {
      uint32_t v = b->pattern[yy * 8 + xx];
      // A mono pattern takes its colours from the DC at drawing time: non-zero cells the
      // background, zero cells the text colour.
      if (b->pattern_mono) v = v ? p.colour(st.bk) : p.colour(st.text);
      *out = p.colour(v);
      return true;
    }
    case BS_HATCHED: {
      bool h = yy == 0, v = xx == 0, f = xx == yy, bd = xx + yy == 7;
      bool on = false;
      switch (b->brush.lbHatch) {
        case HS_HORIZONTAL: on = h; break;
        case HS_VERTICAL: on = v; break;
        case HS_FDIAGONAL: on = f; break;
        case HS_BDIAGONAL: on = bd; break;
        case HS_CROSS: on = h || v; break;
        case HS_DIAGCROSS: on = f || bd; break;
        default: break;
      }
      if (on) {
        *out = p.colour(b->brush.lbColor);
        return true;
      }
      if (st.bk_mode == TRANSPARENT) return false;
      *out = p.colour(st.bk);
      return true;
    }
    default: return false;
  }
}

// The source operand is fixed at 0, so this suits only codes that ignore S. The DC's rop2 mode has
// no effect here.
void fill_device_rect(Painter& p, const RECT& r, HBRUSH brush, uint8_t rop) {
  const Obj* b = obj_get(brush, Kind::Brush);
  // The high nibble holds the results for P = 1, the low one those for P = 0, and equal nibbles
  // mean the brush does not matter. PATCOPY (0xF0) needs it; DSTINVERT (0x55) does not, which is
  // why InvertRect can pass a null brush.
  bool uses_p = ((rop >> 4) ^ rop) & 0x0F;
  RECT v = p.reach(r.left, r.top, r.right, r.bottom);
  for (int y = v.top; y < v.bottom; ++y)
    for (int x = v.left; x < v.right; ++x) {
      if (!p.visible(x, y)) continue;
      uint32_t pat = 0;
      if (uses_p && !brush_pixel(p, b, x, y, &pat)) continue;
      uint32_t& d = p.s->at(x + p.dc->origin.x, y + p.dc->origin.y);
      d = rop3(rop, pat, 0, d);
    }
}

}  // namespace w16gdi

using namespace w16gdi;

namespace {

// The DC and a painter on its surface; null when either is missing.
DC* painting(HDC h, Painter* out) {
  DC* d = dc_get(h);
  if (!d) return nullptr;
  *out = Painter(d);
  return out->ok() ? d : nullptr;
}

// The defaults describe a pen that draws nothing, which pen_info returns for a missing or PS_NULL
// pen.
struct PenInfo {
  bool none = true;
  int width = 1;       // device pixels
  uint32_t colour = 0;
  int style = PS_SOLID;
};

PenInfo pen_info(Painter& p) {
  PenInfo i;
  const Obj* o = obj_get(p.dc->st.pen, Kind::Pen);
  if (!o || o->pen.lopnStyle == PS_NULL) return i;
  i.none = false;
  i.style = o->pen.lopnStyle;
  i.colour = p.colour(o->pen.lopnColor);
  // A width that scales to less than one pixel still draws one pixel wide.
  i.width = std::max(1, len_to_dp_x(p.dc->st, o->pen.lopnWidth.x));
  if (i.width > 1) i.style = PS_SOLID;
  return i;
}

// The on/off runs of a styled pen; false when the step at `n` is a gap.
bool pen_dash_on(int style, int n) {
  static const int dash[] = {6, 2}, dot[] = {1, 1}, dashdot[] = {6, 2, 1, 2},
                   dashdotdot[] = {6, 2, 1, 2, 1, 2};
  const int* runs;
  int count;
  switch (style) {
    case PS_DASH: runs = dash; count = 2; break;
    case PS_DOT: runs = dot; count = 2; break;
    case PS_DASHDOT: runs = dashdot; count = 4; break;
    case PS_DASHDOTDOT: runs = dashdotdot; count = 6; break;
    default: return true;
  }
  int period = 0;
  for (int k = 0; k < count; ++k) period += runs[k];
  // Runs alternate on and off, starting with on. For PS_DASHDOT the period is 11, so step 20
  // becomes 9, passes the runs 6, 2 and 1, and lands in the final 2, a gap.
  n %= period;
  for (int k = 0; k < count; ++k) {
    if (n < runs[k]) return k % 2 == 0;
    n -= runs[k];
  }
  return true;
}

// A line in device coordinates, its last point left out.
void device_line(Painter& p, const PenInfo& pen, int x0, int y0, int x1, int y1) {
  if (pen.none) return;
  int rop2 = p.dc->st.rop2;
  // Bresenham stepping, with dy kept negative so that one error term serves both axes. From (0,0)
  // to (2,1) it visits (0,0) and (1,1); equal end points draw nothing.
  int dx = abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy, n = 0;
  uint32_t gap = p.colour(p.dc->st.bk);
  while (!(x0 == x1 && y0 == y1)) {
    if (pen.width > 1) {
      // A wide pen stamps a square at each step: width 3 covers x0 - 1 to x0 + 1, width 4 covers
      // x0 - 2 to x0 + 1.
      int h = pen.width / 2;
      RECT v = p.reach(x0 - h, y0 - h, x0 - h + pen.width, y0 - h + pen.width);
      for (int y = v.top; y < v.bottom; ++y)
        for (int x = v.left; x < v.right; ++x) p.plot(x, y, pen.colour, rop2);
    } else if (pen_dash_on(pen.style, n)) {
      p.plot(x0, y0, pen.colour, rop2);
    } else if (p.dc->st.bk_mode == OPAQUE) {
      p.plot(x0, y0, gap, rop2);
    }
    ++n;
    // Both tests use the error from before the step, so one pass can move in x and y together.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Whether the pixel centre (x, y) lies in the box (pixels l..r-1, t..b-1)
// shrunk by d on every side, with corners rounded by an ellipse of radii
// (rx - d, ry - d).
bool in_shape(const RECT& box, double rx, double ry, int d, int x, int y) {
  // Coordinates name pixel centres, so the box edges lie half a pixel beyond fl and fr. dx and dy
  // are the distances past the nearest corner centre, zero along the straight parts. An ellipse in
  // a 4 by 4 box at 0 has its centre at 1.5: pixel (0,0) gives 0.5625 + 0.5625 = 1.125 and is out,
  // (0,1) gives 0.625 and is in.
  int fl = box.left + d, ft = box.top + d, fr = box.right - 1 - d, fb = box.bottom - 1 - d;
  if (x < fl || x > fr || y < ft || y > fb) return false;
  double ex = std::max(0.0, rx - d), ey = std::max(0.0, ry - d);
  double dx = std::max({0.0, (fl - 0.5 + ex) - x, x - (fr + 0.5 - ex)});
  double dy = std::max({0.0, (ft - 0.5 + ey) - y, y - (fb + 0.5 - ey)});
  if (dx == 0 && dy == 0) return true;
  // Square corners; returning here also avoids dividing by zero below.
  if (ex <= 0 || ey <= 0) return true;
  return (dx / ex) * (dx / ex) + (dy / ey) * (dy / ey) <= 1.0 + 1e-9;
}

// Draws border and interior in one pass: a pixel inside the full shape but outside the shape
// shrunk by the pen width is border, the rest goes to the brush. The border therefore stays within
// the box, and a pen at least half as wide as the box leaves no interior.
BOOL shape(HDC h, int l, int t, int r, int b, int corner_w, int corner_h, bool ellipse) {
  Guard g(gdi_lock());
  Painter p(nullptr);
  DC* d = painting(h, &p);
  if (!d) return FALSE;
  RECT box = rect_to_dp(d->st, l, t, r, b);
  double rx, ry;
  if (ellipse) {
    rx = (box.right - box.left) / 2.0;
    ry = (box.bottom - box.top) / 2.0;
  } else {
    rx = std::min(len_to_dp_x(d->st, corner_w) / 2.0, (box.right - box.left) / 2.0);
    ry = std::min(len_to_dp_y(d->st, corner_h) / 2.0, (box.bottom - box.top) / 2.0);
  }
  PenInfo pen = pen_info(p);
  const Obj* brush = obj_get(d->st.brush, Kind::Brush);
  int pw = pen.none ? 0 : pen.width;
  RECT v = p.reach(box.left, box.top, box.right, box.bottom);
  for (int y = v.top; y < v.bottom; ++y)
    for (int x = v.left; x < v.right; ++x) {
      if (!in_shape(box, rx, ry, 0, x, y)) continue;
      if (pw && !in_shape(box, rx, ry, pw, x, y)) {
        p.plot(x, y, pen.colour, d->st.rop2);
        continue;
      }
      uint32_t c;
      if (brush_pixel(p, brush, x, y, &c)) p.plot(x, y, c, d->st.rop2);
    }
  return TRUE;
}

// The device rectangle of a logical one, for the rectangle calls.
bool rect_call(HDC h, LPCRECT r, DC** d, RECT* dev) {
  *d = dc_get(h);
  // An empty rectangle is still accepted, so callers that depend on its size test that themselves.
  if (!*d || !r) return false;
  *dev = rect_to_dp((*d)->st, r->left, r->top, r->right, r->bottom);
  return dc_surface(*d) != nullptr;
}

// Whether a source pixel (device coordinates) lies in what the DC shows.
bool readable(const DC* s, const Surface* ss, int x, int y) {
  // Unlike Painter::visible, this ignores the clip region, which limits drawing but not reading a
  // blit's source.
  int sx = x + s->origin.x, sy = y + s->origin.y;
  if (sx < 0 || sy < 0 || sx >= ss->w || sy >= ss->h) return false;
  return s->kind == DCKind::Memory || (sx >= s->bounds.left && sx < s->bounds.right &&
                                       sy >= s->bounds.top && sy < s->bounds.bottom);
}

// Compares table entries that differ only in S. For SRCCOPY, 0x33 ^ 0xCC masked is 0x33, so the
// source matters; for PATCOPY, 0x3C ^ 0xF0 masked is 0.
bool uses_source(uint8_t rop) { return (((rop >> 2) ^ rop) & 0x33) != 0; }
bool uses_pattern(uint8_t rop) { return (((rop >> 4) ^ rop) & 0x0F) != 0; }

}  // namespace

// The position is kept in logical units. A result of 0 means either a missing DC or an old
// position of (0,0).
extern "C" DWORD MoveTo(HDC dc, int16_t x, int16_t y) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return 0;
  POINT old = std::exchange(d->st.pos, POINT{x, y});
  return static_cast<DWORD>(MAKELONG(old.x, old.y));
}

extern "C" DWORD GetCurrentPosition(HDC dc) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  return d ? static_cast<DWORD>(MAKELONG(d->st.pos.x, d->st.pos.y)) : 0;
}

extern "C" BOOL LineTo(HDC dc, int16_t x, int16_t y) {
  Guard g(gdi_lock());
  Painter p(nullptr);
  DC* d = painting(dc, &p);
  if (!d) return FALSE;
  POINT a = lp_to_dp(d->st, d->st.pos.x, d->st.pos.y), b = lp_to_dp(d->st, x, y);
  device_line(p, pen_info(p), a.x, a.y, b.x, b.y);
  // The end point was not drawn, but the next LineTo starts on it and draws it then.
  d->st.pos = POINT{x, y};
  return TRUE;
}

// Leaves the current position alone. A segment's missing end point is drawn as the start of the
// next, so only the end of the whole line is left out; dash patterns restart at each segment.
extern "C" BOOL Polyline(HDC dc, const POINT FAR* pts, int16_t count) {
  if (!pts || count < 2) return FALSE;
  Guard g(gdi_lock());
  Painter p(nullptr);
  DC* d = painting(dc, &p);
  if (!d) return FALSE;
  PenInfo pen = pen_info(p);
  for (int i = 1; i < count; ++i) {
    POINT a = lp_to_dp(d->st, pts[i - 1].x, pts[i - 1].y), b = lp_to_dp(d->st, pts[i].x, pts[i].y);
    device_line(p, pen, a.x, a.y, b.x, b.y);
  }
  return TRUE;
}

extern "C" BOOL Rectangle(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b) {
  return shape(dc, l, t, r, b, 0, 0, false);
}

extern "C" BOOL RoundRect(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b, int16_t w, int16_t h) {
  return shape(dc, l, t, r, b, w, h, false);
}

extern "C" BOOL Ellipse(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b) {
  return shape(dc, l, t, r, b, 0, 0, true);
}

extern "C" int16_t FillRect(HDC dc, LPCRECT r, HBRUSH brush) {
  Guard g(gdi_lock());
  DC* d;
  RECT dev;
  if (!rect_call(dc, r, &d, &dev) || !obj_get(brush, Kind::Brush)) return 0;
  Painter p(d);
  fill_device_rect(p, dev, brush, PATCOPY >> 16);
  return 1;
}

extern "C" int16_t FrameRect(HDC dc, LPCRECT r, HBRUSH brush) {
  Guard g(gdi_lock());
  DC* d;
  RECT v;
  if (!rect_call(dc, r, &d, &v) || !obj_get(brush, Kind::Brush)) return 0;
  if (rect_empty(v)) return 1;
  Painter p(d);
  auto strip = [&](int l, int t, int rr, int b) {
    fill_device_rect(p, RECT{int16_t(l), int16_t(t), int16_t(rr), int16_t(b)}, brush, PATCOPY >> 16);
  };
  // The side strips skip the top and bottom rows, which already cover the corners. In a box one or
  // two rows high they are empty, and reach turns them into zero-size boxes.
  strip(v.left, v.top, v.right, v.top + 1);
  strip(v.left, v.bottom - 1, v.right, v.bottom);
  strip(v.left, v.top + 1, v.left + 1, v.bottom - 1);
  strip(v.right - 1, v.top + 1, v.right, v.bottom - 1);
  return 1;
}

extern "C" void InvertRect(HDC dc, LPCRECT r) {
  Guard g(gdi_lock());
  DC* d;
  RECT dev;
  if (!rect_call(dc, r, &d, &dev)) return;
  Painter p(d);
  fill_device_rect(p, dev, 0, DSTINVERT >> 16);
}

extern "C" void DrawFocusRect(HDC dc, LPCRECT r) {
  Guard g(gdi_lock());
  DC* d;
  RECT v;
  if (!rect_call(dc, r, &d, &v) || rect_empty(v)) return;
  Painter p(d);
  for (int y = v.top; y < v.bottom; ++y)
    for (int x = v.left; x < v.right; ++x) {
      bool edge = y == v.top || y == v.bottom - 1 || x == v.left || x == v.right - 1;
      // Xor with white flips the pixel, so a second call with the same rectangle restores it.
      // Counting parity from the corner keeps the dots the same wherever the rectangle lies.
      if (edge && ((x - v.left) + (y - v.top)) % 2 == 0) p.plot(x, y, 0xFFFFFF, R2_XORPEN);
    }
}

extern "C" COLORREF SetPixel(HDC dc, int16_t x, int16_t y, COLORREF color) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return 0xFFFFFFFFu;
  Painter p(d);
  POINT q = lp_to_dp(d->st, x, y);
  // ok must come before visible, which reads the surface's size.
  if (!p.ok() || !p.visible(q.x, q.y)) return 0xFFFFFFFFu;
  uint32_t c = p.colour(color);
  p.put(q.x, q.y, c);
  return c;
}

extern "C" COLORREF GetPixel(HDC dc, int16_t x, int16_t y) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return 0xFFFFFFFFu;
  Painter p(d);
  POINT q = lp_to_dp(d->st, x, y);
  if (!p.ok() || !p.visible(q.x, q.y)) return 0xFFFFFFFFu;
  return p.s->at(q.x + d->origin.x, q.y + d->origin.y);
}

extern "C" BOOL PatBlt(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, DWORD rop) {
  uint8_t idx = static_cast<uint8_t>(rop >> 16);
  // Only the brush and the destination are available here, so codes that depend on a source are
  // refused.
  if (uses_source(idx)) return FALSE;
  Guard g(gdi_lock());
  Painter p(nullptr);
  DC* d = painting(dc, &p);
  if (!d) return FALSE;
  RECT dev = rect_to_dp(d->st, x, y, x + w, y + h);
  fill_device_rect(p, dev, d->st.brush, idx);
  return TRUE;
}

extern "C" BOOL StretchBlt(HDC dst, int16_t x, int16_t y, int16_t w, int16_t h, HDC src, int16_t sx,
                           int16_t sy, int16_t sw, int16_t sh, DWORD rop) {
  uint8_t idx = static_cast<uint8_t>(rop >> 16);
  Guard g(gdi_lock());
  Painter p(nullptr);
  DC* d = painting(dst, &p);
  if (!d) return FALSE;
  bool need_src = uses_source(idx);
  DC* s = need_src ? dc_get(src) : nullptr;
  if (need_src && !s) return FALSE;
  Surface* ss = s ? dc_surface(s) : nullptr;
  if (need_src && !ss) return FALSE;
  POINT d0 = lp_to_dp(d->st, x, y), d1 = lp_to_dp(d->st, x + w, y + h);
  POINT s0{0, 0}, s1{0, 0};
  if (s) {
    s0 = lp_to_dp(s->st, sx, sy);
    s1 = lp_to_dp(s->st, sx + sw, sy + sh);
  } else {
    // Without a source, copying the destination's extents gives equal signs, so nothing is
    // flipped.
    s0 = d0;
    s1 = d1;
  }
  int dw = d1.x - d0.x, dh = d1.y - d0.y, swd = s1.x - s0.x, shd = s1.y - s0.y;
  if (!dw || !dh || (need_src && (!swd || !shd))) return TRUE;
  // Mirrors only when exactly one of the two extents is negative; two negative ones cancel out.
  bool flipx = (dw < 0) != (swd < 0), flipy = (dh < 0) != (shd < 0);
  int dl = std::min(d0.x, d1.x), dt = std::min(d0.y, d1.y), sl = std::min(s0.x, s1.x),
      st = std::min(s0.y, s1.y);
  int adw = abs(dw), adh = abs(dh), asw = abs(swd), ash = abs(shd);
  const Obj* brush = obj_get(d->st.brush, Kind::Brush);
  bool need_pat = uses_pattern(idx);
  uint32_t src_bk = ss ? colour_for(*ss, s->st.bk) : 0;
  uint32_t text_c = p.colour(d->st.text), bk_c = p.colour(d->st.bk);
  for (int j = 0; j < adh; ++j) {
    int dy = dt + j;
    for (int i = 0; i < adw; ++i) {
      int dx = dl + i;
      if (!p.visible(dx, dy)) continue;
      uint32_t sv = 0;
      if (need_src) {
        int ii = flipx ? adw - 1 - i : i, jj = flipy ? adh - 1 - j : j;
        // Samples at the centre of the destination pixel. Shrinking 8 to 4 picks 1, 3, 5, 7 and
        // stretching 2 to 4 picks 0, 0, 1, 1, so the offset stays below asw; 64-bit arithmetic
        // keeps the product from overflowing.
        int px = sl + static_cast<int>((2LL * ii + 1) * asw / (2LL * adw));
        int py = st + static_cast<int>((2LL * jj + 1) * ash / (2LL * adh));
        if (!readable(s, ss, px, py)) continue;
        sv = ss->at(px + s->origin.x, py + s->origin.y);
        // Mono to colour uses the destination DC's colours; colour to mono turns the source DC's
        // background colour white and other colours black.
        if (ss->mono && !p.s->mono) sv = sv ? bk_c : text_c;
        else if (!ss->mono && p.s->mono) sv = sv == src_bk ? 0xFFFFFF : 0;
      }
      uint32_t pv = 0;
      // A pixel the brush skips counts as 0 and the operation still runs, whereas fill_device_rect
      // would leave it untouched.
      if (need_pat && !brush_pixel(p, brush, dx, dy, &pv)) pv = 0;
      uint32_t& dv = p.s->at(dx + d->origin.x, dy + d->origin.y);
      dv = rop3(idx, pv, sv, dv);
    }
  }
  return TRUE;
}

extern "C" BOOL BitBlt(HDC dst, int16_t x, int16_t y, int16_t w, int16_t h, HDC src, int16_t sx,
                       int16_t sy, DWORD rop) {
  Guard g(gdi_lock());
  DC* s = dc_get(src);
  DC* d = dc_get(dst);
  if (!d) return FALSE;
  // The source area has the destination's size in device units.
  int16_t sw = w, sh = h;
  if (s) {
    // The two DCs may map units differently, so the size goes to pixels and back through the
    // source's mapping. If w is 10 and maps to 20 pixels while the source maps one to one, sw
    // becomes 20.
    int dw = len_to_dp_x(d->st, w), dh = len_to_dp_y(d->st, h);
    POINT a = lp_to_dp(s->st, sx, sy);
    POINT z = dp_to_lp(s->st, a.x + dw, a.y + dh);
    sw = static_cast<int16_t>(z.x - sx);
    sh = static_cast<int16_t>(z.y - sy);
  }
  return StretchBlt(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}
