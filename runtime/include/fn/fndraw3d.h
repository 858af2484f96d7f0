// fndraw3d: the decoration the runtime paints around controls.  A control
// whose borderStyle is 1, 2 (the two three-dimensional styles) or 3 (shadow
// box) gets its border drawn by its parent window in strips just outside
// the control's window rectangle: one pixel to the left and above, three to
// the right and below.  When the control moves, shows, hides or changes
// style those strips are invalidated, so the parent paints them again.
#pragma once
#include <stdint.h>

#include "fn/fnctlparm.h"

#ifdef __cplusplus
extern "C" {
#endif

// Invalidates (with erase) the four strips around the control's window in
// its parent: 1 pixel left, 1 above and 3 right and below, the top and
// bottom strips running 4 pixels past the right edge.  Each strip goes to
// the sibling under its top-left corner, or to the parent itself (always
// the parent for a grid control whose high style byte is 0x40 or more).
// With `update` the parent is updated afterwards.
void fn_ctl_invalidate_border(const FnCtlParams* record, uint16_t update);

#ifdef __cplusplus
}
#endif
