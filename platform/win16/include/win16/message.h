// Messages: per-task queues of posted messages, messages sent across tasks,
// and the calls that take, translate and dispatch them.
//
// PostMessage puts a message at the end of the queue of the window's task
// (FALSE for a window that is not one or a full queue); it never gives the
// processor away.  SendMessage to a window of the caller's task calls its
// procedure at once; to a window of another task it hands the message to
// that task and waits: the receiver runs it, on its own thread, when it next
// calls GetMessage, PeekMessage or WaitMessage (or while it waits in a
// SendMessage of its own), so a message sent to a busy task waits until the
// task reaches one of those.  While it waits, the sender still runs the
// messages other tasks send to it, so two tasks that send to each other do
// not deadlock.  A sent message is answered 0 when its window goes or its
// task ends first.
//
// GetMessage and PeekMessage first run every message sent to the task, then
// take, in this order: the first posted message that passes the filter, the
// WM_QUIT of PostQuitMessage (whatever the filter), the first key of the
// input queue that passes the filter (see win16/hook.h), the first due timer
// that passes it (win16/timer.h).  The filter: a window (that window only;
// 0: every window and the task's own messages of window 0) and a message
// range (min, max inclusive; both 0: every message).  GetMessage waits for a
// message and answers FALSE for WM_QUIT; PeekMessage answers at once (after
// giving other tasks their turn when nothing matched, unless PM_NOYIELD),
// and PM_NOREMOVE leaves the message in the queue.
//
// HWND_BROADCAST: PostMessage and SendMessage go to every top-level window
// (the children of the desktop window), in z-order; SendMessage answers 0.
#pragma once
#include "win16/types.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// The Win16 MSG record (18 bytes).
typedef struct MSG {
  HWND hwnd;       // 0
  UINT message;    // 2
  WPARAM wParam;   // 4
  LPARAM lParam;   // 6
  DWORD time;      // 10: tick count when it was posted
  POINT pt;        // 14: cursor position when it was posted
} MSG;
#pragma pack(pop)
typedef MSG FAR* LPMSG;

#define HWND_BROADCAST ((HWND)0xFFFF)

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

BOOL GetMessage(LPMSG msg, HWND window, UINT first, UINT last);
BOOL PeekMessage(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
void WaitMessage(void);   // returns once a message of any kind is there for the task
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int16_t exit_code);
BOOL TranslateMessage(const MSG FAR* msg);
LRESULT DispatchMessage(const MSG FAR* msg);
// 0xC000-0xFFFF; the same number for the same name (without regard to case)
// in every task; 0 for an empty name.
UINT RegisterWindowMessage(LPCSTR name);
BOOL InSendMessage(void);
// The platform's own addition: the task that posted or sent the message
// whose window procedure runs now on the calling task (innermost when
// procedures nest).  A message the task sent to its own window, a record it
// made up and handed to DispatchMessage, count as its own; a message the
// platform made (a character of TranslateMessage) gives 0, and so does a
// call outside any window procedure.
HTASK MessageSourceTask(void);      // TRUE while running a message sent by another task
DWORD GetMessageTime(void);    // of the message last taken by GetMessage/PeekMessage
DWORD GetMessagePos(void);

// Message numbers.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_QUERYOPEN 0x0013
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_CTLCOLOR 0x0019
#define WM_WININICHANGE 0x001A
#define WM_DEVMODECHANGE 0x001B
#define WM_ACTIVATEAPP 0x001C
#define WM_FONTCHANGE 0x001D
#define WM_TIMECHANGE 0x001E
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CHILDACTIVATE 0x0022
#define WM_GETMINMAXINFO 0x0024
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_KEYLAST 0x0108
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
// Mouse-message key flags (wParam).
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSELAST 0x0209
#define WM_PARENTNOTIFY 0x0210
// Dynamic data exchange between tasks: lParam carries atoms and global
// blocks (allocated GMEM_DDESHARE), which every task of the desktop can read;
// the receiver frees a data block as the exchange's rules say.
#define WM_DDE_FIRST 0x03E0
#define WM_DDE_INITIATE 0x03E0
#define WM_DDE_TERMINATE 0x03E1
#define WM_DDE_ADVISE 0x03E2
#define WM_DDE_UNADVISE 0x03E3
#define WM_DDE_ACK 0x03E4
#define WM_DDE_DATA 0x03E5
#define WM_DDE_REQUEST 0x03E6
#define WM_DDE_POKE 0x03E7
#define WM_DDE_EXECUTE 0x03E8
#define WM_DDE_LAST 0x03E8
// Messages the platform itself never sends, for the windows that answer them.
#define WM_ICONERASEBKGND 0x0027
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_USER 0x0400

// WM_ACTIVATE wParam.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
// WM_SIZE wParam.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
// WM_SYSCOMMAND wParam.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

#ifdef __cplusplus
}
static_assert(sizeof(MSG) == 18, "MSG is 18 bytes");
static_assert(offsetof(MSG, lParam) == 6 && offsetof(MSG, time) == 10 && offsetof(MSG, pt) == 14,
              "MSG offsets");
#endif
