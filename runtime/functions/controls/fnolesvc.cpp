// In-place OLE services: nothing is active yet (see fn/fnolesvc.h).
#include "fn/fnolesvc.h"

extern "C" {

void fn_olectl_inplace_activate(HWND, uint16_t) {}
int16_t fn_olectl_deactivate(HWND) { return 1; }
int16_t fn_olectl_inplace_hittest(HWND, LPARAM) { return 0; }
void fn_olectl_window_closing(HWND) {}
void fn_olectl_activate(HWND, uint16_t) {}
int16_t fn_olectl_drag(HWND) { return -1; }
uint32_t FN_OLECONTROLNOTIFY(void*, void*) { return 0; }

}  // extern "C"
