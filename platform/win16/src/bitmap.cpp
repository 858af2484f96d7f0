// Bitmaps: creating them, their bits, and bitmaps read from resources.
#include <algorithm>
#include <string.h>
#include "gdiint.h"
#include "win16/kernel.h"
#include "win16/resource.h"

using namespace w16gdi;

namespace {

// Converts between surfaces, plain bitmap bits (top row first, rows padded to 16 bits) and
// device-independent bitmaps (rows padded to 32 bits). An incoming DIB goes through dib_parse,
// which fills a Dib, and then dib_to_surface; GetDIBits goes the other way, matching colours to a
// fixed table. Surfaces are made monochrome or 24-bit. new_bitmap and from_dib are called with the
// GDI lock held, and CreateDIBitmap calls SetDIBits while holding it, so the lock must be
// recursive. By the 16-bit padding, 10 mono pixels take 2 bytes and 3 colour pixels take 10, not
// 9.
int row_bytes(const Surface& s) { return ((s.mono ? 1 : 24) * s.w + 15) / 16 * 2; }

// Stops at the first pixel whose bytes lie beyond size and leaves the rest as they were, so a
// short buffer changes only the top of the bitmap.
void put_bits(Surface& s, const BYTE* bits, size_t size) {
  size_t rb = static_cast<size_t>(row_bytes(s));
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      size_t row = rb * y;
      if (s.mono) {
        size_t at = row + x / 8;
        if (at >= size) return;
        // The leftmost pixel is the highest bit: x = 10 is bit 5 of the row's second byte.
        s.at(x, y) = (bits[at] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
      } else {
        size_t at = row + 3 * x;
        if (at + 2 >= size) return;
        s.at(x, y) = RGB(bits[at + 2], bits[at + 1], bits[at]);
      }
    }
}

// Gives 0 for a negative size or when the pixels can't be had. The object is deleted only on that
// second path; after obj_add it is reached through its handle.
HBITMAP new_bitmap(int w, int h, bool mono) {
  if (w < 0 || h < 0) return 0;
  Obj* o = new Obj;
  o->kind = Kind::Bitmap;
  // A bitmap whose pixels cannot be had is not made (as a full memory).
  if (!o->bits.make(w, h, mono, 0)) {
    delete o;
    return 0;
  }
  return obj_add(o);
}

// The top byte is made unsigned before the shift, since as an int a value of 0x80 or more would
// run into the sign bit. Reading by bytes also needs no alignment.
uint32_t le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The header and colour table of a device-independent bitmap: a 40-byte
// (or longer) information header or a 12-byte core header, then the colour
// table (4- or 3-byte entries); rows bottom-up unless the height is negative,
// padded to 32 bits.
struct Dib {
  int w = 0, h = 0, bpp = 0;
  bool top_down = false;
  const BYTE* table = nullptr;
  int entry = 4;
  uint32_t colours = 0;
  size_t header_bytes = 0;   // header and colour table
  size_t stride = 0;
  bool rle8 = false;         // bits run-length encoded, 8 bits a pixel
  size_t image_size = 0;     // biSizeImage: the encoded bits' length
};

// True only when the header and colour table fit in size; whether the pixel bits fit is left to
// the callers. On false, d may be partly filled. d->table points into p, so the block must outlive
// d.
bool dib_parse(const BYTE* p, size_t size, Dib* d) {
  if (!p || size < 12) return false;
  uint32_t hsize = le32(p);
  int32_t w, h;
  uint32_t used = 0;
  // The core header has no compression field or colour count, so used stays 0 and a full table is
  // assumed.
  if (hsize == 12) {
    w = le16(p + 4);
    h = le16(p + 6);
    d->bpp = le16(p + 10);
    d->entry = 3;
  } else if (hsize >= 40 && size >= hsize) {
    w = static_cast<int32_t>(le32(p + 4));
    h = static_cast<int32_t>(le32(p + 8));
    d->bpp = le16(p + 14);
    uint32_t compression = le32(p + 16);
    if (compression == BI_RLE8 && d->bpp == 8 && static_cast<int32_t>(le32(p + 8)) > 0) {
      d->rle8 = true;  // bottom-up only, as the encoding is
      d->image_size = le32(p + 20);
    } else if (compression != BI_RGB) {
      return false;
    }
    used = le32(p + 32);
    d->entry = 4;
  } else {
    return false;
  }
  d->top_down = h < 0;
  if (d->top_down) h = -h;
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return false;
  if (d->bpp != 1 && d->bpp != 4 && d->bpp != 8 && d->bpp != 24) return false;
  d->w = w;
  d->h = h;
  // A count of 0, or one too large for the depth, means a full table: at 8 bits, 0 gives 256
  // entries and 16 gives 16.
  d->colours = d->bpp <= 8 ? (used && used <= (1u << d->bpp) ? used : 1u << d->bpp) : 0;
  d->table = p + hsize;
  d->header_bytes = hsize + size_t(d->colours) * d->entry;
  // Rounded up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 12 bytes.
  d->stride = (size_t(d->bpp) * w + 31) / 32 * 4;
  return d->header_bytes <= size;
}

// Pixel x of a row of bits.
uint32_t dib_pixel(const Dib& d, const BYTE* row, int x) {
  if (d.bpp == 24) return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  // At 4 bits the even pixel sits in the high half of its byte.
  unsigned index = d.bpp == 8 ? row[x] : d.bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                                    : (row[x / 8] >> (7 - x % 8)) & 1;
  // A short table can have fewer entries than a pixel can number; such pixels take entry 0, which
  // keeps the read inside the table.
  if (index >= d.colours) index = 0;
  const BYTE* e = d.table + size_t(index) * d.entry;
  return RGB(e[2], e[1], e[0]);
}

// Scan lines [first, first + count) (numbered from the bottom) of the bits
// into the surface; the number of lines set.
int dib_to_surface(const Dib& d, const BYTE* bits, size_t bits_size, int first, int count, Surface& s) {
  std::vector<BYTE> expanded;
  if (d.rle8) {
    // The encoded bits are expanded into plain rows first; a damaged
    // encoding sets nothing.
    if (!dib_rle8_expand(bits, std::min(bits_size, d.image_size), d.w, d.h, d.stride, expanded))
      return 0;
    bits = expanded.data();
    bits_size = expanded.size();
    count = std::min(count, d.h - first);
    first = 0;
  }
  int done = 0;
  for (int line = first; line < first + count && line < d.h; ++line, ++done) {
    size_t at = d.stride * static_cast<size_t>(line - first);
    // Only whole rows are taken: 100 bytes at a stride of 12 give 8 lines.
    if (at + d.stride > bits_size) break;
    int y = d.top_down ? line : d.h - 1 - line;  // the surface row of this scan line
    // Rows past the surface's lower edge are skipped but still counted in done.
    if (y >= s.h) continue;
    for (int x = 0; x < d.w && x < s.w; ++x) s.at(x, y) = colour_for(s, dib_pixel(d, bits + at, x));
  }
  return done;
}

// A device-independent bitmap in one block as a colour bitmap; 0 when the
// bytes do not hold one that fits in their length.
HBITMAP from_dib(const BYTE* p, size_t size) {
  // Steps over the 14-byte file header when the block begins with one, so that dib_parse sees the
  // information header first in either case.
  if (size >= 14 && p[0] == 'B' && p[1] == 'M') {
    p += 14;
    size -= 14;
  }
  Dib d;
  if (!dib_parse(p, size, &d)) return 0;
  // An image size of 0 means not given, and all the bytes after the header are taken. dib_parse
  // has checked that header_bytes is no more than size, so the subtraction can't wrap.
  if (d.rle8) d.image_size = std::min(d.image_size ? d.image_size : size, size - d.header_bytes);
  else if (d.stride * d.h > size - d.header_bytes) return 0;
  HBITMAP hb = new_bitmap(d.w, d.h, false);
  Obj* o = obj_get(hb, Kind::Bitmap);
  // The line count is not looked at: an encoding that can't be expanded still gives a bitmap, its
  // pixels as new_bitmap made them.
  if (o) dib_to_surface(d, p + d.header_bytes, size - d.header_bytes, 0, d.h, o->bits);
  return hb;
}

// The colour table GetDIBits writes for 1, 4 and 8 bits a pixel: black and
// white; the sixteen standard colours; a 6 x 6 x 6 cube and 40 greys.
std::vector<COLORREF> standard_table(int bpp) {
  std::vector<COLORREF> t;
  if (bpp == 1) return {0, RGB(255, 255, 255)};
  if (bpp == 4) {
    static const COLORREF k[16] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
        RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
    return std::vector<COLORREF>(k, k + 16);
  }
  // Steps of 51 run from 0 to 255, and the cube's colour (r, g, b) sits at index 36r + 6g + b. Its
  // 216 entries and the 40 greys make 256.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) t.push_back(RGB(r * 51, g * 51, b * 51));
  for (int i = 0; i < 40; ++i) t.push_back(RGB(i * 255 / 39, i * 255 / 39, i * 255 / 39));
  return t;
}

// The smallest sum of squared differences wins, and on a tie the lower index: black gives 0, not
// the equal grey at 216. The largest sum is 3 * 255 * 255 = 195075, which fits a 32-bit long.
unsigned nearest(const std::vector<COLORREF>& t, uint32_t c) {
  unsigned best = 0;
  long best_d = -1;
  for (unsigned i = 0; i < t.size(); ++i) {
    long dr = long(GetRValue(c)) - GetRValue(t[i]), dg = long(GetGValue(c)) - GetGValue(t[i]),
         db = long(GetBValue(c)) - GetBValue(t[i]);
    long dist = dr * dr + dg * dg + db * db;
    if (best_d < 0 || dist < best_d) {
      best = i;
      best_d = dist;
    }
  }
  return best;
}

}  // namespace

