// Display-format masks: formatting date-times, doubles, decimals and texts
// by a compiled mask (kvutil/shformat.h).
#include <math.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <charconv>

#include "kvutil/shdate.h"
#include "kvutil/shformat.h"
#include "kvutil/shintl.h"
#include "win16/module.h"

namespace {

// ---- output and the walk over a compiled mask ----

// The caller's buffer: at most size characters, then the NUL.  Once a
// character does not fit, nothing more is written.
struct ShvOut {
  char* out;
  uint16_t size;
  uint16_t pos = 0;
  bool full = false;
  void put(char c) {
    if (full) return;
    if (pos < size) out[pos++] = c;
    else full = true;
  }
  void puts(const char* s) {
    while (*s && !full) put(*s++);
  }
  void finish() { out[pos] = 0; }
};

enum class ShvLang { kDate, kNumber, kString };

struct ShvLangInfo {
  uint8_t first_marker;
  uint8_t end;
  uint8_t colour;
  uint8_t colour_end;
};

constexpr ShvLangInfo shv_lang(ShvLang lang) {
  return lang == ShvLang::kDate     ? ShvLangInfo{29, 28, 23, 24}
         : lang == ShvLang::kNumber ? ShvLangInfo{27, 18, 10, 11}
                                    : ShvLangInfo{29, 5, 3, 4};
}

// The number of parameter bytes that follow an element code.
int shv_params(ShvLang lang, uint8_t code) {
  if (lang == ShvLang::kDate) return code == 26 ? 1 : 0;
  if (lang == ShvLang::kNumber) return (code >= 5 && code <= 7) || (code >= 19 && code <= 23) ? 2 : 0;
  return 0;
}

// Moves p over one element (with its parameters or colour digits); never
// past the NUL.
const uint8_t* shv_skip_element(ShvLang lang, const uint8_t* p) {
  const ShvLangInfo info = shv_lang(lang);
  uint8_t code = *p++;
  if (code == info.colour) {
    while (*p && *p != info.colour_end) ++p;
    return *p ? p + 1 : p;
  }
  for (int n = shv_params(lang, code); n > 0 && *p; --n) ++p;
  return p;
}

// The section with the marker, found by walking the sections in order (so a
// parameter byte is never taken for a marker); null when the mask has none.
const uint8_t* shv_find_section(ShvLang lang, const uint8_t* mask, uint8_t marker) {
  const ShvLangInfo info = shv_lang(lang);
  const uint8_t* p = mask;
  while (*p) {
    if (*p < info.first_marker || *p > 31) {  // not a section start: look on
      ++p;
      continue;
    }
    if (*p == marker) return p;
    ++p;
    if (lang == ShvLang::kNumber)  // kind and count bytes
      for (int n = 0; n < 2 && *p; ++n) ++p;
    while (*p && *p != info.end) p = shv_skip_element(lang, p);
    if (*p) ++p;
  }
  return nullptr;
}

// The colour digits after an opening colour code; p is moved past the
// closing code (or to the NUL or end byte).
int32_t shv_colour(const uint8_t** p, const ShvLangInfo& info) {
  uint32_t v = 0;
  const uint8_t* q = *p;
  while (*q && *q != info.colour_end && *q != info.end) {
    if (*q >= '0' && *q <= '9') v = v * 10 + static_cast<uint32_t>(*q - '0');
    ++q;
  }
  if (*q == info.colour_end) ++q;
  *p = q;
  return static_cast<int32_t>(v);
}

uint8_t shv_marker(int16_t type, uint8_t value_marker) {
  return type == 1 ? 30 : type == 2 ? 31 : value_marker;
}

// ---- date-times ----

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",
                                   "May",     "June",     "July",      "August",
                                   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

int32_t shv_format_datetime(ShvOut& w, const uint8_t* mask, const ShDateTime* value,
                            int16_t type) {
  const ShvLangInfo info = shv_lang(ShvLang::kDate);
  const uint8_t* p = mask ? shv_find_section(ShvLang::kDate, mask, shv_marker(type, 29)) : nullptr;
  if (!p) return 0;
  ShDateTime v;
  if (value) {
    v = *value;
  } else {
    memset(&v, 0, sizeof v);
    v.year = SHDT_NO_DATE;
    v.hour = SHDT_NO_TIME;
  }
  int32_t colour = 0;
  char num[16];
  // "%d" (width 0), "%2.2d" (2) or "%4.4d" (4) of n.
  auto put_int = [&](int width, long n) {
    char digits[16];
    int k = 0;
    unsigned long u = n < 0 ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    while (k < width) digits[k++] = '0';
    if (n < 0) w.put('-');
    while (k > 0) w.put(digits[--k]);
  };
  for (++p; *p && *p != info.end && !w.full;) {
    uint8_t code = *p;
    const bool date = v.year != SHDT_NO_DATE;
    const bool month_ok = date && v.month <= 11;
    const bool day_ok = date && v.day >= 1 && v.day <= 31;
    const bool time = v.hour >= 0 && v.hour <= 23;
    const int year = 1900 + v.year;
    const int h12 = v.hour % 12 == 0 ? 12 : v.hour % 12;
    switch (code) {
      case 1: month_ok ? put_int(0, v.month + 1) : w.puts("??"); break;
      case 2: month_ok ? put_int(2, v.month + 1) : w.puts("??"); break;
      case 3: w.puts(month_ok ? kShortMonths[v.month] : "??"); break;
      case 4: w.puts(month_ok ? kLongMonths[v.month] : "???"); break;
      case 5: day_ok ? put_int(0, v.day) : w.puts("??"); break;
      case 6: day_ok ? put_int(2, v.day) : w.puts("??"); break;
      case 7: w.puts(month_ok && day_ok ? kShortDays[SHDTDAYOFWEEK(&v)] : "???"); break;
      case 8: w.puts(month_ok && day_ok ? kLongDays[SHDTDAYOFWEEK(&v)] : "??"); break;
      case 9: date ? put_int(2, ((year % 100) + 100) % 100) : w.puts("??"); break;
      case 10: date ? put_int(4, year) : w.puts("????"); break;
      case 11: time ? put_int(0, v.hour) : w.puts("??"); break;
      case 12: time ? put_int(2, v.hour) : w.puts("??"); break;
      case 13: time ? put_int(0, h12) : w.puts("??"); break;
      case 14: time ? put_int(2, h12) : w.puts("??"); break;
      case 15: time && v.minute <= 59 ? put_int(0, v.minute) : w.puts("??"); break;
      case 16: time && v.minute <= 59 ? put_int(2, v.minute) : w.puts("??"); break;
      case 17: time && v.second <= 59 ? put_int(0, v.second) : w.puts("??"); break;
      case 18: time && v.second <= 59 ? put_int(2, v.second) : w.puts("??"); break;
      case 19: w.puts(!time ? "??" : v.hour >= 12 ? "PM" : "AM"); break;
      case 20: w.puts(!time ? "??" : v.hour >= 12 ? "pm" : "am"); break;
      case 21: w.puts(!time ? "?" : v.hour >= 12 ? "P" : "A"); break;
      case 22: w.puts(!time ? "?" : v.hour >= 12 ? "p" : "a"); break;
      case 23: {
        ++p;
        colour = shv_colour(&p, info);
        continue;
      }
      case 25: SHDTNOW(&v); break;
      case 26: {
        int n = p[1];
        if (n == 0) return colour;  // a damaged mask ends here
        if (n > 6) n = 6;
        if (time && v.microseconds >= 0 && v.microseconds <= 999999) {
          snprintf(num, sizeof num, "%6.6ld", static_cast<long>(v.microseconds));
          num[n] = 0;
          w.puts(num);
        } else {
          for (int i = 0; i < n; ++i) w.put('?');
        }
        p += 2;
        continue;
      }
      default:
        if (code >= 32) w.put(static_cast<char>(code));
        break;
    }
    ++p;
  }
  return colour;
}

// ---- numbers ----

// A number as sign, significant digits and decimal exponent (the count of
// digits before the decimal point; negative for leading zeros after it).
struct ShvNumber {
  bool negative = false;
  char digits[48] = "0";  // no leading zeros; "0" for zero
  int count = 1;
  int exponent = 0;
  bool is_zero() const { return digits[0] == '0'; }
  void set_zero() {
    strcpy(digits, "0");
    count = 1;
    exponent = 0;
  }
  void strip_zeros() {
    while (count > 1 && digits[count - 1] == '0') --count;
    digits[count] = 0;
    if (count == 1 && digits[0] == '0') exponent = 0;
  }
  // Rounds to n significant digits, half up (on the magnitude).
  void round_to(int n) {
    if (n < 1) n = 1;
    if (count <= n) return;
    bool up = digits[n] >= '5';
    count = n;
    digits[n] = 0;
    if (up) {
      int i = n - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {  // the carry leaves the first digit
        digits[0] = '1';
        for (int k = 1; k < n; ++k) digits[k] = '0';
        ++exponent;
      }
    }
    strip_zeros();
  }
  // Digit k of the value counted from the first significant one ('0' past
  // the end).
  char at(int k) const { return k >= 0 && k < count ? digits[k] : '0'; }
  // Digit at position k of the integer part (0 = leftmost of exponent digits).
  char integer_digit(int k) const { return at(k); }
  // Fraction digit j (0 = first after the decimal point).
  char fraction_digit(int j) const { return at(exponent + j); }
};

// A double's digits: the 16 of "%.15e", rounded to 15 when they end in 99 or
// 01, trailing zeros dropped.
void shv_double_digits(double v, ShvNumber& n) {
  n.negative = v < 0;
  v = fabs(v);
  if (v == 0) {
    n.set_zero();
    return;
  }
  // The digits of "%.15e", correctly rounded, without the locale's radix.
  char buf[48];
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific, 15);
  *r.ptr = 0;
  int k = 0;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && k < 16) n.digits[k++] = *p;
  n.digits[k] = 0;
  n.count = k;
  n.exponent = (*p ? atoi(p + 1) : 0) + 1;
  if (k == 16 && ((n.digits[14] == '9' && n.digits[15] == '9') ||
                  (n.digits[14] == '0' && n.digits[15] == '1'))) {
    n.round_to(15);
  } else {
    n.strip_zeros();
  }
}

