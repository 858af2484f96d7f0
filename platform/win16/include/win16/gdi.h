// GDI: drawing objects, display contexts and drawing into memory bitmaps,
// with fixed, known metrics so that unit and text arithmetic gives the same
// answers everywhere.
//
// The screen: 1024 x 768 pixels, 96 pixels per inch across and down
// (LOGPIXELSX, LOGPIXELSY), 24 bits per pixel in one plane; it is a memory
// surface of the desktop (no one sees it) that window DCs draw into.  Tests
// may change the dots per inch and the system font's cell through
// win16/module_testhooks.h.
//
// Objects.  Pens, brushes, fonts, bitmaps and regions live in one handle
// table (handles 0x0100 and up); stock objects (GetStockObject) are made at
// start and never deleted (DeleteObject of one answers TRUE and does
// nothing).  DeleteObject refuses (FALSE) an object selected into a DC.
// w16::gdi_live_objects() (win16/screenshot.h) counts the objects and DCs
// made and not yet deleted or released, so a test sees leaks.
//
// Pixels.  A colour bitmap holds 24-bit RGB pixels; a monochrome one holds
// black or white.  A colour drawn into a monochrome bitmap is white when
// R + G + B >= 384, else black.  Blits convert as the host does: colour to
// monochrome gives white where the source pixel equals the source DC's
// background colour; monochrome to colour gives the destination DC's text
// colour for black and its background colour for white.  GetBitmapBits and
// SetBitmapBits use rows padded to 16 bits, top row first: 1 bit a pixel
// (most significant first, 1 = white) or 3 bytes a pixel (blue, green, red).
//
// Geometry.  Rectangles exclude their right and bottom edges.  Lines leave
// out their last point.  Rectangle, RoundRect and Ellipse fill their inside
// with the brush and draw the outline with the pen inside the bounding box
// (a pen wider than one pixel grows inward for every pen style, as
// PS_INSIDEFRAME).  Ellipse pixels are those whose centre lies inside the
// ellipse that touches the box's edges.  Styled pens (dash, dot...) are
// drawn one pixel wide with dashes of 6 on 2 off (dash), 1 on 1 off (dot),
// and mixtures of those; gaps get the background colour when the mode is
// OPAQUE.
//
// Text: see the fonts section below.  Clipping: a clip region is a set of
// rectangles in device units; a DC draws only inside its surface, its
// window's visible area and its clip region.
#pragma once
#include "win16/types.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef DWORD COLORREF;
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

// GetDeviceCaps indexes.
#define DRIVERVERSION 0
#define TECHNOLOGY 2   // DT_RASDISPLAY
#define HORZSIZE 4     // width in millimetres
#define VERTSIZE 6     // height in millimetres
#define HORZRES 8      // width in pixels
#define VERTRES 10     // height in pixels
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24   // -1: more than 256 colours
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36    // 1: rectangles
#define RASTERCAPS 38  // RC_BITBLT | RC_STRETCHBLT | RC_BITMAP64
#define ASPECTX 40     // 36
#define ASPECTY 42     // 36
#define ASPECTXY 44    // 51
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define CAPS1 94       // 0: no "new transparent" drawing
#define SIZEPALETTE 104  // 0: no palette
#define NUMRESERVED 106
#define COLORRES 108
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_METAFILE 5
#define RC_BITBLT 0x0001
#define RC_BITMAP64 0x0008
#define RC_STRETCHBLT 0x0800
#define C1_TRANSPARENT 0x0001

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1   // RGB(192, 192, 192)
#define GRAY_BRUSH 2     // RGB(128, 128, 128)
#define DKGRAY_BRUSH 3   // RGB(64, 64, 64)
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16

// Pens.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
// Brushes.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2   // \ lines
#define HS_BDIAGONAL 3   // / lines
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Background modes, ROP2 codes, map modes, text alignment.
#define TRANSPARENT 1
#define OPAQUE 2
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16
#define MM_TEXT 1
#define MM_LOMETRIC 2    // 0.1 mm
#define MM_HIMETRIC 3    // 0.01 mm
#define MM_LOENGLISH 4   // 0.01 inch
#define MM_HIENGLISH 5   // 0.001 inch
#define MM_TWIPS 6       // 1/1440 inch
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3

