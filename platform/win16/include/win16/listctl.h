// The list controls of the desktop: the "listbox" and "combobox" classes, and
// the directory listings that fill them (DlgDirList and its kin).
//
// "listbox".  Items are kept in order with their text (LBS_HASSTRINGS, or any
// list that is not owner-drawn) or, for an owner-drawn list without strings,
// the 32-bit value given in lParam (LB_GETTEXT copies its 4 bytes, LB_FINDSTRING
// compares it).  LBS_SORT: LB_ADDSTRING puts the item after every item that is
// not greater by lstrcmpi and answers its index; LB_INSERTSTRING never sorts
// (index -1: the end).  Single selection: one current item (LB_SETCURSEL,
// LB_GETCURSEL; -1 clears, and answers LB_ERR).  LBS_MULTIPLESEL and
// LBS_EXTENDEDSEL: a selected flag per item (LB_SETSEL with index -1 for all,
// LB_GETSELCOUNT, LB_GETSELITEMS into an array of 16-bit indexes) and a caret
// item, which LB_GETCURSEL answers; LB_SETCURSEL answers LB_ERR there, and
// LB_SETSEL, LB_GETSELCOUNT, LB_GETSELITEMS answer LB_ERR in a
// single-selection list.  LB_FINDSTRING matches a prefix and
// LB_FINDSTRINGEXACT a whole text, both without regard to case, starting
// after the given index (-1 or an index past the end: from the first item) and
// wrapping round; LB_SELECTSTRING finds as LB_FINDSTRING and selects (scrolled
// into view).  Items are LB_GETITEMHEIGHT (16, the system font) high; the top
// index is the first item shown.  A click selects (single), toggles
// (LBS_MULTIPLESEL) or selects one, a range from the anchor with MK_SHIFT, or
// toggles with MK_CONTROL (LBS_EXTENDEDSEL); the parent gets WM_COMMAND (wParam
// the id, lParam MAKELONG(list, code)) with LBN_SELCHANGE after a click that
// changed the selection and LBN_DBLCLK after a double click (both only with
// LBS_NOTIFY), LBN_SETFOCUS and LBN_KILLFOCUS always.  Changes made by
// messages notify nothing.  WM_SETREDRAW FALSE stops repainting.
//
// "combobox".  CBS_SIMPLE: an "edit" child (id 1001) above a "listbox" child
// (id 1000) that is always shown.  CBS_DROPDOWN: the edit child, and the list
// as a popup window owned by the combo box under it, shown by CB_SHOWDROPDOWN
// TRUE (CBN_DROPDOWN first) and hidden by FALSE (CBN_CLOSEUP).
// CBS_DROPDOWNLIST: no edit child; the window text is the selected item's.
// A drop-down combo box is as high as its edit field (20); the height given to
// CreateWindow is kept for the dropped list.  CB_ messages act on the list as
// their LB_ twins; CB_SETCURSEL, CB_SELECTSTRING and a click in the list set
// the edit text (the window text) to the item's; a click sends CBN_SELCHANGE
// (and closes a dropped list: CBN_CLOSEUP).  Text typed into the edit sends
// CBN_EDITUPDATE and CBN_EDITCHANGE.  CB_LIMITTEXT, CB_GETEDITSEL and
// CB_SETEDITSEL go to the edit child (CB_ERR without one).
//
// Directory listings.  DlgDirList(dialog, spec, list id, static id, type)
// fills the list from a path pattern ("c:\work\*.txt", "*.*"; the
// folder part, when there is one, becomes the current folder, and the pattern is
// left holding its file part).  Names go through the platform's file-name rule
// and are shown in lower case: files that match the pattern (DOS wildcards:
// "*" and "?"; "*.*" matches every name), then with DDL_DIRECTORY the
// sub-folders as "[name]" and "[..]" when not at a drive's root, then with
// DDL_DRIVES the drives as "[-c-]"; each group in lstrcmpi order (LB_ADDSTRING,
// so a sorted list sorts them again).  Files whose attributes are not asked
// for are left out: read-only (no write permission) need DDL_READONLY, hidden
// (a name starting with ".") DDL_HIDDEN; DDL_EXCLUSIVE lists only the types
// asked for.  The static control (id other than 0) gets the current folder as
// a DOS name in lower case.  FALSE when the folder does not exist or the list
// is not there.  DlgDirSelect gives the selected item as a name to use: a
// folder "[x]" as "x\", a drive "[-c-]" as "c:", a file as it is, and answers
// TRUE for a folder or drive.
#pragma once
#include "win16/controls.h"   // MK_ key flags
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// List box styles.
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_MULTICOLUMN 0x0200L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_DISABLENOSCROLL 0x1000L
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | 0x00200000L | 0x00800000L)  // + WS_VSCROLL, WS_BORDER

