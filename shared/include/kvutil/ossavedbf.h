// Save-as writers for dBASE II and dBASE III table files, on the framework
// of kvutil/ossave.h (the same four operations, the same calling order).
//
// A file is a header, one fixed-length record per row and the end-of-file
// byte 0x1A.  Numbers are little-endian.  A record is the deletion flag (a
// blank) and each column's field, exactly as wide as the column.  The year
// byte is the year less 1900; the date is the day BEGIN ran.
//
// dBASE II header (521 bytes):
//   off  size         content
//   0    1            2
//   1    2            records written (patched at END)
//   3    1            month 1-12      4  1  day      5  1  year byte
//   6    2            record length: total column width + 1
//   8    16 x cols    field descriptors
//   then 16           0x0D and 15 zero bytes (fewer than 32 columns)
//   then 16 x (31-c)  zero bytes
//   520  1            zero (the 0x0D with 32 columns)
// Field descriptor (16): name (upper case, at most 10 characters, zero
// padded to 11), type ('N' double and decimal, 'C' all others), width,
// 2 zero bytes, 1 zero byte (no decimals).
//
// dBASE III header (33 + 32 x cols bytes):
//   off  size       content
//   0    1          3
//   1    1          year byte       2  1  month 1-12     3  1  day
//   4    4          records written (patched at END)
//   8    2          header length: 32 x cols + 33
//   10   2          record length: total column width + 1
//   12   20         zero bytes
//   32   32 x cols  field descriptors
//   then 1          0x0D
// Field descriptor (32): name as above (11), type ('N' double and decimal,
// 'D' date-time and date, 'C' text and time), 4 zero bytes, width, 15 zero
// bytes.
//
// Column widths: text as given (0 means 255, above 255 cut to 255); double
// and decimal 16; date-time and date 10 (dBASE II) or 8 (dBASE III); time 8.
// Fields: text cut to the width and padded with blanks; numbers by the
// general mask with "." (a null double as 0.0, a null decimal "0.0"),
// right-justified; a number too wide for the field is rounded to as many
// significant digits as fit (fixed or with an exponent, whichever is
// shorter), and only when no form fits is the field filled with '*';
// dates "yyyy/mm/dd" (II) or "yyyymmdd" (III), the time of a date-time
// dropped; times "hh:mm:ss"; a null text, date or time is blanks.
//
// Limits: BEGIN refuses (null, no file made) 65536 rows or more or more than
// 32 columns (II), more than 1000000000 rows or 128 columns (III); COLUMN
// refuses a column that takes the total width past 1000 (II) or 4000 (III),
// which fails the writer; ITEM refuses a row beyond those row limits.
// The record count is written at BEGIN with the count given and patched at
// END to the records written.
#pragma once
#include <stdint.h>

#include "kvutil/ossave.h"

#ifdef __cplusplus
extern "C" {
#endif

OsSaveWriter* OSSAVEDBASE2BEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                                uint32_t rows, uint16_t columns, uint16_t options);
int16_t OSSAVEDBASE2COLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type);
int16_t OSSAVEDBASE2ITEM(OsSaveWriter* w, const void* value);
int16_t OSSAVEDBASE2END(OsSaveWriter* w);

OsSaveWriter* OSSAVEDBASE3BEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                                uint32_t rows, uint16_t columns, uint16_t options);
int16_t OSSAVEDBASE3COLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type);
int16_t OSSAVEDBASE3ITEM(OsSaveWriter* w, const void* value);
int16_t OSSAVEDBASE3END(OsSaveWriter* w);

#ifdef __cplusplus
}
#endif