// Ternary raster operations (BitBlt, StretchBlt, PatBlt): every one of the
// 256 is carried out from its index byte (bits 16-23: bit (P*4 + S*2 + D) of
// it is the result for pattern, source and destination bits P, S, D).
#define SRCCOPY 0x00CC0020L
#define SRCPAINT 0x00EE0086L
#define SRCAND 0x008800C6L
#define SRCINVERT 0x00660046L
#define SRCERASE 0x00440328L
#define NOTSRCCOPY 0x00330008L
#define NOTSRCERASE 0x001100A6L
#define MERGECOPY 0x00C000CAL
#define MERGEPAINT 0x00BB0226L
#define PATCOPY 0x00F00021L
#define PATPAINT 0x00FB0A09L
#define PATINVERT 0x005A0049L
#define DSTINVERT 0x00550009L
#define BLACKNESS 0x00000042L
#define WHITENESS 0x00FF0062L

// Regions.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// DrawText.
#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_TABSTOP 0x0080
#define DT_NOCLIP 0x0100
#define DT_EXTERNALLEADING 0x0200
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800
#define DT_INTERNAL 0x1000

#pragma pack(push, 1)
// GetObject records.
typedef struct LOGPEN {       // 10 bytes
  UINT lopnStyle;             // 0: PS_
  POINT lopnWidth;            // 2: x is the width in logical units
  COLORREF lopnColor;         // 6
} LOGPEN;
typedef struct LOGBRUSH {     // 8 bytes
  UINT lbStyle;               // 0: BS_
  COLORREF lbColor;           // 2
  int16_t lbHatch;            // 6: HS_ (hatched), the bitmap handle (pattern)
} LOGBRUSH;
typedef struct BITMAP {       // 14 bytes
  int16_t bmType;             // 0: 0
  int16_t bmWidth;            // 2
  int16_t bmHeight;           // 4
  int16_t bmWidthBytes;       // 6: bytes a row, even
  BYTE bmPlanes;              // 8: 1
  BYTE bmBitsPixel;           // 9: 1 or 24
  void FAR* bmBits;           // 10: null (bits are read with GetBitmapBits)
} BITMAP;
#define LF_FACESIZE 32
typedef struct LOGFONT {      // 50 bytes
  int16_t lfHeight;           // 0: cell height (> 0), character height (< 0), default (0)
  int16_t lfWidth;            // 2: average character width, 0: from the height
  int16_t lfEscapement;       // 4: tenths of a degree, counter-clockwise
  int16_t lfOrientation;      // 6
  int16_t lfWeight;           // 8: 400 normal, 700 bold
  BYTE lfItalic;              // 10
  BYTE lfUnderline;           // 11
  BYTE lfStrikeOut;           // 12
  BYTE lfCharSet;             // 13
  BYTE lfOutPrecision;        // 14
  BYTE lfClipPrecision;       // 15
  BYTE lfQuality;             // 16
  BYTE lfPitchAndFamily;      // 17
  char lfFaceName[LF_FACESIZE];  // 18
} LOGFONT;
typedef struct TEXTMETRIC {   // 31 bytes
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
typedef struct NEWTEXTMETRIC {  // 41 bytes: TEXTMETRIC and four more fields
  TEXTMETRIC tm;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
} NEWTEXTMETRIC;
// Device-independent bitmaps.
typedef struct BITMAPINFOHEADER {  // 40 bytes
  DWORD biSize;               // 0: 40
  LONG biWidth;               // 4
  LONG biHeight;              // 8: < 0: rows top-down
  WORD biPlanes;              // 12: 1
  WORD biBitCount;            // 14: 1, 4, 8 or 24
  DWORD biCompression;        // 16: BI_RGB, or BI_RLE8 (8 bits, bottom-up)
  DWORD biSizeImage;          // 20
  LONG biXPelsPerMeter;       // 24
  LONG biYPelsPerMeter;       // 28
  DWORD biClrUsed;            // 32: 0: all 2^bits
  DWORD biClrImportant;       // 36
} BITMAPINFOHEADER;
typedef struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
} RGBQUAD;
typedef struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];       // as many as the header says
} BITMAPINFO;
typedef struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
} PALETTEENTRY;
typedef struct LOGPALETTE {
  WORD palVersion;            // 0x300
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE;
typedef struct ENUMLOGFONT {  // 146 bytes: what EnumFontFamilies hands as its LOGFONT
  LOGFONT elfLogFont;
  BYTE elfFullName[64];
  BYTE elfStyle[32];
} ENUMLOGFONT;
typedef struct PAINTSTRUCT {  // 32 bytes
  HDC hdc;                    // 0
  BOOL fErase;                // 2: the background still needs erasing
  RECT rcPaint;               // 4: the update area's bounds, client coordinates
  BOOL fRestore;              // 12
  BOOL fIncUpdate;            // 14
  BYTE rgbReserved[16];       // 16
} PAINTSTRUCT;
#pragma pack(pop)
typedef LOGPEN FAR* LPLOGPEN;
typedef LOGBRUSH FAR* LPLOGBRUSH;
typedef BITMAP FAR* LPBITMAP;
typedef LOGFONT FAR* LPLOGFONT;
typedef TEXTMETRIC FAR* LPTEXTMETRIC;
typedef PAINTSTRUCT FAR* LPPAINTSTRUCT;

// Font families, pitches, weights, character sets, EnumFonts types.
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
#define TMPF_FIXED_PITCH 0x01   // set: variable pitch (the bit's historic meaning)
#define TMPF_VECTOR 0x02
#define TMPF_DEVICE 0x08
#define TMPF_TRUETYPE 0x04
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define SYMBOL_CHARSET 2
#define OEM_CHARSET 255
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

// ---- Fonts -----------------------------------------------------------------
// Every font is drawn with the platform's one built-in fixed-pitch bitmap
// design (5 x 7 dots scaled to the cell, nearest dot).  A font's cell:
//   height H = lfHeight when > 0, -lfHeight when < 0 (no internal leading),
//              16 when 0;  width W = lfWidth when > 0, else (H + 1) / 2.
//   ascent = H - H / 5, descent = H / 5, no leading; every character is W
//   wide (average = widest = W); weight >= 600 is drawn bold (each dot also
//   one pixel to the right, no extra width); italic slants by one pixel for
//   each 4 rows above the baseline; underline is drawn on the row under the
//   baseline, strikeout at 2/3 of the ascent.
// The system font is 8 x 16 (ascent 13, descent 3); the other stock fonts
// are the same.  Escapement turns the text about its reference point by any
// angle: whole multiples of 90 degrees exactly, others dot by dot to the
// nearest pixel (approximate).  The face name is kept (GetTextFace) but does
// not change the drawing.  Characters below 32 or above 126 draw a box.
//
// EnumFonts and EnumFontFamilies walk a fixed table of faces:
//   "Arial" (TrueType, swiss), "Courier New" (TrueType, modern, fixed),
//   "Times New Roman" (TrueType, roman), "Symbol" (TrueType, decorative,
//   symbol set), "Courier" (device, modern, fixed), "Line Printer" (device,
//   modern, fixed), "Modern", "Roman", "Script" (vector), "System" (raster,
//   swiss, one size: 16 high).  With no face name: one call per face; with a
//   name: one call per size of that face (one for a scalable face, at 16
//   high), none for an unknown name.  A callback answering 0 stops the walk;
//   the answer is the callback's last answer (0 when it was never called).
typedef int16_t (*FONTENUMPROC)(const LOGFONT FAR* font, const TEXTMETRIC FAR* metrics,
                                int16_t type, LPARAM data);
HFONT CreateFont(int16_t height, int16_t width, int16_t escapement, int16_t orientation,
                 int16_t weight, BYTE italic, BYTE underline, BYTE strike_out, BYTE char_set,
                 BYTE out_precision, BYTE clip_precision, BYTE quality, BYTE pitch_and_family,
                 LPCSTR face);
HFONT CreateFontIndirect(const LOGFONT FAR* font);
BOOL GetTextMetrics(HDC dc, LPTEXTMETRIC metrics);
int16_t GetTextFace(HDC dc, int16_t size, LPSTR face);   // length copied
int16_t EnumFonts(HDC dc, LPCSTR face, FONTENUMPROC proc, LPARAM data);
int16_t EnumFontFamilies(HDC dc, LPCSTR family, FONTENUMPROC proc, LPARAM data);

// ---- Text ------------------------------------------------------------------
// Extents are in logical units: width = count x W (+ character extra),
// height = H.  Tabs (GetTabbedTextExtent, TabbedTextOut, DT_EXPANDTABS): no
// stops, every 8 average widths; one stop, every that many units; several,
// at those positions (from the text's start), and past the last, every 8
// average widths again.  DrawText: DT_WORDBREAK breaks lines at blanks (a
// word wider than the rectangle stands alone on its line, cut by the clip);
// CR, LF or CR LF always end a line unless DT_SINGLELINE; '&' underlines the
// next character ("&&" is '&') unless DT_NOPREFIX; DT_CALCRECT draws
// nothing and sets the rectangle's right (widest line, one-line case) and
// bottom; the answer is the height of the text drawn.
BOOL TextOut(HDC dc, int16_t x, int16_t y, LPCSTR text, int16_t count);
LONG TabbedTextOut(HDC dc, int16_t x, int16_t y, LPCSTR text, int16_t count, int16_t tabs,
                   const int16_t FAR* stops, int16_t tab_origin);   // MAKELONG(width, height)
// (several stops count from tab_origin; the text starts at x)
int16_t DrawText(HDC dc, LPCSTR text, int16_t count, LPRECT rect, UINT format);
DWORD GetTextExtent(HDC dc, LPCSTR text, int16_t count);            // MAKELONG(cx, cy)
BOOL GetTextExtentPoint(HDC dc, LPCSTR text, int16_t count, SIZE FAR* size);
DWORD GetTabbedTextExtent(HDC dc, LPCSTR text, int16_t count, int16_t tabs,
                          const int16_t FAR* stops);
int16_t SetTextCharacterExtra(HDC dc, int16_t extra);   // the previous extra
int16_t GetTextCharacterExtra(HDC dc);

// ---- Objects ---------------------------------------------------------------
HGDIOBJ GetStockObject(int16_t object);        // 0 for an unknown index
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // the previous object of its kind, 0 on failure
// (a region is copied into the clip region: the answer is its kind)
BOOL DeleteObject(HGDIOBJ object);
int16_t GetObject(HGDIOBJ object, int16_t size, void FAR* out);   // bytes copied, 0 on failure
BOOL UnrealizeObject(HGDIOBJ object);          // brushes: TRUE
HPEN CreatePen(int16_t style, int16_t width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN FAR* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int16_t hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);     // copies the bitmap's top-left 8 x 8
HBRUSH CreateBrushIndirect(const LOGBRUSH FAR* brush);

// ---- Bitmaps ---------------------------------------------------------------
// CreateBitmap takes 1 bit (monochrome) or 24 bits a pixel in one plane
// (0 otherwise); initial bits in the GetBitmapBits layout, or null for
// black.  CreateCompatibleBitmap gives a bitmap of the DC's kind: monochrome
// for a memory DC with a monochrome bitmap selected, else colour; a zero
// width or height gives a 1 x 1 monochrome bitmap.  LoadBitmap reads an
// RT_BITMAP resource: a device-independent bitmap (its 40- or 12-byte
// header, colour table and bits, optionally after a 14-byte "BM" file
// header), 1, 4, 8 or 24 bits a pixel, uncompressed or BI_RLE8, as a colour
// bitmap.
HBITMAP CreateBitmap(int16_t width, int16_t height, BYTE planes, BYTE bits_per_pixel,
                     const void FAR* bits);
HBITMAP CreateBitmapIndirect(const BITMAP FAR* bitmap);
HBITMAP CreateCompatibleBitmap(HDC dc, int16_t width, int16_t height);
// Module 0: the system bitmaps; OBM_CHECKBOXES is 52 x 39, four columns
// (clear, checked, pushed, pushed and checked) and three rows (check box,
// radio button, three-state box) of 13 x 13 cells.
#define OBM_CHECKBOXES 32759
HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name);
LONG GetBitmapBits(HBITMAP bitmap, LONG count, void FAR* bits);    // bytes copied
LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void FAR* bits);   // bytes used

