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

#ifdef __cplusplus
}
#endif
