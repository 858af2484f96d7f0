// Mouse and keyboard state of the desktop: hit testing, the pointer's
// position, the button and key state.
//
// Hit testing.  WindowFromPoint answers the deepest visible window under a
// screen point: the top-level windows are tried in z-order, then the visible
// children of the one found (in z-order), down to the last that holds the
// point; a disabled child is passed over (its parent is answered).
// ChildWindowFromPoint looks one level down only: the first child (in
// z-order, hidden and disabled ones included) whose rectangle holds the point
// (client coordinates of the parent), else the parent itself when the point
// is inside its client area, else 0.
//
// WM_NCHITTEST: DefWindowProc answers from the fixed non-client model of
// win16/window.h (lParam: the screen point):
//   outside the window rectangle           HTNOWHERE
//   an iconic window                       HTCAPTION
//   the client area                        HTCLIENT
//   the frame of a WS_THICKFRAME window    HTLEFT, HTRIGHT, HTTOP, HTBOTTOM and the
//                                          corners (the corner zones are the
//                                          frame width plus SM_CXSIZE along each edge)
//   any other frame or border              HTBORDER
//   the caption: its first SM_CXSIZE pixels  HTSYSMENU with WS_SYSMENU; its last
//                                          SM_CXSIZE pixels HTMAXBUTTON with
//                                          WS_MAXIMIZEBOX, the ones before them
//                                          HTMINBUTTON with WS_MINIMIZEBOX; the rest
//                                          HTCAPTION
//   the menu bar                           HTMENU
//   the vertical / horizontal scroll bar   HTVSCROLL / HTHSCROLL (their corner
//                                          square: HTGROWBOX)
//
// Mouse input reaches the desktop as injected input (win16/input_testhooks.h,
// scripted input): the pointer moves to the point, and the window under it
// (or the capture window) gets, in this order, as the real messages would:
//  1. WM_NCHITTEST (sent; HTTRANSPARENT passes the question to the window
//     beneath: a sibling lower in z-order under the point, else the parent);
//  2. WM_SETCURSOR (sent: wParam the window, lParam MAKELONG(hit, the client
//     mouse message: WM_MOUSEMOVE, WM_LBUTTONDOWN...)); DefWindowProc asks the
//     parent first (a nonzero answer ends it), then sets the class cursor for
//     HTCLIENT, a sizing cursor on a sizing frame and the arrow elsewhere;
//  3. for a button press on a window whose top-level window is not active:
//     WM_MOUSEACTIVATE (sent: wParam the top-level window, lParam
//     MAKELONG(hit, the button message as it will be delivered)); MA_ACTIVATE
//     and MA_ACTIVATEANDEAT activate the top-level window (WM_ACTIVATE
//     WA_CLICKACTIVE), MA_ACTIVATEANDEAT and MA_NOACTIVATEANDEAT throw the
//     press away; DefWindowProc: a child answers its parent's nonzero answer,
//     else MA_ACTIVATE;
//  4. the mouse message, posted to the input queue of the window's task:
//     WM_MOUSEMOVE, WM_LBUTTONDOWN/UP/DBLCLK (R and M the same) with wParam
//     the MK_ flags and lParam the client point; or, outside the client area,
//     WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN... with wParam the hit code and lParam
//     the screen point.
// Steps 1-3 happen when the event is injected; the message of step 4 when
// the task takes it.  While a window holds the capture, every mouse message
// goes to it as a client message (the point may lie outside), without steps
// 1-3.  A second press of the same button within GetDoubleClickTime (500
// ms), on the same window and inside a box of SM_CXDOUBLECLK x SM_CYDOUBLECLK
// pixels around the first press, is a double click when the class has
// CS_DBLCLKS or the press is outside the client area (else it is another
// press); a third press starts over.  DefWindowProc of WM_NCLBUTTONDOWN:
// HTCAPTION activates the window, HTMINBUTTON and HTMAXBUTTON send
// WM_SYSCOMMAND SC_MINIMIZE, SC_MAXIMIZE (SC_RESTORE when zoomed), HTMENU does
// nothing (menus are chosen through menu_choose); of WM_NCLBUTTONDBLCLK:
// HTSYSMENU sends SC_CLOSE, HTCAPTION of a window with WS_MAXIMIZEBOX
// SC_MAXIMIZE or SC_RESTORE.  A disabled window (or one inside a disabled
// top-level window) gets only WM_NCHITTEST and WM_SETCURSOR with HTERROR (a
// press beeps); its clicks are thrown away.
//
// SetCursorPos moves the pointer only (no message follows until the next
// mouse event).
//
// Key state: GetKeyState answers the state as of the message last taken
// (buttons too: VK_LBUTTON, VK_RBUTTON, VK_MBUTTON); GetAsyncKeyState the
// state now, as injected (high bit down; bit 0 when pressed since the last
// GetAsyncKeyState call).
#pragma once
#include "win16/types.h"
#include "win16/message.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

// Non-client mouse messages.
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9

// Hit-test codes of WM_NCHITTEST.
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTGROWBOX 4
#define HTSIZE HTGROWBOX
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTREDUCE HTMINBUTTON
#define HTMAXBUTTON 9
#define HTZOOM HTMAXBUTTON
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18

// WM_MOUSEACTIVATE answers.
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4


HWND WindowFromPoint(POINT point);                    // screen point; 0 over no window
HWND ChildWindowFromPoint(HWND parent, POINT point);  // client point of the parent
void GetCursorPos(LPPOINT point);                     // screen point
void SetCursorPos(int16_t x, int16_t y);              // clipped to the screen (and ClipCursor)
// The pointer is kept inside a screen rectangle (null: the whole screen);
// SetCursorPos and mouse events are held inside it.
void ClipCursor(LPCRECT rect);
void GetClipCursor(LPRECT rect);
int16_t GetAsyncKeyState(int16_t virtual_key);
UINT GetDoubleClickTime(void);                        // 500 unless set
void SetDoubleClickTime(UINT ms);                     // 0: 500
BOOL SwapMouseButton(BOOL swap);                      // the previous setting

#ifdef __cplusplus
}
#endif
