// Text drawing, fonts, printer and bitmap services for the window runtime,
// the grid engine and print services: word-wrapped text, rotated text that
// shrinks its font to fit, the face and point-size lists of font dialogs
// and toolbars, the default printer's DC, exact-match search in list and
// combo boxes, recolouring of small bitmaps and centring of windows.
//
// Font list (from the caller's pool), 28 bytes:
//   0 storage context (4), 4 pool (4), 8 first face, 12 last face,
//   16 current face (far pointers), 20 face count (2), 22 options (2: bit 0
//   screen fonts, bit 1 printer fonts), 24 value (2) and 26 item height
//   (2) as given to SHFONTNEW (the item height of the point-size box).
// Face record (from the list's pool), 41 bytes:
//   0 next face (4), 4 kind (1: 't' TrueType, 'p' printer font, 'g' vector
//   font, else 0), 5 character set (1), 6 pitch and family (1), 7 face name
//   (32), 39 scalable flag (2: TrueType and vector faces, and faces whose
//   metrics report a vector font).
//
// Standard point sizes of scalable faces: 8, 9, 10, 11, 12, 14, 16, 18, 20,
// 22, 24, 26, 28, 36, 48, 72.
//
// kvutil's bitmap resources 6 (TrueType) and 7 (printer font): 12 x 12
// marks with the sixteen standard colours, colour-table entry 2 being the
// background that SHFONTDRAWITEM recolours.
//
// SHGETPRINTERDC reads WIN.INI [windows] "device" ("name,driver,port"),
// at most 79 characters: its buffer argument must hold 80 bytes and
// receives the setting as read.
#pragma once
#include <stdint.h>

#include "kvutil/kvstg.h"
#include "win16/controls.h"
#include "win16/gdi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SH_FONT_SCREEN 0x0001
#define SH_FONT_PRINTER 0x0002
#define SH_TRUETYPE_MARK 6
#define SH_PRINTER_MARK 7
#define SH_PRINTER_SETTING_SIZE 80   // the buffer of SHGETPRINTERDC

// SHDRAWTEXT flags: anchor, alignment, no shrinking.
#define SH_DT_ALIGN_LEFT 0x0002
#define SH_DT_ALIGN_CENTER 0x0004
#define SH_DT_ALIGN_RIGHT 0x0008
#define SH_DT_HCENTER 0x0040
#define SH_DT_LEFT 0x0080
#define SH_DT_RIGHT 0x0100
#define SH_DT_BOTTOM 0x0200
#define SH_DT_VCENTER 0x0400
#define SH_DT_TOP 0x0800
#define SH_DT_NOSHRINK 0x1000

#pragma pack(push, 1)
typedef struct ShFontFace {
  struct ShFontFace* next;   // 0
  char kind;                 // 4: 't', 'p', 'g' or 0
  BYTE char_set;             // 5
  BYTE pitch_and_family;     // 6
  char name[32];             // 7
  WORD scalable;             // 39
} ShFontFace;

typedef struct ShFontList {
  StgContext* storage;       // 0
  StgPoolId pool;            // 4
  ShFontFace* first;         // 8
  ShFontFace* last;          // 12
  ShFontFace* current;       // 16
  WORD count;                // 20
  WORD options;              // 22: SH_FONT_*
  WORD value;                // 24
  WORD item_height;          // 26
} ShFontList;

// The owner-draw measuring record (Win16 MEASUREITEMSTRUCT), 14 bytes.
typedef struct ShMeasureItem {
  UINT CtlType;              // 0
  UINT CtlID;                // 2
  UINT itemID;               // 4
  UINT itemWidth;            // 6
  UINT itemHeight;           // 8
  DWORD itemData;            // 10
} ShMeasureItem;
#pragma pack(pop)

// Word-wrapped text: honours DT_CENTER, DT_RIGHT, DT_NOCLIP and DT_CALCRECT
// (nothing drawn); the height of the lines laid out.  The text ends at its
// NUL (the length is not used); the clip region may be 0.
int16_t SHWINDRAWTEXT(HDC dc, LPCSTR text, int16_t length, const RECT* rect, UINT flags, HRGN clip);
// Rotated text in the font's escapement, shrinking the font until the lines
// fit (unless SH_DT_NOSHRINK); the number of lines, 0 without working memory.
int16_t SHDRAWTEXT(HDC dc, LPCSTR text, const RECT* rect, const LOGFONT* font, UINT flags, HDC measure);

ShFontList* SHFONTNEW(StgContext* ctx, StgPoolId pool, WORD value, WORD item_height, WORD options);
void SHFONTREFRESH(ShFontList* list);
void SHFONTDELETE(ShFontList* list);
ShFontFace* SHFONTSETCURRENT(ShFontList* list, LPCSTR face);
void SHFONTLOADFACES(ShFontList* list, HWND combo);
void SHFONTLOADPOINTS(ShFontList* list, LPCSTR face, HWND combo);
void SHFONTSETCOMBO(HWND combo, LPCSTR text);
void SHFONTDRAWITEM(ShFontList* list, const DRAWITEMSTRUCT* item);
void SHFONTMEASUREITEM(ShMeasureItem* measure, int16_t count, int16_t height);
int16_t SHFONTLOGFONTTOPOINT(HDC dc, const LOGFONT* font);

// The default printer's DC, 0 when there is none; `setting` (null, or 80
// bytes) receives the [windows] device setting.
HDC SHGETPRINTERDC(LPSTR setting);
int16_t SHISTHEREAPRINTER(void);
// Index of the item equal to the text without regard to case, or -1.
int16_t SHISSTRINGINDDLB(HWND combo, LPCSTR text, WORD w1, WORD w2);
int16_t SHISSTRINGINLISTBOX(HWND list, LPCSTR text, WORD w1, WORD w2, WORD w3, WORD w4);

// Recolour colour-table entry `index` (0-15) of a bitmap read as a 4-bit
// DIB: 1, or 0 for a bitmap wider than 32 pixels (rows of at most 16
// bytes), an unknown bitmap or an index out of range.
int16_t SHBITMAPCOLOR(StgContext* ctx, StgPoolId pool, HBITMAP bitmap, int16_t index, int16_t sys_colour);
int16_t SHBITMAPCOLORSET(StgContext* ctx, StgPoolId pool, HBITMAP bitmap, int16_t index, COLORREF colour);
void SHCENTERWINDOW(HWND window);

#ifdef __cplusplus
}
static_assert(sizeof(ShFontFace) == 41 && offsetof(ShFontFace, name) == 7 &&
                  offsetof(ShFontFace, scalable) == 39,
              "face record");
static_assert(sizeof(ShFontList) == 28 && offsetof(ShFontList, current) == 16 &&
                  offsetof(ShFontList, item_height) == 26,
              "font list");
static_assert(sizeof(ShMeasureItem) == 14 && offsetof(ShMeasureItem, itemData) == 10, "measure record");
#endif