// When bits are given, the caller's buffer must hold row_bytes times the height, since its length
// is not passed.
extern "C" HBITMAP CreateBitmap(int16_t width, int16_t height, BYTE planes, BYTE bpp, const void FAR* bits) {
  int depth = planes * bpp;
  if (depth != 1 && depth != 24) return 0;
  Guard g(gdi_lock());
  HBITMAP h = new_bitmap(width, height, depth == 1);
  Obj* o = obj_get(h, Kind::Bitmap);
  if (o && bits) put_bits(o->bits, static_cast<const BYTE*>(bits), size_t(row_bytes(o->bits)) * o->bits.h);
  return h;
}

// bmWidthBytes is not read, so the rows at bmBits must have the padding that row_bytes gives.
extern "C" HBITMAP CreateBitmapIndirect(const BITMAP FAR* bm) {
  return bm ? CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits) : 0;
}

extern "C" HBITMAP CreateCompatibleBitmap(HDC dc, int16_t width, int16_t height) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d || width < 0 || height < 0) return 0;
  // A zero width or height gives a 1 x 1 monochrome bitmap, not a failure.
  if (width == 0 || height == 0) return new_bitmap(1, 1, true);
  Surface* s = dc_surface(d);
  // Only a memory DC whose surface is monochrome gives a monochrome bitmap; other DCs give colour.
  bool mono = d->kind == DCKind::Memory && s && s->mono;
  return new_bitmap(width, height, mono);
}

