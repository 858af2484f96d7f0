// fnlibinit: the start and end of the kvfuncs library (its window classes,
// shared by every run, and its resources), the Windows version check of a
// run and the conversion between runtime units and pixels.
//
// Window classes (CS_GLOBALCLASS, no class extra bytes, no icon, the arrow
// cursor, no menu), registered when the library loads and unregistered when
// it unloads, in this order:
//   "FNWND040"      FN_WINDOWWND        0x4028  8 extra bytes  COLOR_WINDOW
//   "FNWNR040"      FN_WINDOWWND        0x402B  8              COLOR_WINDOW
//   "FNWNS040"      FN_WINDOWWND        0x482B  8              COLOR_WINDOW
//   "FNUDO040"      FN_USERCUSTOMWND    0x4008  8              COLOR_WINDOW
//   "FNFIXEDBAR040" FN_TOOLBARFIXEDWND  0x6028  8              none
//   "FNFLOATBAR040" FN_TOOLBARFLOATWND  0x402B  8              RGB(192,192,192)
//   "FNHELP040"     FN_HELPWND          0x6023  0              RGB(192,192,192)
// The window extra bytes are two longs: offset 0, and offset 4 the window's
// FnWindowRec.
//
// Resources: strings 310 "Ready", 321 (the version message), 325 "Kolvane";
// the stock pictures at their ids and their partners (id + 1); cursor, icon
// and menu 300.
#pragma once
#include <stdint.h>

#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FN_STR_DAYNAME 300  // 300-306: the weekday names, Sunday first
#define FN_STR_READY 310
#define FN_STR_VERSION 321
#define FN_STR_PRODUCT 325

// 0 when the heap size is 0; otherwise registers the classes and answers
// LocalInit's result.  Run when the library loads.
int16_t fn_library_init(HINSTANCE instance, WORD data_segment, WORD heap_size, LPSTR command_line);
// Unregisters the seven classes; 1.  Run when the library unloads.
int16_t fn_library_exit(int16_t exit_code);
// The module instance of kvfuncs.
HINSTANCE fn_library_instance(void);

// 1 on Windows 3.10 or later; otherwise the message box of string 321
// captioned with the module's path, and 0.
int16_t FN_MINIMUMVERSION(HINSTANCE instance);
// Types 1 and 2 pixels to units (horizontal, vertical), 3 and 4 units to
// pixels; 0 for another type.  One horizontal unit is 1/32 of the system
// font's average character width, one vertical unit 1/64 of its height.
int16_t FN_CONVERTUNITS(int16_t value, int16_t type);

// The window procedures registered with the classes.
LRESULT FN_WINDOWWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT FN_USERCUSTOMWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT FN_TOOLBARFIXEDWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT FN_TOOLBARFLOATWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT FN_HELPWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

#ifdef __cplusplus
}
#endif