// Rounds to places decimals, half away from zero, with a nudge of one unit in
// the last place so that a value stored just below a half still rounds up.
double shv_round_double(double v, int places) {
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double scale = places >= 0 && places <= 22 ? kPowers[places] : pow(10.0, places);
  double y = v * scale;
  if (!isfinite(y) || fabs(y) >= 4503599627370496.0) return v;  // 2^52: already whole
  double r = y >= 0 ? floor(nextafter(y + 0.5, INFINITY)) : ceil(nextafter(y - 0.5, -INFINITY));
  return r / scale;
}

// What the pre-pass learns of a numeric section.
struct ShvSection {
  const uint8_t* start;  // the marker
  uint8_t marker;
  uint8_t kind;
  int positions;         // picture digit positions
  bool percent = false;
  bool scientific = false;  // no rounding to places: kind 16, a scientific element, or
                            // [GENERAL] for a double
  bool sci_digits = false;  // kind 16 or a scientific element: digits rounded to those shown
  bool general = false;
  bool negative = false;    // the value is below zero, whichever section shows it
  bool has_fraction = false;
  int decimals = 0;         // zeros + hashes of the first fraction element (else 0:
                            // [GENERAL] shows every digit it has)
  int sci_integer = 0;      // zeros + hashes of the first scientific integer element
};

