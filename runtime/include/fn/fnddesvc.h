// fnddesvc: the DDE message handlers of the runtime's windows (initiate,
// terminate, acknowledge, advise, unadvise, data, request, poke, execute)
// and the end of every conversation of a closing window.
//
// Until the DDE services are built these are their least forms: nothing
// answers, no conversation exists; each handler answers 0.
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

LRESULT fn_dde_on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void fn_dde_end_all(RtEngineContext* engine, HWND window);

#ifdef __cplusplus
}
#endif
