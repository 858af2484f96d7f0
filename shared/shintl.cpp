// International settings, real-number texts and the library's load and
// unload (kvutil/shintl.h).
#include "kvutil/shintl.h"

#include <ctype.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "win16/module.h"
#include "win16/profile.h"
#include "win16/resource.h"

namespace {

// The one shared copy of the settings: KVUTIL_INTL overwrites it field by field, and the
// real-number functions read its separators on each call. The initial values equal the fallbacks
// that KVUTIL_INTL passes to the profile calls.
ShIntlSettings g_intl = {'.', ',', "$", 0, 2, 0};
HINSTANCE g_instance = 0;

// kvutil's string table: the product sections (module prefix, blank, WIN.INI
// section).
const char kProductKolvane[] = "kv Kolvane";
const char kProductRavelin[] = "rv Ravelin";
const W16Resource kStrings[] = {
    {RT_STRING, MAKEINTRESOURCE(27), kProductKolvane, sizeof kProductKolvane - 1},
    {RT_STRING, MAKEINTRESOURCE(28), kProductRavelin, sizeof kProductRavelin - 1},
};

// The cast matters because isspace is undefined for negative values, which a plain char above 127
// may have.
bool shintl_is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
bool shintl_is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a normalised real-number text is finite.
bool shintl_is_finite(const char* text) {
  // The private "C" locale, made once and kept, makes strtod_l expect the '.' that SHNORMALIZEREAL
  // writes, whatever locale the process has set.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  size_t len = strlen(text);
  char stack[128];
  // Normalising never lengthens a text, so len + 1 bytes are enough. Texts of up to 127 characters
  // stay on the stack.
  char* copy = len < sizeof stack ? stack : static_cast<char*>(malloc(len + 1));
  if (!copy) return false;
  SHNORMALIZEREAL(copy, text);
  char* end = copy;
  double v = c_locale ? strtod_l(copy, &end, c_locale) : strtod(copy, &end);
  // An overflow comes back as infinity: "9e308" passes the exponent limit in SHISVALIDREAL and is
  // caught only here.
  bool finite = end == copy || isfinite(v);  // nothing to convert: nothing overflows
  if (copy != stack) free(copy);
  return finite;
}

int16_t shintl_wep() {
  // The image functions load their libraries on demand; they free them here
  // once they exist.
  return 1;
}

__attribute__((constructor)) void shintl_load() {
  HINSTANCE self = W16RegisterResources(reinterpret_cast<const void*>(&shintl_load), kStrings,
                                        sizeof kStrings / sizeof kStrings[0]);
  if (!self) self = W16ModuleFromAddress(reinterpret_cast<const void*>(&shintl_load));
  // The heap size must not be 0, or shintl_lib_entry returns before it stores the instance and
  // reads the settings.
  shintl_lib_entry(self, 0, 1, nullptr);
}

__attribute__((destructor)) void shintl_unload() { shintl_wep(); }

}  // namespace

extern "C" {

int16_t shintl_lib_entry(HINSTANCE instance, WORD, WORD heap_size, LPSTR) {
  if (heap_size == 0) return 0;
  g_instance = instance;
  KVUTIL_INTL();
  LocalInit(0, 0, heap_size);
  return 1;
}

int16_t WEP(int16_t) { return shintl_wep(); }

const ShIntlSettings* shintl_settings(void) { return &g_intl; }

HINSTANCE shintl_instance(void) { return g_instance; }

int16_t KVUTIL_INTL(void) {
  char buf[10];
  GetProfileString("intl", "sDecimal", ".", buf, sizeof buf);
  // Only the first character counts. A NUL here turns the separator off, since the parsing loops
  // end before they could compare a NUL with it.
  g_intl.decimal = buf[0];
  GetProfileString("intl", "sThousand", ",", buf, sizeof buf);
  g_intl.thousand = buf[0];
  GetProfileString("intl", "sCurrency", "$", g_intl.currency, sizeof g_intl.currency);
  g_intl.currency_position = static_cast<int16_t>(GetProfileInt("intl", "iCurrency", 0));
  g_intl.currency_digits = static_cast<int16_t>(GetProfileInt("intl", "iCurrDigits", 2));
  g_intl.negative_currency = static_cast<int16_t>(GetProfileInt("intl", "iNegCurr", 0));
  return g_intl.negative_currency;
}

// A state machine over the text. With the default separators "-1,234.5e2 " goes through integer,
// fraction, exponent and trailing, then has its value checked for overflow.
int16_t SHISVALIDREAL(const char* text) {
  if (!text || !*text) return 0;
  const char d = g_intl.decimal, t = g_intl.thousand;
  enum { kStart, kInteger, kFraction, kExponent, kTrailing } state = kStart;
  int digits = 0, exp_digits = 0, exponent = 0;
  bool exp_sign = false;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    switch (state) {
      case kStart:
        if (shintl_is_space(c)) break;
        // A sign needs a digit or the decimal separator right behind it, so "-" and "- 5" fail
        // while "-.5" goes on.
        if ((c == '+' || c == '-') && (shintl_is_digit(p[1]) || (p[1] && p[1] == d))) {
          state = kInteger;
        } else if (shintl_is_digit(c)) {
          ++digits;
          state = kInteger;
        } else if (c && c == d) {
          state = kFraction;
        } else {
          return 0;
        }
        break;
      case kInteger:
        // Thousand separators are accepted anywhere in the integer part; their grouping is not
        // checked, so "1,2,3" passes.
        if (shintl_is_digit(c) || (c && c == t)) ++digits;
        else if (c == d) state = kFraction;
        else if (c == 'e' || c == 'E') state = kExponent;
        else if (shintl_is_space(c)) state = kTrailing;
        else return 0;
        break;
      case kFraction:
        if (shintl_is_digit(c)) ++digits;
        else if (c == 'e' || c == 'E') state = kExponent;
        else if (shintl_is_space(c)) state = kTrailing;
        else return 0;
        break;
      case kExponent:
        if (exp_digits == 0 && (c == '+' || c == '-') && !exp_sign) {
          exp_sign = true;  // the exponent's sign, which a digit must follow
        } else if (shintl_is_digit(c)) {
          // Three digits at most keep exponent at or below 999, so the int16_t-sized texts of
          // callers cannot make it overflow.
          if (++exp_digits > 3) return 0;
          exponent = exponent * 10 + (c - '0');
        } else if (shintl_is_space(c) && exp_digits > 0) {
          state = kTrailing;
        } else {
          return 0;
        }
        break;
      case kTrailing:
        if (!shintl_is_space(c)) return 0;
        break;
    }
  }
  if (state == kExponent && exp_digits == 0) return 0;
  // Refuses texts without a digit, such as ".". The limit applies to the exponent's size whichever
  // its sign.
  if (digits == 0 || exponent > 308) return 0;
  return shintl_is_finite(text) ? 1 : 0;
}

// dest needs room for strlen(text) + 1 bytes. It may be text itself, because out never gets ahead
// of p. With the defaults "1,234.5" becomes "1234.5".
int16_t SHNORMALIZEREAL(char* dest, const char* text) {
  if (!dest || !text) return 0;
  const char d = g_intl.decimal, t = g_intl.thousand;
  char* out = dest;
  for (const char* p = text; *p; ++p) {
    if (*p == t) continue;
    *out++ = *p == d ? '.' : *p;
  }
  *out = 0;
  return 1;
}

}  // extern "C"
