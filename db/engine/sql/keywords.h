// The keyword table of the SQL language: 206 reserved words.
//
// It maps a word of the statement text to its token code for the scanner,
// gives the unparser the text of a keyword token, and decides whether a name
// must be quoted when it is written back into SQL text.
//
// Token codes: entry i of the table (from 0) yields 250 + i, except entries
// 0-5, synonyms that yield the token of another entry (dec -> decimal 302,
// int -> integer 300, character -> char 299, options -> option 326,
// subtrans -> subtransaction 361, reference -> references 346).  Keyword
// tokens therefore run from 256 (select) to 455 (strip); a word that is no
// keyword is an identifier (136).
//
// Lookup hashes a word into 32 buckets and moves a hit to the front of its
// bucket; lookups never yield, so the shared buckets need no lock on the
// engine's cooperative tasks.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOKEN_IDENTIFIER 136
#define TOKEN_FIRST_KEYWORD 256  // select
#define TOKEN_LAST_KEYWORD 455   // strip
#define KW_COUNT 206

// Builds the buckets; called once at engine start-up (a lookup before it
// builds them itself).
void kw_init(void);
// The token code of the word of that length, or 136 when it is no keyword.
// Upper-case letters are folded.
int16_t kw_lookup(const char* text, int16_t length);
// Copies the keyword's lower-case text, NUL included, into the buffer (at
// least 15 bytes); valid for codes 256-455 (another code writes "").
void kw_text(int16_t token, char* buffer);
// 1 when the name must be written in double quotes in SQL text: it is empty,
// longer than 128 characters, starts with a digit, holds a character other
// than a letter, a digit, '_', '#', '@' or '$', or is a keyword.
int16_t lex_needs_quotes(const char* name);
// 1 for a letter, a digit, '_', '#', '@' or '$'.
int16_t lex_is_name_char(int ch);

#ifdef __cplusplus
}
#endif
