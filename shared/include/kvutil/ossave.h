// Save-as: the writer record shared by the ten save-as formats, the rules
// they have in common, and the four text formats (tab-separated text,
// comma-separated text, SQL script, clipboard text).  The dBASE writers are
// in kvutil/ossavedbf.h, DIF, SYLK, Excel and WKS in kvutil/ossavesheet.h.
//
// BEGIN takes the caller's context and pool, the file name (created, or
// emptied), the row count, the column count and the options; it answers
// null when the file cannot be created or the format refuses the counts.
//
// Every format has the same four operations, called in this order: BEGIN
// once, COLUMN once per column, ITEM once per cell row by row, END once.
// The order is checked: a COLUMN after the last column, an ITEM before every
// column was declared (or in a table of no columns) and any call after a
// write failed answer 0 and write nothing, so no call writes past the
// column array.  END frees the writer in every case; an END that comes with
// columns undeclared answers 0, and one that comes in the middle of a row
// fills the rest of the row with null values (so that record-based files
// stay whole) and answers 0.
//
// Column types (the low byte of COLUMN's type word): 1 text, 2 double,
// 3 date-time, 4 date, 5 time, 6 decimal.  An ITEM's value points to a
// NUL-terminated text, a double, a ShDateTime or a 16-byte decimal; a null
// pointer is a null value.
//
// Numbers: a double is written with the fewest significant digits that read
// back as the same double (at most 17), in the general number mask's form
// (plain from 1E-5 to below 1E+16, else "1.0E+17", "-2.5E-7"; "-0" for a
// negative zero); a decimal with the general number mask ([GENERAL]).  Both
// stay within the most characters a format allows (30 in the text writers
// and SYLK, 16 in DIF and dBASE); a longer text is rounded
// to fewer significant digits, never cut.  An infinity or a NaN takes the
// mask's text.  The display-oriented writers
// (tab-separated text and the clipboard) use the [intl] decimal separator;
// every other format writes "." whatever [intl] says, so that its files read
// back anywhere.  A time or
// date-time with microseconds gets the [intl] sTime separator and the six
// digits without trailing zeros ("10:30:15:5" for 500000 microseconds).
//
// Text quoting: the tab-separated writer (and the clipboard) encloses a text
// in double quotes, doubling quotes inside, when it begins with a double
// quote or holds a tab, CR or LF; the comma-separated writer when it holds
// a comma, a double quote, CR or LF.  Column names written as a first line
// follow the same rule.  The SQL writer encloses texts in apostrophes
// (doubled inside) and writes a table or column name that is not a plain
// identifier (a letter or "_", then letters, digits and "_") or that is a
// word of the SQL engine's keyword table (the engine's one list, of which
// the build writes kvutil's copy), a reserved word of SQL-92 or of another
// common SQL reader, in double quotes, doubling quotes inside.
//
// SQL values: NULL for a null value (and for a number that has no text, such
// as a NaN); dates as 'yyyy-mm-dd', times as 'hh:mm:ss', date-times as
// 'yyyy-mm-dd hh:mm:ss', a time with microseconds followed by "." and the
// six digits without trailing zeros.
//
// The writer record (OsSaveWriter, packed, allocated zeroed from the
// caller's context and pool, which also owns the column names):
//
//   off  size   field
//   0    4      storage context
//   4    4      pool
//   8    4      row count given to BEGIN
//   12   4      rows written: grows after the last column of each row
//   16   2      total width: sum of the column widths (the record-based
//               writers add one for the deletion flag after the last column)
//   18   2      column count given to BEGIN
//   20   2      current column: the one the next COLUMN or ITEM fills
//   22   2      options: bit 0 writes the column names as a first row
//   24   9      table name: the file's base name, at most 8 characters
//   33   20     [GENERAL] compiled as a numeric mask
//   53   20     [SHORTDATE] compiled as a date/time mask
//   73   20     [TIME] compiled as a date/time mask
//   93   20     "[SHORTDATE] [TIME]" compiled as a date/time mask
//   113  158    output: the buffered file (OsFile), or for the clipboard a
//               memory buffer (text, 32-bit capacity, 32-bit length)
//   271  7 x n  columns: name (copy in the pool), 16-bit width, 8-bit type
//   then 8      the writer's own state (OsSaveState): columns declared,
//               status bits, the [intl] time separator
//
// The masks are compiled with a buffer size of 19 at BEGIN, with the [intl]
// settings then in force.  The table name is the last component of the file
// name (after its last "\", "/" or ":") up to its first ".", cut to 8
// characters.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "kvutil/kvstg.h"
#include "kvutil/osio.h"
#include "kvutil/shformat.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  OSSAVE_TYPE_TEXT = 1,
  OSSAVE_TYPE_DOUBLE = 2,
  OSSAVE_TYPE_DATETIME = 3,
  OSSAVE_TYPE_DATE = 4,
  OSSAVE_TYPE_TIME = 5,
  OSSAVE_TYPE_DECIMAL = 6
};

