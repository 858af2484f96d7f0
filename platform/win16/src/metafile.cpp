// Metafiles: checked in from global blocks and played into DCs (metafile.h).
#include "win16/metafile.h"

#include <string.h>

#include <map>
#include <vector>

#include "gdiint.h"
#include "win16/draw2.h"
#include "win16/kernel.h"

using namespace w16gdi;

namespace {

struct MetaFile {
  std::vector<BYTE> bytes;   // header and records, mtSize words
  WORD objects = 0;
};

std::map<HMETAFILE, MetaFile>& metafiles() {
  static auto* m = new std::map<HMETAFILE, MetaFile>;
  return *m;
}

uint16_t rd16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const BYTE* p) { return rd16(p) | (uint32_t(rd16(p + 2)) << 16); }

// One record's parameters, read with bounds: a missing word reads as 0 and
// marks the record short (it is then not played).
struct Params {
  const BYTE* p;
  size_t words;
  mutable bool short_ = false;
  int16_t s(size_t i) const { return static_cast<int16_t>(w(i)); }
  uint16_t w(size_t i) const {
    if (i >= words) {
      short_ = true;
      return 0;
    }
    return rd16(p + 2 * i);
  }
  uint32_t dw(size_t i) const { return w(i) | (uint32_t(w(i + 1)) << 16); }
  const BYTE* bytes_at(size_t word, size_t count) const {
    if (word * 2 + count > words * 2) {
      short_ = true;
      return nullptr;
    }
    return p + word * 2;
  }
};

void put_object(HANDLETABLE* table, UINT objects, HGDIOBJ h) {
  if (!h) return;
  for (UINT i = 0; i < objects; ++i)
    if (!table->objectHandle[i]) {
      table->objectHandle[i] = h;
      return;
    }
  DeleteObject(h);  // no free slot
}

HGDIOBJ slot(HANDLETABLE* table, UINT objects, uint16_t i) {
  return i < objects ? table->objectHandle[i] : 0;
}

// A DIB inside a record: the header, its colour table and the bits; null
// when the record does not hold them.
const BITMAPINFO* record_dib(const Params& a, size_t word, const void** bits) {
  const BYTE* h = a.bytes_at(word, 40);
  if (!h) return nullptr;
  uint32_t hsize = rd32(h);
  uint16_t bpp = rd16(h + 14);
  uint32_t used = rd32(h + 32);
  if (hsize != 40 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)) return nullptr;
  uint32_t colours = bpp <= 8 ? (used && used <= (1u << bpp) ? used : 1u << bpp) : 0;
  int32_t w = static_cast<int32_t>(rd32(h + 4)), ht = static_cast<int32_t>(rd32(h + 8));
  if (w <= 0 || w > 32767 || ht == 0 || ht > 32767 || ht < -32767) return nullptr;
  uint64_t stride = (uint64_t(bpp) * w + 31) / 32 * 4;
  uint64_t need = 40 + uint64_t(colours) * 4;
  uint64_t image = rd32(h + 16) == BI_RLE8 ? rd32(h + 20) : stride * uint64_t(ht < 0 ? -ht : ht);
  if (!a.bytes_at(word, static_cast<size_t>(need + image))) return nullptr;
  *bits = h + need;
  return reinterpret_cast<const BITMAPINFO*>(h);
}

