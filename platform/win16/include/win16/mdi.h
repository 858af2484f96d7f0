// The multiple-document interface: the "mdiclient" window class, the
// default procedures of frames and sheets, and the keys of the sheets.
//
// A frame is an ordinary top-level window with a child of class "mdiclient"
// (the MDI client; programs give it an id of their choice, the runtime 2000),
// created with a CLIENTCREATESTRUCT: the window menu (the pop-up under
// which the sheets are listed; 0: none) and the id of the first sheet.  The
// sheets (MDI children) are children of the client made by WM_MDICREATE,
// never by CreateWindow itself.
//
// WM_MDICREATE (lParam an MDICREATESTRUCT): creates a sheet of the class,
// title, instance (hOwner), position, size and style given, with WS_CHILD,
// WS_CLIPSIBLINGS, WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX and
// WS_MAXIMIZEBOX added; the CREATESTRUCT of its WM_NCCREATE and WM_CREATE
// carries the MDICREATESTRUCT in lpCreateParams (so its lParam is the
// caller's parameter).  Its id is the first sheet id + the number of sheets
// before it (ids stay contiguous: when a sheet goes, the later ones move
// down).  CW_USEDEFAULT for x places the k-th sheet (k = the number of
// sheets before it, modulo 8) at (24 k, 24 k); CW_USEDEFAULT for cx gives
// three quarters of the client's width and height.  WS_MAXIMIZE maximizes it,
// WS_MINIMIZE makes it an icon; the new sheet becomes the active sheet (as
// WM_MDIACTIVATE) and is shown.  The answer is its handle, 0 on failure.
//
// WM_MDIACTIVATE (wParam the sheet): the old active sheet gets
// WM_NCACTIVATE(FALSE) and WM_MDIACTIVATE(FALSE, MAKELONG(new, old)), the
// new one goes to the top of the sheets' z-order and gets WM_NCACTIVATE(TRUE)
// and WM_MDIACTIVATE(TRUE, MAKELONG(new, old)), and the focus when the frame
// is active.  When the old sheet was maximized, it is restored and the new
// one maximized.  WM_MDIGETACTIVE answers MAKELONG(active sheet, TRUE when
// it is maximized).  WM_MDINEXT (wParam a sheet, 0 the active one; lParam 0:
// next, else previous): with the sheets in z-order s0 (the active one), s1,
// ... sn-1, the next is s1 (s0 then goes to the bottom), the previous sn-1.
// WM_MDIDESTROY (wParam the sheet) destroys it; a sheet that goes in any way
// first hands the activation to the next sheet (or none: it gets
// WM_MDIACTIVATE(FALSE, MAKELONG(0, itself))).
//
// WM_MDIMAXIMIZE restores a maximized other sheet, then maximizes the sheet
// so that its client area is the client's client area (its frame and caption
// lie outside); it is fitted again when the client changes size.
// WM_MDIRESTORE restores it.  WM_MDITILE, WM_MDICASCADE, WM_MDIICONARRANGE
// arrange the sheets that are visible and not minimized (with
// MDITILE_SKIPDISABLED, not disabled either; a maximized one is restored
// first) inside the client area (W x H) less the rows of icons:
//
//   Icons: minimized sheets, in id order, in slots of 64 x 64 pixels
//   (SM_CXICONSPACING, SM_CYICONSPACING) filled from the bottom left, left to
//   right, c = max(1, W / 64) to a row, rows going up; the icon of slot
//   (column i, row j) lies at (64 i + 16, H - 48 - 64 j).  WM_MDITILE and
//   WM_MDICASCADE arrange the icons so too, and leave the sheets the height
//   H' = H - 64 * (rows of icons).
//   Tile (n sheets, in z-order, active first): MDITILE_VERTICAL (0) makes
//   c = ceil(sqrt(n)) columns side by side; the last n mod c columns hold
//   n / c + 1 sheets, the others n / c; column j spans x from j W / c to
//   (j + 1) W / c and the k sheets of a column split its height: sheet i of
//   it spans y from i H' / k to (i + 1) H' / k.  MDITILE_HORIZONTAL (1) is the
//   same with rows and columns exchanged (r = ceil(sqrt(n)) rows stacked).
//   Cascade: sheet number m in z-order (0 the active one) is placed at
//   offset d = 24 ((n - 1 - m) mod 8) pixels, at (d, d), with width
//   W - 24 min(n - 1, 7) and height H' - 24 min(n - 1, 7) (at least 100 x 28),
//   so the active sheet lies last and on top.
//   The answer of all three is TRUE when a sheet was arranged.
//
// WM_MDISETMENU (lParam MAKELONG(frame menu, window menu); 0 keeps either):
// gives the frame that menu bar and moves the window list to that window
// menu; the answer is the frame's previous menu.  wParam (the refresh flag)
// changes nothing: the menus given are always taken and the list refreshed.
// A maximized sheet's system menu is not put into the frame's menu bar.  The window list: when
// there are sheets, a separator then one item per sheet (at most 9), "&1 "
// + title, "&2 " + title ... with the sheets' ids, the active one checked;
// kept up to date as sheets come, go, are renamed and activated.
//
// The client passes the focus it gets to the active sheet, unless that sheet
// is minimized (the client then keeps it).  A client that goes takes its
// window list out of the window menu.
//
// DefFrameProc (frame, client, ...): WM_COMMAND of a window-list id
// activates that sheet; WM_COMMAND of a system command (0xF000 and up) goes
// to the active sheet as WM_SYSCOMMAND when it is maximized; WM_SETFOCUS
// gives the focus to the client (and so to the active sheet); WM_SIZE makes
// the client fill the frame's client area; WM_NCACTIVATE goes to the active
// sheet too; the rest is DefWindowProc's.
// DefMDIChildProc: WM_CLOSE is WM_MDIDESTROY to the client; WM_SETFOCUS and
// WM_CHILDACTIVATE activate the sheet; WM_SYSCOMMAND SC_MAXIMIZE,
// SC_RESTORE, SC_NEXTWINDOW, SC_PREVWINDOW go through the client
// (WM_MDIMAXIMIZE, WM_MDIRESTORE, WM_MDINEXT); WM_SETTEXT renames the list
// item; the rest is DefWindowProc's.
//
// TranslateMDISysAccel (client, msg): a WM_KEYDOWN or WM_SYSKEYDOWN with Ctrl
// down and Alt up, when there is an enabled active sheet: Ctrl+F4 sends it
// WM_SYSCOMMAND SC_CLOSE, Ctrl+F6 and Ctrl+Tab SC_NEXTWINDOW, with Shift
// SC_PREVWINDOW (lParam MAKELONG(the key, 0)); TRUE then, FALSE for
// every other message, a window that is no MDI client, or no active sheet.
//
//   MDICREATESTRUCT (26 bytes, packed)      CLIENTCREATESTRUCT (4 bytes)
//   0  LPCSTR szClass                       0  HMENU hWindowMenu
//   4  LPCSTR szTitle                       2  UINT  idFirstChild
//   8  HINSTANCE hOwner
//   10 int16 x, 12 y, 14 cx, 16 cy
//   18 DWORD style
//   22 LPARAM lParam
#pragma once
#include "win16/types.h"
#include "win16/message.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WM_MDICREATE 0x0220
#define WM_MDIDESTROY 0x0221
#define WM_MDIACTIVATE 0x0222
#define WM_MDIRESTORE 0x0223
#define WM_MDINEXT 0x0224
#define WM_MDIMAXIMIZE 0x0225
#define WM_MDITILE 0x0226
#define WM_MDICASCADE 0x0227
#define WM_MDIICONARRANGE 0x0228
#define WM_MDIGETACTIVE 0x0229
#define WM_MDISETMENU 0x0230