// The section for the value's marker (27 for a missing zero or negative
// section of type 0); false when there is none.
bool shv_numeric_section(const uint8_t* mask, int16_t type, uint8_t value_marker, ShvSection& s) {
  if (!mask) return false;
  uint8_t marker = shv_marker(type, value_marker);
  const uint8_t* p = shv_find_section(ShvLang::kNumber, mask, marker);
  if (!p && type != 1 && type != 2) p = shv_find_section(ShvLang::kNumber, mask, marker = 27);
  if (!p || !p[1] || !p[2]) return false;
  s.start = p;
  s.marker = marker;
  s.negative = value_marker == 28;
  s.kind = p[1];
  s.positions = p[2] - 1;
  s.percent = s.kind == 15;
  s.scientific = s.sci_digits = s.kind == 16;
  for (p += 3; *p && *p != 18; p = shv_skip_element(ShvLang::kNumber, p)) {
    uint8_t c = *p;
    if (c == 13) s.general = true;
    if (c >= 19 && c <= 21) s.scientific = s.sci_digits = true;
    if ((c == 19 || c == 20) && !s.sci_integer && p[1] && p[2]) s.sci_integer = p[1] - 1 + p[2] - 1;
    if ((c == 7 || c == 21) && !s.has_fraction && p[1] && p[2]) {
      s.has_fraction = true;
      s.decimals = p[1] - 1 + p[2] - 1;
    }
  }
  return true;
}

