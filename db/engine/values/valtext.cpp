// Value text (see valtext.h).
#include "engine/values/valtext.h"

#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/values/decimals.h"
#include "engine/base/typeops.h"

namespace {

// Rounds the digit string to k digits (k >= 1): a next digit of 5 or more
// raises the last kept one, carrying through nines; all nines become "1"
// with the exponent raised.
void round_digits(char* d, int* count, int k, int* E) {
  if (*count <= k) return;
  bool up = d[k] >= '5';
  *count = k;
  if (!up) return;
  while (*count > 0 && d[*count - 1] == '9') (*count)--;
  if (*count == 0) {
    d[0] = '1';
    *count = 1;
    (*E)++;
    return;
  }
  d[*count - 1]++;
}

int exponent_text(int e, char* t) { return snprintf(t, 12, "%d", e); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The plain number syntax; returns the end of the number, or null when the
// text holds something else.  Sets *empty for a blank text.
const char* number_syntax(const char* s, bool real, bool* empty) {
  while (is_space(*s)) s++;
  *empty = *s == 0;
  if (*empty) return s;
  if (*s == '+' || *s == '-') s++;
  int digits = 0;
  while (is_digit(*s)) s++, digits++;
  if (real && *s == '.') {
    s++;
    while (is_digit(*s)) s++, digits++;
  }
  if (digits == 0) return nullptr;
  if (real && (*s == 'e' || *s == 'E')) {
    const char* e = s + 1;
    if (*e == '+' || *e == '-') e++;
    if (!is_digit(*e)) return nullptr;
    while (is_digit(*e)) e++;
    s = e;
  }
  const char* end = s;
  while (*s == ' ') s++;
  return *s == 0 ? end : nullptr;
}

}  // namespace

extern "C" {

const char* val_text(Value* v) {
  type_detach(v);
  return reinterpret_cast<const char*>(v->d.data + 1);
}

uint16_t val_to_text(Value* v, char* buffer, uint16_t width) {
  buffer[0] = 0;
  if (!v || (v->state & VAL_NULL) || !v->type) return 0;
  char t[40];
  uint16_t n = 0;
  switch (v->type->base) {
    case TYPE_NULL:
    case TYPE_SMALLINT: n = (uint16_t)snprintf(t, sizeof t, "%d", v->d.i16); break;
    case TYPE_INT: n = (uint16_t)snprintf(t, sizeof t, "%ld", (long)v->d.i32); break;
    case TYPE_DECIMAL: {
      char d[300];
      uint16_t k = dec_to_text(v->d.data, d, width);
      memcpy(buffer, d, k);
      buffer[k] = 0;
      return k;
    }
    case TYPE_FLOAT: n = conv_float_to_text(v->d.f32, t, width < 39 ? width : 39); break;
    case TYPE_DOUBLE: {
      double x;
      memcpy(&x, v->d.data, 8);
      n = conv_double_to_text(x, t, width < 39 ? width : 39);
      break;
    }
    case TYPE_STRING:
    case TYPE_BINARY: {
      const char* s = val_text(v);
      size_t l = strlen(s);
      uint16_t k = (uint16_t)(l < width ? l : width);
      memcpy(buffer, s, k);
      buffer[k] = 0;
      return k;
    }
    default: return 0;
  }
  if (n > width) n = width;
  memcpy(buffer, t, n);
  buffer[n] = 0;
  return n;
}

// The shortest significant digits of x (positive, finite) that read back as
// x (as a float when single), trailing zeros dropped, and the exponent E of
// the form 0.digits x 10^E.
static void shortest_digits(double x, bool single, char* d, int* count, int* E) {
  char e[40];
  int most = single ? 8 : 16;
  for (int p = 0; p <= most; p++) {
    snprintf(e, sizeof e, "%.*e", p, x);
    double back = strtod(e, nullptr);
    if (single ? (float)back == (float)x : back == x) break;
  }
  // e is "d.ddde[+-]xx" (no point when one digit).
  int k = 0;
  const char* c = e;
  for (; *c && *c != 'e'; c++)
    if (*c >= '0' && *c <= '9') d[k++] = *c;
  *E = (*c == 'e' ? atoi(c + 1) : 0) + 1;
  while (k > 1 && d[k - 1] == '0') k--;
  d[k] = 0;
  *count = k;
}

static uint16_t number_text(double x, bool single, char* buffer, uint16_t n) {
  if (n == 0) return 0;
  if (isnan(x)) return 0;
  if (x == 0) {
    buffer[0] = '0';
    return 1;
  }
  uint16_t k = 0;
  if (x < 0) {
    buffer[k++] = '-';
    if (--n == 0) return 0;
    x = -x;
  }
  if (isinf(x)) return 0;
  // The shortest digits that read back as the same number (at most 17),
  // each correctly rounded by the C library: d holds them, the value is
  // 0.d x 10^E.
  char d[24];
  int count = 0, E = 0;
  shortest_digits(x, single, d, &count, &E);
  int width = n;
  if (E >= -4 && E <= width) {
    char f[20];
    memcpy(f, d, sizeof f);
    int fc = count, fe = E;
    int cut = fe < 0 ? width - 1 + fe : fe < width ? width - 1 : width;
    if (cut >= 1) {
      round_digits(f, &fc, cut, &fe);
      if (fe <= width) {
        uint16_t at = k;
        if (fe > 0) {
          for (int i = 0; i < fe; i++) buffer[at++] = i < fc ? f[i] : '0';
          if (fc > fe) {
            buffer[at++] = '.';
            for (int i = fe; i < fc; i++) buffer[at++] = f[i];
          }
        } else {
          buffer[at++] = '.';
          for (int i = 0; i < -fe; i++) buffer[at++] = '0';
          for (int i = 0; i < fc; i++) buffer[at++] = f[i];
        }
        if (at - k <= width) return at;
      }
    }
    // Too small or carried past the width: the exponent form below.
  }
  char T[12];
  int tl = exponent_text(E - 1, T);
  int room = width - (tl + 1);
  if (room < 2) return 0;
  if (count + 1 > room) {
    round_digits(d, &count, room - 1, &E);
    tl = exponent_text(E - 1, T);
    room = width - (tl + 1);
    if (room < 2 || count + 1 > room) return 0;
  }
  buffer[k++] = d[0];
  buffer[k++] = '.';
  for (int i = 1; i < count; i++) buffer[k++] = d[i];
  buffer[k++] = 'E';
  memcpy(buffer + k, T, (size_t)tl);
  return (uint16_t)(k + tl);
}

uint16_t conv_double_to_text(double x, char* buffer, uint16_t n) { return number_text(x, false, buffer, n); }
uint16_t conv_float_to_text(float x, char* buffer, uint16_t n) { return number_text(x, true, buffer, n); }

int16_t conv_text_to_double(const char* text, double* out) {
  bool empty;
  const char* end = number_syntax(text, true, &empty);
  if (!end) return 0;
  if (empty) {
    *out = 0;
    return 1;
  }
  errno = 0;
  char* stop;
  double x = strtod(text, &stop);
  // A range error refuses an overflow and an underflow to zero; a
  // subnormal number (which the library also flags) is read, so that every
  // double written as text reads back.
  bool refused = errno == ERANGE && (x == 0 || fabs(x) >= DBL_MIN);
  if (stop != end || refused || !isfinite(x)) return 0;
  *out = x == 0 ? 0.0 : x;  // no negative zero
  return 1;
}

int16_t conv_text_to_long(const char* text, int32_t* out) {
  bool empty;
  const char* end = number_syntax(text, false, &empty);
  if (!end) return 0;
  if (empty) {
    *out = 0;
    return 1;
  }
  errno = 0;
  char* stop;
  long long x = strtoll(text, &stop, 10);
  if (stop != end || errno == ERANGE || x > INT32_MAX || x < INT32_MIN) return 0;
  *out = (int32_t)x;
  return 1;
}

int16_t conv_double_to_minutes(double x, uint32_t* out) {
  double m = x * 1440.0 + 0.5;
  if (!(m >= 0.0 && m < 4160749568.0)) return 0;  // also refuses NaN
  *out = (uint32_t)m;
  return 1;
}

void conv_eval_double_to_date(Value* node) {
  Value* a = node->slots[0].arg;
  if (a->state & VAL_NULL) {
    node->state |= VAL_NULL;
    return;
  }
  double x;
  memcpy(&x, a->d.data, 8);
  uint32_t minutes;
  if (conv_double_to_minutes(x, &minutes)) {
    node->d.u32 = minutes;
    node->state &= (uint8_t)~VAL_NULL;
    return;
  }
  type_conversion_fails(node, a);
}

}  // extern "C"