// The function keys of the sheet keys.
#ifndef VK_F4
#define VK_F4 0x73
#endif
#ifndef VK_F6
#define VK_F6 0x75
#endif

#define MDITILE_VERTICAL 0x0000
#define MDITILE_HORIZONTAL 0x0001
#define MDITILE_SKIPDISABLED 0x0002

#pragma pack(push, 1)
typedef struct MDICREATESTRUCT {
  LPCSTR szClass;     // 0: the sheet's class
  LPCSTR szTitle;     // 4: its title
  HINSTANCE hOwner;   // 8: its instance
  int16_t x;          // 10
  int16_t y;          // 12
  int16_t cx;         // 14
  int16_t cy;         // 16
  DWORD style;        // 18
  LPARAM lParam;      // 22: the caller's parameter
} MDICREATESTRUCT;
typedef struct CLIENTCREATESTRUCT {
  HMENU hWindowMenu;  // 0: the pop-up that lists the sheets, 0: none
  UINT idFirstChild;  // 2: the id of the first sheet
} CLIENTCREATESTRUCT;
#pragma pack(pop)
typedef MDICREATESTRUCT FAR* LPMDICREATESTRUCT;
typedef CLIENTCREATESTRUCT FAR* LPCLIENTCREATESTRUCT;

LRESULT DefFrameProc(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam);
BOOL TranslateMDISysAccel(HWND client, LPMSG msg);

#ifdef __cplusplus
}
static_assert(sizeof(MDICREATESTRUCT) == 26, "MDICREATESTRUCT is 26 bytes");
static_assert(offsetof(MDICREATESTRUCT, hOwner) == 8 && offsetof(MDICREATESTRUCT, x) == 10 &&
                  offsetof(MDICREATESTRUCT, cy) == 16 && offsetof(MDICREATESTRUCT, style) == 18 &&
                  offsetof(MDICREATESTRUCT, lParam) == 22,
              "MDICREATESTRUCT offsets");
static_assert(sizeof(CLIENTCREATESTRUCT) == 4 && offsetof(CLIENTCREATESTRUCT, idFirstChild) == 2,
              "CLIENTCREATESTRUCT");
#endif
