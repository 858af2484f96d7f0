// Cursors: the stock cursors, cursors of module resources, the cursor shown.
//
// LoadCursor with instance 0 gives a stock cursor (IDC_ARROW...: the same
// handle every time, 0x4C00-0x4C0A, never destroyed; DestroyCursor refuses
// one).  With an instance it loads the cursor resource (type RT_CURSOR) of
// that name from the module.  Its data, little-endian 16-bit words: hot spot
// x, hot spot y, width, height, then the AND mask and the XOR image in the
// layout of win16/icon.h (both monochrome); data too short for that (at least
// the first two words) gives a 32 x 32 cursor that shows nothing, with the
// hot spot given.  The cursor is made with CreateCursor (win16/icon.h), so
// DestroyCursor destroys it; every load of the same resource answers the same
// handle until then.  0 when there is no such cursor.
//
// SetCursor answers the previous cursor; 0 takes the cursor off; a handle
// that is no cursor is refused (0, nothing changes).  ShowCursor counts: TRUE
// adds one, FALSE takes one away; the cursor shows while the count is 0 or
// more; it answers the new count.  (The pointer's position and clip:
// win16/input.h.)
#pragma once
#include "win16/types.h"
#include "win16/module.h"
#include "win16/window.h"
#include "win16/icon.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZE MAKEINTRESOURCE(32640)
#define IDC_ICON MAKEINTRESOURCE(32641)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor(void);
int16_t ShowCursor(BOOL show);

#ifdef __cplusplus
}
#endif
