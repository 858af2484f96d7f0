// The statement requests' shared parse steps.
//
// req_parse parses a statement text (a string value's counted image, short
// or long) from a start kind ('s' 115 one statement, 'c' 99 a search
// condition, 'e' 101 an expression) under a recovery frame of the current
// task and frees the parser's work buffers.  On success it returns the root
// of the parse tree, whose heap the caller destroys.  On failure the tree is
// null and: with an error-position out parameter the character offset of
// the error is returned and no status is recorded; otherwise a syntax error
// 42W04 (SQLCODE -131) stores its offset as the connection's row count and
// the status is recorded with the offending token as its argument.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct StatementRecord;

#define REQ_START_STATEMENT 's'
#define REQ_START_CONDITION 'c'
#define REQ_START_EXPRESSION 'e'

// What every statement's parse runs last: a CREATE PROCEDURE without
// result-set columns takes those of its body's CALLs (statements/procexec.cpp
// installs it by static initialisation; while unset, the tree stays as
// parsed).
extern void (*req_parse_statement_hook)(struct StatementRecord* root);

struct StatementRecord* req_parse(uint8_t* text, char start, uint32_t* error_position);
// The same from a NUL-terminated text (made a string value for the parse).
struct StatementRecord* req_parse_text(const char* text, char start);
struct StatementRecord* req_parse_text_at(const char* text, char start, uint32_t* error_position);

#ifdef __cplusplus
}
#endif
