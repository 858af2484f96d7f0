// The toolbar manager: no manager yet; commands are recorded (see
// fn/fntoolbar.h).
#include "fn/fntoolbar.h"

namespace {
FnToolbarCommand g_last = {};
}

extern "C" {

void* FN_TOOLBARINIT(HWND, uint16_t) { return nullptr; }
void FN_TOOLBARUNINIT(void*) {}
void FN_TOOLBARSIZE(HWND, uint16_t) {}
uint16_t FN_TOOLBARCTLCOLOR(void*, WPARAM, LPARAM) { return 0; }
void FN_TOOLBARSYSKEYDOWN(void*, WPARAM, LPARAM) {}

void fn_toolbar_command(HWND window, uint16_t code, WPARAM wparam) {
  g_last.window = window;
  g_last.code = code;
  g_last.wparam = wparam;
  ++g_last.count;
}

void fn_window_toolbar_activate(HWND, uint16_t) {}
void fn_window_toolgroup_destroy(HWND) {}
void fn_window_toolgroup_show(HWND) {}

FnToolbarCommand fn_toolbar_last(void) { return g_last; }
void fn_toolbar_reset(void) { g_last = FnToolbarCommand{}; }

}  // extern "C"
