// Window classes and windows of the desktop.
//
// Classes.  A class is named (without regard to case) together with the
// instance that registered it; a CS_GLOBALCLASS class is found from every
// instance.  CreateWindow and GetClassInfo look for the instance's own class,
// then a global class, then the platform's system classes.  RegisterClass
// answers the class atom (0 when the name is taken for that instance, or by a
// global class); UnregisterClass refuses while windows of the class exist.
//
// Windows.  A window belongs to the task that created it.  Its record holds
// class, procedure, styles, id (the hMenu of a child), menu (of a top-level
// window), text, extra bytes (cbWndExtra, zeroed), properties, the tree and
// the geometry.  The desktop window (GetDesktopWindow) covers the screen and
// is the parent of every top-level window; GetParent of a top-level window
// answers its owner.  A new child goes to the bottom of its siblings' z-order
// (so GW_CHILD is the first child made), a new top-level window to the top.
// GW_HWNDFIRST/NEXT... walk the siblings from the top.
//
// CreateWindow sends WM_NCCREATE (FALSE stops it: WM_NCDESTROY follows),
// WM_CREATE (-1 stops it: the window is destroyed), WM_SIZE, WM_MOVE, then
// WM_PARENTNOTIFY(WM_CREATE) to the parent of a child (unless
// WS_EX_NOPARENTNOTIFY), and shows it when WS_VISIBLE (or WS_MINIMIZE or
// WS_MAXIMIZE) was given.  CW_USEDEFAULT for a top-level window: position
// (24 k, 24 k) for the k-th (1-8) top-level window now there, size 768 x 576.
// DestroyWindow destroys the window's owned windows, hides it, sends
// WM_PARENTNOTIFY(WM_DESTROY) to the parent of a child, WM_DESTROY to the
// window and then to its children (parents before children), then
// WM_NCDESTROY to the children and then to the window (children first), and
// frees them.  Messages already posted to it stay in the queue (dispatching
// them does nothing).
//
// Geometry.  The screen is 1024 x 768 pixels (as win16/gdi.h).  A window's
// rectangle is kept relative to its parent's client area.  The non-client
// model: a frame of SM_CXFRAME (4) for WS_THICKFRAME, of SM_CXDLGFRAME (4) for
// WS_DLGFRAME without WS_BORDER or WS_EX_DLGMODALFRAME, else of SM_CXBORDER
// (1) for WS_BORDER (and so for WS_CAPTION); then a caption of SM_CYCAPTION
// (20) under the top frame for WS_CAPTION; a menu bar of SM_CYMENU (18) under
// it for a top-level window with a menu; a vertical scroll bar of
// SM_CXVSCROLL (16) at the right for WS_VSCROLL, a horizontal one of
// SM_CYHSCROLL (16) at the bottom for WS_HSCROLL.  The client area is the
// rest (never less than empty).  An iconic window is an icon of SM_CXICON x
// SM_CYICON (32 x 32) at the bottom left of its parent's client area, with no
// non-client parts.  A zoomed window fills its parent's client area (the
// screen for a top-level window) with its frame just outside it.
//
// Visibility: IsWindowVisible is TRUE when the window and every ancestor has
// WS_VISIBLE.  Activation: the active window is a top-level window; it goes to
// the top of the z-order; WM_NCACTIVATE and WM_ACTIVATE go to the window that
// loses and to the one that gains it, WM_ACTIVATEAPP to the top-level windows
// of both tasks when the task changes, and DefWindowProc of WM_ACTIVATE sets
// the focus to the window.  When the active window is hidden or destroyed its
// owner becomes active, else the topmost visible top-level window of the same
// task, else none.  Focus: SetFocus sends WM_KILLFOCUS to the old focus and
// WM_SETFOCUS to the new one, first activating the new one's top-level
// window; focus inside a window that is destroyed or disabled is cleared.
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct POINT {
  int16_t x;
  int16_t y;
} POINT;
typedef struct RECT {
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
} RECT;
typedef struct SIZE {
  int16_t cx;
  int16_t cy;
} SIZE;
#pragma pack(pop)
typedef POINT FAR* LPPOINT;
typedef RECT FAR* LPRECT;
typedef const RECT FAR* LPCRECT;

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
typedef BOOL (*WNDENUMPROC)(HWND window, LPARAM lParam);

