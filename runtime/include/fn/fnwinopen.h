// fnwinopen: the window forms of the built-ins Open and Close, and the
// reset of the Message object's parameter fields.
//
// Open(windowvar [, windowtype] [, parent]): windowvar is passed by
// reference.  An argument after it is the window type when it is a string
// (then a following argument is the parent), else the parent.  A variable
// whose window is open is brought to the top (1, nothing else changes); a
// variable holding an object without a window (stale) gives -1; otherwise
// a new instance is created into the variable (of the named class, or of
// the variable's own) and opened by the window core, whose 1 or -1 is the
// result.  A null argument gives -1 with a null result and no error; a
// parent that is not an open window raises run-time error 502 and gives
// -1.  The window type's string is freed on every path.
//
// Close(window): 1 when the window's procedure answered WM_CLOSE with 0,
// -1 otherwise (null, no open window, a control); a window running its
// close query is left alone and the answer is 1.
//
// Called on an object (dot notation), Open and Close serve OLE storages,
// streams and controls, chosen by the receiver's system class; those
// branches come with the OLE built-ins and answer -1 until then.
//
// Message parameter fields: 6 stringparm (a string of the result pool),
// 7 doubleparm (an 8-byte block holding the double), 8 powerobjectparm (an
// object reference, no object: slot -1).
#pragma once
#include <stdint.h>

#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// The window form of Open with the call's argument count; 1 or -1, the
// null flag of the result to *is_null.
int16_t fn_window_open(RtEngineContext* engine, uint16_t count, uint16_t* is_null);
// The window form of Close; 1 or -1, the null flag to *is_null.
int16_t fn_window_close_form(RtEngineContext* engine, uint16_t* is_null);
// Message fields 6-8: the empty string, 0.0 and no object (nothing without
// a Message object).
void fn_message_reset_parms(RtEngineContext* engine);

// The built-ins Open (index 7) and Close (index 1).
int16_t fn_bi_open(RtEngineContext* engine, uint16_t count);
int16_t fn_bi_close(RtEngineContext* engine, uint16_t count);

#ifdef __cplusplus
}
#endif
