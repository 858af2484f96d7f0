// The unparser: turns parse trees back into SQL text.
//
// The engine stores the text of CHECK conditions and default expressions
// with table definitions, names result columns in DESCRIBE, gives the text
// of statements inside procedures and of option settings for the
// transaction log, and regenerates a statement in either dialect for the
// SQL functions orlenzsql() and transactsql(): Orlenz SQL (the engine's
// own) and Transact SQL.  Each node is written on the line it came from:
// a node's line is the scanner's line when it was built, the line of the
// token after it, so the output moves to a node's line once the node is
// written (a statement's and a query's line, that of their first words,
// before).  Every line passed after the text has begun gets its line end, so
// a text parses back into the same lines; nothing precedes the first line
// that holds something.  The source's comments are written back at the end
// of the line they began on (inside an Orlenz-only section as line comments,
// so that they do not end it).
//
// Text values: the image of a value, built in the default heap: a short
// text (length byte, the characters, NUL) up to 254 characters, the long
// form (longval.h) beyond; release one with unparse_release_text.  The
// constants of the *_value entries are string constant expressions that own
// such a text; release one with unparse_release_constant.
//
// Spacing: keywords, names, numbers, strings, host parameters and the
// closing parenthesis are words: a blank goes before a word when the word
// before it was one; punctuation and operators go without blanks.  So a
// condition reads where a=1 and b<>'x', a list a,b,c, a call f(x ).  A
// '-' written after a '-' gets a blank first, so that the two never read
// back as a comment.  Names that need quotes are written in double quotes,
// strings in single quotes, both with the escapes \n, \\, \xHH for control
// characters and the quote doubled.
//
// GRANT ... IDENTIFIED BY writes UNPARSE_PASSWORD_PLACEHOLDER for every
// password: a password never reaches a text.
//
// Limits: expressions nest at most UNPARSE_DEPTH_LIMIT levels (each level
// is one frame of the walk, about 130 bytes of stack with the sanitizers, so
// the limit fits in 128 KB); deeper trees end the unparse with the unparse
// error, as do node or statement kinds without a text, data types without a
// name, LOCK or ORDER BY values out of range, and a text over 254
// characters while no database is current (its long value would have no
// work table): status (0, 0x0400) with "Error unparsing".
#pragma once
#include <stdint.h>

#include "engine/base/valvec.h"
#include "engine/sql/ptree.h"
#include "engine/values/longval.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UNPARSE_ORLENZ 0
#define UNPARSE_TRANSACT 1

// Flags of the context.
#define UNPARSE_FLAG_BLANK 0x01         // a blank is needed before the next word
#define UNPARSE_FLAG_STATEMENT_FORM 0x04  // a statement written with TRANSACTION switches to Transact SQL
#define UNPARSE_FLAG_CRLF 0x08          // lines end with CR LF

#define UNPARSE_DEPTH_LIMIT 1000
#define UNPARSE_PASSWORD_PLACEHOLDER "********"
#define UNPARSE_ERROR_TEXT "Error unparsing"
#define UNPARSE_SHORT_LIMIT 254

// One unparse; lives on the caller's stack.
typedef struct UnparseContext {
  ValueReader builder;             // the text being built
  uint16_t column;                 // characters on the current output line
  uint16_t indent;                 // indent level (two blanks a level)
  uint16_t orlenz_depth;           // nesting of Orlenz-only sections
  uint16_t output_line;            // current output line, from 1
  CommentRecord* next_comment;     // next stored comment to write, or null
  StatementRecord* comment_owner;  // the statement whose comments are written
  uint16_t flags;
  uint8_t dialect;                 // UNPARSE_ORLENZ or UNPARSE_TRANSACT
  ListNode* variables;             // Transact SQL: declared variable names
  ListNode* parameters;            // Transact SQL: parameters in scope
  uint16_t depth;                  // nesting of the walk
  uint8_t last;                    // the last character written
  uint8_t raise_pending;           // raise the indent after the statement's first word
  uint8_t line_end_pending;        // a line comment ended the line: a line end before the next character
  StatementRecord* root;           // the parse root of the statement (host parameters), or null
} UnparseContext;