// Device-independent bits (rows bottom-up unless the height is negative,
// padded to 32 bits; 1, 4, 8 or 24 bits a pixel with an RGB colour table,
// uncompressed or BI_RLE8).  CreateDIBitmap, SetDIBits and StretchDIBits
// also take a 12-byte core header (16-bit width and height, planes, bit
// count) with a table of 3-byte entries (blue, green, red).  Scan lines are numbered from the bottom.  GetDIBits fills
// the header (biBitCount 0: the bitmap's own depth) and, for 1, 4 and 8
// bits, a fixed colour table (black and white; the sixteen standard
// colours; a 6 x 6 x 6 cube then 40 greys), each pixel taking the nearest
// entry; with null bits only the header and table are filled.
// BI_RLE8 bits (the published run-length encoding: runs, literal runs,
// end of line, end of bitmap, deltas) are decoded; the header's biSizeImage
// gives the encoded length; an encoding that runs past it or past the
// bitmap sets nothing.  BI_RLE4 and other encodings are refused.
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define CBM_INIT 0x00000004L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER FAR* header, DWORD init, const void FAR* bits,
                       const BITMAPINFO FAR* info, UINT usage);
int16_t SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void FAR* bits,
                  const BITMAPINFO FAR* info, UINT usage);     // lines set
