// Group boxes and radio groups: no groups yet (see fn/fngroup.h).
#include "fn/fngroup.h"

extern "C" {

void fn_radio_setup(RtEngineContext*, HWND, FnCtlParams*) {}
FnRadioGroup* fn_radio_group(FnCtlParams*) { return nullptr; }
HWND fn_radio_next(HWND, uint16_t, HWND) { return 0; }

}  // extern "C"
