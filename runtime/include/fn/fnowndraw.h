// fnowndraw: painting of the owner-drawn controls and their owner
// initialisation.  Pictures, static texts, graphs, OLE controls and picture
// buttons are owner-drawn buttons: on WM_PAINT they send their parent
// WM_DRAWITEM, and the parent's window procedure hands the DRAWITEMSTRUCT
// here.  FN_OWNERINIT (declared in fn/fnctlcreate.h, defined here) makes
// what they show: the image of a picture or picture button.
//
// The static text paints its background colour, then its text (the
// record's text, not the window text) with its font, transparent,
// word-wrapped and aligned left, centred or right, in its text colour; with
// its border flag the text sits one pixel in, the background takes the
// hatch of its fill pattern, a one-pixel frame in the border colour and the
// inner edge of its border style follow; a focus rectangle when it has the
// focus and its focus-rectangle flag.
//
// The picture draws its image at the item's corner, or a dotted rectangle
// in the window-frame colour without one; its invert flag inverts the item.
//
// The picture button: a round-cornered frame (2 pixels, inside the item,
// when it is the enabled default button, which makes the picture area one
// pixel smaller), the picture area 3 pixels in on every side (pushed: 4 at
// the left and top, 2 at the right and bottom, so the picture sits one
// pixel right and down), its image over button face with its text (grey
// when disabled) copied in from a memory DC, raised edges (pushed: sunken),
// and the focus rectangle.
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
// item action with ODA_SELECT; a picture button is always drawn.
int16_t FN_OWNERDRAW(RtEngineContext* engine, FnCtlParams* record, const DRAWITEMSTRUCT* item);
// The WM_DRAWITEM entry: FN_OWNERDRAW for the item's window when it has a
// creation record ("CTLDATA"), else 0.
int16_t fn_ownerdraw_item(const DRAWITEMSTRUCT* item);
// Loads the picture of a picture or picture button again (its disabled
// picture while it is disabled) into its extra block, in its own size or
// fitted to its client area (3 pixels in on each side for a button).
void fn_picture_init(FnCtlParams* record, RtEngineContext* engine);
// The picture button's painter and the area its picture fills.
void fn_paint_picture_button(const FnCtlParams* record, const DRAWITEMSTRUCT* item);
RECT fn_picbutton_area(const FnCtlParams* record, const RECT* item, uint16_t pushed);

#ifdef __cplusplus
}
#endif
