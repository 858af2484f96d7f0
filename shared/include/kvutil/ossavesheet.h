// Save-as writers for the spreadsheet interchange formats DIF, SYLK, Excel
// version 2 worksheets (BIFF2) and Lotus 1-2-3 worksheets (WKS), on the
// framework of kvutil/ossave.h (the same four operations and calling order,
// the file deleted when its header cannot be written).  Text lines end in
// CR LF; binary numbers are little-endian.  Row and column numbers in cells
// count from 0 (the rows written and the current column); numbers are
// written with "." whatever [intl] says.
//
// DIF, entry by entry (one line each):
//   BEGIN   TABLE / 0,1 / "file name"   VECTORS / 0,cols / ""
//           TUPLES / 0,rows / ""
//   COLUMN  LABEL / k,1 / "name" (k from 1); after the last: DATA / 0,0 / ""
//   ITEM    -1,0 / BOT before each row's first cell; then a text, date, time
//           or date-time: 1,0 / "text" (a null one ""); a number: 0,value / V
//           (a null double 0, a null decimal 0.0; at most 16 characters)
//   END     -1,0 / EOD
//   Quotes inside a quoted text are doubled; a line break (CR LF, CR or LF),
//   which the format cannot hold, is written as one blank.
//
// SYLK:
//   BEGIN   ID;PKV / B;Yrows;Xcols
//   COLUMN  with option bit 0, the name as a cell of row 1; the data then
//           starts in row 2
//   ITEM    C;Yrow;Xcol;K for a row's first cell, C;Xcol;K for the others
//           (both from 1), then a text, date, time or date-time in double
//           quotes ("" for null) or a number's text (at most 30 characters)
//   END     E
//   Inside quotes a double quote is doubled, ";" is written ";;" and a line
//   break (CR LF, CR or LF) as ESC " :".
//
// Excel (BIFF2) and WKS records: 16-bit type, 16-bit length, data.
//   BIFF2 BOF        type 9, length 4: version 2, 16 (worksheet)
//         DIMENSIONS type 0, length 8: row 0, rows, column 0, columns
//         LABEL      type 4, length 8 + n: row, column, 3 zero attribute
//                    bytes, n (one byte), n characters (at most 255)
//         NUMBER     type 3, length 15: row, column, 3 zero bytes, double
//         EOF        type 10, length 0
//   WKS   BOF        type 0, length 2: 0x0406
//         RANGE      type 6, length 8: column 0, row 0, columns, rows
//         LABEL      type 15, length n + 7: format 0x71, column, row, "'",
//                    the text (at most 239 characters) and its NUL
//         NUMBER     type 14, length 13: format 0x71, column, row, double
//         EOF        type 1, length 0
//   With option bit 0 the names are labels of row 0 and data starts in row
//   1.  A null cell writes nothing; a decimal is stored as a double (the
//   decimal library's ordinal 26); dates, times and date-times are labels of
//   their mask texts.  The row count of DIMENSIONS and of RANGE is written at
//   BEGIN with the count given and patched at END to the rows written (the
//   names' row included).  WKS column widths of 240 or more, or 0 for a
//   text column, become 239.  Both refuse at BEGIN (null, no file) a table
//   whose rows (with the names' row) pass 65535, and an ITEM refuses a row
//   past that.
#pragma once
#include <stdint.h>

#include "kvutil/ossave.h"

#ifdef __cplusplus
extern "C" {
#endif

OsSaveWriter* OSSAVEDIFBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                             uint32_t rows, uint16_t columns, uint16_t options);
int16_t OSSAVEDIFCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type);
int16_t OSSAVEDIFITEM(OsSaveWriter* w, const void* value);
int16_t OSSAVEDIFEND(OsSaveWriter* w);

OsSaveWriter* OSSAVESYLKBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                              uint32_t rows, uint16_t columns, uint16_t options);
int16_t OSSAVESYLKCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type);
int16_t OSSAVESYLKITEM(OsSaveWriter* w, const void* value);
int16_t OSSAVESYLKEND(OsSaveWriter* w);

OsSaveWriter* OSSAVEEXCELBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                               uint32_t rows, uint16_t columns, uint16_t options);
int16_t OSSAVEEXCELCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type);
int16_t OSSAVEEXCELITEM(OsSaveWriter* w, const void* value);
int16_t OSSAVEEXCELEND(OsSaveWriter* w);

OsSaveWriter* OSSAVEWKBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                            uint32_t rows, uint16_t columns, uint16_t options);
int16_t OSSAVEWKCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type);
int16_t OSSAVEWKITEM(OsSaveWriter* w, const void* value);
int16_t OSSAVEWKEND(OsSaveWriter* w);

#ifdef __cplusplus
}
#endif
