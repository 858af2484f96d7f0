// fnstrings: the built-ins that inspect and build texts: Asc, Char, Fill,
// Left, LeftTrim, Len, Lower, Match, Mid, Pos, Replace, Right, RightTrim,
// Space, Trim, Upper (handlers fn_bi_<name>, declared in fn/fnbuiltin.h).
//
// Texts are zero-terminated single-byte strings read in place; positions and
// counts are 1-based longs.  Blank means the space (32) only.  Every text
// result is a new block of the result pool; a null result is the empty text
// with the null bit.  Space and Fill refuse a count of 60001 and more (Space)
// or 65535 and more (Fill) with run-time error 516 and give the empty text
// (not null); every other bad count or position is clamped.
#pragma once
#include "fn/fnbuiltin.h"

// The program buffer of a pattern grows by doubling until the compiler has
// room; 1 when the text holds at least one match, 0 for an empty text or
// pattern, a refused pattern, or a match too complex to finish.
#ifdef __cplusplus
extern "C" {
#endif
int16_t fn_text_matches(StgContext* storage, const char* text, const char* pattern);
#ifdef __cplusplus
}
#endif
