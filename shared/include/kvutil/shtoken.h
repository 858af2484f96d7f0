// Tokenizer for source-form text: words, numbers, quoted strings, dates and
// times, brackets and operators, with comments skipped, lines and columns
// counted, and "#include name" directives.
//
// The caller asks for a token of a given kind: SHTOKEN hands the next token
// over when it is of that kind and leaves it to be read again otherwise.  A
// token is scanned only when one is asked for and none is pending; up to five
// tokens can be pushed back (SHTOKENREJECT) and come back last first.
//
// Token kinds (SHTOKEN_*):
//
//   kind  token
//   0     word: a letter, then letters, digits, '#', '$', '_'; a period
//         followed by a letter or digit continues the word unless
//         period_ends_word is set
//   1     operator: a run that begins with any character having no token of
//         its own and goes on over every character except letters, digits,
//         blank, tab, CR, LF, quotes, ( ) , . { }, NUL and a "/*" or "//"
//   2     '`'
//   3     integer: digits
//   4     real: digits with '.' and/or an exponent (e or E, optional sign,
//         digits), or '.' followed by digits
//   5     string between double quotes or apostrophes, '~' escapes resolved
//   6-9   '.', ':', '(', ')'
//   11    end of the text (empty text; asked again, it comes again)
//   12-13 '{', '}'
//   14    '#' followed by digits; the token text is the digits
//   15    date "yyyy-mm-dd"
//   16    time "h:mm:ss" (one to three hour digits), optionally followed by
//         '.' or ':' and digits
//   17    date and time "yyyy-mm-dd hh:mm:ss", the same optional fraction
//   18    error: an unterminated string or comment, a bad escape, a date or
//         time of the wrong shape or that SHDTPARSE refuses, a token longer
//         than the token buffer can grow, a directive other than #include,
//         an #include without a name, or sources nested deeper than
//         SHTOKEN_MAX_SOURCES
//   19    (request only) the rest of the text, every source to its end
//
// String escapes: ~~ ~a(7) ~b(8) ~f(12) ~n(10) ~r(13) ~t(9) ~v(11) ~? ~" ~'
// ~\ ; ~h or ~H and two hex digits; ~o or ~O and three octal digits; ~ and
// three decimal digits, the first 0, 1 or 2.  A numeric escape must give 1 to
// 255 and have all its digits, else the token is an error.  '~' followed by
// any other character keeps both characters.
//
// Comments "/* ... */" and "// ... end of line" are skipped, as are blanks,
// tabs and carriage returns; a line feed counts a line and sets the column to
// 0; every other character read moves the column on.  The column is the
// number of characters read on the current line (0-based position of the
// character the scanner stands on).
//
// "#include", then anything up to a letter or digit on the same line, then a
// name running to the next blank, tab or line break, starts a new input source
// of that name with no text of its own, so that reading returns at once to the
// including text; the directive yields no token.  No token spans two sources.
// SHTOKENLINE, SHTOKENCOLUMN and SHTOKENFILE answer for the source being read.
//
// Token value (ShTokenValue): a block of the scanner's context and pool, a
// 32-bit reference count (1 when made) followed by the text and its NUL.
// Whoever takes a value owns that reference; a reference is released by
// decrementing the count and freeing the block (KVSTG_FREE) when it reaches 0.
//
// Scanner record (ShTokenScanner, packed, 310 bytes, from the caller's pool):
//
//   off  size  field
//   0    4     context: StgContext of every block of the scanner
//   4    4     pool
//   8    4     buffer: token text buffer
//   12   2     capacity of the buffer: 255 at first, grown by 100 bytes when
//              full, never past 65455 (a longer token is an error)
//   14   2     length of the text in the buffer
//   16   2     top: index of the last pushed-back token, -1 when none
//   18   2     depth: index of the source being read (0: the scanner's text)
//   20   1     current: the character the scanner stands on
//   21   1     next: the one after it (0 at the end of the source)
//   22   2     period_ends_word: 0 after SHTOKENINIT; set it to make a period
//              end a word
//   24   30    pushed: 5 x {value (4), kind (2)}
//   54   256   sources: 16 x {position (4): the current character; text (4):
//              the source's own copy, freed with it; column (2); line (2),
//              from 1; name (4): a copy of the include name, null for the
//              scanner's text}
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "kvutil/kvstg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SHTOKEN_ANY = -1,  // SHTOKENCHECK only: whatever comes next
  SHTOKEN_WORD = 0,
  SHTOKEN_OPERATOR = 1,
  SHTOKEN_BACKQUOTE = 2,
  SHTOKEN_INTEGER = 3,
  SHTOKEN_REAL = 4,
  SHTOKEN_STRING = 5,
  SHTOKEN_PERIOD = 6,
  SHTOKEN_COLON = 7,
  SHTOKEN_LPAREN = 8,
  SHTOKEN_RPAREN = 9,
  SHTOKEN_END = 11,
  SHTOKEN_LBRACE = 12,
  SHTOKEN_RBRACE = 13,
  SHTOKEN_HASHNUMBER = 14,
  SHTOKEN_DATE = 15,
  SHTOKEN_TIME = 16,
  SHTOKEN_DATETIME = 17,
  SHTOKEN_ERROR = 18,
  SHTOKEN_REST = 19
};