#define OSSAVE_OPT_NAMES 0x0001  // option bit 0: column names first
#define OSSAVE_MASK_SIZE 20
#define OSSAVE_TABLE_NAME 8

#pragma pack(push, 1)
typedef struct OsSaveColumn {
  char* name;      // copy of the name in the writer's pool
  uint16_t width;  // as stored by the format's COLUMN
  uint8_t type;    // column type code
} OsSaveColumn;

typedef struct OsSaveBuffer {
  char* text;         // NUL-terminated text in the writer's pool, or null
  uint32_t capacity;  // bytes of the block
  uint32_t length;    // bytes used, the NUL not counted
} OsSaveBuffer;

typedef struct OsSaveWriter {
  StgContext* context;
  StgPoolId pool;
  uint32_t row_count;
  uint32_t rows_written;
  uint16_t total_width;
  uint16_t column_count;
  uint16_t current_column;
  uint16_t options;
  char table_name[OSSAVE_TABLE_NAME + 1];
  ShCompiledMask general_mask[OSSAVE_MASK_SIZE];
  ShCompiledMask short_date_mask[OSSAVE_MASK_SIZE];
  ShCompiledMask time_mask[OSSAVE_MASK_SIZE];
  ShCompiledMask datetime_mask[OSSAVE_MASK_SIZE];
  union {
    OsFile file;
    OsSaveBuffer buffer;
  } output;
  OsSaveColumn columns[];  // column_count entries, then the OsSaveState
} OsSaveWriter;

// The writer's own state, after the last column.
typedef struct OsSaveState {
  uint16_t declared;   // columns declared so far
  uint16_t status;     // OSSAVE_ST_ bits
  char time_sep[4];    // [intl] sTime, at most 3 characters
} OsSaveState;
#pragma pack(pop)

#define OSSAVE_ST_FAILED 0x0001  // a write failed: everything after answers 0
#define OSSAVE_ST_ORDER 0x0002   // the calling order was broken
#define OSSAVE_ST_FILE 0x0004    // the output is a file

#ifdef __cplusplus
static_assert(sizeof(OsSaveColumn) == 7, "save-as column");
static_assert(sizeof(OsSaveBuffer) == 12, "save-as memory buffer");
static_assert(offsetof(OsSaveWriter, row_count) == 8, "writer: row count");
static_assert(offsetof(OsSaveWriter, total_width) == 16, "writer: total width");
static_assert(offsetof(OsSaveWriter, options) == 22, "writer: options");
static_assert(offsetof(OsSaveWriter, table_name) == 24, "writer: table name");
static_assert(offsetof(OsSaveWriter, general_mask) == 33, "writer: general mask");
static_assert(offsetof(OsSaveWriter, datetime_mask) == 93, "writer: date-time mask");
static_assert(offsetof(OsSaveWriter, output) == 113, "writer: output");
static_assert(offsetof(OsSaveWriter, columns) == 271, "writer: columns");
static_assert(sizeof(OsSaveWriter) == 271, "writer record without its columns");
static_assert(sizeof(OsSaveState) == 8, "writer state");
#endif

// Tab-separated text.  BEGIN: the writer, or null when the file cannot be
// created.  COLUMN and ITEM: 1, or 0 on a write failure or a call out of
// order.  END: nonzero when the file was written completely.
OsSaveWriter* OSSAVETEXTBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                              uint32_t rows, uint16_t columns, uint16_t options);
int16_t OSSAVETEXTCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type);
int16_t OSSAVETEXTITEM(OsSaveWriter* w, const void* value);
int16_t OSSAVETEXTEND(OsSaveWriter* w);

// Comma-separated text (numbers always with ".").
OsSaveWriter* OSSAVECSVBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                             uint32_t rows, uint16_t columns, uint16_t options);
int16_t OSSAVECSVCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type);
int16_t OSSAVECSVITEM(OsSaveWriter* w, const void* value);
int16_t OSSAVECSVEND(OsSaveWriter* w);

