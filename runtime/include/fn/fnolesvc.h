// fnolesvc: the in-place OLE services the window procedures call: a frame's
// activation, the end of an in-place activation (deferred or at once), the
// hit test of a click against the active object, and a closing window's
// activation, and the activation and drag of an OLE control's object.
//
// Until OLE controls are built these are their least forms: nothing is ever
// in-place active, so ending answers 1 (done) and the hit test 0; a control
// has no object to activate (nothing happens) or drag (-1).
#pragma once
#include <stdint.h>

#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

void fn_olectl_inplace_activate(HWND frame, uint16_t active);
int16_t fn_olectl_deactivate(HWND window);
int16_t fn_olectl_inplace_hittest(HWND window, LPARAM point);
void fn_olectl_window_closing(HWND window);
// Activates the control's object with the mode code.
void fn_olectl_activate(HWND control, uint16_t mode);
// Starts the drag of the control's object; negative when it has none.
int16_t fn_olectl_drag(HWND control);
// The container's call-back that an OLE control's object is made with
// (request, the control's creation record); answers 0 (null record: 0 at
// once).  Its requests are served with the OLE container notifications.
uint32_t FN_OLECONTROLNOTIFY(void* request, void* record);

#ifdef __cplusplus
}
#endif
