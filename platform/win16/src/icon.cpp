// Icons and cursors made from bits (icon.h).
#include "win16/icon.h"

#include <map>

#include "gdiint.h"

using namespace w16gdi;

namespace {

// Apart from every other kind of handle of the window manager (stock cursors
// 0x4C00-0x4CFF, menus 0x5000-0x5FFF, windows 0x6000-0x7FFF).
constexpr HICON kFirstIcon = 0x4D00, kLastIcon = 0x4FFF;

// One icon or cursor. The entry owns both bitmaps: make creates them as a pair, and destroy
// deletes the pair before the entry goes. The mask has 1 bit per pixel; the image has bpp, which
// is 1 or 24.
struct Icon {
  bool cursor;
  HINSTANCE module;
  int w, h, hot_x, hot_y, bpp;
  HBITMAP mask, image;
  bool kept = false;  // a stock icon: never destroyed
};

// Allocated once and never freed, so the table outlives static destruction. Callers hold gdi_lock
// for as long as they use it or an iterator into it.
std::map<HICON, Icon>& icons() {
  static auto* m = new std::map<HICON, Icon>;
  return *m;
}

HICON make(bool cursor, HINSTANCE module, int hot_x, int hot_y, int16_t w, int16_t h, int depth,
           const void* and_bits, const void* xor_bits) {
  if (w <= 0 || h <= 0 || w > 256 || h > 256 || (depth != 1 && depth != 24) || !and_bits || !xor_bits)
    return 0;
  Guard g(gdi_lock());
  auto& t = icons();
  HICON handle = 0;
  // The lowest free handle is taken, so the value of a destroyed icon is soon handed out again.
  // The range has room for 768 entries (0x4D00 to 0x4FFF); beyond that the result is 0.
  for (HICON c = kFirstIcon; c <= kLastIcon && c >= kFirstIcon; ++c)
    if (!t.count(c)) {
      handle = c;
      break;
    }
  if (!handle) return 0;
  HBITMAP mask = CreateBitmap(w, h, 1, 1, and_bits);
  HBITMAP image = CreateBitmap(w, h, 1, static_cast<BYTE>(depth), xor_bits);
  // When just one of the two fails, the other is given back, so the table never holds half a pair.
  if (!mask || !image) {
    DeleteObject(mask);
    DeleteObject(image);
    return 0;
  }
  t[handle] = Icon{cursor, module, w, h, hot_x, hot_y, depth, mask, image};
  return handle;
}

BOOL destroy(HICON h, bool cursor) {
  Guard g(gdi_lock());
  auto it = icons().find(h);
  // The kind has to match: DestroyIcon refuses a cursor and DestroyCursor refuses an icon, though
  // both live in one table.
  if (it == icons().end() || it->second.cursor != cursor || it->second.kept) return FALSE;
  DeleteObject(it->second.mask);
  DeleteObject(it->second.image);
  icons().erase(it);
  return TRUE;
}

}  // namespace

extern "C" HICON CreateIcon(HINSTANCE module, int16_t width, int16_t height, BYTE planes, BYTE bpp,
                            const void FAR* and_bits, const void FAR* xor_bits) {
  return make(false, module, 0, 0, width, height, planes * bpp, and_bits, xor_bits);
}

extern "C" HCURSOR CreateCursor(HINSTANCE module, int16_t hot_x, int16_t hot_y, int16_t width,
                                int16_t height, const void FAR* and_bits, const void FAR* xor_bits) {
  // The hot spot must be a pixel of the cursor: for width 32, hot_x runs from 0 to 31.
  if (hot_x < 0 || hot_y < 0 || hot_x >= width || hot_y >= height) return 0;
  return make(true, module, hot_x, hot_y, width, height, 1, and_bits, xor_bits);
}

namespace w16 {
void icon_keep(HICON icon) {
  Guard g(gdi_lock());
  auto it = icons().find(icon);
  if (it != icons().end()) it->second.kept = true;
}
}  // namespace w16

extern "C" BOOL DestroyIcon(HICON icon) { return destroy(icon, false); }
extern "C" BOOL DestroyCursor(HCURSOR cursor) { return destroy(cursor, true); }

// Draws in two passes. AND with the mask keeps the destination where the mask is 1 and blackens it
// where it is 0; XOR then adds the image. So mask 1 with image 0 is transparent, and mask 0 with
// image 1 comes out white.
extern "C" BOOL DrawIcon(HDC dc, int16_t x, int16_t y, HICON icon) {
  Guard g(gdi_lock());
  auto it = icons().find(icon);
  if (it == icons().end() || !dc_get(dc)) return FALSE;
  const Icon& c = it->second;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return FALSE;
  // Monochrome sources take the text colour for 0 and the background for 1.
  COLORREF text = SetTextColor(dc, RGB(0, 0, 0)), bk = SetBkColor(dc, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(mem, c.mask);
  BitBlt(dc, x, y, static_cast<int16_t>(c.w), static_cast<int16_t>(c.h), mem, 0, 0, SRCAND);
  SelectObject(mem, c.image);
  BitBlt(dc, x, y, static_cast<int16_t>(c.w), static_cast<int16_t>(c.h), mem, 0, 0, SRCINVERT);
  // The DC's first bitmap goes back in before DeleteDC, so the icon's image is no longer selected
  // anywhere.
  SelectObject(mem, old);
  DeleteDC(mem);
  SetTextColor(dc, text);
  SetBkColor(dc, bk);
  return TRUE;
}

namespace w16 {

// Fills out under the lock, and leaves it untouched when the result is false. The bitmap lookups
// rely on the entry owning both bitmaps until destroy erases it.
bool icon_image(HICON icon, IconImage* out) {
  Guard g(gdi_lock());
  auto it = icons().find(icon);
  if (it == icons().end() || !out) return false;
  const Icon& c = it->second;
  out->cursor = c.cursor;
  out->module = c.module;
  out->width = c.w;
  out->height = c.h;
  out->hot_x = c.hot_x;
  out->hot_y = c.hot_y;
  out->bits_per_pixel = c.bpp;
  out->mask = obj_get(c.mask, Kind::Bitmap)->bits.px;
  out->image = obj_get(c.image, Kind::Bitmap)->bits.px;
  return true;
}

}  // namespace w16
