// Menu services: least forms until the menu builder is built (see
// fn/fnmenusvc.h); the help line is set for real.
#include "fn/fnmenusvc.h"

#include "fn/fnevtdisp.h"
#include "fn/fnhelpline.h"
#include "win16/gdi.h"

extern "C" {

uint16_t fn_menu_accelerators(RtEngineContext*, HWND, uint16_t) { return 0; }

FnMenuItemRec* fn_toolbar_take_item(RtEngineContext*, HWND) { return nullptr; }
void fn_menu_microhelp(HWND frame, const char* text) { fn_microhelp_set_text(frame, text); }

void fn_window_redraw_tree(HWND window) {
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) InvalidateRect(c, nullptr, TRUE);
}

}  // extern "C"
