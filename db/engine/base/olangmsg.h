// The engine's message library: the language DLL and messages by number.
//
// The engine holds almost no user-visible text of its own: every message is
// fetched by number from the language DLL named in OSQL.INI (Windows folder,
// section "Orlenz SQL 4.0": Language, a two-letter code, default "en";
// LangDLL, the DLL's file name, default "ol40" + language + ".dll") and then
// formatted with numbered, typed parameters (olangfmt.h).  The DLL is loaded
// on the first lookup and kept; its text entries are called with a 32-bit
// message number, the buffer, a 32-bit buffer size (256) and the 16-bit
// value 3:
//
//   int16_t GetMiscLangStr(uint32_t number, char* buffer, uint32_t size, uint16_t three);
//   int16_t GetRawSQLErrMsg(uint32_t number, char* buffer, uint32_t size, uint16_t three);
//   int16_t GetRawODBCErrMsg(uint32_t number, char* buffer, uint32_t size, uint16_t three);
//   int16_t ODBCDialogBoxParam(uint32_t dialog, uint16_t owner, void* procedure,
//                              int32_t parameter, uint16_t three);
//
// They return the length of the text written (0 for an unknown number, the
// buffer then holding "").
//
// Without the DLL or an entry the boxes "Unable to load OSQL language DLL"
// and "OSQL language DLL version mismatch" are shown and messages come out
// empty.  The library's own memory routines end the program with "Out of
// Memory" (exit code 1) when the host has none.
#pragma once
#include <stdint.h>
#include "win16/types.h"
#include "win16/dosrt.h"
#include "engine/base/olangfmt.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LANG_INI_FILE "OSQL.INI"
#define LANG_INI_SECTION "Orlenz SQL 4.0"
#define LANG_TEXT_SIZE 256

typedef int16_t (*LangTextEntry)(uint32_t number, char* buffer, uint32_t size, uint16_t three);

// The DLL's instance handle (loads it on first use; below 32: not loaded).
HINSTANCE lang_load_dll(void);
// An entry of the DLL, or null (after the box) when there is none.
FARPROC lang_get_entry(const char* name);
void lang_unload(void);

// The raw text of a message (GetMiscLangStr), of an SQL error and of an ODBC
// error into the buffer; the length, 0 (buffer untouched) without the entry.
int16_t lang_get_text(uint32_t number, char* buffer, uint16_t size);
int16_t lang_get_sql_error_text(uint32_t number, char* buffer, uint16_t size);
int16_t lang_get_odbc_error_text(uint32_t number, char* buffer, uint16_t size);

// Formats message `number` with the parameters into the destination (the
// raw text's "\n" sequences become newlines first); returns the length.
int16_t lang_format_message(uint32_t number, char* destination, int16_t size,
                            const LangParam* params, uint16_t count);
// The same into a 256-byte destination.
int16_t lang_format_into256(char* destination, uint32_t number, const LangParam* params,
                            uint16_t count);

// The text of a file layer's code (0, or a file error FILE_ERR_BAD_HEADER
// 35536 .. 35547 of fileerr.h; the code is taken as 16 bits, so -30000 is
// 35536), formatted with the one parameter; any other code is a run-time
// library error number (lang_dos_error_text).  Returns the length.
int16_t lang_file_error_text(int32_t code, char* destination, int16_t size, LangParam param);
// The raw text of a DOS error code into a 256-byte destination.
int16_t lang_dos_error_text(int32_t code, char* destination);

// A date by picture: runs of 1-4 'd', 'm' or 'y', "literal text", other
// characters copied; another letter fails (empty text, 0).
typedef struct LangDate {
  uint16_t year;
  uint8_t month;    // 1-12
  uint8_t day;      // 1-31
  uint8_t weekday;  // 0 Sunday - 6 Saturday
} LangDate;
int16_t lang_format_date(char* destination, int16_t size, const LangDate* date, const char* picture);
// Copies the text, adds a newline when it has none at its end, then appends
// messages 6378 and 6379 while room remains; returns the length.
int16_t lang_append_notes(const char* text, char* destination, int16_t size);

// The assertion box of the library's misuse checks: "<message>\nfile '<source>'
// at line #<line>.\nContinue?", caption "Assertion Failure" for kind 1, else
// "Non-fatal Assertion Failure", Yes/No.  1 when answered Yes.
int16_t lang_assert_box(const char* message, const char* source_file, int16_t line, int16_t kind);

// Host memory of the library; no memory: "Out of Memory", exit code 1.
void* lang_alloc(uint32_t size);   // 0 gives null
void* lang_alloc_zeroed(uint32_t size);
void* lang_realloc(void* block, uint32_t size);  // null allocates, 0 frees
void lang_free(void* block);       // null ignored
void* lang_dup(const void* block, uint32_t size);  // null gives null

// System tests.
// The run-time library's file status of a path with the system's
// critical-error box held back during the call: 0, or -1 (dos_errno set).
int16_t engine_stat_quiet(const char* path, DosStat* status);
// 1 when the character lies outside 32-126, 128-154, 160-167, 181-183,
// 208-216 and 224-238.
int16_t lang_is_unprintable(int ch);
int16_t engine_on_windows_nt(void);
int16_t lang_windows_enhanced(void);
int16_t lang_dos_version_20(void);
int16_t lang_windows_399(void);

#ifdef __cplusplus
}
#endif
