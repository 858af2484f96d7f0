// fnmenusvc: the menu services the window core and window procedure call:
// the accelerator table of a window's menu, the toolbar button just
// pressed, the MicroHelp line and the repaint of a window tree (the reset
// of the Message object's parameters before a system close is in
// fn/fnwinopen.h).
//
// Until the menu builder is built these are their least forms: a menu gives
// the accelerators the builder's least form handed back with it (none unless
// a test gave some, fn/fnmenubld.h), no toolbar item was pressed, the MicroHelp line shows
// nothing and the repaint invalidates the window's children.
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"
#include "fn/fnwinopen.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t fn_menu_accelerators(RtEngineContext* engine, HWND window, uint16_t menu);
FnMenuItemRec* fn_toolbar_take_item(RtEngineContext* engine, HWND window);
void fn_menu_microhelp(HWND frame, const char* text);
void fn_window_redraw_tree(HWND window);

// Menu items as the property push changes them.  Least forms until the menu
// code is built: Show/Hide sets the item's visible field (1 or 0), enabling
// sets its enabled field, and a toolbar field is recorded; each call is
// recorded one line ("visible <flag>", "enable <disable flag>",
// "toolitem <field>", fn_menuitem_log).
void fn_menuitem_set_visible(RtEngineContext* engine, FnMenuItemRec* item, uint16_t flag);
void fn_menuitem_enable(RtEngineContext* engine, FnMenuItemRec* item, uint16_t disable);
void fn_menuitem_update_toolitem(RtEngineContext* engine, FnMenuItemRec* item, uint16_t field);
// The item's identifier in its menu (its position for a pop-up item, its
// command id otherwise) and the window whose menu bar shows it.
uint16_t fn_menuitem_identifier(RtEngineContext* engine, FnMenuItemRec* item, HWND* window);
const char* fn_menuitem_log(void);
void fn_menuitem_log_clear(void);

#ifdef __cplusplus
}
#endif
