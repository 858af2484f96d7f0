// The standard control classes: "button", "static", "scrollbar" and "edit".
//
// They are registered with the desktop (found from every instance) the
// first time any class is looked up.  Each control keeps its state in its
// window, answers the messages below, paints itself on WM_PAINT (text and a
// frame; the background is the brush the parent answers to WM_CTLCOLOR, or
// the control's own), and tells its parent what happened with WM_COMMAND:
// wParam the control's id, lParam MAKELONG(control window, notification).
//
// Buttons.  Check boxes hold 0 or 1 (3-state ones also 2, "indeterminate");
// radio buttons 0 or 1; push buttons and group boxes hold no check.  A click
// (button down then up inside it, or the space key down then up) sends
// BN_CLICKED; before that an auto check box turns its check over (3-state:
// 0, 1, 2, 0...), an auto radio button checks itself and unchecks the other
// auto radio buttons of its group (the siblings from the nearest one at or
// before it with WS_GROUP up to the next one with WS_GROUP).  BM_SETCHECK on
// an auto radio button with 1 does the same to its group.  BM_GETSTATE
// answers the check (0-2) | 0x0004 while pushed (BM_SETSTATE or the button
// held down) | 0x0008 while it has the focus.  A group box never clicks; it
// answers WM_NCHITTEST with HTTRANSPARENT, so a click reaches the control
// beneath it.
// A double click on a radio button or an owner-drawn button sends
// BN_DOUBLECLICKED; on the others it is a second press.
//
// Statics.  SS_LEFT, SS_CENTER, SS_RIGHT (word-wrapped text), SS_LEFTNOWORDWRAP
// and SS_SIMPLE (one line), SS_NOPREFIX ('&' drawn as it is), the black, grey
// and white rectangles and frames, and SS_ICON (the icon is shown as its
// name, framed; STM_SETICON/STM_GETICON keep the handle).
//
// Scroll bars.  A scroll bar control (SB_CTL) and the two bars of a window
// with WS_HSCROLL/WS_VSCROLL each hold a range (minimum, maximum; 0..0
// for a new control, 0..100 for a window's bar) and a position kept inside
// it.  SetScrollRange with minimum = maximum = 0 on a window's bar hides it
// (clears the style); SetScrollRange or ShowScrollBar(TRUE) shows it again.
// A press on the control sends its parent WM_HSCROLL/WM_VSCROLL (wParam the
// code, lParam MAKELONG(position, control)): SB_LINEUP/SB_LINEDOWN on the
// arrows (16 pixels each end), SB_PAGEUP/SB_PAGEDOWN beside the thumb,
// nothing on the thumb; SB_ENDSCROLL when the button goes up.  The bar does
// not move its thumb: the receiver calls SetScrollPos.
//
// Edits.  The text is the window text; a multi-line edit separates lines
// with CR LF (lines are not wrapped).  Positions are 0-based character
// indexes; EM_GETSEL answers MAKELONG(start, end); EM_SETSEL takes
// lParam MAKELONG(start, end) (end -1 or past the text: its end; start -1:
// no selection, the caret stays).  Every change made by typing, EM_REPLACESEL,
// WM_CUT, WM_PASTE or WM_CLEAR sets the modify flag, sends EN_UPDATE then
// EN_CHANGE and can be undone: EM_UNDO (or WM_UNDO) puts back the text and
// selection from before the last change (typed characters in a row count as
// one change) and an undo can itself be undone.  WM_SETTEXT replaces the
// text, clears the modify flag and the undo, and sends EN_UPDATE, EN_CHANGE.
// EM_LIMITTEXT n (0: 65535) bounds what typing, pasting and EM_REPLACESEL
// add (the default is 30000): a typed character past it is refused,
// pasted or replacing text is cut at it, and EN_MAXTEXT goes to the parent.
// ES_UPPERCASE/ES_LOWERCASE change typed and pasted letters; ES_READONLY
// (EM_SETREADONLY) refuses typing, cutting, pasting and clearing; ES_PASSWORD
// (EM_SETPASSWORDCHAR, '*' by default; 0 shows the text) shows the password
// character and refuses WM_CUT and WM_COPY.  Typed characters arrive as
// WM_CHAR: backspace (8) deletes the selection or the character before the
// caret (a CR LF as one); CR (13) and tab (9) are inserted by a multi-line
// edit only; other control characters are ignored.  WM_KEYDOWN moves the
// caret (VK_LEFT, VK_RIGHT, VK_HOME, VK_END; with shift the selection
// grows) and VK_DELETE deletes forward; Ctrl+VK_INSERT copies, Shift+VK_INSERT
// pastes and Shift+VK_DELETE cuts.  The focus sends EN_SETFOCUS and
// EN_KILLFOCUS.
#pragma once
#include "win16/types.h"
#include "win16/message.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