// `count` points (x, y words) from parameter word `first`; false when the
// record does not hold them.
bool points(const Params& a, size_t first, size_t count, std::vector<POINT>& out) {
  const BYTE* p = a.bytes_at(first, count * 4);
  if (!p) return false;
  out.resize(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = POINT{static_cast<int16_t>(rd16(p + 4 * i)), static_cast<int16_t>(rd16(p + 4 * i + 2))};
  return true;
}

// StretchDIB and DIBStretchBlt: the raster operation (2 words), then from
// word `first` source height, width, y, x, destination height, width, y, x,
// and the DIB.
void stretch_dib(HDC dc, const Params& a, size_t first, UINT usage) {
  const void* bits = nullptr;
  const BITMAPINFO* info = record_dib(a, first + 8, &bits);
  if (!info || a.short_) return;
  StretchDIBits(dc, a.s(first + 7), a.s(first + 6), a.s(first + 5), a.s(first + 4), a.s(first + 3),
                a.s(first + 2), a.s(first + 1), a.s(first), bits, info, usage, a.dw(0));
}

// The fewest parameter words a record of the function holds.
size_t min_params(WORD function) {
  switch (function) {
    case META_SAVEDC: case META_REALIZEPALETTE: case META_EOF: return 0;
    case META_SETBKCOLOR: case META_SETTEXTCOLOR: case META_SETWINDOWORG: case META_SETWINDOWEXT:
    case META_SETVIEWPORTORG: case META_SETVIEWPORTEXT: case META_OFFSETWINDOWORG:
    case META_OFFSETVIEWPORTORG: case META_MOVETO: case META_LINETO: case META_CREATEPALETTE: return 2;
    case META_RECTANGLE: case META_ELLIPSE: case META_INTERSECTCLIPRECT: case META_EXCLUDECLIPRECT:
    case META_SETPIXEL: case META_CREATEBRUSHINDIRECT: case META_FLOODFILL: case META_EXTTEXTOUT:
      return 4;
    case META_EXTFLOODFILL: return 5;
    case META_ARC: case META_PIE: case META_CHORD: return 8;
    case META_CREATEPENINDIRECT: return 5;
    case META_ROUNDRECT: case META_PATBLT: return 6;
    case META_CREATEFONTINDIRECT: return 9;
    case META_DIBSTRETCHBLT: return 10;
    case META_STRETCHDIB: return 11;
    default: return 1;
  }
}

// The states SaveDC has kept for the DC.
int save_depth(HDC dc) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  return d ? static_cast<int>(d->saved.size()) : 0;
}

// A metafile's RestoreDC: levels count from `floor`, the states the DC had
// kept before the playback, which no record may take away.
void restore(HDC dc, int16_t level, int floor) {
  int target = level < 0 ? save_depth(dc) + 1 + level : floor + level;
  if (target > floor) RestoreDC(dc, static_cast<int16_t>(target));
}

