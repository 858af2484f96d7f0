// GDI: the screen's display contexts, its device capabilities and the system
// font, with fixed, known metrics so that unit and text arithmetic gives the
// same answers everywhere.
//
// The screen: 1024 x 768 pixels, 96 pixels per inch across and down
// (LOGPIXELSX, LOGPIXELSY), 24 bits per pixel in one plane.  The system font
// (GetStockObject(SYSTEM_FONT)) is a fixed-pitch font 8 pixels wide and 16
// high: average and widest character 8, height 16 (ascent 13, descent 3, no
// leading).  Tests may change the dots per inch and the font's cell through
// win16/module_testhooks.h.
//
// GetDC takes any window handle (0 is the whole screen) and gives a DC with
// the system font selected; ReleaseDC gives it back.  Only fonts can be
// selected so far, and the system font is the only one.
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// GetDeviceCaps indexes.
#define HORZSIZE 4     // width in millimetres
#define VERTSIZE 6     // height in millimetres
#define HORZRES 8      // width in pixels
#define VERTRES 10     // height in pixels
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24   // -1: more than 256 colours
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// Stock objects.
#define SYSTEM_FONT 13

#pragma pack(push, 1)
typedef struct TEXTMETRIC {
  int16_t tmHeight;
  int16_t tmAscent;
  int16_t tmDescent;
  int16_t tmInternalLeading;
  int16_t tmExternalLeading;
  int16_t tmAveCharWidth;
  int16_t tmMaxCharWidth;
  int16_t tmWeight;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  int16_t tmOverhang;
  int16_t tmDigitizedAspectX;
  int16_t tmDigitizedAspectY;
} TEXTMETRIC;
#pragma pack(pop)
typedef TEXTMETRIC FAR* LPTEXTMETRIC;

HDC GetDC(HWND window);                    // 0 when every DC is in use
int16_t ReleaseDC(HWND window, HDC dc);    // 1 when released, 0 for an unknown DC
int16_t GetDeviceCaps(HDC dc, int16_t index);  // 0 for an unknown DC or index
HGDIOBJ GetStockObject(int16_t object);    // 0 for a stock object not made yet
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // the previous font, 0 on failure
BOOL GetTextMetrics(HDC dc, LPTEXTMETRIC metrics);

#ifdef __cplusplus
}
static_assert(sizeof(TEXTMETRIC) == 31, "TEXTMETRIC is 31 bytes");
#endif
