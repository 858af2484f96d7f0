// Icons and cursors named by file name (kvutil/osicon.h).
//
// Frames here may be crossed by a storage context's non-local exit, so they
// hold nothing with a destructor.
#include "kvutil/osicon.h"

#include <stdio.h>
#include <string.h>

#include "kvutil/osimage.h"
#include "win16/resource.h"
#include "win16/user.h"
#include "win16/window.h"

namespace {

const char kText1[] = "Cannot open icon file '%s'.";
const char kText2[] = "File '%s' is not a valid icon.";
const char kText3[] = "Cannot open cursor file '%s'.";
const char kText4[] = "File '%s' is not a valid cursor.";
const char kText8[] = "File '%s' is not supported.  Only monochrome cursors supported.";

// `sizeof text - 1` leaves out the NUL and needs a real array; with a pointer it would give the
// pointer's size.
#define OSICON_STRING(id, text) {RT_STRING, MAKEINTRESOURCE(id), text, sizeof text - 1}
const W16Resource kIconStrings[] = {OSICON_STRING(1, kText1), OSICON_STRING(2, kText2),
                                    OSICON_STRING(3, kText3), OSICON_STRING(4, kText4),
                                    OSICON_STRING(8, kText8)};
#undef OSICON_STRING

HINSTANCE g_strings = 0;

// Runs when the module is loaded, so that `g_strings` is set before osicon_message looks up a
// text.
__attribute__((constructor)) void osicon_load() {
  g_strings = W16RegisterResources(reinterpret_cast<const void*>(&osicon_load), kIconStrings,
                                   sizeof kIconStrings / sizeof kIconStrings[0]);
}

// The values must match the ids in kIconStrings, since osicon_message loads the text by them.
enum { OSICON_CANNOT_OPEN_ICON = 1, OSICON_BAD_ICON = 2, OSICON_CANNOT_OPEN_CURSOR = 3,
       OSICON_BAD_CURSOR = 4, OSICON_NOT_MONOCHROME = 8 };

void osicon_message(HWND window, UINT id, const char* name, UINT icon) {
  char format[128];
  // Without its text the message is dropped silently. The loaded text becomes the format below, so
  // each entry must keep exactly one `%s` and no other conversion.
  if (!LoadString(g_strings, id, format, sizeof format)) return;
  // The name is cut so that the text stays within its buffer.
  char shown[200];
  snprintf(shown, sizeof shown, "%s", name);
  char text[sizeof format + sizeof shown];
  snprintf(text, sizeof text, format, shown);
  MessageBox(window, text, nullptr, static_cast<UINT>(MB_OK | icon));
}

// Reads little-endian values byte by byte, so `p` needs no alignment: the bytes 28 00 (hex) give
// 40.
uint16_t osicon_rd16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t osicon_rd32(const BYTE* p) { return osicon_rd16(p) | (uint32_t(osicon_rd16(p + 2)) << 16); }

// The first directory entry and its image, checked against the data.
struct OsiconImage {
  // OSLOADICON accepts 1 here, OSLOADCURSOR 2.
  uint16_t type;
  int entry_w, entry_h, entry_colours, hot_x, hot_y;
  // This and the two bit pointers point into the file's data and own nothing; they are dead once
  // the caller frees that data.
  const BYTE* header;     // the 40-byte header
  uint32_t colours;       // colour-table entries
  uint16_t bpp;
  const BYTE* xor_bits;   // rows bottom-up, padded to 32 bits
  const BYTE* and_bits;
};

// false: not a usable file of its kind.  The image's size is checked for
// the size the caller needs (w x h) before any bits are located.
bool osicon_parse(const BYTE* p, DWORD length, int w, int h, OsiconImage* out) {
  // 6 bytes of directory header and 16 of the first entry must be there before any field is read.
  // On failure `out` may be partly filled, so callers use it only after true.
  if (length < 6 + 16 || osicon_rd16(p + 4) == 0) return false;
  out->type = osicon_rd16(p + 2);
  const BYTE* e = p + 6;
  out->entry_w = e[0];
  out->entry_h = e[1];
  out->entry_colours = e[2];
  out->hot_x = osicon_rd16(e + 4);
  out->hot_y = osicon_rd16(e + 6);
  uint32_t size = osicon_rd32(e + 8), offset = osicon_rd32(e + 12);
  // The offset is tested first so that `length - offset` cannot wrap, which a test of `offset +
  // size` could.
  if (offset > length || size > length - offset || size < 40) return false;
  const BYTE* hd = p + offset;
  if (osicon_rd32(hd) != 40) return false;
  int32_t hw = static_cast<int32_t>(osicon_rd32(hd + 4)), hh = static_cast<int32_t>(osicon_rd32(hd + 8));
  out->bpp = osicon_rd16(hd + 14);
  uint32_t used = osicon_rd32(hd + 32);
  // The header's height counts the XOR and AND masks together: a 32 x 32 image must state 64. One
  // plane and no compression are required as well.
  if (hw != w || hh != 2 * h || osicon_rd16(hd + 12) != 1 || osicon_rd32(hd + 16) != 0) return false;
  if (out->bpp != 1 && out->bpp != 4 && out->bpp != 8) return false;
  uint32_t full = 1u << out->bpp;
  if (used > full) return false;
  // Zero used colours means a full table, such as 16 entries at 4 bits per pixel.
  out->colours = used ? used : full;
  // For 32 x 32 at 4 bits, an XOR row takes 16 bytes and an AND row 4, so `need` is 40 + 64 + 512
  // + 128 = 744.
  uint64_t xor_stride = (uint64_t(out->bpp) * uint32_t(w) + 31) / 32 * 4;
  uint64_t and_stride = (uint64_t(w) + 31) / 32 * 4;
  uint64_t need = 40 + uint64_t(out->colours) * 4 + xor_stride * uint32_t(h) + and_stride * uint32_t(h);
  if (need > size) return false;   // the masks lie inside the image
  out->header = hd;
  out->xor_bits = hd + 40 + out->colours * 4;
  out->and_bits = out->xor_bits + xor_stride * uint32_t(h);
  return true;
}

// Rows of `row` bytes (bottom-up, `stride` apart) copied top-down.
void osicon_reverse_rows(const BYTE* from, size_t stride, size_t row, int h, BYTE* to) {
  // Row 0 of the result comes from the last stored row. Copying only `row` bytes drops the padding
  // that fills the source up to `stride`.
  for (int y = 0; y < h; ++y) memcpy(to + row * y, from + stride * (h - 1 - y), row);
}

HINSTANCE osicon_instance(HWND window) {
  return window ? static_cast<HINSTANCE>(GetWindowWord(window, GWW_HINSTANCE)) : 0;
}

HICON osicon_make_icon(StgContext* ctx, StgPoolId pool, HWND window, const OsiconImage& im) {
  // The same metrics that OSLOADICON passed to osicon_parse, so the mask sizes checked there hold
  // here.
  const int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
  // The colour bitmap from the header with its height halved.
  DWORD info_size = 40 + im.colours * 4;
  auto* info = static_cast<BITMAPINFO*>(KVSTG_ALLOC(ctx, info_size, pool));
  memcpy(info, im.header, info_size);
  info->bmiHeader.biHeight = h;
  // A stored size could still count both masks; zero is allowed for uncompressed bitmaps and lets
  // the size follow from the height.
  info->bmiHeader.biSizeImage = 0;
  DWORD palette_colours = im.entry_colours == 16 ? 16 : 2;
  // The directory entry may claim more colours than the table has: an entry of 16 with a 1-bit
  // image of 2 colours gives 2.
  if (palette_colours > im.colours) palette_colours = im.colours;
  HPALETTE palette = osimage_make_palette(&info->bmiHeader, info->bmiColors, palette_colours);
  HWND owner = window && IsWindow(window) ? window : 0;   // else the screen's DC
  HDC dc = GetDC(owner);
  // The palette is selected and realized before the bitmap is made, so that its colours are
  // matched through it.
  HPALETTE old = palette && dc ? SelectPalette(dc, palette, FALSE) : 0;
  if (palette && dc) RealizePalette(dc);
  HBITMAP colour = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, im.xor_bits, info, DIB_RGB_COLORS);
  // Puts the former palette back first, because a palette must not be deleted while a DC still has
  // it selected.
  if (old) SelectPalette(dc, old, FALSE);
  int planes = GetDeviceCaps(dc, PLANES), bpp = GetDeviceCaps(dc, BITSPIXEL);
  if (dc) ReleaseDC(owner, dc);
  if (palette) DeleteObject(palette);
  KVSTG_FREE(ctx, info);
  if (!colour || planes * bpp <= 0) {
    if (colour) DeleteObject(colour);
    return 0;
  }
  // The bits in the display's format, and the AND mask top-down.
  DWORD row = static_cast<DWORD>((bpp * w + 15) / 16 * 2);
  auto* device_bits = static_cast<BYTE*>(KVSTG_ALLOC(ctx, row * static_cast<DWORD>(h), pool));
  // Gives any bytes GetBitmapBits does not fill a defined value.
  memset(device_bits, 0, row * static_cast<DWORD>(h));
  GetBitmapBits(colour, static_cast<LONG>(row * static_cast<DWORD>(h)), device_bits);
  DeleteObject(colour);
  size_t mask_row = static_cast<size_t>(w / 8);
  auto* mask = static_cast<BYTE*>(KVSTG_ALLOC(ctx, static_cast<uint32_t>(mask_row * h), pool));
  osicon_reverse_rows(im.and_bits, (static_cast<size_t>(w) + 31) / 32 * 4, mask_row, h, mask);
  // CreateIcon makes its own copy of the bits, so both buffers can be freed right after.
  HICON icon = CreateIcon(osicon_instance(window), static_cast<int16_t>(w), static_cast<int16_t>(h),
                          static_cast<BYTE>(planes), static_cast<BYTE>(bpp), mask, device_bits);
  KVSTG_FREE(ctx, mask);
  KVSTG_FREE(ctx, device_bits);
  return icon;
}

