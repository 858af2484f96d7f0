// More drawing: polygons, arcs, chords and pies, flood fills and ExtTextOut.
// Fills run in device pixels through the DC's painter; outlines go through
// Polyline, so they take the pen as lines do.
#include <math.h>
#include <algorithm>
#include <utility>
#include <vector>
#include "gdiint.h"
#include "win16/draw2.h"

using namespace w16gdi;

namespace {

// Fills polygons, chords, pies and flooded areas, and draws arcs and spaced text. Polygons and
// curves are turned into device points under the lock, filled through fill_where with a test for
// each pixel centre, and outlined afterwards by Polyline, so the pen lies over the fill. Flood
// fill collects its area before painting it. ExtTextOut is built from other GDI calls between
// SaveDC and RestoreDC, made while it holds the lock, so the lock must nest within a thread.
constexpr double kPi = 3.14159265358979323846;

struct DPoint {
  double x, y;
};

// Fills every pixel of the DC's area whose centre passes `inside`, within the box.
template <class F>
void fill_where(DC* d, const RECT& box, F inside) {
  // A missing or null brush ends the work here, leaving the caller's outline as the only drawing.
  // Painting goes through plot, so unlike FillRect it follows the DC's rop2 mode.
  Painter p(d);
  if (!p.ok()) return;
  const Obj* brush = obj_get(d->st.brush, Kind::Brush);
  if (!brush || brush->brush.lbStyle == BS_NULL) return;
  RECT v = p.reach(box.left, box.top, box.right, box.bottom);
  for (int y = v.top; y < v.bottom; ++y)
    for (int x = v.left; x < v.right; ++x) {
      if (!p.visible(x, y) || !inside(x + 0.5, y + 0.5)) continue;
      uint32_t c;
      if (brush_pixel(p, brush, x, y, &c)) p.plot(x, y, c, d->st.rop2);
    }
}

// The winding number (or crossings) of the point against closed polygons.
bool in_polygons(const std::vector<std::vector<DPoint>>& polys, double x, double y, bool winding) {
  int wn = 0, crossings = 0;
  for (const auto& poly : polys) {
    size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
      const DPoint& a = poly[i];
      const DPoint& b = poly[(i + 1) % n];
      // Casts a ray to the right and counts the edges it meets. The half-open comparison counts a
      // vertex shared by two edges once and skips horizontal edges, so b.y - a.y is never zero
      // below.
      if ((a.y <= y) != (b.y <= y)) {
        double t = (y - a.y) / (b.y - a.y);
        if (a.x + t * (b.x - a.x) > x) {
          ++crossings;
          wn += b.y > a.y ? 1 : -1;
        }
      }
    }
  }
  // For a point inside two nested squares drawn in the same direction there are 2 crossings and a
  // winding number of 2: winding fills it, alternate does not.
  return winding ? wn != 0 : (crossings & 1) != 0;
}

RECT bounds_of(const std::vector<std::vector<DPoint>>& polys) {
  double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
  for (const auto& poly : polys)
    for (const DPoint& q : poly) {
      l = std::min(l, q.x);
      t = std::min(t, q.y);
      r = std::max(r, q.x);
      b = std::max(b, q.y);
    }
  auto c = [](double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); };
  // Right and bottom are exclusive, hence the + 1. Clamping before the cast keeps far-off points
  // within the range of a 16-bit RECT.
  return RECT{c(floor(l)), c(floor(t)), c(ceil(r) + 1), c(ceil(b) + 1)};
}

// Draws a closed outline (logical points) with the pen.
void outline(HDC dc, const POINT* pts, int count) {
  if (count < 2) return;
  std::vector<POINT> closed(pts, pts + count);
  closed.push_back(pts[0]);  // back to the start, which the first segment drew
  Polyline(dc, closed.data(), static_cast<int16_t>(closed.size()));
}

