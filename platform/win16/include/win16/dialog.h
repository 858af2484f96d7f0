// Dialog boxes: dialog templates, modal and modeless dialogs, the dialog
// manager's keys and the calls that reach controls by id.
//
// A dialog is a window of the template's class (the platform class "#32770"
// when the template names none; a program's own class must give
// DLGWINDOWEXTRA extra bytes and call DefDlgProc) with a dialog procedure.
// DefDlgProc calls the procedure first: when it answers TRUE the message is
// done and DefDlgProc answers the window's DWL_MSGRESULT long (for
// WM_CTLCOLOR, WM_COMPAREITEM, WM_VKEYTOITEM, WM_CHARTOITEM,
// WM_QUERYDRAGICON and WM_INITDIALOG the procedure's own answer); when it
// answers FALSE DefDlgProc does the default work: WM_CLOSE sends
// WM_COMMAND(IDCANCEL, MAKELONG(the Cancel button or 0, BN_CLICKED)) unless
// that button is disabled; WM_ACTIVATE and WM_SETFOCUS give the focus back
// to the control that last had it (else the first tab stop); WM_ERASEBKGND
// fills with the procedure's answer to WM_CTLCOLOR(CTLCOLOR_DLG), else white;
// DM_GETDEFID answers MAKELONG(the default button's id, DC_HASDEFID) (0 when
// there is none), DM_SETDEFID makes another the default (restyling both
// buttons); WM_NEXTDLGCTL moves the focus (lParam TRUE: to the window in
// wParam; FALSE: to the next tab stop, or the previous one when wParam is
// nonzero), selecting all of an edit's text; the rest is DefWindowProc's.
//
// Creating (CreateDialog... and DialogBox...): the template is read (and
// refused, with no window made, when any count or length runs past its end);
// its units are dialog units: x in quarters and y in eighths of the dialog's
// base units, which are the system font's 8 x 16 (GetDialogBaseUnits), or,
// with DS_SETFONT, the average width and height of the font named (made with
// CreateFont, the height points * 4 / 3 pixels, given to the dialog and each
// control with WM_SETFONT and deleted with the dialog).  The rectangle
// (x, y, cx, cy) is the dialog's client area, relative to the owner's client
// area (to the screen with DS_ABSALIGN or without an owner); the window
// takes its non-client parts around it.  DS_MODALFRAME adds
// WS_EX_DLGMODALFRAME.  The controls are made in template order (each is a
// child with WS_EX_NOPARENTNOTIFY; its creation data, when the template has
// any, is lpCreateParams); a control that cannot be made fails the dialog.
// Then WM_INITDIALOG (wParam the first tab stop, lParam the caller's
// parameter): TRUE gives that control the focus when the dialog is shown.
// A modeless dialog is shown when its template style has WS_VISIBLE.
// CreateDialog... answers the dialog or 0.
//
// DialogBox... disables the owner, shows the dialog and runs a modal loop
// that takes and dispatches the task's messages (IsDialogMessage first for
// the dialog's own) until EndDialog; then enables the owner, destroys the
// dialog and answers EndDialog's result; -1 when it could not be made.  A
// WM_QUIT taken by the loop ends it with 0 and is posted again.  Nobody is
// there to answer: whenever the task has no message waiting, the loop runs
// the next scripted step (win16/dialog_testhooks.h); with none queued it
// presses the default button (DM_GETDEFID, else IDOK), then, while the
// dialog stays open, Cancel, and finally ends it with -1.  Each modal dialog
// is logged with its caption and result.
//
// IsDialogMessage(dialog, msg): FALSE for a message of no window of the
// dialog; otherwise the message is done (TRUE): a WM_KEYDOWN of VK_TAB (Shift:
// backwards) moves to the next tab stop, arrow keys to the next (left, up:
// previous) enabled visible control of the group (clicking an auto radio
// button), VK_RETURN presses the focused push button or else the default
// button (IDOK when there is none), VK_ESCAPE presses Cancel (IDCANCEL), each
// as WM_COMMAND(id, MAKELONG(button, BN_CLICKED)) to the dialog, unless the
// focus control's WM_GETDLGCODE asks for the key (DLGC_WANTTAB,
// DLGC_WANTARROWS, DLGC_WANTALLKEYS for Return); every other message is
// translated and dispatched.
//
// Tab stops and groups: the dialog's children in z-order (creation order);
// GetNextDlgTabItem takes the next (previous) visible enabled one with
// WS_TABSTOP, cyclically, and answers the control given when there is none;
// GetNextDlgGroupItem the same inside the control's group (from the nearest
// control at or before it with WS_GROUP to the one before the next WS_GROUP).
//
// Dialog template (RT_DIALOG resource, little-endian, packed):
//   header  DWORD style; BYTE item count; WORD x, y, cx, cy;
//           menu: 0x00 none | 0xFF, WORD id | a NUL-terminated name;
//           class: 0x00 "#32770" | a NUL-terminated name;
//           caption: NUL-terminated;
//           with DS_SETFONT: WORD point size, NUL-terminated face name
//   item    WORD x, y, cx, cy, id; DWORD style;
//           class: one byte 0x80 "button", 0x81 "edit", 0x82 "static",
//           0x83 "listbox", 0x84 "scrollbar", 0x85 "combobox" | a
//           NUL-terminated name;
//           text: 0xFF, WORD id (the text "#id") | NUL-terminated;
//           BYTE creation data length, then the data
#pragma once
#include "win16/types.h"
#include "win16/message.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef BOOL (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

#ifndef WM_NEXTDLGCTL
#define WM_NEXTDLGCTL 0x0028
#endif
#ifndef WM_COMPAREITEM
#define WM_COMPAREITEM 0x0039
#endif
#ifndef WM_VKEYTOITEM
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#endif
#ifndef WM_QUERYDRAGICON
#define WM_QUERYDRAGICON 0x0037
#endif

// The dialog's window longs.
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8
#define DLGWINDOWEXTRA 30

int16_t DialogBox(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc);
int16_t DialogBoxParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
int16_t DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialog_template, HWND owner, DLGPROC proc);
int16_t DialogBoxIndirectParam(HINSTANCE instance, HGLOBAL dialog_template, HWND owner,
                               DLGPROC proc, LPARAM param);
HWND CreateDialog(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirect(HINSTANCE instance, const void FAR* dialog_template, HWND owner,
                          DLGPROC proc);
HWND CreateDialogIndirectParam(HINSTANCE instance, const void FAR* dialog_template, HWND owner,
                               DLGPROC proc, LPARAM param);
void EndDialog(HWND dialog, int16_t result);
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessage(HWND dialog, LPMSG msg);

HWND GetDlgItem(HWND dialog, int16_t id);            // a direct child with that id, or 0
int16_t GetDlgCtrlID(HWND control);
void SetDlgItemText(HWND dialog, int16_t id, LPCSTR text);
int16_t GetDlgItemText(HWND dialog, int16_t id, LPSTR buffer, int16_t size);   // length copied
void SetDlgItemInt(HWND dialog, int16_t id, UINT value, BOOL is_signed);
// The control's text as a number (blanks around it allowed); *translated
// FALSE (and 0) for no number, other characters or a value outside 16 bits.
UINT GetDlgItemInt(HWND dialog, int16_t id, BOOL FAR* translated, BOOL is_signed);
LRESULT SendDlgItemMessage(HWND dialog, int16_t id, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
void MapDialogRect(HWND dialog, LPRECT rect);        // dialog units to pixels
DWORD GetDialogBaseUnits(void);                      // MAKELONG(8, 16)

#ifdef __cplusplus
}
#endif
