// Regular expressions: the small pattern language of the script function that
// tests a text against a pattern.
//
// A pattern is compiled once into a program (ShRegExprProgram) in the
// caller's buffer; the matcher runs the program over a text and answers how
// many non-overlapping matches it finds, scanning start positions from the
// first character up to and including the end of the text, continuing at the
// end of each match and stopping after the first match that consumed nothing.
// An empty (or null) text gives 0.  Matching is by bytes (case counts), and
// repetition is greedy with backtracking: the longest run is tried first.
//
// Pattern language:
//   c      the character c              \c    the character c, whatever it is
//   .      any one character            ^     the start of the text
//   $      the end of the text (it consumes nothing)
//   [...]  one character of the set     [^...] one character not in the set
//   x* x+ x?   the element x zero or more, one or more, zero or one times
// In a set, \c is the item c; a '-' between an item and a character other
// than ']' makes a range (the character after '-' may be escaped); a '-'
// first, last or directly after a range is the item '-'; ']' ends the set.
//
// Program (ShRegExprProgram), a byte string of elements:
//
//   code  bytes                  matches
//   1     1, c                   the character c
//   2     2                      the start of the text
//   3     3                      the end of the text
//   4     4                      any one character
//   5     5, n, items            one character in the set
//   6     6, n, items            one character not in the set
//   7/8/9 code, element, 11      the element repeated: 7 zero or more,
//                                8 one or more, 9 zero or one time
//   11    11                     end of the program (or of a repeated element)
//
// Set items are single characters and ranges (the three bytes 10, first,
// last; byte values, inclusive).  n is 1 + the number of item bytes (at most
// 255).  The character 10 as an item is written as the range 10, 10, 10 so
// that no item byte 10 is ever a plain character.  The program ends with 11
// and a NUL.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t ShRegExprProgram;  // first byte of a compiled program

// Element codes of a program.
enum {
  SHRE_CHAR = 1,
  SHRE_START = 2,
  SHRE_END_OF_TEXT = 3,
  SHRE_ANY = 4,
  SHRE_SET = 5,
  SHRE_NOT_SET = 6,
  SHRE_STAR = 7,
  SHRE_PLUS = 8,
  SHRE_QUESTION = 9,
  SHRE_RANGE = 10,
  SHRE_END = 11
};

// Results of SHREGEXPRCMPL.
enum {
  SHREGEXPR_OK = 0,
  SHREGEXPR_NO_ROOM = 1,     // the buffer is too small (grow it and compile again)
  SHREGEXPR_BAD_SET = 2,     // a set is not closed, or the pattern ends in a lone backslash
  SHREGEXPR_SET_TOO_LONG = 3,  // a set has more than 254 item bytes
  SHREGEXPR_EMPTY_SET = 4,   // [] or [^]
  SHREGEXPR_BAD_REPEAT = 5   // '*', '+' or '?' first, after '^' or '$', or after another
};

// The matcher gives up after this many steps (one step is one test of an
// element against a character, or one step back of a repetition), counted
// over the whole text, and answers SHREGEXPR_TOO_COMPLEX.  The same answer
// comes for a program with more than SHREGEXPR_MAX_REPEATS repeated elements
// that are all pending at once.
#define SHREGEXPR_STEP_LIMIT 10000000UL
#define SHREGEXPR_MAX_REPEATS 1024
#define SHREGEXPR_TOO_COMPLEX 0xFFFFu
// The count of matches stops growing here, so it never reads as the answer above.
#define SHREGEXPR_MAX_COUNT 0xFFFEu

// Compiles a NUL-terminated pattern into out, which holds size bytes; every
// byte written, the final 11 and NUL included, needs room.  A null pattern is
// the empty pattern; a null out has no room.  Returns SHREGEXPR_OK or one of
// the codes above.
uint16_t SHREGEXPRCMPL(uint8_t* out, const char* pattern, uint16_t size);

// The number of matches of a compiled program in a NUL-terminated text
// (0 when none, at most SHREGEXPR_MAX_COUNT), or SHREGEXPR_TOO_COMPLEX when
// the step limit was reached.  A caller that asks "at least one match" must
// test for SHREGEXPR_TOO_COMPLEX first.
uint16_t SHREGEXPRMATCH(const char* text, const ShRegExprProgram* program);

#ifdef __cplusplus
}
#endif
