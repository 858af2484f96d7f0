// String functions: string, substr, length, left, right, ltrim, rtrim,
// trim, lcase, ucase, repeat, insertstr, locate, ascii, char, soundex and
// similar.
//
// They read their arguments through the storage engine's value readers and
// build their results with its long-value builder (longval.h), so a result
// of 255 bytes or more is a long value (kind 5) that the node owns.  Unless
// a function handles NULL itself, a NULL argument makes the result NULL.
//
// Result sizing of the bind routines: a declared size n above 32766 (or one
// that overflows) becomes 32767 and the node keeps its type; otherwise the
// node becomes varchar (binary when it is long binary) of declared size n.
//
// repeat refuses a result beyond FSTR_LONG_LIMIT bytes (the length a long
// value's 32-bit total may describe within the work table, 2^31 - 1) or a
// length whose product overflows: status 22003, SQLCODE -158 (value out of
// range), and the result stays NULL.
#pragma once
#include <stdint.h>

#include "engine/values/exprbind.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FSTR_LONG_LIMIT 0x7FFFFFFFu


// The node's text: n bytes (a long value from 255 on); valid, not NULL.
void fstr_set_bytes(Value* node, const void* bytes, uint32_t n);
// The n bytes of the image from byte `from` on, as the node's text.
void fstr_set_part(Value* node, uint8_t* image, uint32_t from, uint32_t n);
// Sizes the node's string result by the rule above.
void fstr_size_result(Value* node, uint32_t n);
// 1 for white space (9-13, blank).
int16_t fstr_is_space(uint8_t c);

void fstr_string(Value* node);
void fstr_substr(Value* node);
void fstr_length(Value* node);
void fstr_left(Value* node);
void fstr_right(Value* node);
void fstr_ltrim(Value* node);
void fstr_rtrim(Value* node);
void fstr_trim(Value* node);
void fstr_lcase(Value* node);
void fstr_ucase(Value* node);
void fstr_repeat(Value* node);
void fstr_insertstr(Value* node);
void fstr_locate(Value* node);
void fstr_ascii(Value* node);
void fstr_char(Value* node);
void fstr_soundex(Value* node);
void fstr_similar(Value* node);

#ifdef __cplusplus
}
#endif