int16_t GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void FAR* bits, BITMAPINFO FAR* info,
                  UINT usage);                                  // lines copied
int16_t StretchDIBits(HDC dc, int16_t x, int16_t y, int16_t width, int16_t height, int16_t sx,
                      int16_t sy, int16_t swidth, int16_t sheight, const void FAR* bits,
                      const BITMAPINFO FAR* info, UINT usage, DWORD rop);   // lines drawn
// Palettes: the screen has true colour, so a palette only keeps its entries;
// RealizePalette maps none (0).
HPALETTE CreatePalette(const LOGPALETTE FAR* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);   // the previous one
UINT RealizePalette(HDC dc);

// ---- Regions ---------------------------------------------------------------
HRGN CreateRectRgn(int16_t left, int16_t top, int16_t right, int16_t bottom);
HRGN CreateRectRgnIndirect(LPCRECT rect);
int16_t CombineRgn(HRGN dst, HRGN a, HRGN b, int16_t mode);   // the kind, ERROR on failure
void SetRectRgn(HRGN region, int16_t left, int16_t top, int16_t right, int16_t bottom);
BOOL PtInRegion(HRGN region, int16_t x, int16_t y);
int16_t GetRgnBox(HRGN region, LPRECT rect);
int16_t OffsetRgn(HRGN region, int16_t dx, int16_t dy);
BOOL EqualRgn(HRGN a, HRGN b);

