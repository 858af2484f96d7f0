// Icons and cursors named by file name: a window's own icon or mouse
// pointer, read from an entry of one of the application's libraries or from
// a file, and made into a display icon or cursor of the window's module
// instance (the caller destroys it).
//
// File format read (little-endian): the directory (reserved word, type word
// 1 icon or 2 cursor, count word), then 16-byte entries (width byte, height
// byte, colour count byte, reserved byte, two words: planes and bit count
// for icons, the hot spot x and y for cursors, 32-bit image size, 32-bit
// image offset).  Only the first entry is used.  Its image is a DIB without
// a file header: a 40-byte information header whose height counts both
// masks, the colour table, the colour (XOR) bits and the monochrome (AND)
// mask, rows bottom-up.
//
// Checked against the data before use: at least one entry; the image's
// offset and size inside the data; a 40-byte header of the entry's width,
// twice its height, one plane, 1, 4 or 8 bits a pixel, colours used at most
// 2^bits; the colour table, the XOR bits and the AND mask inside the image.
// Icons must be 32 x 32; cursors the system cursor size (32 x 32; an entry
// size of 0 means that size) and monochrome.
//
// Messages (kvutil's string table, the name put in for %s, in a message box
// owned by the window, without a caption; the text is formatted into a
// bounded buffer and a long name is cut):
//   1 "Cannot open icon file '%s'."          exclamation  (only when asked)
//   2 "File '%s' is not a valid icon."        stop
//   3 "Cannot open cursor file '%s'."        exclamation  (only when asked)
//   4 "File '%s' is not a valid cursor."      stop
//   8 "File '%s' is not supported.  Only monochrome cursors supported."  exclamation
#pragma once
#include "kvutil/kvstg.h"
#include "win16/gdi.h"

#ifdef __cplusplus
extern "C" {
#endif

// `report` nonzero shows message 1 or 3 when the file cannot be found;
// `libraries` is a null-terminated array of library paths, or null.
HICON OSLOADICON(StgContext* ctx, StgPoolId pool, HWND window, LPCSTR name, int16_t report,
                 LPSTR FAR* libraries);
HCURSOR OSLOADCURSOR(StgContext* ctx, StgPoolId pool, HWND window, LPCSTR name, int16_t report,
                     LPSTR FAR* libraries);

#ifdef __cplusplus
}
#endif