// Messages of the desktop that controls answer.
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304

// WM_CTLCOLOR: the kind in HIWORD(lParam).
#ifndef CTLCOLOR_MSGBOX
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#endif

// WM_GETDLGCODE answers.
#ifndef DLGC_WANTARROWS
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#endif


// Owner drawing: an owner-drawn button (BS_OWNERDRAW) paints nothing of
// its own; on WM_PAINT it sends its parent WM_DRAWITEM with lParam the
// record below (ODT_BUTTON, ODA_DRAWENTIRE, ODS_SELECTED while pushed,
// ODS_FOCUS with the focus, ODS_DISABLED; the DC of BeginPaint and the
// client rectangle).
#ifndef WM_DRAWITEM
#define WM_DRAWITEM 0x002B
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#pragma pack(push, 1)
// The Win16 DRAWITEMSTRUCT record (26 bytes).
typedef struct DRAWITEMSTRUCT {
  UINT CtlType;      // 0: ODT_
  UINT CtlID;        // 2
  UINT itemID;       // 4
  UINT itemAction;   // 6: ODA_
  UINT itemState;    // 8: ODS_
  HWND hwndItem;     // 10
  HDC hDC;           // 12
  RECT rcItem;       // 14
  DWORD itemData;    // 22
} DRAWITEMSTRUCT;
#pragma pack(pop)
typedef DRAWITEMSTRUCT FAR* LPDRAWITEMSTRUCT;
#endif

// The other item records of owner-drawn lists, sent to the owner (the
// platform's own lists do not send them; a control of an outside module may).
#ifndef WM_COMPAREITEM
#define WM_COMPAREITEM 0x0039
#endif
#pragma pack(push, 1)
// WM_MEASUREITEM (14 bytes).
typedef struct MEASUREITEMSTRUCT {
  UINT CtlType;      // 0
  UINT CtlID;        // 2
  UINT itemID;       // 4
  UINT itemWidth;    // 6
  UINT itemHeight;   // 8
  DWORD itemData;    // 10
} MEASUREITEMSTRUCT;
// WM_DELETEITEM (12 bytes).
typedef struct DELETEITEMSTRUCT {
  UINT CtlType;      // 0
  UINT CtlID;        // 2
  UINT itemID;       // 4
  HWND hwndItem;     // 6
  DWORD itemData;    // 8
} DELETEITEMSTRUCT;
// WM_COMPAREITEM (18 bytes).
typedef struct COMPAREITEMSTRUCT {
  UINT CtlType;      // 0
  UINT CtlID;        // 2
  HWND hwndItem;     // 4
  UINT itemID1;      // 6
  DWORD itemData1;   // 8
  UINT itemID2;      // 12
  DWORD itemData2;   // 14
} COMPAREITEMSTRUCT;
#pragma pack(pop)

// Buttons.
#define BS_PUSHBUTTON 0x00L
#define BS_DEFPUSHBUTTON 0x01L
#define BS_CHECKBOX 0x02L
#define BS_AUTOCHECKBOX 0x03L
#define BS_RADIOBUTTON 0x04L
#define BS_3STATE 0x05L
#define BS_AUTO3STATE 0x06L
#define BS_GROUPBOX 0x07L
#define BS_USERBUTTON 0x08L
#define BS_AUTORADIOBUTTON 0x09L
#define BS_OWNERDRAW 0x0BL
#define BS_LEFTTEXT 0x20L
#define BM_GETCHECK (WM_USER + 0)
#define BM_SETCHECK (WM_USER + 1)
#define BM_GETSTATE (WM_USER + 2)
#define BM_SETSTATE (WM_USER + 3)
#define BM_SETSTYLE (WM_USER + 4)
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_HILITE 2
#define BN_UNHILITE 3
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5

// Statics.
#define SS_LEFT 0x00L
#define SS_CENTER 0x01L
#define SS_RIGHT 0x02L
#define SS_ICON 0x03L
#define SS_BLACKRECT 0x04L
#define SS_GRAYRECT 0x05L
#define SS_WHITERECT 0x06L
#define SS_BLACKFRAME 0x07L
#define SS_GRAYFRAME 0x08L
#define SS_WHITEFRAME 0x09L
#define SS_USERITEM 0x0AL
#define SS_SIMPLE 0x0BL
#define SS_LEFTNOWORDWRAP 0x0CL
#define SS_NOPREFIX 0x80L
#define STM_SETICON (WM_USER + 0)
#define STM_GETICON (WM_USER + 1)

