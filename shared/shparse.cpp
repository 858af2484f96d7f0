// The printf directive parser of the trace output.
#include "kvutil/shdebug.h"

namespace {
constexpr int16_t kMaxField = 32767;

// Moves the caller's pointer past the digits; no digits give 0. Capping inside the loop keeps v
// below 327680, so a long run of digits cannot overflow.
int16_t shparse_digits(const char*& p) {
  int32_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > kMaxField) v = kMaxField;
  }
  return static_cast<int16_t>(v);
}
}  // namespace

// Each output pointer may be null. "%-08.3lf" gives the minus flag, pad '0', width 8, precision 3,
// size 'l' and conversion 'f', and returns the position behind the 'f'.
extern "C" const char* SH_PARSE_PCT(const char* p, uint16_t* flags, char* pad, char* size,
                                    int16_t* width, int16_t* precision, char* conversion) {
  uint16_t f = SH_PCT_WIDTH_GIVEN;
  char pd = ' ', sz = ' ', conv = 0;
  int16_t w = 0, pr = 1;
  if (p && *p == '%') ++p;
  if (p) {
    for (;; ++p) {
      if (*p == '0') {
        pd = '0';
      } else if (*p == '+') {
        f = static_cast<uint16_t>((f | SH_PCT_PLUS) & ~SH_PCT_BLANK);
      } else if (*p == ' ') {
        if (!(f & SH_PCT_PLUS)) f |= SH_PCT_BLANK;
      } else if (*p == '-') {
        f |= SH_PCT_MINUS;
      } else if (*p == '#') {
        f |= SH_PCT_ALTERNATE;
      } else {
        break;
      }
    }
    if (*p == '*') {
      // A cleared flag tells the caller that the width comes from an argument; w stays 0.
      f = static_cast<uint16_t>(f & ~SH_PCT_WIDTH_GIVEN);
      ++p;
    } else {
      w = shparse_digits(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        pr = 0;
        ++p;
      } else {
        pr = shparse_digits(p);
      }
    }
    if (*p == 'l' || *p == 'F' || *p == 'L' || *p == 'N' || *p == 'h') sz = *p++;
    conv = *p;
    // At the end of the text the pointer stays on the NUL, so a caller's loop cannot run past it.
    if (conv) ++p;
  }
  if (flags) *flags = f;
  if (pad) *pad = pd;
  if (size) *size = sz;
  if (width) *width = w;
  if (precision) *precision = pr;
  if (conversion) *conversion = conv;
  return p;
}
