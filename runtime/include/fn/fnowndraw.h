// fnowndraw: painting of the owner-drawn controls.  Pictures, static
// texts, graphs, OLE controls and picture buttons are owner-drawn buttons:
// on WM_PAINT they send their parent WM_DRAWITEM, and the parent's window
// procedure hands the DRAWITEMSTRUCT here.
//
// The static text paints its background colour, then its text (the
// record's text, not the window text) with its font, transparent,
// word-wrapped and aligned left, centred or right, in its text colour, and
// a focus rectangle when it has the focus and its focus-rectangle flag.
#pragma once
#include <stdint.h>

#include "fn/fnctlparm.h"
#include "rt/rtengine.h"
#include "win16/controls.h"

#ifdef __cplusplus
extern "C" {
#endif

// Paints the control of the record; 1 drawn, 0 not (the default processing
// runs).  Graphs, OLE controls, pictures and static texts answer 0 for an
// item action with ODA_SELECT.
int16_t FN_OWNERDRAW(RtEngineContext* engine, FnCtlParams* record, const DRAWITEMSTRUCT* item);
// The WM_DRAWITEM entry: FN_OWNERDRAW for the item's window when it has a
// creation record ("CTLDATA"), else 0.
int16_t fn_ownerdraw_item(const DRAWITEMSTRUCT* item);

#ifdef __cplusplus
}
#endif
