// System colours: a fixed table of 21 colours, one per COLOR_ index, that
// SetSysColors may change for the whole desktop (every top-level window gets
// WM_SYSCOLORCHANGE and every window is repainted).  The controls and the
// non-client painting draw in these colours.  A class brush of
// (HBRUSH)(COLOR_... + 1) fills with that colour.
//
//   index                      colour at start
//   0  COLOR_SCROLLBAR           RGB(192, 192, 192)
//   1  COLOR_BACKGROUND          RGB(0, 128, 128)
//   2  COLOR_ACTIVECAPTION       RGB(0, 0, 128)
//   3  COLOR_INACTIVECAPTION     RGB(128, 128, 128)
//   4  COLOR_MENU                RGB(255, 255, 255)
//   5  COLOR_WINDOW              RGB(255, 255, 255)
//   6  COLOR_WINDOWFRAME         RGB(0, 0, 0)
//   7  COLOR_MENUTEXT            RGB(0, 0, 0)
//   8  COLOR_WINDOWTEXT          RGB(0, 0, 0)
//   9  COLOR_CAPTIONTEXT         RGB(255, 255, 255)
//   10 COLOR_ACTIVEBORDER        RGB(192, 192, 192)
//   11 COLOR_INACTIVEBORDER      RGB(192, 192, 192)
//   12 COLOR_APPWORKSPACE        RGB(128, 128, 128)
//   13 COLOR_HIGHLIGHT           RGB(0, 0, 128)
//   14 COLOR_HIGHLIGHTTEXT       RGB(255, 255, 255)
//   15 COLOR_BTNFACE             RGB(192, 192, 192)
//   16 COLOR_BTNSHADOW           RGB(128, 128, 128)
//   17 COLOR_GRAYTEXT            RGB(128, 128, 128)
//   18 COLOR_BTNTEXT             RGB(0, 0, 0)
//   19 COLOR_INACTIVECAPTIONTEXT RGB(192, 192, 192)
//   20 COLOR_BTNHIGHLIGHT        RGB(255, 255, 255)
//
// GetSysColor of an index outside the table answers 0; SetSysColors skips
// such entries.
#pragma once
#include "win16/types.h"
#include "win16/gdi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_ENDCOLORS COLOR_BTNHIGHLIGHT

COLORREF GetSysColor(int16_t index);
void SetSysColors(int16_t count, const int16_t FAR* indexes, const COLORREF FAR* colours);

#ifdef __cplusplus
}

namespace w16 {
// Back to the table above (for tests; no message is sent).
void syscolor_reset();
}  // namespace w16
#endif
