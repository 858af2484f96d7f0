// Menus of the desktop: menu bars, pop-up menus, the system menu, menu
// templates in a module's resources, and the messages of choosing an item.
//
// A menu is named by a 16-bit handle of the menu table (0x5000-0x5FFF) and
// holds a list of items.  An item has flags (MF_GRAYED, MF_DISABLED,
// MF_CHECKED, MF_SEPARATOR, MF_POPUP...), a command id (0 for a separator) or,
// with MF_POPUP, the pop-up menu it opens, and a text.  A pop-up appended or
// inserted into a menu belongs to it: DestroyMenu and DeleteMenu destroy it
// with the item, RemoveMenu and ModifyMenu giving the same pop-up again do
// not; ModifyMenu that replaces an item's pop-up by another (or by a plain
// item) destroys the old one.
//
// Items are named by position (MF_BYPOSITION, 0 first) or by command
// (MF_BYCOMMAND, the default): the first plain item with that id, looking
// into every pop-up in order (depth first).  InsertMenu by position past the
// end, or at position -1, appends.
//
// Answers: CheckMenuItem the item's previous check state (MF_CHECKED or
// MF_UNCHECKED), EnableMenuItem its previous MF_GRAYED|MF_DISABLED bits;
// both -1 when there is no such item.  GetMenuState the item's flags, and
// for a pop-up item its item count in the high byte (MF_POPUP in the low
// byte); -1 when there is no such item.  GetMenuItemID the command id, -1
// for a pop-up item or no item, 0 for a separator.  GetMenuString copies the
// text cut to size - 1 characters (NUL-terminated) and answers its length.
//
// The window's menu: a top-level window holds the menu given to
// CreateWindow or SetMenu; its non-client area then has a menu bar of
// SM_CYMENU (18) pixels under the caption (one line, however many items).
// SetMenu refuses a child window, does not destroy the menu it replaces and
// sends WM_SIZE when the client area changes.  A window's menu and its
// system menu are destroyed with the window.  GetSystemMenu(window, FALSE)
// gives the window's own copy of the system menu (made at the first call;
// only for a window with WS_SYSMENU): "&Restore" SC_RESTORE, "&Move" SC_MOVE,
// "&Size" SC_SIZE, "Mi&nimize" SC_MINIMIZE, "Ma&ximize" SC_MAXIMIZE, a
// separator, "&Close\tAlt+F4" SC_CLOSE, a separator, "S&witch To...\tCtrl+Esc"
// SC_TASKLIST (for a child window, an MDI sheet, the last three are
// "&Close\tCtrl+F4" SC_CLOSE, a separator, "Nex&t\tCtrl+F6" SC_NEXTWINDOW);
// GetSystemMenu(window, TRUE) drops the copy (back to the
// standard menu) and answers 0.  DrawMenuBar draws nothing (headless); each
// call is recorded (win16/menu_testhooks.h).
//
// Choosing.  Nobody is there to click: TrackPopupMenu takes the next choice
// queued by w16::menu_queue_choice, and w16::menu_choose picks an item of a
// window's menu bar or system menu.  Both send the messages a click would, to
// the window: WM_INITMENU (wParam the bar, the system menu, or the pop-up
// given to TrackPopupMenu), WM_INITMENUPOPUP for each pop-up opened on the
// way to the item (wParam the pop-up, lParam MAKELONG(its position in its
// menu, TRUE for the system menu); the system menu and a tracked pop-up are
// opened at position 0), WM_MENUSELECT for each pop-up item on the way
// (wParam the pop-up, lParam MAKELONG(its flags | MF_POPUP | MF_HILITE |
// MF_MOUSESELECT, the menu holding it)) and for the item (wParam its id,
// lParam MAKELONG(its flags | MF_HILITE | MF_MOUSESELECT, its menu); with
// MF_SYSMENU in the system menu), then
// WM_MENUSELECT(0, MAKELONG(0xFFFF, 0)) as the menu closes; and, when the
// item is enabled, they post WM_COMMAND (wParam the id, lParam 0) —
// WM_SYSCOMMAND for an item of the system menu.  A choice not in the menu,
// a grayed or disabled item, or no choice queued: nothing is posted.
//
// Menu template (RT_MENU resource, little-endian), as LoadMenu reads it:
//   header  offset 0  WORD  version, 0
//           offset 2  WORD  bytes of header extension before the first item
//   item    WORD  flags: MF_ item flags; MF_POPUP: a pop-up whose items
//                 follow; MF_END (0x80): the last item of its level
//           WORD  command id (only without MF_POPUP)
//           BYTE[] the text, NUL-terminated
// A plain item with id 0 and an empty text is a separator.  LoadMenu answers
// 0 for a missing resource and for a template that is cut short, has another
// version, or nests pop-ups more than 16 deep.
#pragma once
#include "win16/types.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MF_INSERT 0x0000
#define MF_CHANGE 0x0080
#define MF_APPEND 0x0100
#define MF_DELETE 0x0200
#define MF_REMOVE 0x1000
#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
#define MF_ENABLED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_UNCHECKED 0x0000
#define MF_CHECKED 0x0008
#define MF_USECHECKBITMAPS 0x0200
#define MF_STRING 0x0000
#define MF_BITMAP 0x0004
#define MF_OWNERDRAW 0x0100
#define MF_POPUP 0x0010
#define MF_MENUBARBREAK 0x0020
#define MF_MENUBREAK 0x0040
#define MF_UNHILITE 0x0000
#define MF_HILITE 0x0080
#define MF_SYSMENU 0x2000
#define MF_HELP 0x4000
#define MF_MOUSESELECT 0x8000
#define MF_END 0x0080  // menu templates: the last item of a level