HCURSOR osicon_make_cursor(StgContext* ctx, StgPoolId pool, HWND window, const OsiconImage& im, int w,
                           int h) {
  size_t row = static_cast<size_t>(w / 8);
  // One stride serves both masks, which holds only for a 1-bit image; OSLOADCURSOR checks the
  // depth before calling.
  size_t stride = (static_cast<size_t>(w) + 31) / 32 * 4;
  auto* and_bits = static_cast<BYTE*>(KVSTG_ALLOC(ctx, static_cast<uint32_t>(row * h), pool));
  auto* xor_bits = static_cast<BYTE*>(KVSTG_ALLOC(ctx, static_cast<uint32_t>(row * h), pool));
  osicon_reverse_rows(im.and_bits, stride, row, h, and_bits);
  osicon_reverse_rows(im.xor_bits, stride, row, h, xor_bits);
  HCURSOR cursor = CreateCursor(osicon_instance(window), static_cast<int16_t>(im.hot_x),
                                static_cast<int16_t>(im.hot_y), static_cast<int16_t>(w),
                                static_cast<int16_t>(h), and_bits, xor_bits);
  KVSTG_FREE(ctx, and_bits);
  KVSTG_FREE(ctx, xor_bits);
  return cursor;
}

// The file's bytes from a library of the list or the disk; null (with the
// message `missing` when asked to report) when neither has it.
BYTE* osicon_read(StgContext* ctx, StgPoolId pool, HWND window, LPCSTR name, int16_t report,
                  LPSTR FAR* libraries, UINT missing, DWORD* length) {
  // A null context or name fails without a message, even when `report` is set.
  if (!ctx || !name) return nullptr;
  auto* data = static_cast<BYTE*>(osimage_read_named(ctx, pool, name, libraries, nullptr, length));
  if (!data && report) osicon_message(window, missing, name, MB_ICONEXCLAMATION);
  return data;
}

}  // namespace

