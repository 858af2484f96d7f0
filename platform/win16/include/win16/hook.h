// Keyboard input and the keyboard hook.
//
// Keys reach the desktop only as injected input (w16::input_key, for tests
// and scripted input): a key goes to the task of the focus window (or, with no
// focus, of the active window, as a WM_SYSKEY... message) and waits in its
// input queue behind its posted messages.  When GetMessage or PeekMessage
// takes it, the keyboard hooks see it first: the newest hook is called with
// (HC_ACTION, or HC_NOREMOVE for PM_NOREMOVE; the virtual key; the key data
// of the message's lParam), and a nonzero answer throws the key away before
// any window sees it.  Taking a key out of the queue sets the key state that
// GetKeyState and GetKeyboardState read.  TranslateMessage makes the
// WM_CHAR (or WM_SYSCHAR) of a key on the US layout and puts it first in the
// queue.
//
// Hooks: only WH_KEYBOARD is kept (other kinds are refused).  A hook set for a
// task sees only that task's keys; one set with task 0 sees every task's.
// CallNextHookEx passes the call to the next older hook that applies (0 when
// none).  SetWindowsHook installs a hook for every task and answers the proc
// of the hook that was newest before, which DefHookProc calls.
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef DWORD HHOOK;
typedef LRESULT (*HOOKPROC)(int16_t code, WPARAM wParam, LPARAM lParam);

#define WH_KEYBOARD 2
#define HC_ACTION 0
#define HC_NOREMOVE 3

HHOOK SetWindowsHookEx(int16_t kind, HOOKPROC proc, HINSTANCE instance, HTASK task);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int16_t code, WPARAM wParam, LPARAM lParam);
HOOKPROC SetWindowsHook(int16_t kind, HOOKPROC proc);
BOOL UnhookWindowsHook(int16_t kind, HOOKPROC proc);
LRESULT DefHookProc(int16_t code, WPARAM wParam, LPARAM lParam, HOOKPROC FAR* next);

// Key state: high bit (the value is negative) while down, bit 0 toggled.
int16_t GetKeyState(int16_t virtual_key);
void GetKeyboardState(BYTE FAR* state);   // 256 bytes: 0x80 down, 0x01 toggled
void SetKeyboardState(const BYTE FAR* state);

// Virtual keys.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F10 0x79
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91

#ifdef __cplusplus
}
#endif