extern "C" LONG GetBitmapBits(HBITMAP bitmap, LONG count, void FAR* out) {
  Guard g(gdi_lock());
  Obj* o = obj_get(bitmap, Kind::Bitmap);
  if (!o || !out || count <= 0) return 0;
  const Surface& s = o->bits;
  size_t rb = static_cast<size_t>(row_bytes(s));
  // The whole image is laid out, then cut to count: a 3 x 2 colour bitmap has 20 bytes, and a
  // count of 15 copies the first row and half of the second.
  size_t total = std::min(rb * s.h, static_cast<size_t>(count));
  std::vector<BYTE> all(rb * s.h, 0);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      uint32_t c = s.at(x, y);
      if (s.mono) {
        if (c) all[rb * y + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
      } else {
        BYTE* q = &all[rb * y + 3 * x];
        q[0] = GetBValue(c);
        q[1] = GetGValue(c);
        q[2] = GetRValue(c);
      }
    }
  memcpy(out, all.data(), total);
  return static_cast<LONG>(total);
}

extern "C" LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void FAR* bits) {
  Guard g(gdi_lock());
  Obj* o = obj_get(bitmap, Kind::Bitmap);
  if (!o || !bits) return 0;
  size_t total = std::min(size_t(row_bytes(o->bits)) * o->bits.h, static_cast<size_t>(count));
  put_bits(o->bits, static_cast<const BYTE*>(bits), total);
  return static_cast<LONG>(total);
}