// Fills the polygons together, so overlaps between them follow the fill mode, then outlines them
// one by one. The points lie end to end: with counts 3 and 4 the second polygon starts at pts + 3.
BOOL polygons(HDC dc, const POINT* pts, const int16_t* counts, int polys) {
  if (!pts || !counts || polys <= 0) return FALSE;
  {
    Guard g(gdi_lock());
    DC* d = dc_get(dc);
    if (!d) return FALSE;
    std::vector<std::vector<DPoint>> shapes;
    const POINT* at = pts;
    for (int k = 0; k < polys; ++k) {
      // Counts are checked while the shapes are gathered, so a bad one fails the call before
      // anything is painted.
      if (counts[k] < 2) return FALSE;
      std::vector<DPoint> poly;
      for (int i = 0; i < counts[k]; ++i) {
        POINT q = lp_to_dp(d->st, at[i].x, at[i].y);
        poly.push_back(DPoint{static_cast<double>(q.x), static_cast<double>(q.y)});
      }
      at += counts[k];
      shapes.push_back(std::move(poly));
    }
    bool winding = d->st.poly_fill == WINDING;
    fill_where(d, bounds_of(shapes), [&](double x, double y) {
      return in_polygons(shapes, x, y, winding);
    });
  }
  const POINT* at = pts;
  for (int k = 0; k < polys; ++k) {
    outline(dc, at, counts[k]);
    at += counts[k];
  }
  return TRUE;
}

enum class Curve { Arc, Chord, Pie };

// Arc, Chord and Pie share this path: the arc becomes a list of points, the area is filled unless
// it is a plain arc, and the points go back to logical units for the outline. The inner block
// releases the lock before Polyline takes it.
BOOL curve(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye, Curve kind) {
  std::vector<POINT> line;
  {
    Guard g(gdi_lock());
    DC* d = dc_get(dc);
    if (!d) return FALSE;
    RECT box = rect_to_dp(d->st, l, t, r, b);
    if (rect_empty(box)) return TRUE;
    double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
    POINT s = lp_to_dp(d->st, xs, ys), e = lp_to_dp(d->st, xe, ye);
    // Angles counterclockwise on the screen (y grows downward).
    double a0 = atan2(-(s.y - cy), s.x - cx), a1 = atan2(-(e.y - cy), e.x - cx);
    // The span ends up above 0 and at most a full turn. Start at the right and end at the top give
    // a quarter turn; swapped they give three quarters, and equal directions give the whole
    // ellipse.
    double span = a1 - a0;
    while (span <= 0) span += 2 * kPi;
    auto on_curve = [&](double a) {
      // The half-pixel shifts put the curve on the centres of the outermost pixels: for a box from
      // 0 to 10, cx and rx are 5 and x runs from 0 to 9.
      return DPoint{cx + (rx - 0.5) * cos(a) - 0.5, cy - (ry - 0.5) * sin(a) - 0.5};
    };
    // About one point per device pixel of arc, but at least 8: a full circle of radius 50 takes
    // 314 steps.
    int steps = std::max(8, static_cast<int>(span * std::max(rx, ry)));
    std::vector<DPoint> dev;
    for (int i = 0; i <= steps; ++i) dev.push_back(on_curve(a0 + span * i / steps));
    if (kind != Curve::Arc) {
      // M, halfway along the arc, shows which side of the line from S to E belongs to the chord.
      DPoint S = dev.front(), E = dev.back(), M = on_curve(a0 + span / 2);
      auto cross = [&](double px, double py) {
        return (E.x - S.x) * (py - S.y) - (E.y - S.y) * (px - S.x);
      };
      double mside = cross(M.x, M.y);
      fill_where(d, box, [&](double x, double y) {
        double dx = (x - cx) / rx, dy = (y - cy) / ry;
        if (dx * dx + dy * dy > 1.0) return false;
        if (kind == Curve::Chord) {
          double c = cross(x, y);
          // For a full turn S and E coincide and the side test has no meaning, so the whole
          // ellipse is accepted.
          return span >= 2 * kPi - 1e-9 || c == 0 || (c > 0) == (mside > 0);
        }
        if (span >= 2 * kPi - 1e-9) return true;
        // The angle is measured from the start and brought into 0 to a full turn, so it compares
        // directly with span even where atan2 jumps from pi to -pi.
        double a = atan2(-(y - cy), x - cx) - a0;
        while (a < 0) a += 2 * kPi;
        while (a >= 2 * kPi) a -= 2 * kPi;
        return a <= span;
      });
    }
    for (const DPoint& q : dev) {
      POINT lp = dp_to_lp(d->st, static_cast<int>(lround(q.x)), static_cast<int>(lround(q.y)));
      // Rounding to logical units can map neighbouring points to the same place; repeats are
      // dropped.
      if (line.empty() || lp.x != line.back().x || lp.y != line.back().y) line.push_back(lp);
    }
    if (kind == Curve::Pie) {
      POINT c = dp_to_lp(d->st, static_cast<int>(lround(cx - 0.5)), static_cast<int>(lround(cy - 0.5)));
      // With the centre last, closing the outline adds both straight sides: arc end to centre, and
      // centre to start.
      line.push_back(c);
    }
  }
  if (line.size() < 2) return TRUE;
  if (kind == Curve::Arc) {
    Polyline(dc, line.data(), static_cast<int16_t>(line.size()));  // its last point left out, as lines
  } else {
    outline(dc, line.data(), static_cast<int>(line.size()));
  }
  return TRUE;
}

}  // namespace