// List box messages.
#define LB_ADDSTRING (WM_USER + 1)
#define LB_INSERTSTRING (WM_USER + 2)
#define LB_DELETESTRING (WM_USER + 3)
#define LB_RESETCONTENT (WM_USER + 5)
#define LB_SETSEL (WM_USER + 6)
#define LB_SETCURSEL (WM_USER + 7)
#define LB_GETSEL (WM_USER + 8)
#define LB_GETCURSEL (WM_USER + 9)
#define LB_GETTEXT (WM_USER + 10)
#define LB_GETTEXTLEN (WM_USER + 11)
#define LB_GETCOUNT (WM_USER + 12)
#define LB_SELECTSTRING (WM_USER + 13)
#define LB_DIR (WM_USER + 14)
#define LB_GETTOPINDEX (WM_USER + 15)
#define LB_FINDSTRING (WM_USER + 16)
#define LB_GETSELCOUNT (WM_USER + 17)
#define LB_GETSELITEMS (WM_USER + 18)
#define LB_SETTABSTOPS (WM_USER + 19)
#define LB_GETHORIZONTALEXTENT (WM_USER + 20)
#define LB_SETHORIZONTALEXTENT (WM_USER + 21)
#define LB_SETCOLUMNWIDTH (WM_USER + 22)
#define LB_SETTOPINDEX (WM_USER + 24)
#define LB_GETITEMRECT (WM_USER + 25)
#define LB_GETITEMDATA (WM_USER + 26)
#define LB_SETITEMDATA (WM_USER + 27)
#define LB_SELITEMRANGE (WM_USER + 28)
#define LB_SETCARETINDEX (WM_USER + 31)
#define LB_GETCARETINDEX (WM_USER + 32)
#define LB_SETITEMHEIGHT (WM_USER + 33)
#define LB_GETITEMHEIGHT (WM_USER + 34)
#define LB_FINDSTRINGEXACT (WM_USER + 35)

#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)

// List box notifications (WM_COMMAND, high word of lParam).
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Combo box styles.
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_OEMCONVERT 0x0080L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L
#define CBS_DISABLENOSCROLL 0x0800L

// Combo box messages.
#define CB_GETEDITSEL (WM_USER + 0)
#define CB_LIMITTEXT (WM_USER + 1)
#define CB_SETEDITSEL (WM_USER + 2)
#define CB_ADDSTRING (WM_USER + 3)
#define CB_DELETESTRING (WM_USER + 4)
#define CB_DIR (WM_USER + 5)
#define CB_GETCOUNT (WM_USER + 6)
#define CB_GETCURSEL (WM_USER + 7)
#define CB_GETLBTEXT (WM_USER + 8)
#define CB_GETLBTEXTLEN (WM_USER + 9)
#define CB_INSERTSTRING (WM_USER + 10)
#define CB_RESETCONTENT (WM_USER + 11)
#define CB_FINDSTRING (WM_USER + 12)
#define CB_SELECTSTRING (WM_USER + 13)
#define CB_SETCURSEL (WM_USER + 14)
#define CB_SHOWDROPDOWN (WM_USER + 15)
#define CB_GETITEMDATA (WM_USER + 16)
#define CB_SETITEMDATA (WM_USER + 17)
#define CB_GETDROPPEDCONTROLRECT (WM_USER + 18)
#define CB_SETITEMHEIGHT (WM_USER + 19)
#define CB_GETITEMHEIGHT (WM_USER + 20)
#define CB_GETDROPPEDSTATE (WM_USER + 23)
#define CB_FINDSTRINGEXACT (WM_USER + 24)

#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)

// Combo box notifications.
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// Directory listing types.
#define DDL_READWRITE 0x0000
#define DDL_READONLY 0x0001
#define DDL_HIDDEN 0x0002
#define DDL_SYSTEM 0x0004
#define DDL_DIRECTORY 0x0010
#define DDL_ARCHIVE 0x0020
#define DDL_POSTMSGS 0x2000
#define DDL_DRIVES 0x4000
#define DDL_EXCLUSIVE 0x8000

int16_t DlgDirList(HWND dialog, LPSTR spec, int16_t list_id, int16_t static_id, UINT type);
int16_t DlgDirListComboBox(HWND dialog, LPSTR spec, int16_t combo_id, int16_t static_id,
                           UINT type);
BOOL DlgDirSelect(HWND dialog, LPSTR out, int16_t list_id);          // out: 128 bytes
BOOL DlgDirSelectEx(HWND dialog, LPSTR out, int16_t size, int16_t list_id);
BOOL DlgDirSelectComboBox(HWND dialog, LPSTR out, int16_t combo_id);
BOOL DlgDirSelectComboBoxEx(HWND dialog, LPSTR out, int16_t size, int16_t combo_id);

#ifdef __cplusplus
}

namespace w16 {
// A scripted click on item `index` of a list box (scrolled into view first):
// WM_LBUTTONDOWN and WM_LBUTTONUP at the item, with WM_LBUTTONDBLCLK and
// another WM_LBUTTONUP for a double click; `keys` adds MK_SHIFT / MK_CONTROL.
// False when the window is not a list box or the index is out of range.
bool list_click(HWND list, int index, bool double_click, UINT keys = 0);
}  // namespace w16
#endif