#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008

#ifndef SC_KEYMENU
#define SC_KEYMENU 0xF100
#endif
#ifndef SC_TASKLIST
#define SC_TASKLIST 0xF130
#endif

#pragma pack(push, 1)
// The header of a menu template (4 bytes).
typedef struct MENUITEMTEMPLATEHEADER {
  WORD versionNumber;  // 0: 0
  WORD offset;         // 2: bytes from the end of the header to the first item
} MENUITEMTEMPLATEHEADER;
#pragma pack(pop)

HMENU CreateMenu(void);         // an empty menu (for a bar); 0 when the table is full
HMENU CreatePopupMenu(void);    // an empty pop-up menu
HMENU LoadMenu(HINSTANCE module, LPCSTR name);   // from the module's RT_MENU resource
BOOL DestroyMenu(HMENU menu);   // with its pop-ups
BOOL IsMenu(HMENU menu);

// `item` is the text (MF_STRING), or the bitmap handle / the item data in
// its low word / as a value (MF_BITMAP, MF_OWNERDRAW); `id` the command id,
// or the pop-up handle with MF_POPUP.
BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR item);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT id, LPCSTR item);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT id, LPCSTR item);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);   // keeps the item's pop-up
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);   // destroys the item's pop-up

HMENU GetSubMenu(HMENU menu, int16_t position);   // 0 when that item opens no pop-up
int16_t GetMenuItemCount(HMENU menu);             // -1 for a bad handle
UINT GetMenuItemID(HMENU menu, int16_t position);
int16_t GetMenuString(HMENU menu, UINT item, LPSTR buffer, int16_t size, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
BOOL CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);

BOOL SetMenu(HWND window, HMENU menu);
HMENU GetMenu(HWND window);
HMENU GetSystemMenu(HWND window, BOOL revert);
void DrawMenuBar(HWND window);
// Runs the pop-up's choice (see above); FALSE for a bad menu or window.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int16_t x, int16_t y, int16_t reserved, HWND owner,
                    LPCRECT rect);

#ifdef __cplusplus
}
static_assert(sizeof(MENUITEMTEMPLATEHEADER) == 4, "MENUITEMTEMPLATEHEADER is 4 bytes");
#endif