#pragma pack(push, 1)
// The Win16 WNDCLASS record (26 bytes).
typedef struct WNDCLASS {
  UINT style;              // 0: CS_ flags
  WNDPROC lpfnWndProc;     // 2
  int16_t cbClsExtra;      // 6: class extra bytes (0-1024)
  int16_t cbWndExtra;      // 8: window extra bytes (0-1024)
  HINSTANCE hInstance;     // 10
  HICON hIcon;             // 12
  HCURSOR hCursor;         // 14
  HBRUSH hbrBackground;    // 16
  LPCSTR lpszMenuName;     // 18: kept as given (a pointer or MAKEINTRESOURCE)
  LPCSTR lpszClassName;    // 22
} WNDCLASS;
// The Win16 CREATESTRUCT record (34 bytes), handed by WM_NCCREATE and
// WM_CREATE in lParam.
typedef struct CREATESTRUCT {
  void FAR* lpCreateParams;  // 0
  HINSTANCE hInstance;       // 4
  HMENU hMenu;               // 6: the id of a child
  HWND hwndParent;           // 8
  int16_t cy;                // 10
  int16_t cx;                // 12
  int16_t y;                 // 14
  int16_t x;                 // 16
  LONG style;                // 18
  LPCSTR lpszName;           // 22
  LPCSTR lpszClass;          // 26
  DWORD dwExStyle;           // 30
} CREATESTRUCT;
// The Win16 WINDOWPOS record (14 bytes) of WM_WINDOWPOSCHANGING/CHANGED.
typedef struct WINDOWPOS {
  HWND hwnd;               // 0
  HWND hwndInsertAfter;    // 2
  int16_t x;               // 4
  int16_t y;               // 6
  int16_t cx;              // 8
  int16_t cy;              // 10
  UINT flags;              // 12: SWP_ flags
} WINDOWPOS;
#pragma pack(pop)
typedef WNDCLASS FAR* LPWNDCLASS;
typedef CREATESTRUCT FAR* LPCREATESTRUCT;
typedef WINDOWPOS FAR* LPWINDOWPOS;

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_KEYCVTWINDOW 0x0004
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOKEYCVT 0x0100
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_BYTEALIGNCLIENT 0x1000
#define CS_BYTEALIGNWINDOW 0x2000
#define CS_GLOBALCLASS 0x4000

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
#define WS_CHILDWINDOW WS_CHILD
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L

#define CW_USEDEFAULT ((int16_t)0x8000)

// Window longs and words (negative offsets; 0 and up are the extra bytes).
#define GWL_WNDPROC (-4)
#define GWW_HINSTANCE (-6)
#define GWW_HWNDPARENT (-8)
#define GWW_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
// Class longs and words.
#define GCL_MENUNAME (-8)
#define GCW_HBRBACKGROUND (-10)
#define GCW_HCURSOR (-12)
#define GCW_HICON (-14)
#define GCW_HMODULE (-16)
#define GCW_CBWNDEXTRA (-18)
#define GCW_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCW_STYLE (-26)
#define GCW_ATOM (-32)

// GetWindow.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9

// SetWindowPos.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

// GetSystemMetrics (the values are fixed; see the non-client model above).
#define SM_CXSCREEN 0         // 1024
#define SM_CYSCREEN 1         // 768
#define SM_CXVSCROLL 2        // 16
#define SM_CYHSCROLL 3        // 16
#define SM_CYCAPTION 4        // 20
#define SM_CXBORDER 5         // 1
#define SM_CYBORDER 6         // 1
#define SM_CXDLGFRAME 7       // 4
#define SM_CYDLGFRAME 8       // 4
#define SM_CYVTHUMB 9         // 16
#define SM_CXHTHUMB 10        // 16
#define SM_CXICON 11          // 32
#define SM_CYICON 12          // 32
#define SM_CXCURSOR 13        // 32
#define SM_CYCURSOR 14        // 32
#define SM_CYMENU 15          // 18
#define SM_CXFULLSCREEN 16    // 1024
#define SM_CYFULLSCREEN 17    // 748 (the screen less a caption)
#define SM_CYKANJIWINDOW 18   // 0
#define SM_MOUSEPRESENT 19    // 1
#define SM_CYVSCROLL 20       // 16
#define SM_CXHSCROLL 21       // 16
#define SM_DEBUG 22           // 0
#define SM_SWAPBUTTON 23      // 0
#define SM_CXMIN 28           // 100
#define SM_CYMIN 29           // 28
#define SM_CXSIZE 30          // 18
#define SM_CYSIZE 31          // 18
#define SM_CXFRAME 32         // 4
#define SM_CYFRAME 33         // 4
#define SM_CXMINTRACK 34      // 100
#define SM_CYMINTRACK 35      // 28
#define SM_CXDOUBLECLK 36     // 4
#define SM_CYDOUBLECLK 37     // 4
#define SM_CXICONSPACING 38   // 64
#define SM_CYICONSPACING 39   // 64
#define SM_MENUDROPALIGNMENT 40  // 0
#define SM_PENWINDOWS 41      // 0
#define SM_DBCSENABLED 42     // 0
int16_t GetSystemMetrics(int16_t index);  // 0 for an unknown index

// ---- Classes ---------------------------------------------------------------
ATOM RegisterClass(const WNDCLASS FAR* wc);
BOOL UnregisterClass(LPCSTR name, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR name, LPWNDCLASS wc);  // lpszClassName: the caller's name
int16_t GetClassName(HWND window, LPSTR buffer, int16_t size);        // length copied
WORD GetClassWord(HWND window, int16_t offset);        // 0 for a bad offset
WORD SetClassWord(HWND window, int16_t offset, WORD value);   // the previous value
LONG GetClassLong(HWND window, int16_t offset);
LONG SetClassLong(HWND window, int16_t offset, LONG value);