namespace {

// The system's check box bitmap: 4 x 3 cells of 13 x 13 pixels.  Rows: check
// box, radio button, three-state box; columns: clear, checked, pushed
// (grey inside), pushed and checked.
HBITMAP check_boxes() {
  constexpr int kCell = 13;
  HBITMAP bm = CreateBitmap(4 * kCell, 3 * kCell, 1, 24, nullptr);
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, bm);
  PatBlt(dc, 0, 0, 4 * kCell, 3 * kCell, WHITENESS);
  HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) {
      int16_t x = static_cast<int16_t>(col * kCell), y = static_cast<int16_t>(row * kCell);
      HGDIOBJ b = SelectObject(dc, col >= 2 ? grey : GetStockObject(WHITE_BRUSH));
      if (row == 1) Ellipse(dc, x, y, static_cast<int16_t>(x + 12), static_cast<int16_t>(y + 12));
      else Rectangle(dc, x, y, static_cast<int16_t>(x + 13), static_cast<int16_t>(y + 13));
      SelectObject(dc, b);
      if (col % 2 == 0) continue;
      if (row == 1) {
        // The dot is 4 pixels wide with 4 on either side, which centres it in the 12-pixel circle.
        RECT dot{static_cast<int16_t>(x + 4), static_cast<int16_t>(y + 4), static_cast<int16_t>(x + 8),
                 static_cast<int16_t>(y + 8)};
        FillRect(dc, &dot, black);
        continue;
      }
      HPEN pen = CreatePen(PS_SOLID, 1, row == 2 ? RGB(128, 128, 128) : 0);
      HGDIOBJ p = SelectObject(dc, pen);
      MoveTo(dc, static_cast<int16_t>(x + 2), static_cast<int16_t>(y + 2));
      // LineTo leaves out its end point, so the strokes stop at (10, 10) and (2, 10) of the cell
      // and the cross is symmetric.
      LineTo(dc, static_cast<int16_t>(x + 11), static_cast<int16_t>(y + 11));
      MoveTo(dc, static_cast<int16_t>(x + 10), static_cast<int16_t>(y + 2));
      LineTo(dc, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 11));
      // SelectObject puts the old pen back and returns the new one, so the pen is out of the DC
      // before it is deleted.
      DeleteObject(SelectObject(dc, p));
    }
  DeleteObject(grey);
  // The bitmap leaves the DC before the DC is deleted, because it lives on as the caller's.
  SelectObject(dc, old);
  DeleteDC(dc);
  return bm;
}

}  // namespace

extern "C" HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name) {
  if (!module) return name == MAKEINTRESOURCE(OBM_CHECKBOXES) ? check_boxes() : 0;
  HRSRC r = FindResource(module, name, RT_BITMAP);
  if (!r) return 0;
  DWORD size = SizeofResource(module, r);
  HGLOBAL block = LoadResource(module, r);
  if (!block) return 0;
  const BYTE* p = static_cast<const BYTE*>(LockResource(block));
  HBITMAP h = 0;
  if (p) {
    Guard g(gdi_lock());
    h = from_dib(p, size);
  }
  // from_dib has copied the pixels into the bitmap's own surface, so the resource can be let go.
  UnlockResource(block);
  FreeResource(block);
  return h;
}

extern "C" HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER FAR* header, DWORD init,
                                  const void FAR* bits, const BITMAPINFO FAR* info, UINT) {
  if (!header) return 0;
  int32_t w, h;
  if (header->biSize == 12) {   // a core header: 16-bit width and height
    const BYTE* core = reinterpret_cast<const BYTE*>(header);
    w = le16(core + 4);
    h = le16(core + 6);
  } else if (header->biSize >= 40) {
    w = header->biWidth;
    h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  } else {
    return 0;
  }
  if (w <= 0 || w > 32767 || h <= 0 || h > 32767) return 0;
  Guard g(gdi_lock());
  if (dc && !dc_get(dc)) return 0;
  HBITMAP hb = new_bitmap(w, h, false);
  // The size comes from header, but info describes the bits. If SetDIBits refuses them, the new
  // bitmap is still returned.
  if (hb && (init & CBM_INIT) && bits && info)
    SetDIBits(dc, hb, 0, static_cast<UINT>(h), bits, info, DIB_RGB_COLORS);
  return hb;
}

extern "C" int16_t SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void FAR* bits,
                             const BITMAPINFO FAR* info, UINT) {
  Guard g(gdi_lock());
  Obj* o = obj_get(bitmap, Kind::Bitmap);
  Dib d;
  // No length comes with info, so dib_parse is given 1064 bytes: a 40-byte header and 256 entries
  // of 4 bytes.
  if (!o || !bits || !info || !dib_parse(reinterpret_cast<const BYTE*>(info), 40 + 256 * 4, &d)) return 0;
  // The caller's bits hold `lines` rows of the header's width (encoded
  // bits: the header's image size).
  size_t size = d.rle8 ? d.image_size : d.stride * lines;
  return static_cast<int16_t>(dib_to_surface(d, static_cast<const BYTE*>(bits), size, start, lines, o->bits));
}

