// Palettes beyond creating and selecting them (gdi.h): reading their
// entries and the system palette.
//
// The screen has true colour: it reports no palette (SIZEPALETTE 0,
// NUMCOLORS -1), and its system palette is the twenty static colours that a
// palette device keeps for itself: the ten low entries (black, the dark
// colours, light grey, money green, sky blue) then the ten high ones
// (cream, medium grey, grey, the bright colours, white) of a 256-colour
// system palette.
#pragma once
#include "win16/gdi.h"

#ifdef __cplusplus
extern "C" {
#endif

// Entries [start, start + count) of the system palette (twenty here); the
// number copied.  A null array answers the palette's size.
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY FAR* entries);
// Entries of a palette; the number copied (null array: its size).
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY FAR* entries);

#ifdef __cplusplus
}
#endif
