// Unit conversion: KV units to and from the user's measurement system.
//
// Object positions and sizes are kept in KV units: across, 1/32 of the
// system font's average character width; down, 1/64 of its height, on the
// screen.  SHKVUNITCONVERT converts a number written as text between KV units
// and centimetres or inches (WIN.INI [intl] "iMeasure": 0 metric, 1 imperial,
// default 1), with three decimals and the [intl] decimal separator.  The
// screen's pixels per inch and the font's metrics are read at every call from
// a display context of the given window with the system font selected.
//
// Units: 0 centimetres, 1 inches (both read and written in thousandths, three
// decimals), 8 KV units (an integer).  Units 0 and 1 convert to KV units; unit
// 8 converts to the iMeasure system (any other iMeasure value leaves the
// number as it is).  The arithmetic is that of the system's 32-bit integers
// (divisions truncate), carried out in 64 bits: a number or result outside
// the 32-bit range is an error, not a wrapped value.
#pragma once
#include <stdint.h>
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SHUNIT_CM 0
#define SHUNIT_INCH 1
#define SHUNIT_KV 8
#define SHUNIT_ERROR 999

// Converts the text into the output buffer (out_size bytes with the NUL) and
// returns the result's unit: 8 for KV units, else the iMeasure value.  999
// on an error, with the output empty: a null text or buffer, a buffer under
// 5 bytes or too small for the result, a unit other than 0, 1 and 8, a number
// or result out of range, or a zero metric (pixels per inch, character width
// or height) to divide by.  Trailing blanks are ignored; a text of more than
// 30 characters reads as 0.
int16_t SHKVUNITCONVERT(const char* text, char* out, int16_t out_size, int16_t unit,
                        int16_t horizontal, HWND window);

#ifdef __cplusplus
}
#endif
