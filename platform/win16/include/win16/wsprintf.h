// USER's formatted output: wsprintf and wvsprintf.
//
// Directives: %[flags][width][.precision][size]conversion.
//   flags      "-" left-justify, "0" pad with zeros, "#" 0x/0X before a
//              nonzero hexadecimal number, "+" and " " a sign place for
//              signed numbers
//   width      digits, or "*" for an int argument (negative: left-justify)
//   precision  digits, or "*": the least digits of a number, the most
//              characters of a text, the digits of e/f/g
//   size       "l" a 32-bit number; "h", "F", "N" and "L" are accepted and
//              change nothing
//   conversion d i (signed), u, x X (hexadecimal), c (a character), s (a
//              text; a null pointer prints "(null)"), p (an address, 8
//              upper-case hexadecimal digits), e E f g G (a double), % (itself)
// %n is refused: nothing is written through an argument, the output is the
// empty text and the result -1.  Any other conversion character is copied as
// it stands and takes no argument.
//
// Arguments are read from an i386 argument area, as a C caller's variadic
// arguments lie on the stack (wsprintf's own "...", or the va_list pointer
// handed to wvsprintf): every integer argument takes 4 bytes (a C int, short
// or char is widened to 32 bits), a pointer 4 and a double 8.  As on Windows,
// where an int is 16 bits, %d %i %u %x %X and %c use the low 16 bits of their
// argument (so -1 prints 65535 with %u and FFFF with %X); with "l" they use all
// 32.  Widths and precisions are at most 32767.
//
// wvsprintf and wsprintf write at most 1024 bytes with the NUL, as Windows
// does, and return the characters written.  wvsnprintf (a call of this
// platform only) takes the buffer size, writes at most size - 1 characters
// and a NUL (nothing for size 0) and returns the length of the whole text, so
// that a caller can measure first.
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WSPRINTF_LIMIT 1024

int16_t wvsprintf(LPSTR out, LPCSTR format, const void FAR* args);
int16_t wsprintf(LPSTR out, LPCSTR format, ...);
int32_t wvsnprintf(LPSTR out, uint32_t size, LPCSTR format, const void FAR* args);

#ifdef __cplusplus
}
#endif