// `floor`: the DC's saved states before the playback (0 for a single record).
void play(HDC dc, HANDLETABLE* table, UINT objects, WORD function, const Params& a, int floor) {
  if (a.words < min_params(function)) return;   // a short record is not played
  // The argument words, in call order, are the stored ones reversed.
  switch (function) {
    case META_SAVEDC: SaveDC(dc); break;
    case META_RESTOREDC: restore(dc, a.s(0), floor); break;
    case META_SETBKCOLOR: SetBkColor(dc, a.dw(0)); break;
    case META_SETBKMODE: SetBkMode(dc, a.s(0)); break;
    case META_SETMAPMODE: SetMapMode(dc, a.s(0)); break;
    case META_SETROP2: SetROP2(dc, a.s(0)); break;
    case META_SETSTRETCHBLTMODE: SetStretchBltMode(dc, a.s(0)); break;
    case META_SETTEXTCHAREXTRA: SetTextCharacterExtra(dc, a.s(0)); break;
    case META_SETTEXTCOLOR: SetTextColor(dc, a.dw(0)); break;
    case META_SETTEXTALIGN: SetTextAlign(dc, a.w(0)); break;
    case META_SETWINDOWORG: SetWindowOrg(dc, a.s(1), a.s(0)); break;
    case META_SETWINDOWEXT: SetWindowExt(dc, a.s(1), a.s(0)); break;
    case META_SETVIEWPORTORG: SetViewportOrg(dc, a.s(1), a.s(0)); break;
    case META_SETVIEWPORTEXT: SetViewportExt(dc, a.s(1), a.s(0)); break;
    case META_OFFSETWINDOWORG: OffsetWindowOrg(dc, a.s(1), a.s(0)); break;
    case META_OFFSETVIEWPORTORG: OffsetViewportOrg(dc, a.s(1), a.s(0)); break;
    case META_MOVETO: MoveTo(dc, a.s(1), a.s(0)); break;
    case META_LINETO: LineTo(dc, a.s(1), a.s(0)); break;
    case META_RECTANGLE: Rectangle(dc, a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_ELLIPSE: Ellipse(dc, a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_ROUNDRECT: RoundRect(dc, a.s(5), a.s(4), a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_INTERSECTCLIPRECT: IntersectClipRect(dc, a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_EXCLUDECLIPRECT: ExcludeClipRect(dc, a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_SETPIXEL: SetPixel(dc, a.s(3), a.s(2), a.dw(0)); break;
    case META_PATBLT: PatBlt(dc, a.s(5), a.s(4), a.s(3), a.s(2), a.dw(0)); break;
    case META_TEXTOUT: {
      int16_t n = a.s(0);
      if (n < 0) break;
      size_t text_words = (static_cast<size_t>(n) + 1) / 2;
      const BYTE* text = a.bytes_at(1, static_cast<size_t>(n));
      int16_t y = a.s(1 + text_words), x = a.s(2 + text_words);
      if (text && !a.short_) TextOut(dc, x, y, reinterpret_cast<LPCSTR>(text), n);
      break;
    }
    case META_POLYLINE:
    case META_POLYGON: {
      int16_t n = a.s(0);
      std::vector<POINT> v;
      if (n <= 0 || !points(a, 1, static_cast<size_t>(n), v)) break;
      if (function == META_POLYGON) Polygon(dc, v.data(), n);
      else Polyline(dc, v.data(), n);
      break;
    }
    case META_POLYPOLYGON: {
      uint16_t polygons = a.w(0);
      if (!polygons || !a.bytes_at(1, size_t(polygons) * 2)) break;
      std::vector<int16_t> counts(polygons);
      size_t total = 0;
      for (uint16_t i = 0; i < polygons; ++i) {
        counts[i] = a.s(1 + i);
        if (counts[i] <= 0) return;
        total += static_cast<size_t>(counts[i]);
      }
      std::vector<POINT> v;
      if (total > 0x7FFF || !points(a, 1 + size_t(polygons), total, v)) break;
      PolyPolygon(dc, v.data(), counts.data(), static_cast<int16_t>(polygons));
      break;
    }
    case META_ARC: Arc(dc, a.s(7), a.s(6), a.s(5), a.s(4), a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_PIE: Pie(dc, a.s(7), a.s(6), a.s(5), a.s(4), a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_CHORD: Chord(dc, a.s(7), a.s(6), a.s(5), a.s(4), a.s(3), a.s(2), a.s(1), a.s(0)); break;
    case META_SETPOLYFILLMODE: SetPolyFillMode(dc, a.s(0)); break;
    case META_FLOODFILL: FloodFill(dc, a.s(3), a.s(2), a.dw(0)); break;
    case META_EXTFLOODFILL: ExtFloodFill(dc, a.s(4), a.s(3), a.dw(1), a.w(0)); break;
    case META_EXTTEXTOUT: {
      // y, x, count, options, the rectangle (with ETO_OPAQUE or ETO_CLIPPED),
      // the text padded to words, then optional widths.
      int16_t y = a.s(0), x = a.s(1), n = a.s(2);
      UINT options = a.w(3);
      size_t at = 4;
      RECT r{};
      bool has_rect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
      if (has_rect) {
        r = RECT{a.s(4), a.s(5), a.s(6), a.s(7)};
        at = 8;
      }
      if (n < 0) break;
      const BYTE* text = a.bytes_at(at, static_cast<size_t>(n));
      if (a.short_ || (n && !text)) break;
      size_t widths_at = at + (static_cast<size_t>(n) + 1) / 2;
      const BYTE* widths = n ? a.bytes_at(widths_at, static_cast<size_t>(n) * 2) : nullptr;
      a.short_ = false;   // the widths are optional
      std::vector<int16_t> dx;
      if (widths)
        for (int16_t i = 0; i < n; ++i) dx.push_back(static_cast<int16_t>(rd16(widths + 2 * i)));
      ExtTextOut(dc, x, y, options, has_rect ? &r : nullptr, reinterpret_cast<LPCSTR>(text),
                 static_cast<UINT>(n), dx.empty() ? nullptr : dx.data());
      break;
    }
    case META_CREATEPENINDIRECT: {
      LOGPEN p{a.w(0), POINT{a.s(1), a.s(2)}, a.dw(3)};
      if (!a.short_) put_object(table, objects, CreatePenIndirect(&p));
      break;
    }
    case META_CREATEBRUSHINDIRECT: {
      LOGBRUSH b{a.w(0), a.dw(1), a.s(3)};
      // A pattern brush cannot name a bitmap from a metafile: solid instead.
      if (b.lbStyle == BS_PATTERN) b.lbStyle = BS_SOLID;
      if (!a.short_) put_object(table, objects, CreateBrushIndirect(&b));
      break;
    }
    case META_CREATEFONTINDIRECT: {
      LOGFONT f{};
      size_t have = a.words * 2 < sizeof f ? a.words * 2 : sizeof f;
      if (have < 18) break;   // the fixed part at least
      memcpy(&f, a.p, have);
      f.lfFaceName[LF_FACESIZE - 1] = 0;
      put_object(table, objects, CreateFontIndirect(&f));
      break;
    }
    case META_CREATEPALETTE: {
      uint16_t n = a.w(1);
      const BYTE* e = a.bytes_at(2, size_t(n) * 4);
      if (!e || !n) break;
      std::vector<BYTE> lp(4 + size_t(n) * 4);
      memcpy(lp.data(), a.p, lp.size());
      put_object(table, objects, CreatePalette(reinterpret_cast<const LOGPALETTE*>(lp.data())));
      break;
    }
    case META_SELECTOBJECT:
      if (HGDIOBJ h = slot(table, objects, a.w(0))) SelectObject(dc, h);
      break;
    case META_SELECTPALETTE:
      if (HGDIOBJ h = slot(table, objects, a.w(0))) SelectPalette(dc, h, FALSE);
      break;
    case META_REALIZEPALETTE: RealizePalette(dc); break;
    case META_DELETEOBJECT: {
      uint16_t i = a.w(0);
      if (HGDIOBJ h = slot(table, objects, i)) {
        // An object still selected in the DC gives way to the stock one first.
        if (!DeleteObject(h)) {
          Obj* o;
          {
            Guard g(gdi_lock());
            o = obj_get(h);
          }
          int16_t stock_index = !o ? -1 : o->kind == Kind::Pen ? BLACK_PEN
                                : o->kind == Kind::Brush      ? WHITE_BRUSH
                                : o->kind == Kind::Font       ? SYSTEM_FONT
                                                              : -1;
          if (stock_index >= 0) {
            HGDIOBJ prev = SelectObject(dc, GetStockObject(stock_index));
            if (prev != h) SelectObject(dc, prev);   // selected elsewhere: this DC keeps its own
          }
          DeleteObject(h);
        }
        table->objectHandle[i] = 0;
      }
      break;
    }
    case META_STRETCHDIB: stretch_dib(dc, a, 3, a.w(2)); break;
    case META_DIBSTRETCHBLT: stretch_dib(dc, a, 2, DIB_RGB_COLORS); break;
    default: break;
  }
}

// Walks the records; `each` answers false to stop.  False when a record was
// damaged (or the walk stopped) before META_EOF.
template <class F>
bool walk(const MetaFile& m, F each) {
  const std::vector<BYTE>& b = m.bytes;
  size_t at = 18;
  while (at + 6 <= b.size()) {
    uint32_t words = rd32(&b[at]);
    if (words < 3 || words > (b.size() - at) / 2) return false;
    WORD function = rd16(&b[at + 4]);
    if (!each(at, words, function)) return false;
    if (function == META_EOF) return true;
    at += size_t(words) * 2;
  }
  return true;
}

}  // namespace

extern "C" HMETAFILE SetMetaFileBits(HGLOBAL block) {
  DWORD size = GlobalSize(block);
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
  if (!p) return 0;
  bool ok = size >= 18;
  uint32_t words = ok ? rd32(p + 6) : 0;
  ok = ok && (rd16(p) == 1 || rd16(p) == 2) && rd16(p + 2) == 9 &&
       (rd16(p + 4) == 0x300 || rd16(p + 4) == 0x100) && words >= 9 && words <= size / 2;
  MetaFile m;
  if (ok) {
    m.bytes.assign(p, p + size_t(words) * 2);
    m.objects = rd16(p + 10);
  }
  GlobalUnlock(block);
  if (!ok) return 0;
  Guard g(gdi_lock());
  metafiles()[block] = std::move(m);
  return block;
}

extern "C" HGLOBAL GetMetaFileBits(HMETAFILE mf) {
  Guard g(gdi_lock());
  return metafiles().erase(mf) ? mf : 0;
}

extern "C" BOOL DeleteMetaFile(HMETAFILE mf) {
  {
    Guard g(gdi_lock());
    if (!metafiles().erase(mf)) return FALSE;
  }
  GlobalFree(mf);
  return TRUE;
}

extern "C" void PlayMetaFileRecord(HDC dc, HANDLETABLE FAR* table, METARECORD FAR* record,
                                   UINT objects) {
  if (!record || record->rdSize < 3) return;
  Params a{reinterpret_cast<const BYTE*>(record) + 6, size_t(record->rdSize - 3)};
  play(dc, table, table ? objects : 0, record->rdFunction, a, 0);
}

namespace {

// Plays or enumerates with one handle table; the DC's own objects are put
// back, the states the metafile saved and left undone restored, and the
// table's objects deleted at the end.
BOOL run(HDC dc, HMETAFILE mf, MFENUMPROC proc, LPARAM data) {
  MetaFile m;
  {
    Guard g(gdi_lock());
    auto it = metafiles().find(mf);
    if (it == metafiles().end() || !dc_get(dc)) return FALSE;
    m = it->second;  // a copy: a call-back may delete the metafile
  }
  std::vector<HGDIOBJ> slots(size_t(m.objects) + 1, 0);
  auto* table = reinterpret_cast<HANDLETABLE*>(slots.data());
  HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  SelectObject(dc, font);
  HPALETTE palette = SelectPalette(dc, GetStockObject(DEFAULT_PALETTE), FALSE);
  if (palette) SelectPalette(dc, palette, FALSE);
  int floor = save_depth(dc);
  bool done = walk(m, [&](size_t at, uint32_t words, WORD function) {
    auto* rec = reinterpret_cast<METARECORD*>(&m.bytes[at]);
    if (proc) return proc(dc, table, rec, static_cast<int16_t>(m.objects), data) != 0;
    Params a{&m.bytes[at + 6], size_t(words - 3)};
    play(dc, table, m.objects, function, a, floor);
    return true;
  });
  if (save_depth(dc) > floor) RestoreDC(dc, static_cast<int16_t>(floor + 1));
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  SelectObject(dc, font);
  if (palette) SelectPalette(dc, palette, FALSE);
  for (WORD i = 0; i < m.objects; ++i)
    if (slots[i]) DeleteObject(slots[i]);
  return done ? TRUE : FALSE;
}

}  // namespace

extern "C" BOOL PlayMetaFile(HDC dc, HMETAFILE mf) { return run(dc, mf, nullptr, 0); }

extern "C" BOOL EnumMetaFile(HDC dc, HMETAFILE mf, MFENUMPROC proc, LPARAM data) {
  return proc ? run(dc, mf, proc, data) : FALSE;
}
