// Menu services: least forms until the menu builder is built (see
// fn/fnmenusvc.h).
#include "fn/fnmenusvc.h"

#include "fn/fnevtdisp.h"
#include "fn/fnmenubld.h"
#include "win16/gdi.h"

extern "C" {

uint16_t fn_menu_accelerators(RtEngineContext*, HWND, uint16_t menu) { return fn_menu_builder_accelerators(menu); }

FnMenuItemRec* fn_toolbar_take_item(RtEngineContext*, HWND) { return nullptr; }
void fn_menu_microhelp(HWND, const char*) {}

void fn_window_redraw_tree(HWND window) {
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) InvalidateRect(c, nullptr, TRUE);
}

}  // extern "C"
