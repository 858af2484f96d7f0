// Icons and cursors made from bits (CreateIcon, CreateCursor), drawn with
// DrawIcon.
//
// An icon or cursor is an AND mask and an XOR image of the same size.  The
// mask is monochrome, rows top-down padded to 16 bits, most significant bit
// first; the XOR image is in the layout of GetBitmapBits for its planes and
// bits a pixel: 1 bit (monochrome) or 24 bits (the display's, blue, green,
// red), rows padded to 16 bits.  A cursor's XOR image is monochrome.
// Drawing keeps the screen where the mask is 1 and then inverts it by the
// XOR image: screen = (screen AND mask) XOR image.
//
// Handles are 0x4D00 to 0x4FFF, a space of their own (GDI objects lie below
// 0x4000, DCs at 0x4000, stock cursors at 0x4C00, menus and windows above);
// an icon handle is no GDI object, menu or window.  Each holds two
// bitmaps, so w16::gdi_live_objects() counts two for every live one.
#pragma once
#ifdef __cplusplus
#include <vector>
#endif

#include "win16/gdi.h"
#include "win16/module.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 for a size of 0 or above 256, planes x bits other than 1 or 24, or null
// bits.
HICON CreateIcon(HINSTANCE module, int16_t width, int16_t height, BYTE planes, BYTE bits_per_pixel,
                 const void FAR* and_bits, const void FAR* xor_bits);
HCURSOR CreateCursor(HINSTANCE module, int16_t hot_x, int16_t hot_y, int16_t width, int16_t height,
                     const void FAR* and_bits, const void FAR* xor_bits);
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
BOOL DrawIcon(HDC dc, int16_t x, int16_t y, HICON icon);   // a cursor draws too

// LoadIcon with instance 0 gives a stock icon (IDI_...: 32 x 32, made on
// first use, the same handle every time, never destroyed; DestroyIcon refuses
// one).  With an instance it loads the icon resource (type RT_ICON) of that
// name from the module.  Its data, little-endian 16-bit words: width, height,
// bits a pixel (1 or 24), then the AND mask and the XOR image in the layout
// above.  The icon is made with CreateIcon, so DestroyIcon destroys it; every
// load of the same resource answers the same handle until then.  0 when there
// is no such icon or its data does not hold what its header says.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
HICON LoadIcon(HINSTANCE instance, LPCSTR name);

#ifdef __cplusplus
}

namespace w16 {
// What an icon or cursor holds, for tests and for the desktop's cursor code.
struct IconImage {
  bool cursor = false;
  HINSTANCE module = 0;
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
  int bits_per_pixel = 0;              // of the XOR image: 1 or 24
  std::vector<uint32_t> mask, image;   // 0x00BBGGRR pixels, top row first
};
bool icon_image(HICON icon, IconImage* out);   // false for an unknown handle
// Inside the platform: an icon that DestroyIcon refuses from now on.
void icon_keep(HICON icon);
}  // namespace w16
#endif
