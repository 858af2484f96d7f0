// GDI objects: the handle table, stock objects, pens, brushes and regions.
#include <algorithm>
#include <exception>
#include <string.h>
#include "gdiint.h"
#include "win16/screenshot.h"

namespace w16gdi {
namespace {

// Hands out 16-bit handles for drawing objects and keeps the objects behind them. Creation calls
// build an Obj, check it and pass it to obj_add, which owns it from then on; later calls turn the
// handle back into a pointer through obj_get. Fixed stock objects sit in their own handle range
// below the created ones and are built with the table on first use. Regions are stored as lists of
// rectangles, and the rgn_ functions rely on those lists having no overlaps. The extern "C"
// functions that look up handles take gdi_lock first, because table and cursor are shared.
constexpr HGDIOBJ kFirstStock = 0x0080;  // stock object n is kFirstStock + n
constexpr int kStockCount = 17;
constexpr HGDIOBJ kFirstObject = 0x0100;
constexpr unsigned kMaxObjects = 0x3F00;  // up to 0x3FFF; DCs start at 0x4000

// Owns the objects through unique_ptr, so resetting a slot frees its object. A null slot means the
// handle is free. cursor is where the next search for a free slot begins, and live counts filled
// entries of slots, leaving out the stock objects.
struct Table {
  std::unique_ptr<Obj> slots[kMaxObjects];
  std::unique_ptr<Obj> stock[kStockCount + 1];   // the last: the default bitmap
  unsigned cursor = 0;
  unsigned live = 0;
};

Obj* make(Kind k) {
  Obj* o = new Obj;
  o->kind = k;
  return o;
}

// Builds the table with its stock objects on the first call. The table is held by a plain pointer
// that is never deleted, so it stays usable while other statics are being destroyed at exit.
Table& table() {
  static Table* t = [] {
    auto* n = new Table;
    auto brush = [](COLORREF c, UINT style = BS_SOLID) {
      Obj* o = make(Kind::Brush);
      o->brush = LOGBRUSH{style, c, 0};
      return o;
    };
    auto pen = [](COLORREF c, UINT style = PS_SOLID) {
      Obj* o = make(Kind::Pen);
      o->pen = LOGPEN{style, POINT{0, 0}, c};  // width 0: one pixel in every mapping
      return o;
    };
    n->stock[WHITE_BRUSH].reset(brush(RGB(255, 255, 255)));
    n->stock[LTGRAY_BRUSH].reset(brush(RGB(192, 192, 192)));
    n->stock[GRAY_BRUSH].reset(brush(RGB(128, 128, 128)));
    n->stock[DKGRAY_BRUSH].reset(brush(RGB(64, 64, 64)));
    n->stock[BLACK_BRUSH].reset(brush(RGB(0, 0, 0)));
    n->stock[NULL_BRUSH].reset(brush(0, BS_NULL));
    n->stock[WHITE_PEN].reset(pen(RGB(255, 255, 255)));
    n->stock[BLACK_PEN].reset(pen(0));
    n->stock[NULL_PEN].reset(pen(0, PS_NULL));
    static const struct { int index; const char* face; BYTE pitch; } fonts[] = {
        {OEM_FIXED_FONT, "Terminal", FIXED_PITCH | FF_MODERN},
        {ANSI_FIXED_FONT, "Courier", FIXED_PITCH | FF_MODERN},
        {ANSI_VAR_FONT, "MS Sans Serif", VARIABLE_PITCH | FF_SWISS},
        {SYSTEM_FONT, "System", VARIABLE_PITCH | FF_SWISS},
        {DEVICE_DEFAULT_FONT, "System", VARIABLE_PITCH | FF_SWISS},
        {SYSTEM_FIXED_FONT, "Fixedsys", FIXED_PITCH | FF_MODERN}};
    for (const auto& f : fonts) {
      Obj* o = make(Kind::Font);
      o->system_font = true;
      o->font.lfWeight = FW_NORMAL;
      o->font.lfPitchAndFamily = f.pitch;
      strncpy(o->font.lfFaceName, f.face, LF_FACESIZE - 1);
      n->stock[f.index].reset(o);
    }
    n->stock[DEFAULT_PALETTE].reset(make(Kind::Palette));
    Obj* bm = make(Kind::Bitmap);
    // One white monochrome pixel, kept one place past the numbered stock objects. stock()
    // therefore cannot return it; default_bitmap() does.
    bm->bits.make(1, 1, true, 0xFFFFFF);
    n->stock[kStockCount].reset(bm);
    // The flag must be set on every stock object: DeleteObject tests it before working out a slot
    // as h - kFirstObject, which for a stock handle would fall outside slots.
    for (auto& s : n->stock)
      if (s) s->stock = true;
    return n;
  }();
  return *t;
}

}  // namespace

// Recursive, so a thread already holding the lock can call another function that takes it without
// blocking itself.
std::recursive_mutex& gdi_lock() {
  static std::recursive_mutex m;
  return m;
}

// Sizes the surface and fills it with one colour. Negative dimensions count as 0, and an empty
// surface is still a success. On failure the surface is left as 0 by 0 with no pixels, so w and h
// never promise pixels that px lacks.
bool Surface::make(int width, int height, bool monochrome, uint32_t fill) {
  w = std::max(width, 0);
  h = std::max(height, 0);
  mono = monochrome;
  // Multiplied in 64 bits so that a large product cannot wrap past the limit check: 65536 by 65536
  // would come out as 0 in 32 bits.
  uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  bool made = n <= kMaxSurfacePixels;
  if (made) {
    try {
      px.assign(static_cast<size_t>(n), fill);
    } catch (const std::exception&) {
      made = false;
    }
  }
  if (!made) {
    w = h = 0;
    // Swapping with an empty vector gives the old storage back, which clear() would not do.
    std::vector<uint32_t>().swap(px);
  }
  return made;
}

// Turns a COLORREF into the pixel value the surface stores. The top byte is dropped. On a
// monochrome surface the three channels are summed and 384 or more becomes white: RGB(128, 128,
// 128) sums to 384 and is white, while pure red sums to 255 and is black.
uint32_t colour_for(const Surface& s, COLORREF c) {
  c &= 0xFFFFFF;
  if (!s.mono) return c;
  return GetRValue(c) + GetGValue(c) + GetBValue(c) >= 384 ? 0xFFFFFF : 0;
}

// Takes ownership of o in every case: it is stored, or deleted when the table is full and 0 is
// returned, so callers must not touch it after a 0. The search starts at cursor and wraps round,
// which delays the reuse of a freed handle. With cursor 5 and slot 5 free the result is 0x0105 and
// cursor becomes 6; deleting 0x0105 then does not make it the next handle.
HGDIOBJ obj_add(Obj* o) {
  Table& t = table();
  for (unsigned i = 0; i < kMaxObjects; ++i) {
    unsigned slot = (t.cursor + i) % kMaxObjects;
    if (!t.slots[slot]) {
      t.slots[slot].reset(o);
      t.cursor = (slot + 1) % kMaxObjects;
      ++t.live;
      return static_cast<HGDIOBJ>(kFirstObject + slot);
    }
  }
  delete o;
  return 0;
}

// Returns a borrowed pointer that is good until the object is deleted, or null for a handle
// outside both ranges or an empty slot. Stock handles run from 0x0080 to 0x0091, the last being
// the default bitmap.
Obj* obj_get(HGDIOBJ h) {
  Table& t = table();
  if (h >= kFirstStock && h <= kFirstStock + kStockCount) return t.stock[h - kFirstStock].get();
  if (h < kFirstObject || h >= kFirstObject + kMaxObjects) return nullptr;
  return t.slots[h - kFirstObject].get();
}

// Treats a handle of the wrong kind like an invalid one, so callers need a single null test before
// using the members of that kind.
Obj* obj_get(HGDIOBJ h, Kind kind) {
  Obj* o = obj_get(h);
  return o && o->kind == kind ? o : nullptr;
}

// An index with no object built for it gives 0, just like one out of range.
HGDIOBJ stock(int16_t index) {
  if (index < 0 || index >= kStockCount || !table().stock[index]) return 0;
  return static_cast<HGDIOBJ>(kFirstStock + index);
}

HGDIOBJ default_bitmap() { return static_cast<HGDIOBJ>(kFirstStock + kStockCount); }

// ---- Regions: lists of rectangles that never overlap ----------------------

bool rect_empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Right and bottom edges are exclusive, so rectangles that merely touch have no common part. All
// empty results come back as the same zero rectangle.
RECT rect_and(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (rect_empty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

// Clipping pieces that do not overlap cannot make them overlap, so the result needs no further
// cutting.
void rgn_and_rect(Rects& r, const RECT& box) {
  Rects out;
  for (const RECT& x : r) {
    RECT i = rect_and(x, box);
    if (!rect_empty(i)) out.push_back(i);
  }
  r.swap(out);
}

// Replaces each rectangle that meets the cut with what is left around it. The pieces above and
// below take the full width and the side pieces just the height of the cut, so none overlap.
// Taking {3,4,6,8} out of {0,0,10,10} leaves {0,0,10,4}, {0,8,10,10}, {0,4,3,8} and {6,4,10,8}: 88
// of 100 pixels, as the cut covers 12.
void rgn_sub_rect(Rects& r, const RECT& cut) {
  Rects out;
  for (const RECT& x : r) {
    RECT i = rect_and(x, cut);
    if (rect_empty(i)) {
      out.push_back(x);
      continue;
    }
    // Up to four pieces: above, below, left and right of the cut.
    if (x.top < i.top) out.push_back(RECT{x.left, x.top, x.right, i.top});
    if (i.bottom < x.bottom) out.push_back(RECT{x.left, i.bottom, x.right, x.bottom});
    if (x.left < i.left) out.push_back(RECT{x.left, i.top, i.left, i.bottom});
    if (i.right < x.right) out.push_back(RECT{i.right, i.top, x.right, i.bottom});
  }
  r.swap(out);
}

// Cuts everything already in the region out of the new rectangle and appends the rest, which keeps
// the list free of overlaps. Adding {5,0,15,10} to {0,0,10,10} appends just {10,0,15,10}.
void rgn_or_rect(Rects& r, const RECT& add) {
  if (rect_empty(add)) return;
  Rects piece{add};
  for (const RECT& x : r) rgn_sub_rect(piece, x);
  r.insert(r.end(), piece.begin(), piece.end());
}

// Intersects every pair. As neither list overlaps itself, no point can lie in two of the results.
void rgn_and(Rects& r, const Rects& other) {
  Rects out;
  for (const RECT& a : r)
    for (const RECT& b : other) {
      RECT i = rect_and(a, b);
      if (!rect_empty(i)) out.push_back(i);
    }
  r.swap(out);
}

RECT rgn_box(const Rects& r) {
  if (r.empty()) return RECT{0, 0, 0, 0};
  RECT b = r[0];
  for (const RECT& x : r) {
    b.left = std::min(b.left, x.left);
    b.top = std::min(b.top, x.top);
    b.right = std::max(b.right, x.right);
    b.bottom = std::max(b.bottom, x.bottom);
  }
  return b;
}

// Compares the summed area of the pieces with that of their bounding box. This works because
// pieces never overlap; an overlap would be counted twice and could hide a gap. {0,0,10,10} with
// {10,0,15,10} gives 150 for both and is simple.
int16_t rgn_kind(const Rects& r) {
  if (r.empty()) return NULLREGION;
  if (r.size() == 1) return SIMPLEREGION;
  // Pieces that exactly tile their box still make one rectangle.
  RECT b = rgn_box(r);
  long area = 0;
  for (const RECT& x : r) area += long(x.right - x.left) * (x.bottom - x.top);
  return area == long(b.right - b.left) * (b.bottom - b.top) ? SIMPLEREGION : COMPLEXREGION;
}

bool rgn_has(const Rects& r, int x, int y) {
  for (const RECT& a : r)
    if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) return true;
  return false;
}

}  // namespace w16gdi

using namespace w16gdi;

namespace {

// Puts the corners in order, so a rectangle given from bottom right to top left describes the same
// area.
RECT norm(int16_t l, int16_t t, int16_t r, int16_t b) {
  return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// An empty rectangle still yields a valid region handle, with no pieces in its list.
HGDIOBJ add_region(const RECT& r) {
  Obj* o = make(Kind::Region);
  if (!rect_empty(r)) o->rgn.push_back(r);
  return obj_add(o);
}

}  // namespace

namespace w16 {
unsigned gdi_live_objects() {
  Guard g(gdi_lock());
  unsigned dcs = 0;
  // DCs are not in this table, so their handles are probed one by one, from 0x4000 to 0x40FF.
  for (unsigned i = 0; i < 256; ++i)
    if (dc_get(static_cast<HDC>(0x4000 + i))) ++dcs;
  return table().live + dcs;
}
}  // namespace w16

extern "C" HGDIOBJ GetStockObject(int16_t object) {
  Guard g(gdi_lock());
  return stock(object);
}

// Stock objects report success but stay alive. An object still selected is refused and keeps its
// handle, since freeing it would leave the DC with a dead one.
extern "C" BOOL DeleteObject(HGDIOBJ h) {
  Guard g(gdi_lock());
  Obj* o = obj_get(h);
  if (!o) return FALSE;
  if (o->stock) return TRUE;
  if (o->selected > 0) return FALSE;  // still selected into a DC
  Table& t = table();
  t.slots[h - kFirstObject].reset();
  --t.live;
  return TRUE;
}

extern "C" int16_t GetObject(HGDIOBJ h, int16_t size, void FAR* out) {
  Guard g(gdi_lock());
  Obj* o = obj_get(h);
  if (!o || size <= 0) return 0;
  const void* src = nullptr;
  int16_t n = 0;
  BITMAP bm{};
  WORD entries = 0;
  switch (o->kind) {
    case Kind::Pen: src = &o->pen; n = sizeof o->pen; break;
    case Kind::Brush: src = &o->brush; n = sizeof o->brush; break;
    case Kind::Font: src = &o->font; n = sizeof o->font; break;
    case Kind::Bitmap:
      bm.bmWidth = static_cast<int16_t>(o->bits.w);
      bm.bmHeight = static_cast<int16_t>(o->bits.h);
      bm.bmBitsPixel = o->bits.mono ? 1 : 24;
      // Rows are padded to whole 16-bit words: 3 pixels at 24 bits are 72 bits, which round up to
      // 5 words or 10 bytes.
      bm.bmWidthBytes = static_cast<int16_t>((bm.bmBitsPixel * o->bits.w + 15) / 16 * 2);
      bm.bmPlanes = 1;
      src = &bm;
      n = sizeof bm;
      break;
    case Kind::Palette:
      entries = static_cast<WORD>(o->palette.size());  // the default palette: none of its own
      src = &entries;
      n = sizeof entries;
      break;
    case Kind::Region: return 0;
  }
  // Without a buffer the full size is returned, though size must still be positive. With one, at
  // most size bytes are copied, so a short buffer gets the leading part of the structure.
  if (!out) return n;
  n = std::min(n, size);
  memcpy(out, src, static_cast<size_t>(n));
  return n;
}

extern "C" BOOL UnrealizeObject(HGDIOBJ h) {
  Guard g(gdi_lock());
  Obj* o = obj_get(h);
  return o && (o->kind == Kind::Brush || o->kind == Kind::Palette) ? TRUE : FALSE;
}

extern "C" HPEN CreatePenIndirect(const LOGPEN FAR* pen) {
  if (!pen || pen->lopnStyle > PS_INSIDEFRAME) return 0;
  Guard g(gdi_lock());
  Obj* o = make(Kind::Pen);
  o->pen = *pen;
  // Just the x part of the width is kept, and as a magnitude: a width of -3 is stored as 3.
  o->pen.lopnWidth.y = 0;
  if (o->pen.lopnWidth.x < 0) o->pen.lopnWidth.x = static_cast<int16_t>(-o->pen.lopnWidth.x);
  return obj_add(o);
}

extern "C" HPEN CreatePen(int16_t style, int16_t width, COLORREF color) {
  LOGPEN p{static_cast<UINT>(style), POINT{width, 0}, color};
  return style < 0 ? 0 : CreatePenIndirect(&p);
}

// Checks the description while filling in a new object. Until obj_add the object belongs to this
// function, so each refusal has to delete it before returning 0.
extern "C" HBRUSH CreateBrushIndirect(const LOGBRUSH FAR* brush) {
  if (!brush) return 0;
  Guard g(gdi_lock());
  Obj* o = make(Kind::Brush);
  o->brush = *brush;
  switch (brush->lbStyle) {
    case BS_SOLID:
    case BS_NULL: break;
    case BS_HATCHED:
      if (brush->lbHatch < HS_HORIZONTAL || brush->lbHatch > HS_DIAGCROSS) {
        delete o;
        return 0;
      }
      break;
    case BS_PATTERN: {
      // For this style lbHatch carries a bitmap handle, not a hatch number.
      Obj* b = obj_get(static_cast<HGDIOBJ>(brush->lbHatch), Kind::Bitmap);
      if (!b || b->bits.w == 0 || b->bits.h == 0) {
        delete o;
        return 0;
      }
      // The brush keeps a copy: the bitmap may be deleted afterwards.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) o->pattern[y * 8 + x] = b->bits.at(x % b->bits.w, y % b->bits.h);
      o->pattern_mono = b->bits.mono;
      break;
    }
    default: delete o; return 0;
  }
  return obj_add(o);
}

extern "C" HBRUSH CreateSolidBrush(COLORREF color) {
  LOGBRUSH b{BS_SOLID, color, 0};
  return CreateBrushIndirect(&b);
}

extern "C" HBRUSH CreateHatchBrush(int16_t hatch, COLORREF color) {
  LOGBRUSH b{BS_HATCHED, color, hatch};
  return CreateBrushIndirect(&b);
}

extern "C" HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  // Object handles end at 0x3FFF, so they fit in the signed 16-bit field and convert back
  // unchanged.
  LOGBRUSH b{BS_PATTERN, 0, static_cast<int16_t>(bitmap)};
  return CreateBrushIndirect(&b);
}

extern "C" HRGN CreateRectRgn(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Guard g(gdi_lock());
  return add_region(norm(left, top, right, bottom));
}

extern "C" HRGN CreateRectRgnIndirect(LPCRECT r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : 0;
}

// Replaces the area but keeps the handle. An empty rectangle leaves the region with no pieces.
extern "C" void SetRectRgn(HRGN h, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Guard g(gdi_lock());
  if (Obj* o = obj_get(h, Kind::Region)) {
    o->rgn.clear();
    rgn_or_rect(o->rgn, norm(left, top, right, bottom));
  }
}

// Works on a copy of the first region and swaps the result in at the end, so dst may be the same
// handle as a or b. A bad handle or mode returns ERROR with dst unchanged. RGN_COPY ignores b,
// which need not be valid then.
extern "C" int16_t CombineRgn(HRGN dst, HRGN a, HRGN b, int16_t mode) {
  Guard g(gdi_lock());
  Obj* d = obj_get(dst, Kind::Region);
  Obj* x = obj_get(a, Kind::Region);
  Obj* y = mode == RGN_COPY ? x : obj_get(b, Kind::Region);
  if (!d || !x || !y) return ERROR;
  Rects r = x->rgn;
  switch (mode) {
    case RGN_COPY: break;
    case RGN_AND: rgn_and(r, y->rgn); break;
    case RGN_OR:
      for (const RECT& q : y->rgn) rgn_or_rect(r, q);
      break;
    case RGN_DIFF:
      for (const RECT& q : y->rgn) rgn_sub_rect(r, q);
      break;
    case RGN_XOR: {
      // Finds what each region has outside the other, reading both originals. The two halves
      // cannot meet and are simply joined. {0,0,10,10} with {5,0,15,10} gives {0,0,5,10} and
      // {10,0,15,10}, which is a complex region.
      Rects other = y->rgn;
      for (const RECT& q : x->rgn) rgn_sub_rect(other, q);
      for (const RECT& q : y->rgn) rgn_sub_rect(r, q);
      r.insert(r.end(), other.begin(), other.end());
      break;
    }
    default: return ERROR;
  }
  d->rgn.swap(r);
  return rgn_kind(d->rgn);
}

extern "C" BOOL PtInRegion(HRGN h, int16_t x, int16_t y) {
  Guard g(gdi_lock());
  Obj* o = obj_get(h, Kind::Region);
  return o && rgn_has(o->rgn, x, y) ? TRUE : FALSE;
}

extern "C" int16_t GetRgnBox(HRGN h, LPRECT rect) {
  Guard g(gdi_lock());
  Obj* o = obj_get(h, Kind::Region);
  if (!o || !rect) return ERROR;
  *rect = rgn_box(o->rgn);
  return rgn_kind(o->rgn);
}

extern "C" int16_t OffsetRgn(HRGN h, int16_t dx, int16_t dy) {
  Guard g(gdi_lock());
  Obj* o = obj_get(h, Kind::Region);
  if (!o) return ERROR;
  // Moving every piece by the same amount keeps them from overlapping.
  for (RECT& r : o->rgn) OffsetRect(&r, dx, dy);
  return rgn_kind(o->rgn);
}

// The lists cannot be compared directly, because the same area may be split into different pieces
// or stored in another order.
extern "C" BOOL EqualRgn(HRGN a, HRGN b) {
  Guard g(gdi_lock());
  Obj* x = obj_get(a, Kind::Region);
  Obj* y = obj_get(b, Kind::Region);
  if (!x || !y) return FALSE;
  // Equal when neither has a part the other lacks.
  Rects l = x->rgn, r = y->rgn;
  for (const RECT& q : y->rgn) rgn_sub_rect(l, q);
  for (const RECT& q : x->rgn) rgn_sub_rect(r, q);
  return l.empty() && r.empty() ? TRUE : FALSE;
}
