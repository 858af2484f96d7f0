// The parser driver: a table-driven LALR(1) parser over the scanner's
// tokens, and the syntax-error routines of the parse.
//
// The tables (parse_tables.cpp) are generated at build time from the grammar
// file sqlgrammar.y by tools/sqlgram: rule numbers, the rule enum
// (sqlgrammar_rules.h) and parse_reduce's dispatch come from that one file.
//
// Table encoding, all 16-bit signed: a comb of PT_SIZE slots, check[] and
// next[].  The row of state s for symbol x is slot s + x, which belongs to
// the row when 0 <= s + x < PT_SIZE and check[s + x] == x.  Symbols: tokens
// 0-455, 456 the state's default action, 457 a default-row link (a state
// whose row supplies what this row lacks; links may chain), nonterminals from
// 458.  Entries: 3 accept (no state sits at offset 3); below PT_SIZE a shift
// to that state; PT_SIZE + r a reduction of rule r; PT_NONE (PT_SIZE + the
// rule count) no action (hides a linked entry; as a default: error).
//
// Limits: both stacks start with 50 entries and grow by 50; they may not
// reach the current database's largest heap block (the default heap's when
// none is current) for the value stack, i.e. at most about 1000 entries at
// 4096-byte pages and 110 at 512: "parse stack overflow" beyond.
#pragma once
#include <stdint.h>

#include "engine/sql/scanner.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PARSE_STACK_STEP 50

// The generated tables.
extern const int16_t pt_check[];
extern const int16_t pt_next[];
extern const int16_t pt_rule_length[];
extern const int16_t pt_rule_lhs[];
extern const int16_t pt_size;
extern const int16_t pt_rules;
extern const int16_t pt_start;
extern const char* const pt_rule_text[];  // the rule as written, for tests
#define PT_ACCEPT 3
#define PT_DEFAULT_SYMBOL 456
#define PT_LINK_SYMBOL 457
#define PT_FIRST_NONTERMINAL 458

// 0 accepted, 1 stopped without acceptance; an error unwinds (code -1) with
// the parser state's error set.
int16_t parse_statement(ParserState* state);
// The actions: the value of rule's left-hand side; slot is the value of its
// first right-hand-side symbol (for an empty rule: the slot that receives the
// result).  Generated.
uint32_t parse_reduce(ParserState* state, int16_t rule, uint32_t* slot);

// Stores the status as the parse's error, the text (if any) in the token
// buffer, and unwinds with code -1.
[[noreturn]] void parse_fail(ParserState* state, Status status, const char* text);
// A syntax error with the text, or at the current token (text 5656 at the
// end of the statement).
[[noreturn]] void parse_syntax_error(ParserState* state, const char* text);

// The parse entry's steps (the request layer's): opens the text, creates
// the root, runs the parse under a recovery frame, frees the stacks and the
// scanner.  On success the root (the caller destroys its heap); on failure
// null, with the error stored in the current connection (status, the token
// text as argument, the syntax-error position).
StatementRecord* parse_text(uint8_t* text, char start, uint32_t* error_position);

#ifdef __cplusplus
}
#endif