extern "C" int16_t SetPolyFillMode(HDC dc, int16_t mode) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d || (mode != ALTERNATE && mode != WINDING)) return 0;
  // Returns the previous mode; 0 signals a missing DC or an unknown mode.
  return std::exchange(d->st.poly_fill, mode);
}

extern "C" int16_t GetPolyFillMode(HDC dc) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  return d ? d->st.poly_fill : 0;
}

extern "C" BOOL Polygon(HDC dc, const POINT FAR* points, int16_t count) {
  return polygons(dc, points, &count, 1);
}

extern "C" BOOL PolyPolygon(HDC dc, const POINT FAR* points, const int16_t FAR* counts, int16_t n) {
  return polygons(dc, points, counts, n);
}

extern "C" BOOL Arc(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b, int16_t xs, int16_t ys,
                    int16_t xe, int16_t ye) {
  return curve(dc, l, t, r, b, xs, ys, xe, ye, Curve::Arc);
}

extern "C" BOOL Chord(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b, int16_t xs, int16_t ys,
                      int16_t xe, int16_t ye) {
  return curve(dc, l, t, r, b, xs, ys, xe, ye, Curve::Chord);
}

extern "C" BOOL Pie(HDC dc, int16_t l, int16_t t, int16_t r, int16_t b, int16_t xs, int16_t ys,
                    int16_t xe, int16_t ye) {
  return curve(dc, l, t, r, b, xs, ys, xe, ye, Curve::Pie);
}

