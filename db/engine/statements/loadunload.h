// LOAD TABLE and UNLOAD TABLE: a table filled from a text file, a table's
// rows written to one, in the engine's one text format "ascii".
//
// File names name files inside the engine's data folder (the -gl switch;
// by default the folder of the first database file): relative, with '\' or
// '/' between the parts, no "." or ".." part, no symbolic link anywhere on
// the way (each part is opened without following links), so nothing outside
// the folder is ever read or written.  Letter case: a part is used as
// written when that entry exists, else the first entry equal to it without
// regard to case (as every file name of the platform).  Another name is refused with WL002
// (-602, the name and "outside the data folder").  UNLOAD needs DBA
// authority (42501 "unload table" and the table's name), never overwrites a
// file (WL002 with the system's text) and creates at most the last
// directory level of the name inside the folder.
//
// The format: one row per line, lines end at CR or LF (runs of them are one
// line end), lines counted by LF from 1, a final Ctrl-Z ignored; fields
// separated by the delimiter (DELIMITED BY, first character; default ',')
// in column-number order.  QUOTES ON: leading blanks skipped, a field
// starting with ' or " runs to the same quote not doubled (a doubled one is
// one quote), the rest up to the delimiter dropped.  ESCAPES ON: \n is LF,
// \\ a backslash, \xHH the byte.  STRIP ON: trailing blanks of an unquoted
// field dropped.  An unquoted empty or missing field is NULL when the column
// allows it; a quoted field ('' included) is always a text.
//
// LOAD: commit and the DDL bracket, checkpoint, the table with INSERT and
// exclusive use, the commit interlock and the bulk-change mark (rows and
// keys written directly, page images kept for a rollback), rows read and
// inserted, and the end of the DDL bracket: committed, or everything rolled
// back when an error is pending.  A field that does not convert, or an empty
// field for a NOT NULL numeric or date column, fails with 53018 (-157), an
// integer outside its type 22003 (-158), both naming the column and the line
// number; a text longer than its column is cut.
//
// UNLOAD: the rows in primary-key order (ORDER ON) or page order, each line
// ended by CR LF, NULL as nothing.  Texts and binaries: QUOTES ON encloses
// them in single quotes and doubles a quote inside; ESCAPES ON writes LF as
// \n, CR as \x0d, a backslash doubled and, with QUOTES OFF, the delimiter as
// \xHH.  A value the options cannot carry back (a line end with ESCAPES
// OFF, a delimiter unquoted and unescaped) is written as it is and the
// statement ends with the warning 01W50 (SQLCODE 150), its arguments the
// column's name and the row's number (the first such value).  With QUOTES
// OFF an empty text in a column that allows NULL loads back as NULL.
//
// Statuses: WL001 (-601) FORMAT other than "ascii"; WL002 (-602) file not
// opened, read or written; WL003 (-603) a field longer than the line buffer
// (column, line); 57014 (-299) cancelled; 40000 (-300) the checkpoint
// failed, or a column type the format does not carry.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/base/status.h"
#include "engine/sql/stmtrec.h"

#ifdef __cplusplus
extern "C" {
#endif

// The folder of LOAD and UNLOAD's relative file names: -gl, null: the first
// database file's folder (the start-up, server/startup.cpp, sets it).
extern char* engine_data_folder;

struct TableDef;
struct ColumnDef;

#define LOAD_STATUS_NOT_CARRIED SQLSTATE5('0', '1', 'W', '5', '0')  // 150

// The executors of LOAD TABLE (kind 63) and UNLOAD TABLE (kind 64).
void load_table_statement(LoadRecord* body);
void unload_table_statement(LoadRecord* body);

// The data folder: the -gl setting, else the first database file's folder.
// The canonical path (no trailing '/') into the buffer; 0 when there is none.
int16_t load_data_folder(char* buffer, size_t size);
// Opens the name inside the data folder: for reading, or (write) a new file
// that must not exist, its last directory level made when missing.  The
// descriptor, or -1 with the reason (a system error text or "outside the
// data folder") in the buffer.
int load_open_in_folder(const char* name, int16_t write, char* reason, size_t size);

// The table's columns by column number (exactly column_count of them;
// assertions 50701 and 50702 otherwise); the caller frees the array with
// mem_free.
struct ColumnDef** load_column_order(struct TableDef* table);

#ifdef __cplusplus
}
#endif
