// The scanner: turns the text of one SQL statement (or of one stored
// expression or CHECK condition) into tokens for the parser.
//
// It is driven by a 256-entry character-class table, reads the text one byte
// at a time through a value reader, looks words up in the keyword table,
// interns identifiers and string literals as shared name nodes of the parse,
// reads numbers into base-100 decimals and stores the comments it skips with
// the statement, so that the texts of stored procedures keep them.
//
// Token codes (lex_next_token):
//   0 end of text; 1, 2, 3 start selectors (statement, CHECK, expression)
//   127 '='  128 '<>' '!=' '~='  129 '>'  130 '<'  131 '<=' '!>'
//   132 '>=' '!<'  133 '=='  142 '||'
//   136 identifier or double-quoted name   value: interned text (kind 49)
//   137 number with point or exponent, or integer too big for the integer
//       test                                value: the number buffer
//   138 string literal, or a number whose exponent overflowed
//                                           value: NameNode of kind 55, or the
//                                           first piece (kind 56) of a long one
//   139 '?' or ':?'                         value: interned "?" (kind 49)
//   140 ':name'                             value: interned name (kind 49)
//   141 integer                             value: the number buffer
//   256-455 keywords                        value: the keyword's code
//   any other: the character itself; 0xFFFF a token that reached the length
//   limit (the token buffer holds the error text).
//
// Limits: positions (characters read) are 32-bit, so statements of any length
// are read without a wrap.  The token buffer is as large as the current
// database's largest heap block (the default heap's when no database is
// current); a name or number reaching that length less 19 ends the parse
// with "... (identifier too long)", a string literal that long continues as
// a long string of pieces, a comment as further comment records.
//
// A "\x00" escape or a NUL byte (in either quote kind) is refused with
// LEX_STATUS_NUL_ESCAPE: names and constants are NUL-terminated, so a NUL
// would cut them silently.  A NUL byte inside a comment is stored as a
// blank.
#pragma once
#include <stdint.h>

#include "engine/values/decimals.h"
#include "engine/base/status.h"
#include "engine/values/longval.h"

#ifdef __cplusplus
extern "C" {
#endif

struct StatementRecord;

#define TOKEN_END 0
#define TOKEN_SELECT_STATEMENT 1
#define TOKEN_SELECT_CHECK 2
#define TOKEN_SELECT_EXPRESSION 3
#define TOKEN_EQ 127
#define TOKEN_NE 128
#define TOKEN_GT 129
#define TOKEN_LT 130
#define TOKEN_LE 131
#define TOKEN_GE 132
#define TOKEN_EQEQ 133
#define TOKEN_NUMBER 137
#define TOKEN_STRING 138
#define TOKEN_PARAMETER 139
#define TOKEN_HOST_VARIABLE 140
#define TOKEN_INTEGER 141
#define TOKEN_CONCAT 142
#define TOKEN_TOO_LONG 0xFFFF
// The token of a byte 0x80-0xFF outside quotes: a character no grammar rule
// takes (the bytes' own codes are token codes of the parser).
#define LEX_UNUSED_CHARACTER '`'

// The escape "\x00" inside a quoted text: a syntax error naming the escape.
#define LEX_STATUS_NUL_ESCAPE STATUS_SYNTAX_ERROR
#define LEX_NUL_ESCAPE_TEXT "\\x00"
#define LEX_TOO_LONG_TEXT "... (identifier too long)"

// Name node kinds the scanner interns.
#define NAME_KIND_IDENTIFIER 49
#define NAME_KIND_STRING 55
#define NAME_KIND_LONG_STRING 56

// Comment kinds.
#define COMMENT_DASHES 0   // --
#define COMMENT_PERCENT 1  // %
#define COMMENT_SLASHES 2  // //
#define COMMENT_BLOCK 3    // /* */

// One parse.  The scanner's fields come first; the driver's stacks and the
// builders' fields follow.  Lives in the caller's frame.
typedef struct ParserState {
  // Scanner.
  uint32_t token_value;          // the last token's value: a pointer or keyword code
  char* token_buffer;            // buffer_limit bytes of the default heap
  uint16_t token_length;         // bytes in the token buffer
  uint16_t buffer_limit;         // the current database's largest heap block
  uint32_t chars_read;           // characters taken from the text (lookahead included)
  uint32_t text_length;
  struct StatementRecord* root;  // owns every node of the parse
  Status error;                  // error status of the parse
  uint16_t token_line;           // line on which the current token began
  uint16_t line_counter;         // starts at 1, counts line ends
  uint8_t flags;                 // bit 0: a CR LF line end was met
  uint8_t lookahead;             // the next character (NUL at the end)
  uint8_t reader_open;
  uint8_t at_end;                // 1 when the lookahead NUL is the end of the text
  ValueReader reader;            // over the statement text
  const uint8_t* run;            // bytes of the text not yet taken
  uint32_t run_left;
  uint8_t number[DEC_MAX_BYTES]; // value of the last number token
  // Driver (parser.h).
  uint32_t* values;              // value stack (32-bit values)
  int16_t* states;               // state stack
  uint16_t stack_entries;        // entries both stacks hold
  uint16_t stack_top;            // entries in use
  // Builders (ptree.h).
  void* calls;                   // CALL records of the parse, in order
  void* trigger_correlation;     // REFERENCING names of the trigger being parsed
  uint16_t temp_table_flags;     // flags the table definition being parsed asks for
  uint16_t reserved2;
} ParserState;

#define LEX_FLAG_CRLF 0x01

// Builds the character-class table (once; lex_begin builds it when needed).
void lex_init_char_classes(void);
// The class of a character (table above).
uint8_t lex_char_class(uint8_t c);
// Opens the text (a value image: short or long) and puts the start selector
// into the lookahead: 's' 1, 'c' 2, 'e' 3.  Returns 1.
int16_t lex_begin(ParserState* state, uint8_t* text, char start);
// The next token code.
uint16_t lex_next_token(ParserState* state);
// Frees the token buffer and closes the reader.  Returns 1.
int16_t lex_end(ParserState* state);
// The largest heap block of the current database (the default heap's when
// none is current): the size of the token buffer.
uint16_t lex_buffer_limit(void);

#ifdef __cplusplus
}
#endif