// Writes the chosen section for the number.
int32_t shv_emit_number(ShvOut& w, const ShvSection& s, ShvNumber& n, bool decimal) {
  const ShvLangInfo info = shv_lang(ShvLang::kNumber);
  const ShIntlSettings* intl = shintl_settings();
  const char point = intl->decimal, thousand = intl->thousand;
  // A negative value shown by the first section keeps its minus sign, also
  // when it rounds to zero there ("-0", "-0.00").
  bool minus = (s.negative || (n.negative && !n.is_zero())) && s.marker != 28;
  auto flush_minus = [&] {
    if (minus) w.put('-');
    minus = false;
  };

  // Scientific sections: digits rounded to the shown significant digits.
  int sci_exponent = 0;
  if (s.sci_digits && !n.is_zero()) {
    n.round_to(s.sci_integer + s.decimals);
    sci_exponent = n.exponent - s.sci_integer;
  }
  // Picture sections: the integer digits right-aligned in the positions, or
  // '#' in every position when they do not fit.
  char picture[256];
  if (s.kind == 14) {
    int positions = s.positions < 0 ? 0 : s.positions > 255 ? 255 : s.positions;
    int digits = n.is_zero() || n.exponent < 0 ? 0 : n.exponent;
    for (int k = 0; k < positions; ++k) {
      int from = k - (positions - digits);
      picture[k] = digits > positions ? '#' : from < 0 ? '0' : n.integer_digit(from);
    }
    picture[positions] = 0;
  }
  int picture_pos = 0, fraction_pos = 0, sci_fraction_pos = s.sci_integer;

  int32_t colour = 0;
  const uint8_t* p = s.start + 3;
  while (*p && *p != info.end && !w.full) {
    const uint8_t code = *p;
    const int zeros = shv_params(ShvLang::kNumber, code) && p[1] ? p[1] - 1 : 0;
    const int hashes = shv_params(ShvLang::kNumber, code) && p[1] && p[2] ? p[2] - 1 : 0;
    switch (code) {
      case 2: w.put(sci_exponent < 0 ? '-' : '+'); break;
      case 3: if (sci_exponent < 0) w.put('-'); break;
      case 5:
      case 6: {
        flush_minus();
        int digits = n.is_zero() || n.exponent < 0 ? 0 : n.exponent;
        int shown = digits > zeros ? digits : zeros;
        for (int k = 0; k < shown && !w.full; ++k) {
          int from = k - (shown - digits);
          w.put(from < 0 ? '0' : n.integer_digit(from));
          int right = shown - 1 - k;
          if (code == 5 && thousand && right > 0 && right % 3 == 0) w.put(thousand);
        }
        break;
      }
      case 7: {
        flush_minus();
        for (int j = 0; j < zeros; ++j) w.put(n.fraction_digit(fraction_pos + j));
        int last = 0;  // hashes shown: up to the last nonzero digit
        for (int j = 0; j < hashes; ++j)
          if (n.fraction_digit(fraction_pos + zeros + j) != '0') last = j + 1;
        for (int j = 0; j < last; ++j) w.put(n.fraction_digit(fraction_pos + zeros + j));
        fraction_pos += zeros + hashes;
        break;
      }
      case 9:
        flush_minus();
        if (point) w.put(point);
        break;
      case 10: {
        ++p;
        colour = shv_colour(&p, info);
        continue;
      }
      case 13: {
        flush_minus();
        if (n.is_zero()) {
          w.put('0');
        } else if (decimal || (n.exponent >= -4 && n.exponent <= 16)) {
          if (n.exponent < 1) {
            w.put('0');
            if (point) w.put(point);
            for (int k = 0; k < -n.exponent; ++k) w.put('0');
            for (int k = 0; k < n.count; ++k) w.put(n.digits[k]);
          } else {
            for (int k = 0; k < n.exponent; ++k) w.put(n.at(k));
            if (n.count > n.exponent) {
              if (point) w.put(point);
              for (int k = n.exponent; k < n.count; ++k) w.put(n.digits[k]);
            }
          }
        } else {
          w.put(n.digits[0]);
          if (point) w.put(point);
          if (n.count > 1) {
            for (int k = 1; k < n.count; ++k) w.put(n.digits[k]);
          } else {
            w.put('0');
          }
          char e[16];
          int x = n.exponent - 1;
          snprintf(e, sizeof e, "E%c%d", x < 0 ? '-' : '+', x < 0 ? -x : x);
          w.puts(e);
        }
        break;
      }
      case 19:
      case 20: {
        flush_minus();
        int g = zeros + hashes;
        for (int k = 0; k < g && !w.full; ++k) {
          w.put(n.is_zero() ? '0' : n.at(k));
          int right = g - 1 - k;
          if (code == 19 && thousand && right > 0 && right % 3 == 0) w.put(thousand);
        }
        break;
      }
      case 21: {
        flush_minus();
        auto digit = [&](int j) { return n.is_zero() ? '0' : n.at(sci_fraction_pos + j); };
        for (int j = 0; j < zeros; ++j) w.put(digit(j));
        int last = 0;
        for (int j = 0; j < hashes; ++j)
          if (digit(zeros + j) != '0') last = j + 1;
        for (int j = 0; j < last; ++j) w.put(digit(zeros + j));
        sci_fraction_pos += zeros + hashes;
        break;
      }
      case 22: {
        char e[16];
        snprintf(e, sizeof e, "%0*d", zeros > 12 ? 12 : zeros, sci_exponent < 0 ? -sci_exponent : sci_exponent);
        for (int k = zeros - 12; k > 0; --k) w.put('0');
        w.puts(e);
        break;
      }
      case 23: {
        flush_minus();
        if (s.kind != 14) break;
        for (int k = 0; k < zeros + hashes && picture_pos < s.positions; ++k)
          w.put(picture[picture_pos++]);
        break;
      }
      default:
        if (code >= 32) w.put(static_cast<char>(code));
        break;
    }
    p = shv_skip_element(ShvLang::kNumber, p);
  }
  return colour;
}

