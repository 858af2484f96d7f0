// fnconvert: the built-ins that turn a value of one script type into
// another: Blob, BlobEdit, BlobMid, Date, DateTime, Dec, Double, Integer,
// Long, Real, String, Time, PixelsToUnits, UnitsToPixels (handlers
// fn_bi_<name>, fn/fnbuiltin.h).  None raises a run-time error: bad input
// gives the zero value of the result type (the zero date-time, 00:00:00,
// decimal 0, the empty text or blob), not null; a null argument a null
// result as each built-in states.
//
// Text to number: a text of at most 100 characters that is a real number by
// the [intl] settings, normalised into a buffer of the call (separators
// dropped, the decimal separator a period) and converted by the C library;
// Integer and Long truncate toward zero to 32 bits (a magnitude of 2^31 or
// more gives -2147483648), Integer keeps the low 16 bits.  A blob gives the
// stored image of its first bytes (2, 4, 4, 8, 16 bytes for int, long,
// real, double, decimal), 0 when it is shorter.
//
// Date-time results: a date parsed from text (or from Date's three
// numbers, printed as "%04d/%2d/%2d") carries hour 255, a time parsed from
// text the year field 32769.
//
// String(value, "address") in any letter case reads no memory: the empty
// text, not null.  BlobEdit writes only when position - 1 + size lies
// within the blob (computed in 64 bits); the blob never grows.
#pragma once
#include "fn/fnbuiltin.h"

#ifdef __cplusplus
extern "C" {
#endif
// The number a text stands for; 0 when it is refused (longer than 100
// characters, or no real number by the [intl] settings).
int fn_text_to_double(const char* text, double* out);
#ifdef __cplusplus
}
#endif