// ---- Display contexts ------------------------------------------------------
// GetDC(window) draws into the window's client area, GetWindowDC into its
// whole rectangle, GetDC(0) into the whole screen; they are clipped to the
// window's area inside its ancestors and to the screen.  A DC of a window
// that is being captured (win16/screenshot.h) draws into the capture.
// CreateCompatibleDC gives a memory DC with a 1 x 1 monochrome bitmap
// selected; drawing goes into whatever bitmap is selected.  Every DC starts
// with the black pen, the white brush, the system font, white background,
// black text, OPAQUE, R2_COPYPEN, MM_TEXT, TA_LEFT | TA_TOP, no clip region.
HDC GetDC(HWND window);                    // 0 for an unknown window or every DC in use
HDC GetWindowDC(HWND window);
int16_t ReleaseDC(HWND window, HDC dc);    // 1 when released, 0 for an unknown DC
HDC CreateCompatibleDC(HDC dc);            // dc 0: the screen
BOOL DeleteDC(HDC dc);
int16_t GetDeviceCaps(HDC dc, int16_t index);  // 0 for an unknown DC or index
int16_t SaveDC(HDC dc);                    // the new level (1 first), 0 on failure
BOOL RestoreDC(HDC dc, int16_t level);     // level < 0: relative to the current one
COLORREF SetBkColor(HDC dc, COLORREF color);      // the previous value (0x80000000 on failure)
COLORREF GetBkColor(HDC dc);
int16_t SetBkMode(HDC dc, int16_t mode);
int16_t GetBkMode(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int16_t SetROP2(HDC dc, int16_t mode);
int16_t GetROP2(HDC dc);
int16_t SetStretchBltMode(HDC dc, int16_t mode);
int16_t GetStretchBltMode(HDC dc);
DWORD SetBrushOrg(HDC dc, int16_t x, int16_t y);  // the previous origin, MAKELONG(x, y)
DWORD GetBrushOrg(HDC dc);
COLORREF GetNearestColor(HDC dc, COLORREF color);

// Map modes: device = (logical - window origin) x viewport extent / window
// extent + viewport origin, rounded to the nearest.  The fixed modes have a
// window extent of units per inch (254, 2540, 100, 1000, 1440) and a
// viewport extent of (LOGPIXELSX, -LOGPIXELSY), so y grows upward.
// MM_ISOTROPIC keeps one unit the same size both ways (the viewport extent
// is shrunk in the direction that would be larger); MM_ANISOTROPIC takes the
// extents as given.  The Set calls answer the previous value, MAKELONG(x, y).
int16_t SetMapMode(HDC dc, int16_t mode);
int16_t GetMapMode(HDC dc);
DWORD SetWindowOrg(HDC dc, int16_t x, int16_t y);
DWORD GetWindowOrg(HDC dc);
DWORD SetWindowExt(HDC dc, int16_t x, int16_t y);   // only MM_ISOTROPIC and MM_ANISOTROPIC
DWORD GetWindowExt(HDC dc);
DWORD SetViewportOrg(HDC dc, int16_t x, int16_t y);
DWORD GetViewportOrg(HDC dc);
DWORD SetViewportExt(HDC dc, int16_t x, int16_t y);
DWORD GetViewportExt(HDC dc);
DWORD OffsetWindowOrg(HDC dc, int16_t dx, int16_t dy);
DWORD OffsetViewportOrg(HDC dc, int16_t dx, int16_t dy);
BOOL LPtoDP(HDC dc, LPPOINT points, int16_t count);
BOOL DPtoLP(HDC dc, LPPOINT points, int16_t count);

// Clipping (logical coordinates in, the new clip region's kind out).
int16_t SelectClipRgn(HDC dc, HRGN region);   // the region is copied; 0: no clip region
int16_t IntersectClipRect(HDC dc, int16_t left, int16_t top, int16_t right, int16_t bottom);
int16_t ExcludeClipRect(HDC dc, int16_t left, int16_t top, int16_t right, int16_t bottom);
int16_t GetClipBox(HDC dc, LPRECT rect);      // logical coordinates
BOOL PtVisible(HDC dc, int16_t x, int16_t y);

// ---- Drawing ---------------------------------------------------------------
DWORD MoveTo(HDC dc, int16_t x, int16_t y);   // the previous position, MAKELONG(x, y)
DWORD GetCurrentPosition(HDC dc);
BOOL LineTo(HDC dc, int16_t x, int16_t y);
BOOL Polyline(HDC dc, const POINT FAR* points, int16_t count);
BOOL Rectangle(HDC dc, int16_t left, int16_t top, int16_t right, int16_t bottom);
BOOL RoundRect(HDC dc, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t width,
               int16_t height);
BOOL Ellipse(HDC dc, int16_t left, int16_t top, int16_t right, int16_t bottom);
int16_t FillRect(HDC dc, LPCRECT rect, HBRUSH brush);
int16_t FrameRect(HDC dc, LPCRECT rect, HBRUSH brush);
void InvertRect(HDC dc, LPCRECT rect);
void DrawFocusRect(HDC dc, LPCRECT rect);     // inverts every other pixel of the frame
COLORREF SetPixel(HDC dc, int16_t x, int16_t y, COLORREF color);   // the colour set, -1 outside
COLORREF GetPixel(HDC dc, int16_t x, int16_t y);                   // 0xFFFFFFFF outside
BOOL PatBlt(HDC dc, int16_t x, int16_t y, int16_t width, int16_t height, DWORD rop);
BOOL BitBlt(HDC dst, int16_t x, int16_t y, int16_t width, int16_t height, HDC src, int16_t sx,
            int16_t sy, DWORD rop);
// Nearest-pixel scaling whatever the stretch mode; a negative width or
// height mirrors.
BOOL StretchBlt(HDC dst, int16_t x, int16_t y, int16_t width, int16_t height, HDC src,
                int16_t sx, int16_t sy, int16_t swidth, int16_t sheight, DWORD rop);

// ---- Painting --------------------------------------------------------------
// A window's update region (client coordinates) grows with InvalidateRect
// and shrinks with ValidateRect; while it is not empty and the window is
// visible, GetMessage and PeekMessage of the window's task give WM_PAINT for
// it (after input, before timers; PM_REMOVE does not take it away: only
// validation does).  BeginPaint sends WM_ERASEBKGND when an erase is pending
// (fErase stays TRUE when the window answered 0), fills the PAINTSTRUCT,
// validates the whole region and answers a DC clipped to it; EndPaint
// releases that DC.  A window without WS_CLIPCHILDREN paints over its
// children, so InvalidateRect and InvalidateRgn of it also invalidate the same
// screen area of each visible child (and so on down, by each child's own
// style).  UpdateWindow sends WM_PAINT at once to the window and then to each
// of its descendants (parents first) whose region is not empty, so a form
// refreshed whole is drawn whole when it returns.  InvalidateRect(0, ...)
// invalidates every window.
// RedrawWindow invalidates (RDW_INVALIDATE, with RDW_ERASE for an erase) or
// validates (RDW_VALIDATE) the rectangle or region (client coordinates; both
// null: the client area) of the window, and with RDW_ALLCHILDREN the same
// screen area of each descendant; then RDW_ERASENOW sends the pending
// WM_ERASEBKGND and RDW_UPDATENOW the pending WM_PAINT of those windows.
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800
BOOL RedrawWindow(HWND window, LPCRECT rect, HRGN region, UINT flags);
// GetDCEx: the client area, or the whole window with DCX_WINDOW; the region
// is intersected with (DCX_INTERSECTRGN) or cut out of (DCX_EXCLUDERGN) the
// clip, in the DC's coordinates.  The other flags change nothing here.
#define DCX_WINDOW 0x00000001L
#define DCX_CACHE 0x00000002L
#define DCX_CLIPCHILDREN 0x00000008L
#define DCX_CLIPSIBLINGS 0x00000010L
#define DCX_PARENTCLIP 0x00000020L
#define DCX_EXCLUDERGN 0x00000040L
#define DCX_INTERSECTRGN 0x00000080L
#define DCX_LOCKWINDOWUPDATE 0x00000400L
HDC GetDCEx(HWND window, HRGN region, DWORD flags);
void InvalidateRect(HWND window, LPCRECT rect, BOOL erase);   // rect null: the client area
void ValidateRect(HWND window, LPCRECT rect);
void InvalidateRgn(HWND window, HRGN region, BOOL erase);
void ValidateRgn(HWND window, HRGN region);
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);   // TRUE when not empty
int16_t GetUpdateRgn(HWND window, HRGN region, BOOL erase);
void UpdateWindow(HWND window);
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
// Moves the client area's pixels (or the rectangle's, inside the clip) by
// (dx, dy); the update region moves along and the area uncovered becomes
// invalid (with erase); with no rectangle the children move too.
void ScrollWindow(HWND window, int16_t dx, int16_t dy, LPCRECT rect, LPCRECT clip);
void EndPaint(HWND window, const PAINTSTRUCT FAR* paint);