// ---- the decimal library, by ordinal ----

struct ShvDecimalLib {
  bool tried = false;
  bool ok = false;
  void* (*zero)(void* out);
  int16_t (*compare)(const void* a, const void* b);
  void* (*from_int)(void* out, int16_t v);
  void* (*mul)(void* out, const void* a, const void* b);
  void* (*round)(void* out, const void* a, int16_t places);
  char* (*to_text)(char* out, const void* a);
  int16_t (*scale)(const void* a);
};

ShvDecimalLib g_decimal;

template <typename F>
bool shv_proc(HINSTANCE h, int ordinal, F& f) {
  f = reinterpret_cast<F>(GetProcAddress(h, MAKEINTRESOURCE(ordinal)));
  return f != nullptr;
}

const ShvDecimalLib* shv_decimal_lib() {
  if (!g_decimal.tried) {
    g_decimal.tried = true;
    HINSTANCE h = LoadLibrary("KVDECML.DLL");
    if (h >= 32) {
      g_decimal.ok = shv_proc(h, 29, g_decimal.zero) && shv_proc(h, 14, g_decimal.compare) &&
                     shv_proc(h, 18, g_decimal.from_int) && shv_proc(h, 6, g_decimal.mul) &&
                     shv_proc(h, 31, g_decimal.round) && shv_proc(h, 3, g_decimal.to_text) &&
                     shv_proc(h, 34, g_decimal.scale);
      if (!g_decimal.ok) FreeLibrary(h);
    }
  }
  return g_decimal.ok ? &g_decimal : nullptr;
}