// The text of an expression node.
uint8_t* unparse_expression(void* node);
// A string constant holding check(condition ).
Value* unparse_to_value(void* condition);
// The text of the statement in Orlenz SQL (orlenz 1) or Transact SQL
// (orlenz 0); a statement written with TRANSACTION is written in Transact
// SQL either way.
uint8_t* unparse_in_dialect(StatementRecord* statement, int16_t orlenz);
// A string constant holding the text of a statement of a procedure body.
Value* unparse_procedure_statement(StatementRecord* statement);
// A string constant holding set option [user.]name='value' (a null value
// is written as the empty string).
Value* unparse_option_value(const char* name, const char* user, const char* value);

// The text of the system trigger that carries out one referential action
// of a foreign key (CASCADE, SET NULL or SET DEFAULT on update or delete of
// the referenced key), as a string constant:
//   create trigger REFACTION before update of k1,k2 | before delete
//     on owner.primary
//   referencing old as oldkey [new as newkey: update CASCADE]
//   for each row
//   begin
//     update owner.foreign set f1=newkey.k1 | f1=null | f1=<default>, ...
//       (delete CASCADE: delete from owner.foreign)
//     where f1=oldkey.k1 and ...
//   end
// The catalog gives the names (ddl_refaction_texts, fkey.h): the key's
// columns in key order, and for SET DEFAULT each foreign column's default
// parsed from the column's definition, written from its expression nodes so
// that nothing but an expression can reach the text.  Null when the names
// cannot be given (a default that does not parse: its status pending).
#define REFACTION_CASCADE 0
#define REFACTION_SET_NULL 1
#define REFACTION_SET_DEFAULT 2
typedef struct RefactionTexts {
  uint8_t event;  // 'U' update, 'D' delete
  uint16_t action;
  const char* primary_owner;  // null: not qualified
  const char* primary;
  const char* foreign_owner;
  const char* foreign;
  uint16_t count;
  const char** primary_columns;  // the referenced key's columns, in key order
  const char** foreign_columns;  // the foreign columns paired with them
  void** defaults;               // SET DEFAULT: each foreign column's default expression
  void* owned;                   // what the catalog frees
} RefactionTexts;
struct RefActionRequest;
Value* unparse_trigger_definition(const struct RefActionRequest* request);
void unparse_refaction_trigger(UnparseContext* u, const RefactionTexts* texts);
int16_t ddl_refaction_texts(const struct RefActionRequest* request, RefactionTexts* out);
void ddl_refaction_texts_free(RefactionTexts* texts);

// The text as a string constant expression that owns it.
Value* unparse_as_string_constant(uint8_t* text);
void unparse_release_text(uint8_t* text);
void unparse_release_constant(Value* constant);
// Characters of a text value (short or long).
uint32_t unparse_text_length(const uint8_t* text);

// The writers (for the walk and for code that extends it).
void unparse_put_char(UnparseContext* u, uint8_t c);
void unparse_put_token(UnparseContext* u, uint16_t token);
void unparse_put_word(UnparseContext* u, const char* text);
void unparse_put_punct(UnparseContext* u, const char* text);
void unparse_put_name(UnparseContext* u, const char* name);
void unparse_put_variable(UnparseContext* u, const char* name);
void unparse_put_quoted(UnparseContext* u, uint8_t quote, const char* text, uint32_t length);
void unparse_put_escaped(UnparseContext* u, uint8_t quote, const char* text, uint32_t length);
void unparse_put_integer(UnparseContext* u, int32_t value);
void unparse_put_decimal(UnparseContext* u, const uint8_t* decimal);
void unparse_put_datatype(UnparseContext* u, const DataTypeRecord* type);
void unparse_goto_line(UnparseContext* u, uint16_t line);
void unparse_newline(UnparseContext* u);
void unparse_node(UnparseContext* u, void* node);
void unparse_query_specification(UnparseContext* u, SelectNode* query);
void unparse_statement(UnparseContext* u, StatementRecord* statement);
[[noreturn]] void unparse_error(void);

#ifdef __cplusplus
}
#endif