#ifdef __cplusplus
}
static_assert(sizeof(LOGPEN) == 10 && offsetof(LOGPEN, lopnColor) == 6, "LOGPEN");
static_assert(sizeof(LOGBRUSH) == 8 && offsetof(LOGBRUSH, lbHatch) == 6, "LOGBRUSH");
static_assert(sizeof(BITMAP) == 14 && offsetof(BITMAP, bmPlanes) == 8 && offsetof(BITMAP, bmBits) == 10,
              "BITMAP");
static_assert(sizeof(LOGFONT) == 50, "LOGFONT is 50 bytes");
static_assert(offsetof(LOGFONT, lfEscapement) == 4 && offsetof(LOGFONT, lfWeight) == 8 &&
                  offsetof(LOGFONT, lfItalic) == 10 && offsetof(LOGFONT, lfCharSet) == 13 &&
                  offsetof(LOGFONT, lfPitchAndFamily) == 17 && offsetof(LOGFONT, lfFaceName) == 18,
              "LOGFONT offsets");
static_assert(sizeof(TEXTMETRIC) == 31, "TEXTMETRIC is 31 bytes");
static_assert(offsetof(TEXTMETRIC, tmWeight) == 14 && offsetof(TEXTMETRIC, tmPitchAndFamily) == 23 &&
                  offsetof(TEXTMETRIC, tmOverhang) == 25, "TEXTMETRIC offsets");
static_assert(sizeof(NEWTEXTMETRIC) == 41, "NEWTEXTMETRIC is 41 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40 && offsetof(BITMAPINFOHEADER, biBitCount) == 14 &&
                  offsetof(BITMAPINFOHEADER, biClrUsed) == 32, "BITMAPINFOHEADER");
static_assert(sizeof(BITMAPINFO) == 44 && sizeof(LOGPALETTE) == 8, "BITMAPINFO, LOGPALETTE");
static_assert(sizeof(ENUMLOGFONT) == 146, "ENUMLOGFONT is 146 bytes");
static_assert(sizeof(PAINTSTRUCT) == 32 && offsetof(PAINTSTRUCT, rcPaint) == 4, "PAINTSTRUCT");
#endif

// Further GDI calls, each with its own contract.
#include "win16/icon.h"
#include "win16/metafile.h"
#include "win16/palette.h"
#include "win16/printdc.h"
