// Drag and drop of controls: nothing is dragged yet (see fn/fndrag.h).
#include "fn/fndrag.h"

extern "C" {

int32_t fn_drag_track(HWND, LPARAM) { return 0; }
int32_t fn_drag_auto(HWND) { return 0; }
void fn_drag_begin(HWND, LPARAM) {}
void fn_drag_end(HWND) {}
void fn_drag_cancel(HWND) {}

}  // extern "C"
