// More drawing: filled polygons, arcs, pies and chords, flood fills and text
// with a background box and character spacing.
//
// Polygon and PolyPolygon fill with the brush the pixels whose centre lies
// inside the outline (the DC's fill mode: ALTERNATE, the even-odd rule, or
// WINDING, a nonzero winding number), then draw the closed outline with the
// pen as Polyline does (so its right and bottom edges are drawn too).
// PolyPolygon fills every polygon together (holes under ALTERNATE) and draws
// each outline.
//
// Arc, Chord and Pie take the ellipse that fits the box (as Ellipse) and two
// points that give, from the ellipse's centre, the rays where the curve starts
// and ends; the curve runs counterclockwise (as the screen shows it) from the
// start ray to the end ray, all the way round when they are the same.  Arc
// draws the curve with the pen (its last point left out, as lines); Chord adds the straight line from its end to
// its start, Pie the two radii, and both fill what that closes with the brush.
//
// FloodFill fills with the brush, from a point, every pixel reachable through
// its four neighbours that is not the given colour (FLOODFILLBORDER: up to a
// border of that colour) or that is the given colour (FLOODFILLSURFACE);
// FALSE when the point cannot be filled (outside the DC's area, or it is the
// border colour, or not the surface colour).
//
// ExtTextOut draws text as TextOut does, first filling the rectangle with the
// background colour with ETO_OPAQUE and clipping the text to it with
// ETO_CLIPPED; with widths it places each character that far (logical units)
// after the one before.  FALSE for a bad DC or a negative count.
#pragma once
#include "win16/gdi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ALTERNATE 1
#define WINDING 2
#define FLOODFILLBORDER 0
#define FLOODFILLSURFACE 1
#define ETO_GRAYED 0x0001
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

int16_t SetPolyFillMode(HDC dc, int16_t mode);   // the previous mode, 0 on failure
int16_t GetPolyFillMode(HDC dc);
BOOL Polygon(HDC dc, const POINT FAR* points, int16_t count);
BOOL PolyPolygon(HDC dc, const POINT FAR* points, const int16_t FAR* counts, int16_t polygons);
BOOL Arc(HDC dc, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t x_start,
         int16_t y_start, int16_t x_end, int16_t y_end);
BOOL Chord(HDC dc, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t x_start,
           int16_t y_start, int16_t x_end, int16_t y_end);
BOOL Pie(HDC dc, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t x_start,
         int16_t y_start, int16_t x_end, int16_t y_end);
BOOL FloodFill(HDC dc, int16_t x, int16_t y, COLORREF colour);
BOOL ExtFloodFill(HDC dc, int16_t x, int16_t y, COLORREF colour, UINT kind);
BOOL ExtTextOut(HDC dc, int16_t x, int16_t y, UINT options, LPCRECT rect, LPCSTR text, UINT count,
                const int16_t FAR* widths);

#ifdef __cplusplus
}
#endif
