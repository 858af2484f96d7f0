// The parameter formatter of the engine's messages.
//
// A message template may hold parameter markers: a percent sign, a digit 1-9
// (the parameter number) and a type marker:
//
//   marker   shows                              kind
//   "!s!"    a NUL-terminated text              LANG_TEXT (1)
//   "!d!"    a 16-bit signed number             LANG_INT16 (2)
//   "!c!"    one character                      LANG_CHAR (3)
//   "!u!"    a 16-bit unsigned number           LANG_UINT16 (4)
//   "!ld!"   a 32-bit signed number             LANG_INT32 (5)
//   "!lu!"   a 32-bit unsigned number           LANG_UINT32 (6)
//   (none)   a text, as "!s!"                   LANG_TEXT_PLAIN (0)
//
// Parameters come as a typed list (LangParam records), parameter n being
// entry n - 1; each carries its own kind, so a template never decides how a
// value is read.  A marker that asks for a number shows the parameter's value
// in the marker's width and sign; a text marker given a number, or a number
// marker given a text, is misuse (assertion box) and shows the parameter as
// its own kind.  In the template's own text a percent sign is dropped and the
// character after it taken literally, a letter n becoming a newline ("%n" is
// a line break, "%%" one percent sign); substituted texts are copied as they
// are.  The result is cut to size - 1 characters and ends with NUL.
//
// Misuse is reported with the message library's assertion box and the
// formatting goes on.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum LangParamKind {
  LANG_TEXT_PLAIN = 0,
  LANG_TEXT = 1,
  LANG_INT16 = 2,
  LANG_CHAR = 3,
  LANG_UINT16 = 4,
  LANG_INT32 = 5,
  LANG_UINT32 = 6,
};

typedef struct LangParam {
  uint8_t kind;  // LangParamKind
  union {
    const char* text;
    int32_t number;    // LANG_INT16, LANG_CHAR, LANG_INT32
    uint32_t unumber;  // LANG_UINT16, LANG_UINT32
  };
} LangParam;

// Formats the template with the parameters into the destination; returns
// the length of the result.
int16_t lang_format(char* destination, int16_t size, const char* template_text,
                    const LangParam* params, uint16_t count);
// The same with every parameter a text.
int16_t lang_format_array(char* destination, int16_t size, const char* template_text,
                          const char* const* texts, uint16_t count);
// Every backslash followed by 'n' becomes one newline; returns the number of
// expansions.
int16_t lang_expand_newlines(char* text);

#ifdef __cplusplus
}

// Parameter records, for callers: LangParam p[] = {lang_s(name), lang_d(n)};
inline LangParam lang_s(const char* t) { LangParam p; p.kind = LANG_TEXT; p.text = t; return p; }
inline LangParam lang_d(int16_t v) { LangParam p; p.kind = LANG_INT16; p.number = v; return p; }
inline LangParam lang_c(char v) { LangParam p; p.kind = LANG_CHAR; p.number = (uint8_t)v; return p; }
inline LangParam lang_u(uint16_t v) { LangParam p; p.kind = LANG_UINT16; p.unumber = v; return p; }
inline LangParam lang_ld(int32_t v) { LangParam p; p.kind = LANG_INT32; p.number = v; return p; }
inline LangParam lang_lu(uint32_t v) { LangParam p; p.kind = LANG_UINT32; p.unumber = v; return p; }
#endif
