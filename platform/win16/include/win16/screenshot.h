// Looking at what the desktop drew: PNG files of DCs and windows, and the
// count of live GDI objects.  Nothing of the system calls these; tests and
// the screenshot setting of a running program do.
#pragma once
#include "win16/types.h"

namespace w16 {

// GDI objects (pens, brushes, fonts, bitmaps, regions, not stock objects)
// made and not deleted, plus DCs gotten or made and not released or deleted.
unsigned gdi_live_objects();

// Writes the bitmap selected into a memory DC, or the area a window or
// screen DC draws into, as an 8-bit RGB PNG file.  FALSE on failure.
bool dc_write_png(HDC dc, const char* path);
// Writes a bitmap as PNG.
bool bitmap_write_png(HBITMAP bitmap, const char* path);

// Renders a top-level window (a child: its top-level window) into a memory
// surface and writes it as PNG: the non-client parts drawn plainly (a black
// border; light grey over the rest of the frame, scroll bars included; a
// navy caption bar with the title centred in white; a white menu bar strip),
// then, for the window
// and each visible descendant (parents first, siblings bottom of the z-order
// first), the whole client area is made invalid and WM_PAINT sent, so
// WM_ERASEBKGND and the window's own painting land in the surface.  After
// the capture the windows' update regions are empty.  FALSE for an unknown
// window or a file that cannot be written.
bool window_screenshot(HWND window, const char* path);

// When the setting KV_SCREENSHOTS names a folder, writes a screenshot of the
// window's top-level window there as "NNNN-HHHH-event.png" (a running count,
// the handle in hex, the event: "shown", "sized", "closed"...), so a person
// can look at what a program showed.  False when not set or not written.
bool window_auto_screenshot(HWND window, const char* event);

}  // namespace w16