#define SHTOKEN_PUSHBACK_MAX 5
#define SHTOKEN_MAX_SOURCES 16  // the scanner's text and 15 nested includes
#define SHTOKEN_BUFFER_START 255
#define SHTOKEN_BUFFER_STEP 100
#define SHTOKEN_BUFFER_MAX 65455  // 255 + 100 * k, the last that fits 16 bits

#pragma pack(push, 1)
typedef struct ShTokenValue {
  int32_t refs;  // references held; the block is freed when it reaches 0
  char text[1];  // the token text and its NUL (as long as the text)
} ShTokenValue;

typedef struct ShTokenPushed {
  ShTokenValue* value;
  int16_t kind;
} ShTokenPushed;

typedef struct ShTokenSource {
  const char* position;  // the current character of this source
  char* text;            // the source's text, owned by the scanner
  uint16_t column;       // characters read on the current line
  uint16_t line;         // from 1
  char* name;            // include name (owned), null for the scanner's text
} ShTokenSource;

typedef struct ShTokenScanner {
  StgContext* context;
  StgPoolId pool;
  char* buffer;
  uint16_t capacity;
  uint16_t length;
  int16_t top;
  int16_t depth;
  char current;
  char next;
  int16_t period_ends_word;
  ShTokenPushed pushed[SHTOKEN_PUSHBACK_MAX];
  ShTokenSource sources[SHTOKEN_MAX_SOURCES];
} ShTokenScanner;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ShTokenValue) == 5, "token value header");
static_assert(sizeof(ShTokenPushed) == 6, "pushed token");
static_assert(sizeof(ShTokenSource) == 16, "input source");
static_assert(sizeof(ShTokenScanner) == 310, "token scanner");
static_assert(offsetof(ShTokenScanner, capacity) == 12 && offsetof(ShTokenScanner, top) == 16 &&
                  offsetof(ShTokenScanner, depth) == 18 && offsetof(ShTokenScanner, current) == 20 &&
                  offsetof(ShTokenScanner, period_ends_word) == 22 &&
                  offsetof(ShTokenScanner, pushed) == 24 && offsetof(ShTokenScanner, sources) == 54,
              "token scanner layout");
#endif

// A scanner over a copy of text (null: empty), in the context and pool,
// standing on the first character, line 1, column 0.  Never null (allocation
// exhaustion unwinds as the context says).
ShTokenScanner* SHTOKENINIT(StgContext* ctx, StgPoolId pool, const char* text);
// The next token's value when its kind equals kind (the token is consumed and
// the caller owns the value), else null (the token stays).  Kind 19 with no
// token pending gives the rest of the text as one value.
ShTokenValue* SHTOKEN(ShTokenScanner* scanner, int16_t kind);
// 1, and the next token consumed (its value released), when its kind equals
// kind or kind is -1; else 0.
int16_t SHTOKENCHECK(ShTokenScanner* scanner, int16_t kind);
// Pushes a token back so that it is read next; the scanner takes the value.
// 1, or 0 when five tokens are pushed back already (or value is null): then
// nothing changes and the value stays the caller's.
int16_t SHTOKENREJECT(ShTokenScanner* scanner, ShTokenValue* value, int16_t kind);
// Line (from 1), column (from 0) and name of the source being read; the name
// is "" for the scanner's own text.
uint16_t SHTOKENLINE(ShTokenScanner* scanner);
uint16_t SHTOKENCOLUMN(ShTokenScanner* scanner);
const char* SHTOKENFILE(ShTokenScanner* scanner);
// Releases the pushed-back values, frees the sources, the buffer and the
// scanner; null is ignored.
void SHTOKENEND(ShTokenScanner* scanner);

#ifdef __cplusplus
}
#endif