extern "C" BOOL ExtFloodFill(HDC dc, int16_t x, int16_t y, COLORREF colour, UINT kind) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d || (kind != FLOODFILLBORDER && kind != FLOODFILLSURFACE)) return FALSE;
  Painter p(d);
  if (!p.ok()) return FALSE;
  const Obj* brush = obj_get(d->st.brush, Kind::Brush);
  POINT start = lp_to_dp(d->st, x, y);
  uint32_t match = p.colour(colour);
  // There is no range check here or in mark, so both need a point that visible has accepted.
  auto pixel = [&](int px, int py) { return p.s->at(px + d->origin.x, py + d->origin.y); };
  auto fillable = [&](int px, int py) {
    if (!p.visible(px, py)) return false;
    uint32_t v = pixel(px, py);
    // A border fill spreads until it meets the colour, a surface fill only while it finds it.
    return kind == FLOODFILLBORDER ? v != match : v == match;
  };
  if (!fillable(start.x, start.y)) return FALSE;
  // The area first (so a brush of the matching colour cannot make it endless), then the paint.
  int W = p.s->w, H = p.s->h;
  std::vector<uint8_t> seen(static_cast<size_t>(W) * H, 0);
  auto mark = [&](int px, int py) -> uint8_t& {
    return seen[static_cast<size_t>(py + d->origin.y) * W + (px + d->origin.x)];
  };
  std::vector<POINT> todo{start}, area;
  mark(start.x, start.y) = 1;
  while (!todo.empty()) {
    POINT q = todo.back();
    todo.pop_back();
    area.push_back(q);
    const int nx[] = {1, -1, 0, 0}, ny[] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) {
      int ax = q.x + nx[k], ay = q.y + ny[k];
      // The order matters: fillable rejects points off the surface before mark indexes seen.
      // Marking when a point is pushed, not when it is popped, keeps it from being queued twice.
      if (!fillable(ax, ay) || mark(ax, ay)) continue;
      mark(ax, ay) = 1;
      todo.push_back(POINT{static_cast<int16_t>(ax), static_cast<int16_t>(ay)});
    }
  }
  for (const POINT& q : area) {
    uint32_t c;
    if (brush_pixel(p, brush, q.x, q.y, &c)) p.plot(q.x, q.y, c, d->st.rop2);
  }
  return TRUE;
}

extern "C" BOOL FloodFill(HDC dc, int16_t x, int16_t y, COLORREF colour) {
  return ExtFloodFill(dc, x, y, colour, FLOODFILLBORDER);
}

extern "C" BOOL ExtTextOut(HDC dc, int16_t x, int16_t y, UINT options, LPCRECT rect, LPCSTR text,
                           UINT count, const int16_t FAR* widths) {
  Guard g(gdi_lock());
  // A count above 32767 turns negative as int16_t and is refused.
  if (!dc_get(dc) || (count && !text) || static_cast<int16_t>(count) < 0) return FALSE;
  // Both branches below end in RestoreDC, which undoes the clip and alignment changes made here.
  int16_t saved = SaveDC(dc);
  if (!saved) return FALSE;
  if (rect && (options & ETO_OPAQUE)) {
    HBRUSH bk = CreateSolidBrush(GetBkColor(dc));
    FillRect(dc, rect, bk);
    DeleteObject(bk);
  }
  if (rect && (options & ETO_CLIPPED)) IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
  BOOL ok = TRUE;
  if (!widths) {
    ok = TextOut(dc, x, y, text, static_cast<int16_t>(count));
    DWORD cp = GetCurrentPosition(dc);  // TA_UPDATECP moved it: the restore keeps that
    RestoreDC(dc, saved);
    // This must follow the restore, which would otherwise put the old position back.
    MoveTo(dc, static_cast<int16_t>(LOWORD(cp)), static_cast<int16_t>(HIWORD(cp)));
    return ok;
  } else {
    UINT align = GetTextAlign(dc);
    if (align & TA_UPDATECP) {
      DWORD cp = GetCurrentPosition(dc);
      x = static_cast<int16_t>(LOWORD(cp));
      y = static_cast<int16_t>(HIWORD(cp));
    }
    int total = 0;
    for (UINT i = 0; i < count; ++i) total += widths[i];
    int at = x;
    // TA_CENTER includes the TA_RIGHT bit, so it is compared whole and tested first. With x 100
    // and a total of 30, centred text starts at 85 and right-aligned text at 70.
    if ((align & TA_CENTER) == TA_CENTER) at -= total / 2;
    else if (align & TA_RIGHT) at -= total;
    // The offset is already in at, so each character is drawn left-aligned from there and must not
    // move the current position itself.
    SetTextAlign(dc, align & ~(TA_CENTER | TA_RIGHT | TA_UPDATECP));
    for (UINT i = 0; i < count && ok; ++i) {
      ok = TextOut(dc, static_cast<int16_t>(at), y, text + i, 1);
      at += widths[i];
    }
    RestoreDC(dc, saved);
    if (align & TA_UPDATECP) MoveTo(dc, static_cast<int16_t>(x + total), y);
    return ok;
  }
}