extern "C" HICON OSLOADICON(StgContext* ctx, StgPoolId pool, HWND window, LPCSTR name, int16_t report,
                            LPSTR FAR* libraries) {
  DWORD length = 0;
  BYTE* data = osicon_read(ctx, pool, window, name, report, libraries, OSICON_CANNOT_OPEN_ICON, &length);
  if (!data) return 0;
  OsiconImage im;
  HICON icon = 0;
  const int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
  // The directory entry must say 32 x 32, while the image itself must match the system's icon
  // size. `im` is read only after the parse has succeeded.
  bool valid = osicon_parse(data, length, w, h, &im) && im.type == 1 && im.entry_w == 32 &&
               im.entry_h == 32;
  if (valid) icon = osicon_make_icon(ctx, pool, window, im);
  KVSTG_FREE(ctx, data);
  // `report` governs only the message for a file that can't be opened; a bad file is always
  // reported. A valid file whose icon can't be created returns 0 with no message.
  if (!valid) osicon_message(window, OSICON_BAD_ICON, name, MB_ICONSTOP);
  return icon;
}

extern "C" HCURSOR OSLOADCURSOR(StgContext* ctx, StgPoolId pool, HWND window, LPCSTR name,
                                int16_t report, LPSTR FAR* libraries) {
  DWORD length = 0;
  BYTE* data = osicon_read(ctx, pool, window, name, report, libraries, OSICON_CANNOT_OPEN_CURSOR, &length);
  if (!data) return 0;
  // Cursors are measured against the system's cursor size, not against a fixed 32 as in
  // OSLOADICON.
  const int w = GetSystemMetrics(SM_CXCURSOR), h = GetSystemMetrics(SM_CYCURSOR);
  HCURSOR cursor = 0;
  UINT problem = 0;
  OsiconImage im;
  // The directory and the entry's size first, then the image's depth.
  bool sized = length >= 6 + 16 && osicon_rd16(data + 2) == 2 &&
               (data[6] ? data[6] : w) == w && (data[7] ? data[7] : h) == h;
  // The length test in `sized` comes before the reads of `data`. A zero width or height in the
  // entry passes as the system's size, leaving osicon_parse to check the real one.
  if (!sized || !osicon_parse(data, length, w, h, &im)) {
    problem = OSICON_BAD_CURSOR;
  } else if (im.bpp != 1) {
    // Reached only by a well-formed image of 4 or 8 bits, as osicon_parse refuses other depths.
    problem = OSICON_NOT_MONOCHROME;
  } else {
    cursor = osicon_make_cursor(ctx, pool, window, im, w, h);
  }
  // `im` points into `data`, so the cursor is finished by now; freeing first also means no buffer
  // is held while a message box waits.
  KVSTG_FREE(ctx, data);
  if (problem == OSICON_BAD_CURSOR) osicon_message(window, problem, name, MB_ICONSTOP);
  if (problem == OSICON_NOT_MONOCHROME) osicon_message(window, problem, name, MB_ICONEXCLAMATION);
  return cursor;
}
