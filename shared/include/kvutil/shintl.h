// International settings and real-number texts.
//
// kvutil reads the [intl] section of WIN.INI once at load (and again on
// request, KVUTIL_INTL) into library-wide settings that number parsing and
// formatting use, and checks and normalises real-number texts by them.  None
// of this is reentrant: the settings are shared by every task.
//
// Settings ([intl] key, default; texts are read into a 10-byte buffer):
//   decimal separator   sDecimal     "."   its first character (0 when empty)
//   thousands separator sThousand    ","   its first character (0 when empty)
//   currency symbol     sCurrency    "$"   up to 9 characters
//   currency position   iCurrency    0
//   currency digits     iCurrDigits  2
//   negative currency   iNegCurr     0
//
// A real-number text (SHISVALIDREAL), with d and t the decimal and thousands
// separators: optional white space; an optional sign directly before a digit
// or d; digits and t; optionally d and digits; optionally "e" or "E", an
// optional sign and 1 to 3 digits whose value is at most 308; optional white
// space.  At least one digit (or t) must stand before the exponent, and the
// value must be finite: a text whose number overflows a double (9e308) is not
// a real.
#pragma once
#include <stdint.h>

#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShIntlSettings {
  char decimal;               // sDecimal, first character
  char thousand;              // sThousand, first character
  char currency[10];          // sCurrency
  int16_t currency_position;  // iCurrency
  int16_t currency_digits;    // iCurrDigits
  int16_t negative_currency;  // iNegCurr
} ShIntlSettings;

// Re-reads the six settings; returns the negative currency format.
int16_t KVUTIL_INTL(void);
// 1 when the text is a real number by the settings, else 0 (also for a null
// or empty text).
int16_t SHISVALIDREAL(const char* text);
// Copies the text, dropping every thousands separator and turning every
// decimal separator into "."; 1 (0 for a null argument).  The destination
// needs the text's length + 1 bytes.
int16_t SHNORMALIZEREAL(char* dest, const char* text);
// Unload: frees the libraries that the image functions loaded on demand.
int16_t WEP(int16_t exit_type);

// Inside kvutil.  The library entry, run at load: 0 when the heap size is 0;
// otherwise keeps the instance handle, reads the settings and sets up the
// local heap: 1.
int16_t shintl_lib_entry(HINSTANCE instance, WORD data_segment, WORD heap_size, LPSTR command_line);
const ShIntlSettings* shintl_settings(void);
HINSTANCE shintl_instance(void);  // kvutil's instance handle, kept at load

#ifdef __cplusplus
}
#endif