// Sign, digits and exponent of a decimal's text ("-", digits, ".", digits).
void shv_decimal_digits(const char* text, ShvNumber& n) {
  const char* p = text;
  while (*p == ' ') ++p;
  n.negative = *p == '-';
  if (*p == '-') ++p;
  char all[48];
  int k = 0, integer = 0;
  for (; *p >= '0' && *p <= '9' && k < 47; ++p, ++integer) all[k++] = *p;
  if (*p == '.')
    for (++p; *p >= '0' && *p <= '9' && k < 47; ++p) all[k++] = *p;
  int lead = 0;
  while (lead < k && all[lead] == '0') ++lead;
  if (lead == k) {
    n.set_zero();
    return;
  }
  n.count = k - lead;
  memcpy(n.digits, all + lead, static_cast<size_t>(n.count));
  n.digits[n.count] = 0;
  n.exponent = integer - lead;
  n.strip_zeros();
}

// Text formatting.
int32_t shv_format_string(ShvOut& w, const uint8_t* mask, const char* text, int16_t type) {
  const ShvLangInfo info = shv_lang(ShvLang::kString);
  const uint8_t* p = mask ? shv_find_section(ShvLang::kString, mask, shv_marker(type, 29)) : nullptr;
  if (!p) {
    if (type != 1 && type != 2 && text) w.puts(text);
    return 0;
  }
  int32_t colour = 0;
  const char* next = text;
  for (++p; *p && *p != info.end && !w.full;) {
    uint8_t code = *p;
    if (code == 1) {
      w.put(next && *next ? *next++ : ' ');
    } else if (code == 2) {
      if (text) w.puts(text);
    } else if (code == 3) {
      ++p;
      colour = shv_colour(&p, info);
      continue;
    } else if (code >= 32) {
      w.put(static_cast<char>(code));
    }
    ++p;
  }
  return colour;
}

}  // namespace

extern "C" {

int32_t SHFORMATDATETIME(char* out, uint16_t size, const ShCompiledMask* mask,
                         const ShDateTime* value, int16_t type) {
  if (!out) return 0;
  ShvOut w{out, size};
  int32_t colour = shv_format_datetime(w, mask, value, type);
  w.finish();
  return colour;
}

int32_t SHFORMATDOUBLE(char* out, uint16_t size, const ShCompiledMask* mask, double value,
                       int16_t type) {
  if (!out) return 0;
  ShvOut w{out, size};
  ShvSection s;
  int32_t colour = 0;
  if (isfinite(value) &&
      shv_numeric_section(mask, type, value > 0 ? 27 : value < 0 ? 28 : 29, s)) {
    if (s.general) s.scientific = true;  // all its digits: no rounding to places
    if (s.percent) value *= 100.0;
    if (s.marker == 29) value = 0.0;
    if (!s.scientific) value = shv_round_double(value, s.decimals);
    ShvNumber n;
    shv_double_digits(value, n);
    colour = shv_emit_number(w, s, n, false);
  }
  w.finish();
  return colour;
}

int32_t SHFORMATDECIMAL(char* out, uint16_t size, const ShCompiledMask* mask, const void* value,
                        int16_t type) {
  if (!out) return 0;
  ShvOut w{out, size};
  int32_t colour = 0;
  const ShvDecimalLib* lib = shv_decimal_lib();
  ShvSection s;
  if (lib) {
    uint8_t zero[16], v[16], hundred[16];
    lib->zero(zero);
    if (value) memcpy(v, value, sizeof v);
    else memcpy(v, zero, sizeof v);
    int16_t sign = lib->compare(v, zero);
    if (shv_numeric_section(mask, type, sign > 0 ? 27 : sign < 0 ? 28 : 29, s)) {
      if (s.percent) {
        lib->from_int(hundred, 100);
        lib->mul(v, v, hundred);
      }
      int16_t places = s.scientific || s.general ? lib->scale(v) : static_cast<int16_t>(s.decimals);
      lib->round(v, v, places);
      char text[64];
      text[0] = 0;
      lib->to_text(text, v);
      ShvNumber n;
      shv_decimal_digits(text, n);
      colour = shv_emit_number(w, s, n, true);
    }
  }
  w.finish();
  return colour;
}

int32_t SHFORMATSTRING(char* out, uint16_t size, const ShCompiledMask* mask, const char* text,
                       int16_t type) {
  if (!out) return 0;
  ShvOut w{out, size};
  int32_t colour = shv_format_string(w, mask, text, type);
  w.finish();
  return colour;
}

}  // extern "C"