// SQL script: CREATE TABLE and one INSERT per row; BEGIN is null also when
// its first line cannot be written.
OsSaveWriter* OSSAVESQLBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                             uint32_t rows, uint16_t columns, uint16_t options);
int16_t OSSAVESQLCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type);
int16_t OSSAVESQLITEM(OsSaveWriter* w, const void* value);
int16_t OSSAVESQLEND(OsSaveWriter* w);

// Clipboard text: tab-separated text gathered in memory (the two words in
// place of the file name are ignored).  END puts it on the clipboard as
// CF_TEXT (an empty text leaves the clipboard empty): 1, or 0 when the
// clipboard could not be opened or the text could not be copied out.
OsSaveWriter* OSSAVECLIPBEGIN(StgContext* ctx, StgPoolId pool, uint16_t unused1,
                              uint16_t unused2, uint32_t rows, uint16_t columns,
                              uint16_t options);
int16_t OSSAVECLIPCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type);
int16_t OSSAVECLIPITEM(OsSaveWriter* w, const void* value);
int16_t OSSAVECLIPEND(OsSaveWriter* w);

#ifdef __cplusplus
}

// Inside kvutil: the framework that every writer is built on.
//
// ossave_begin allocates and fills the writer (creating the file when a name
// is given): null when the file cannot be created.  ossave_abandon closes a
// writer's file, deletes it and frees the writer (a BEGIN that failed).
OsSaveWriter* ossave_begin(StgContext* ctx, StgPoolId pool, const char* file_name,
                           uint32_t rows, uint16_t columns, uint16_t options);
void ossave_abandon(OsSaveWriter* w);
OsSaveState* ossave_state(OsSaveWriter* w);
// Order checks: true when a COLUMN (an ITEM) may write now.
bool ossave_column_allowed(OsSaveWriter* w);
bool ossave_item_allowed(OsSaveWriter* w);
// Stores the current column (name copied, upper-cased when asked), adds the
// width to the total and moves on; true when that was the last column.
bool ossave_store_column(OsSaveWriter* w, const char* name, uint16_t width, uint8_t type,
                         bool upper);
// After an ITEM: moves to the next column; true when the row ended (the
// rows-written count grew and the current column is 0 again).
bool ossave_next_item(OsSaveWriter* w);
// Writes to the output; a short write marks the writer failed.  false once
// failed.
bool ossave_write(OsSaveWriter* w, const void* data, uint32_t n);
bool ossave_puts(OsSaveWriter* w, const char* text);
bool ossave_printf(OsSaveWriter* w, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Rewrites n bytes at offset of a file output (flushing first) and goes back
// to its end: false (and the writer failed) when that cannot be done.
bool ossave_patch(OsSaveWriter* w, uint32_t offset, const void* data, uint32_t n);
// END's first step: fills an unfinished row through item (null values).
// false when the calling order was broken (columns undeclared, a row
// unfinished), which makes ossave_end answer 0.
bool ossave_finish_rows(OsSaveWriter* w, int16_t (*item)(OsSaveWriter*, const void*));
// END's last step: closes the file (discarding the rest after a failure) and
// frees the writer: the close result, 0 after a failure or a broken order.
int16_t ossave_end(OsSaveWriter* w);
// The whole END of a text format: the row filled, the trailer written, the
// writer ended (0 for a null writer).
int16_t ossave_finish(OsSaveWriter* w, int16_t (*item)(OsSaveWriter*, const void*),
                      const char* trailer);
// The general-mask text of a double or decimal in at most size characters
// (out holds size + 1 bytes), with "." as decimal separator when machine is
// set.  A null value formats as 0.0 (double) or is "0.0" (decimal).  A text
// that is too long is refitted by ossave_fit_number, never cut.
void ossave_number_text(OsSaveWriter* w, uint8_t type, const void* value, char* out,
                        uint16_t size, bool machine);
// The mask text of a date, time or date-time (empty for null), with the
// microseconds suffix for times and date-times.
void ossave_date_text(OsSaveWriter* w, uint8_t type, const void* value, char* out,
                      uint16_t size);
// A number text refitted into at most width characters (out holds width + 1
// bytes): the text itself when it fits, else the number rounded to as many
// significant digits as fit, written fixed or with an exponent ("1.5E+20"),
// whichever is shorter; false, and '*' x width, when no form fits.
bool ossave_fit_number(const char* text, uint16_t width, char* out);
// A decimal as a double through the decimal library (0 without it).
double ossave_decimal_to_double(const void* decimal);
bool ossave_is_number(uint8_t type);
bool ossave_is_date(uint8_t type);
#endif
