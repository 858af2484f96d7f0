// fntoolbar: the toolbar manager and tool groups of frames and sheets, as
// the window core and window procedure call them.
//
// Until toolbars are built these are their least forms: FN_TOOLBARINIT
// makes no manager (0), a toolbar command is recorded (fn_toolbar_last),
// and laying out, activating, showing and destroying do nothing.  The
// settings that the property push hands to a manager and its tool groups
// are recorded one line each (fn_toolbar_log): "show <group> <flag>",
// "move <group> <alignment>", "float <group> <x> <y> <width> <height>",
// "visible <group> <value>", "alignment <group> <value>", "text <flag>",
// "tips <flag>", "title <frame flag> <text>"; a manager shows no text and
// no tips, and a tool group has no bar window.
#pragma once
#include <stdint.h>

#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

void* FN_TOOLBARINIT(HWND mdi_client, uint16_t height);
void FN_TOOLBARUNINIT(void* manager);
void FN_TOOLBARSIZE(HWND frame, uint16_t mode);
uint16_t FN_TOOLBARCTLCOLOR(void* manager, WPARAM dc, LPARAM lparam);
void FN_TOOLBARSYSKEYDOWN(void* manager, WPARAM key, LPARAM data);
void fn_toolbar_command(HWND window, uint16_t code, WPARAM wparam);
void fn_window_toolbar_activate(HWND frame, uint16_t active);
void fn_window_toolgroup_destroy(HWND window);
void fn_window_toolgroup_show(HWND window);

// The last toolbar command handed over: its window, code and wParam, and how
// many there were since the last reset.
typedef struct FnToolbarCommand {
  HWND window;
  uint16_t code;
  WPARAM wparam;
  uint32_t count;
} FnToolbarCommand;
FnToolbarCommand fn_toolbar_last(void);
void fn_toolbar_reset(void);

// The settings of a manager's tool groups and bars.
void FN_TOOLGROUPSHOW(void* manager, uint16_t group, uint16_t visible, uint16_t zero);
void FN_TOOLGROUPMOVE(void* manager, uint16_t group, uint16_t alignment);
// The floating rectangle, x, y, width and height in units.
void fn_toolgroup_set_float_rect(void* manager, uint16_t group, const int16_t* rect);
void fn_toolgroup_set_title(void* manager, const char* title, uint16_t frame_bars);
HWND fn_toolgroup_window(void* manager, uint16_t group);
void fn_toolbar_set_visible(HWND bar, uint16_t group, uint16_t value);
void fn_toolbar_set_alignment(HWND bar, uint16_t group, uint16_t value);
void FN_TOOLBARSHOWTEXT(void* manager, uint16_t flag);
void FN_TOOLBARSHOWTIPS(void* manager, uint16_t flag);
uint16_t FN_TOOLBARTEXTMODE(void* manager);
uint16_t FN_TOOLBARTIPSMODE(void* manager);
// The recorded settings since the last clear.
const char* fn_toolbar_log(void);
void fn_toolbar_log_clear(void);

#ifdef __cplusplus
}
#endif