extern "C" int16_t GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void FAR* bits,
                             BITMAPINFO FAR* info, UINT) {
  Guard g(gdi_lock());
  Obj* o = obj_get(bitmap, Kind::Bitmap);
  if (!o || !info || info->bmiHeader.biSize < 40) return 0;
  BITMAPINFOHEADER& hd = info->bmiHeader;
  const Surface& s = o->bits;
  int bpp = hd.biBitCount;
  // A bit count of 0 asks for the bitmap's own depth.
  if (bpp == 0) bpp = s.mono ? 1 : 24;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return 0;
  size_t stride = (size_t(bpp) * s.w + 31) / 32 * 4;
  // The caller's width and height are overwritten with the bitmap's; the height is positive
  // because the rows go out bottom-up.
  hd.biWidth = s.w;
  hd.biHeight = s.h;
  hd.biPlanes = 1;
  hd.biBitCount = static_cast<WORD>(bpp);
  hd.biCompression = 0;
  hd.biSizeImage = static_cast<DWORD>(stride * s.h);
  std::vector<COLORREF> table = bpp <= 8 ? standard_table(bpp) : std::vector<COLORREF>{};
  hd.biClrUsed = 0;
  // Written even when bits is null, so info needs room for 2, 16 or 256 entries at 1, 4 or 8 bits.
  for (size_t i = 0; i < table.size(); ++i)
    info->bmiColors[i] = RGBQUAD{GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i]), 0};
  if (!bits) return static_cast<int16_t>(s.h);
  BYTE* out = static_cast<BYTE*>(bits);
  int done = 0;
  for (UINT line = start; line < start + lines && static_cast<int>(line) < s.h; ++line, ++done) {
    BYTE* row = out + stride * (line - start);
    // Cleared first because 4-bit and 1-bit pixels are OR-ed in, and so that the padding is 0.
    memset(row, 0, stride);
    int y = s.h - 1 - static_cast<int>(line);
    for (int x = 0; x < s.w; ++x) {
      uint32_t c = s.at(x, y);
      if (bpp == 24) {
        row[3 * x] = GetBValue(c);
        row[3 * x + 1] = GetGValue(c);
        row[3 * x + 2] = GetRValue(c);
        continue;
      }
      unsigned i = nearest(table, c);
      if (bpp == 8) row[x] = static_cast<BYTE>(i);
      else if (bpp == 4) row[x / 2] |= static_cast<BYTE>(x % 2 ? i : i << 4);
      else if (i) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return static_cast<int16_t>(done);
}

extern "C" int16_t StretchDIBits(HDC dc, int16_t x, int16_t y, int16_t w, int16_t h, int16_t sx,
                                 int16_t sy, int16_t sw, int16_t sh, const void FAR* bits,
                                 const BITMAPINFO FAR* info, UINT usage, DWORD rop) {
  Guard g(gdi_lock());
  Dib d;
  if (!dc_get(dc) || !bits || !info || !dib_parse(reinterpret_cast<const BYTE*>(info), 40 + 256 * 4, &d))
    return 0;
  // Through a memory DC holding the bits, with the source's top row first.
  HBITMAP tmp = new_bitmap(d.w, d.h, false);
  Obj* o = obj_get(tmp, Kind::Bitmap);
  if (!o) return 0;
  dib_to_surface(d, static_cast<const BYTE*>(bits), d.rle8 ? d.image_size : d.stride * d.h, 0, d.h,
                 o->bits);
  (void)usage;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, tmp);
  // The source rectangle counts rows from the bottom of the bitmap.
  int16_t top = d.top_down ? sy : static_cast<int16_t>(d.h - sy - sh);
  // In a bottom-up DIB of 100 rows, sy 10 and sh 20 give top 70; a top-down one uses sy as it is.
  StretchBlt(dc, x, y, w, h, mem, sx, top, sw, sh, rop);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(tmp);
  return sh;
}

extern "C" HPALETTE CreatePalette(const LOGPALETTE FAR* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return 0;
  Guard g(gdi_lock());
  Obj* o = new Obj;
  o->kind = Kind::Palette;
  // The entries are copied, so the caller may free its record afterwards.
  o->palette.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return obj_add(o);
}

extern "C" HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  Obj* o = obj_get(palette, Kind::Palette);
  if (!d || !o) return 0;
  // The use count moves from the old palette to the new one; selecting the same palette again
  // takes 1 off and puts it back.
  if (Obj* p = obj_get(d->st.palette)) --p->selected;
  ++o->selected;
  return std::exchange(d->st.palette, palette);
}

extern "C" UINT RealizePalette(HDC dc) {
  Guard g(gdi_lock());
  return dc_get(dc) ? 0 : static_cast<UINT>(-1);  // a true-colour screen maps no palette entries
}