// ---- Windows ---------------------------------------------------------------
HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int16_t x, int16_t y,
                  int16_t cx, int16_t cy, HWND parent, HMENU menu, HINSTANCE instance,
                  void FAR* param);
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int16_t x,
                    int16_t y, int16_t cx, int16_t cy, HWND parent, HMENU menu,
                    HINSTANCE instance, void FAR* param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HTASK GetWindowTask(HWND window);
HWND GetDesktopWindow(void);

LONG GetWindowLong(HWND window, int16_t offset);           // 0 for a bad offset
LONG SetWindowLong(HWND window, int16_t offset, LONG value);   // the previous value
WORD GetWindowWord(HWND window, int16_t offset);
WORD SetWindowWord(HWND window, int16_t offset, WORD value);

// Properties: named by a string (kept as a global atom while set) or an atom.
BOOL SetProp(HWND window, LPCSTR name, HANDLE data);
HANDLE GetProp(HWND window, LPCSTR name);       // 0 when not set
HANDLE RemoveProp(HWND window, LPCSTR name);    // the data, 0 when not set

void SetWindowText(HWND window, LPCSTR text);   // WM_SETTEXT
int16_t GetWindowText(HWND window, LPSTR buffer, int16_t size);   // WM_GETTEXT
int16_t GetWindowTextLength(HWND window);       // WM_GETTEXTLENGTH

// Tree and z-order.
HWND GetParent(HWND window);
HWND SetParent(HWND child, HWND new_parent);    // the old parent; 0 for the desktop
BOOL IsChild(HWND parent, HWND window);
HWND GetWindow(HWND window, UINT relation);
HWND GetTopWindow(HWND window);                 // its first child
HWND GetNextWindow(HWND window, UINT relation); // GW_HWNDNEXT or GW_HWNDPREV
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);                // top-level, in z-order
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);  // every descendant, depth first
BOOL EnumTaskWindows(HTASK task, WNDENUMPROC proc, LPARAM lParam);  // the task's top-level windows
HWND FindWindow(LPCSTR class_name, LPCSTR title);   // top-level; null matches any
BOOL BringWindowToTop(HWND window);

// States.
BOOL ShowWindow(HWND window, int16_t command);    // TRUE when it was visible
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);      // TRUE when it was disabled
BOOL IsWindowEnabled(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
HWND SetFocus(HWND window);                        // the previous focus
HWND GetFocus(void);
HWND SetActiveWindow(HWND window);                 // the previous active window
HWND GetActiveWindow(void);
HWND SetCapture(HWND window);                      // the previous capture
void ReleaseCapture(void);
HWND GetCapture(void);

// Geometry.
BOOL SetWindowPos(HWND window, HWND insert_after, int16_t x, int16_t y, int16_t cx, int16_t cy,
                  UINT flags);
BOOL MoveWindow(HWND window, int16_t x, int16_t y, int16_t cx, int16_t cy, BOOL repaint);
void GetWindowRect(HWND window, LPRECT rect);    // screen coordinates
void GetClientRect(HWND window, LPRECT rect);    // (0, 0, width, height)
void ClientToScreen(HWND window, LPPOINT point);
void ScreenToClient(HWND window, LPPOINT point);
// From the client coordinates of one window (0: the screen) to another's.
void MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
void AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
void AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style);

// Rectangles.
void SetRect(LPRECT rect, int16_t left, int16_t top, int16_t right, int16_t bottom);
void SetRectEmpty(LPRECT rect);
void CopyRect(LPRECT dst, LPCRECT src);
BOOL IsRectEmpty(LPCRECT rect);
BOOL PtInRect(LPCRECT rect, POINT point);
void OffsetRect(LPRECT rect, int16_t dx, int16_t dy);
void InflateRect(LPRECT rect, int16_t dx, int16_t dy);
BOOL IntersectRect(LPRECT dst, LPCRECT a, LPCRECT b);
BOOL UnionRect(LPRECT dst, LPCRECT a, LPCRECT b);
BOOL EqualRect(LPCRECT a, LPCRECT b);

#ifdef __cplusplus
}
static_assert(sizeof(POINT) == 4 && sizeof(RECT) == 8 && sizeof(SIZE) == 4, "POINT, RECT, SIZE");
static_assert(sizeof(WNDCLASS) == 26, "WNDCLASS is 26 bytes");
static_assert(offsetof(WNDCLASS, hInstance) == 10 && offsetof(WNDCLASS, lpszMenuName) == 18 &&
                  offsetof(WNDCLASS, lpszClassName) == 22, "WNDCLASS offsets");
static_assert(sizeof(CREATESTRUCT) == 34, "CREATESTRUCT is 34 bytes");
static_assert(offsetof(CREATESTRUCT, hMenu) == 6 && offsetof(CREATESTRUCT, cy) == 10 &&
                  offsetof(CREATESTRUCT, x) == 16 && offsetof(CREATESTRUCT, style) == 18 &&
                  offsetof(CREATESTRUCT, lpszClass) == 26 && offsetof(CREATESTRUCT, dwExStyle) == 30,
              "CREATESTRUCT offsets");
static_assert(sizeof(WINDOWPOS) == 14 && offsetof(WINDOWPOS, flags) == 12, "WINDOWPOS");
#endif
