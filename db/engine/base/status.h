// Status values and the error reporting of a request.
//
// Every operation of the engine reports its outcome by storing a Status in the
// current Connection, with up to two message arguments: texts that the
// client's message shows in place of its parameters.  This module owns the
// Status type, the connection's argument buffer and the routines that write
// both, and the routines that store a status and unwind the running request
// to its task's recovery frame at once.  It does not decide whether a status
// is worth keeping: callers that must not overwrite a pending error test
// err_pending() first.
//
// Status: one 32-bit value, a packed SQLSTATE.
//
//   bits 31-30  0
//   bits 29-24  first character  - 48
//   bits 23-18  second character - 48
//   bits 17-12  third character  - 48
//   bits 11-6   fourth character - 48
//   bits 5-0    fifth character  - 48
//
// Read as two 16-bit words it is the pair (number, class): the low word is the
// error number, the high word the class; (0x7004, 0x040A) is 42W04.
// (0, 0) is success.  A status is an error when its class is above 8, or when
// its class is 8 and its number is not 0; (0, 8) -- 02000, no row found -- is
// not an error.
//
// Message arguments (kept in the Connection): the texts one after another,
// each ended by NUL; after a clear the buffer holds one empty argument (used
// length 1).  The buffer never grows past a limit: for the system connection
// its capacity of 100 bytes; for a client connection the current database's
// largest heap block, or, when no database is current, the default heap's.
// A text that would pass the limit is cut so that the buffer, its last NUL
// included, stays within it; when not even one character fits nothing is
// written.
//
// Syntax errors raised inside the parser (parse_fail, parse_syntax_error)
// come with the parser, whose state they write.
#pragma once
#include <stdint.h>
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t Status;

// The status of the pair (number, class).
#define STATUS(number, cls) ((Status)(((uint32_t)(uint16_t)(cls) << 16) | (uint16_t)(number)))
#define STATUS_NUMBER(s) ((uint16_t)((s) & 0xFFFF))
#define STATUS_CLASS(s) ((uint16_t)(((s) >> 16) & 0xFFFF))

// The status of a five-character SQLSTATE, as a constant expression.
#define SQLSTATE5(a, b, c, d, e)                                                                   \
  ((Status)((((uint32_t)(a) - 48) << 24) | (((uint32_t)(b) - 48) << 18) | (((uint32_t)(c) - 48) << 12) | \
            (((uint32_t)(d) - 48) << 6) | ((uint32_t)(e) - 48)))

// Statuses of the front end and the ones most callers name.
#define STATUS_OK ((Status)0)
#define STATUS_NOT_FOUND STATUS(0, 0x0008)          // 02000: no row
#define STATUS_SYNTAX_ERROR STATUS(0x7004, 0x040A)  // 42W04: the token text is the argument
#define STATUS_INTERNAL STATUS(0, 0x0400)           // 40000: the text names the failure
#define STATUS_TABLE_NOT_FOUND STATUS(0x7001, 0x050A)

// 1 when the status is an error (class above 8, or class 8 with a number).
int status_is_error(Status s);
// The SQLSTATE of a status: five characters and a NUL into out[6].
void status_sqlstate(Status s, char out[6]);
// The status of a five-character SQLSTATE (e.g. "42W04").
Status status_from_sqlstate(const char* sqlstate);

// ---- Writing the current connection's status and arguments ---------------

// Stores the status (always overwriting a pending one).  A zero status also
// clears the arguments (one empty argument).  Returns the status.
Status err_set(Status s);
// Replaces all arguments by the one text (null: one empty argument), then
// stores the status.
void err_set_text(Status s, const char* text);
// Replaces all arguments by the two texts, then stores the status.
void err_set_texts(Status s, const char* text1, const char* text2);
// Appends the text to the end of the last argument; the status is untouched.
void err_append_argument(const char* text);
// Stores the status; the arguments stay as they are.
void err_set_status_only(Status s);
// Replaces the arguments by the text, stores (0x7004, 0x040A) and sets the
// connection's syntax-error position to the text's length.
void err_set_syntax_error(const char* text);

// A statement's first error is the one the client sees: these store the
// status only while no error is pending, and nothing for a zero status (with
// the one text, or the two texts, as its message arguments).
void stmt_set_status(Status s);
void stmt_set_status_text(Status s, const char* text);
void stmt_set_status_texts(Status s, const char* text1, const char* text2);

// Store the status and unwind the current task to its innermost recovery
// frame with code -1 (task_abort).  They never return: whatever the caller
// holds must be owned by a heap that the unwind target frees.
[[noreturn]] void err_raise(Status s);
// Replaces the arguments by the text, stores (0, 0x0400) and unwinds.
[[noreturn]] void err_raise_internal(const char* text);

// The limit of a client connection's arguments: the largest heap block of
// the current database, or the default heap's when no database is current
// (storage/dbfile.cpp installs it by static initialisation; while unset,
// always the default heap's).
extern uint16_t (*err_block_limit_hook)(void);

// ---- Reading ------------------------------------------------------------
Status err_pending(void);  // the current connection's status
// The n-th argument (0 or 1) of the current connection, "" when it has fewer.
const char* err_argument(int n);

#ifdef __cplusplus
}
#endif
