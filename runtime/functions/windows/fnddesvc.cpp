// DDE services: no conversations yet (see fn/fnddesvc.h).
#include "fn/fnddesvc.h"

extern "C" {

LRESULT fn_dde_on_message(HWND, UINT, WPARAM, LPARAM) { return 0; }
void fn_dde_end_all(RtEngineContext*, HWND) {}

}  // extern "C"