// Scroll bars.
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
#define SBS_TOPALIGN 0x0002L
#define SBS_LEFTALIGN 0x0002L
#define SBS_BOTTOMALIGN 0x0004L
#define SBS_RIGHTALIGN 0x0004L
#define SBS_SIZEBOX 0x0008L
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8
// The scroll bar control's own messages (what the calls below send it):
// SBM_SETPOS wParam position, lParam redraw (the previous position);
// SBM_GETPOS; SBM_SETRANGE lParam MAKELONG(minimum, maximum), wParam redraw;
// SBM_GETRANGE (MAKELONG(minimum, maximum)).
#define SBM_SETPOS (WM_USER + 0)
#define SBM_GETPOS (WM_USER + 1)
#define SBM_SETRANGE (WM_USER + 2)
#define SBM_GETRANGE (WM_USER + 3)

int16_t SetScrollPos(HWND window, int16_t bar, int16_t pos, BOOL redraw);   // the previous position
int16_t GetScrollPos(HWND window, int16_t bar);
void SetScrollRange(HWND window, int16_t bar, int16_t minimum, int16_t maximum, BOOL redraw);
void GetScrollRange(HWND window, int16_t bar, int16_t FAR* minimum, int16_t FAR* maximum);
void ShowScrollBar(HWND window, UINT bar, BOOL show);

// Check marks by control id among a window's children.
BOOL CheckDlgButton(HWND dialog, int16_t id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int16_t id);
// Checks `id` and unchecks the other buttons with ids first..last.
BOOL CheckRadioButton(HWND dialog, int16_t first, int16_t last, int16_t id);

// Edits.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_OEMCONVERT 0x0400L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define EM_GETSEL (WM_USER + 0)
#define EM_SETSEL (WM_USER + 1)
#define EM_GETRECT (WM_USER + 2)
#define EM_LINESCROLL (WM_USER + 6)      // lParam: lines in the low word
#define EM_GETMODIFY (WM_USER + 8)
#define EM_SETMODIFY (WM_USER + 9)
#define EM_GETLINECOUNT (WM_USER + 10)
#define EM_LINEINDEX (WM_USER + 11)      // wParam line (-1: the caret's); -1 past the last
#define EM_LINELENGTH (WM_USER + 17)     // wParam a character index (-1: around the selection)
#define EM_REPLACESEL (WM_USER + 18)
#define EM_GETLINE (WM_USER + 20)        // lParam: buffer whose first word is its size; no 0 added
#define EM_LIMITTEXT (WM_USER + 21)
#define EM_CANUNDO (WM_USER + 22)
#define EM_UNDO (WM_USER + 23)
#define EM_LINEFROMCHAR (WM_USER + 25)   // wParam a character index (-1: the selection's start)
#define EM_SETTABSTOPS (WM_USER + 27)
#define EM_SETPASSWORDCHAR (WM_USER + 28)
#define EM_EMPTYUNDOBUFFER (WM_USER + 29)
#define EM_GETFIRSTVISIBLELINE (WM_USER + 30)
#define EM_SETREADONLY (WM_USER + 31)
#define EM_GETPASSWORDCHAR (WM_USER + 34)
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602

#ifdef __cplusplus
}
static_assert(sizeof(DRAWITEMSTRUCT) == 26 && offsetof(DRAWITEMSTRUCT, hwndItem) == 10 &&
                  offsetof(DRAWITEMSTRUCT, rcItem) == 14 && offsetof(DRAWITEMSTRUCT, itemData) == 22,
              "DRAWITEMSTRUCT");
static_assert(sizeof(MEASUREITEMSTRUCT) == 14 && offsetof(MEASUREITEMSTRUCT, itemData) == 10, "MEASUREITEMSTRUCT");
static_assert(sizeof(DELETEITEMSTRUCT) == 12 && offsetof(DELETEITEMSTRUCT, hwndItem) == 6, "DELETEITEMSTRUCT");
static_assert(sizeof(COMPAREITEMSTRUCT) == 18 && offsetof(COMPAREITEMSTRUCT, hwndItem) == 4 &&
                  offsetof(COMPAREITEMSTRUCT, itemData2) == 14,
              "COMPAREITEMSTRUCT");
#endif
