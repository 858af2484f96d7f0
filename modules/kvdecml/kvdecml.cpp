// kvdecml: exact base-10 arithmetic on the 16-byte decimal.
//
// Every entry reads its decimals into unsigned integers of base 10^9 limbs
// (KvdBig) with a scale and a sign, computes the exact result (or, for a
// quotient or a power, enough digits of it to round correctly), fits it to
// 33 digits and 33 places, and writes it back.  Nothing is allocated.
#include "kvdecml.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "win16/module.h"

namespace {

constexpr uint32_t kvd_base = 1000000000u;
constexpr int kvd_limbs = 48;  // 432 decimal digits, more than any entry needs
constexpr uint32_t kvd_pow10[10] = {1,      10,      100,      1000,      10000,
                                    100000, 1000000, 10000000, 100000000, 1000000000};

// An unsigned integer: limb[0] is the least significant; n limbs are in use.
// over is set when a result did not fit (no entry's bounds let that happen;
// it guards the array).
struct KvdBig {
  uint32_t limb[kvd_limbs];
  int n;
  bool over;
};

void big_set(KvdBig& b, uint64_t v) {
  b.n = 0;
  b.over = false;
  while (v) {
    b.limb[b.n++] = (uint32_t)(v % kvd_base);
    v /= kvd_base;
  }
}

bool big_is_zero(const KvdBig& b) { return b.n == 0; }

void big_trim(KvdBig& b) {
  while (b.n > 0 && b.limb[b.n - 1] == 0) b.n--;
}

int big_cmp(const KvdBig& a, const KvdBig& b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (int i = a.n - 1; i >= 0; i--)
    if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
  return 0;
}

// r = a + b (r may be a or b).
void big_add(KvdBig& r, const KvdBig& a, const KvdBig& b) {
  int n = a.n > b.n ? a.n : b.n;
  bool over = a.over || b.over;
  uint32_t carry = 0;
  for (int i = 0; i < n; i++) {
    uint32_t s = (i < a.n ? a.limb[i] : 0) + (i < b.n ? b.limb[i] : 0) + carry;
    carry = s >= kvd_base;
    r.limb[i] = carry ? s - kvd_base : s;
  }
  r.n = n;
  r.over = over;
  if (carry) {
    if (n == kvd_limbs) r.over = true;
    else r.limb[r.n++] = 1;
  }
}

// r = a - b for a >= b (r may be a or b).
void big_sub(KvdBig& r, const KvdBig& a, const KvdBig& b) {
  bool over = a.over || b.over;
  uint32_t borrow = 0;
  for (int i = 0; i < a.n; i++) {
    uint32_t sub = (i < b.n ? b.limb[i] : 0) + borrow;
    borrow = a.limb[i] < sub;
    r.limb[i] = borrow ? a.limb[i] + kvd_base - sub : a.limb[i] - sub;
  }
  r.n = a.n;
  r.over = over;
  big_trim(r);
}

// b = b x m + add, for m, add <= 10^9.
void big_mul_small(KvdBig& b, uint32_t m, uint32_t add) {
  uint64_t carry = add;
  for (int i = 0; i < b.n; i++) {
    uint64_t p = (uint64_t)b.limb[i] * m + carry;
    b.limb[i] = (uint32_t)(p % kvd_base);
    carry = p / kvd_base;
  }
  while (carry) {
    if (b.n == kvd_limbs) {
      b.over = true;
      break;
    }
    b.limb[b.n++] = (uint32_t)(carry % kvd_base);
    carry /= kvd_base;
  }
  big_trim(b);
}

// b = b / d, returning the remainder (0 < d <= 10^9).
uint32_t big_div_small(KvdBig& b, uint32_t d) {
  uint64_t rem = 0;
  for (int i = b.n - 1; i >= 0; i--) {
    uint64_t cur = rem * kvd_base + b.limb[i];
    b.limb[i] = (uint32_t)(cur / d);
    rem = cur % d;
  }
  big_trim(b);
  return (uint32_t)rem;
}

// r = a x b (r may be a or b).
void big_mul(KvdBig& r, const KvdBig& a, const KvdBig& b) {
  KvdBig t;
  t.over = a.over || b.over;
  if (a.n == 0 || b.n == 0) {
    big_set(r, 0);
    r.over = t.over;
    return;
  }
  t.n = a.n + b.n;
  if (t.n > kvd_limbs) {
    t.n = kvd_limbs;
    t.over = true;
  }
  uint64_t acc[2 * kvd_limbs] = {};
  for (int i = 0; i < a.n; i++) {
    uint64_t carry = 0;
    for (int j = 0; j < b.n; j++) {
      uint64_t cur = acc[i + j] + (uint64_t)a.limb[i] * b.limb[j] + carry;
      acc[i + j] = cur % kvd_base;
      carry = cur / kvd_base;
    }
    for (int k = i + b.n; carry; k++) {
      uint64_t cur = acc[k] + carry;
      acc[k] = cur % kvd_base;
      carry = cur / kvd_base;
    }
  }
  for (int i = t.n; i < a.n + b.n; i++)
    if (acc[i]) t.over = true;
  for (int i = 0; i < t.n; i++) t.limb[i] = (uint32_t)acc[i];
  big_trim(t);
  r = t;
}

int big_digits(const KvdBig& b) {
  if (b.n == 0) return 0;
  int d = 9 * (b.n - 1);
  for (uint32_t top = b.limb[b.n - 1]; top; top /= 10) d++;
  return d;
}

// The decimal digit at position p (0 = units); 0 beyond the number.
int big_digit_at(const KvdBig& b, long p) {
  if (p < 0 || p / 9 >= b.n) return 0;
  return (int)(b.limb[p / 9] / kvd_pow10[p % 9] % 10);
}

// b = b x 10^k.
void big_shift_up(KvdBig& b, long k) {
  if (b.n == 0 || k <= 0) return;
  long whole = k / 9;
  if (b.n + whole > kvd_limbs) {
    b.over = true;
    whole = kvd_limbs - b.n;
  }
  memmove(b.limb + whole, b.limb, b.n * sizeof(uint32_t));
  memset(b.limb, 0, whole * sizeof(uint32_t));
  b.n += (int)whole;
  big_mul_small(b, kvd_pow10[k % 9], 0);
}

// b = b / 10^k toward zero; returns the first digit dropped.
int big_shift_down(KvdBig& b, long k) {
  if (k <= 0) return 0;
  int first = big_digit_at(b, k - 1);
  long whole = k / 9;
  if (whole >= b.n) {
    b.n = 0;
    return first;
  }
  memmove(b.limb, b.limb + whole, (b.n - whole) * sizeof(uint32_t));
  b.n -= (int)whole;
  big_div_small(b, kvd_pow10[k % 9]);
  return first;
}

// q = a / d, r = a mod d, for d > 0, by decimal long division.
void big_divmod(KvdBig& q, KvdBig& r, const KvdBig& a, const KvdBig& d) {
  KvdBig quot, rem;
  big_set(quot, 0);
  big_set(rem, 0);
  for (int p = big_digits(a) - 1; p >= 0; p--) {
    big_mul_small(rem, 10, (uint32_t)big_digit_at(a, p));
    uint32_t digit = 0;
    while (big_cmp(rem, d) >= 0) {
      big_sub(rem, rem, d);
      digit++;
    }
    big_mul_small(quot, 10, digit);
  }
  quot.over = rem.over = a.over || d.over;
  q = quot;
  r = rem;
}

bool big_is_odd(const KvdBig& b) { return b.n > 0 && (b.limb[0] & 1); }

// ---- Decimals as (coefficient, scale, sign) --------------------------------

struct KvdNum {
  KvdBig c;
  long scale;
  bool neg;
};

enum class KvdRound { half_away, toward_zero };

void kvd_read(const KvDecimal* p, KvdNum& x) {
  KvDecimal d;
  memcpy(&d, p, sizeof d);
  big_set(x.c, 0);
  for (int i = 6; i >= 0; i--) {
    big_mul_small(x.c, 65536, d.coefficient[i]);
  }
  x.scale = d.scale;
  x.neg = (d.sign & KVDEC_NEGATIVE) && !big_is_zero(x.c);
}

// Writes a fitted number (coefficient below 10^33, scale 0-33).
void kvd_write(KvDecimal* out, const KvdNum& x) {
  KvDecimal d;
  KvdBig c = x.c;
  for (int i = 0; i < 7; i++) d.coefficient[i] = (uint16_t)big_div_small(c, 65536);
  d.scale = (uint8_t)x.scale;
  d.sign = x.neg && !big_is_zero(x.c) ? KVDEC_NEGATIVE : 0;
  memcpy(out, &d, sizeof d);
}

void kvd_set_int(KvdNum& x, uint64_t magnitude, bool neg) {
  big_set(x.c, magnitude);
  x.scale = 0;
  x.neg = neg && magnitude;
}

// The largest decimal of the sign of x: 33 nines.
void kvd_saturate(KvdNum& x) {
  big_set(x.c, 1);
  big_shift_up(x.c, KVDEC_PRECISION);
  KvdBig one;
  big_set(one, 1);
  big_sub(x.c, x.c, one);
  x.scale = 0;
}

// c = round(c / 10^k) in the given mode.
void kvd_round_down(KvdBig& c, long k, KvdRound mode) {
  int first = big_shift_down(c, k);
  if (mode == KvdRound::half_away && first >= 5) {
    KvdBig one;
    big_set(one, 1);
    big_add(c, c, one);
  }
}

// Brings x to the scale min(p, 33), or to the largest scale below it at which
// the coefficient has at most 33 digits.  False (x saturated) on overflow.
bool kvd_fit(KvdNum& x, long p, KvdRound mode) {
  long s = p < KVDEC_MAX_SCALE ? p : KVDEC_MAX_SCALE;
  if (s < 0) s = 0;
  for (;;) {
    KvdBig t = x.c;
    if (s >= x.scale) big_shift_up(t, s - x.scale);
    else kvd_round_down(t, x.scale - s, mode);
    int d = big_digits(t);
    if (d <= KVDEC_PRECISION && !t.over) {
      x.c = t;
      x.scale = s;
      return true;
    }
    s -= d - KVDEC_PRECISION > 1 ? d - KVDEC_PRECISION : 1;
    if (s < 0) {
      kvd_saturate(x);
      return false;
    }
  }
}

// Result of an entry that returns its out decimal: writes x, gives out or null.
KvDecimal* kvd_result(KvDecimal* out, const KvdNum& x, bool ok) {
  kvd_write(out, x);
  return ok ? out : nullptr;
}

KvDecimal* kvd_refuse(KvDecimal* out) {
  KvdNum zero;
  kvd_set_int(zero, 0, false);
  kvd_write(out, zero);
  return nullptr;
}

// Brings a and b to their larger scale.
long kvd_align(KvdNum& a, KvdNum& b) {
  long s = a.scale > b.scale ? a.scale : b.scale;
  big_shift_up(a.c, s - a.scale);
  big_shift_up(b.c, s - b.scale);
  a.scale = b.scale = s;
  return s;
}

int kvd_compare(KvdNum a, KvdNum b) {
  if (a.neg != b.neg) return a.neg ? -1 : 1;
  kvd_align(a, b);
  int c = big_cmp(a.c, b.c);
  return a.neg ? -c : c;
}

// r = a + b, exact at the larger scale, before fitting.
void kvd_sum(KvdNum& r, KvdNum a, KvdNum b) {
  long s = kvd_align(a, b);
  if (a.neg == b.neg) {
    big_add(r.c, a.c, b.c);
    r.neg = a.neg;
  } else if (big_cmp(a.c, b.c) >= 0) {
    big_sub(r.c, a.c, b.c);
    r.neg = a.neg;
  } else {
    big_sub(r.c, b.c, a.c);
    r.neg = b.neg;
  }
  r.scale = s;
}

// q = a / b (b not zero) by the division rule; false on overflow.
bool kvd_quotient(KvdNum& q, const KvdNum& a, const KvdNum& b) {
  long ideal = a.scale - b.scale > 0 ? a.scale - b.scale : 0;
  long s = KVDEC_MAX_SCALE;
  bool neg = a.neg != b.neg;
  KvdBig quot, rem;
  for (;;) {
    long e = s + b.scale - a.scale;
    KvdBig num = a.c, den = b.c;
    if (e >= 0) big_shift_up(num, e);
    else big_shift_up(den, -e);
    big_divmod(quot, rem, num, den);
    KvdBig twice;
    big_add(twice, rem, rem);
    if (big_cmp(twice, den) >= 0) {
      KvdBig one;
      big_set(one, 1);
      big_add(quot, quot, one);
    }
    int d = big_digits(quot);
    if (d <= KVDEC_PRECISION && !quot.over) break;
    s -= d - KVDEC_PRECISION > 1 ? d - KVDEC_PRECISION : 1;
    if (s < 0) {
      q.neg = neg;
      kvd_saturate(q);
      return false;
    }
  }
  if (big_is_zero(rem)) {
    while (s > ideal && !big_is_zero(quot) && big_digit_at(quot, 0) == 0) {
      big_div_small(quot, 10);
      s--;
    }
  }
  q.c = quot;
  q.scale = s;
  q.neg = neg && !big_is_zero(quot);
  return true;
}

// ---- Text ------------------------------------------------------------------

// Reads a number; false for a text that is none.  ok is false on overflow.
bool kvd_parse(const char* text, KvdNum& x, bool& ok) {
  constexpr int kept_max = 120;  // digits beyond these cannot change a rounding
  const unsigned char* p = (const unsigned char*)text;
  while (isspace(*p)) p++;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  big_set(x.c, 0);
  int kept = 0, seen = 0;
  long dropped_int = 0, frac = 0;
  bool in_frac = false;
  for (;; p++) {
    if (*p == '.' && !in_frac) {
      in_frac = true;
      continue;
    }
    if (!isdigit(*p)) break;
    seen++;
    int digit = *p - '0';
    if (kept == 0 && digit == 0) {
      if (in_frac) frac++;
      continue;
    }
    if (kept < kept_max) {
      big_mul_small(x.c, 10, (uint32_t)digit);
      kept++;
      if (in_frac) frac++;
    } else if (!in_frac) {
      dropped_int++;
    }
  }
  if (seen == 0) return false;
  long exponent = 0;
  if (*p == 'e' || *p == 'E') {
    p++;
    bool eneg = false;
    if (*p == '+' || *p == '-') eneg = *p++ == '-';
    if (!isdigit(*p)) return false;
    for (; isdigit(*p); p++)
      if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
    if (eneg) exponent = -exponent;
  }
  while (isspace(*p)) p++;
  if (*p) return false;
  long written_scale = frac - exponent;  // the scale the text writes
  x.scale = written_scale - dropped_int;
  x.neg = neg;
  if (big_is_zero(x.c)) x.scale = 0;
  if (x.scale < 0) {
    if (big_digits(x.c) - x.scale > KVDEC_PRECISION) {
      kvd_saturate(x);
      ok = false;
      return true;
    }
    big_shift_up(x.c, -x.scale);
    x.scale = 0;
  }
  ok = kvd_fit(x, written_scale, KvdRound::half_away);
  return true;
}

// Writes x (fitted) as text into out.
void kvd_format(char* out, const KvdNum& x) {
  char digits[KVDEC_PRECISION + 2];
  int n = 0;
  KvdBig c = x.c;
  while (!big_is_zero(c)) digits[n++] = (char)('0' + big_div_small(c, 10));
  char* o = out;
  if (x.neg && n) *o++ = '-';
  long scale = x.scale;
  if (n <= scale) {
    *o++ = '0';
  } else {
    for (int i = n - 1; i >= scale; i--) *o++ = digits[i];
  }
  if (scale > 0) {
    *o++ = '.';
    for (long i = scale - 1; i >= 0; i--) *o++ = i < n ? digits[i] : '0';
  }
  *o = 0;
}

// A decimal read and fitted, so that its text is at most 36 characters.
void kvd_read_fitted(const KvDecimal* p, KvdNum& x) {
  kvd_read(p, x);
  kvd_fit(x, x.scale, KvdRound::half_away);
}

// ---- Integers --------------------------------------------------------------

// The integer part of a (toward zero), two's complement, low 32 bits.
uint32_t kvd_low_bits(const KvDecimal* a) {
  KvdNum x;
  kvd_read(a, x);
  big_shift_down(x.c, x.scale);
  uint32_t v = 0;
  for (int i = x.c.n - 1; i >= 0; i--) v = v * kvd_base + x.c.limb[i];
  return x.neg ? 0u - v : v;
}

// ---- Powers ----------------------------------------------------------------

// Fixed-point numbers with kvd_w fraction digits, for exp and ln.
constexpr long kvd_w = 72;

struct KvdFix {
  KvdBig m;
  bool neg;
};

void fix_one(KvdBig& b) {
  big_set(b, 1);
  big_shift_up(b, kvd_w);
}

void fix_mul(KvdBig& r, const KvdBig& a, const KvdBig& b) {
  big_mul(r, a, b);
  big_shift_down(r, kvd_w);
}

// r = a + b on signed fixed-point numbers.
void fix_add(KvdFix& r, const KvdFix& a, const KvdFix& b) {
  KvdNum x{a.m, 0, a.neg}, y{b.m, 0, b.neg}, s;
  kvd_sum(s, x, y);
  r.m = s.c;
  r.neg = s.neg && !big_is_zero(s.c);
}

// atanh(1/q) = sum of 1 / ((2k+1) q^(2k+1)).
void fix_atanh_inverse(KvdBig& sum, uint32_t q) {
  KvdBig p;
  fix_one(p);
  big_div_small(p, q);
  big_set(sum, 0);
  for (uint32_t k = 0; !big_is_zero(p); k++) {
    KvdBig term = p;
    big_div_small(term, 2 * k + 1);
    big_add(sum, sum, term);
    big_div_small(p, q * q);
  }
}

void fix_ln2_ln10(KvdBig& ln2, KvdBig& ln10) {
  fix_atanh_inverse(ln2, 3);
  big_mul_small(ln2, 2, 0);
  KvdBig ln125;  // ln 1.25 = 2 atanh(1/9); 10 = 2^3 x 1.25
  fix_atanh_inverse(ln125, 9);
  big_mul_small(ln125, 2, 0);
  ln10 = ln2;
  big_mul_small(ln10, 3, 0);
  big_add(ln10, ln10, ln125);
}

// ln x for x > 0.
void fix_ln(KvdFix& r, const KvdNum& x, const KvdBig& ln2, const KvdBig& ln10) {
  KvdBig m = x.c, one;
  fix_one(one);
  long d = big_digits(m);
  long e10 = d - 1 - x.scale;  // x = m x 10^e10 with m in [1, 10)
  if (kvd_w - (d - 1) >= 0) big_shift_up(m, kvd_w - (d - 1));
  else big_shift_down(m, d - 1 - kvd_w);
  KvdBig threshold;  // 1.5
  big_set(threshold, 15);
  big_shift_up(threshold, kvd_w - 1);
  uint32_t halvings = 0;
  while (big_cmp(m, threshold) >= 0) {
    big_div_small(m, 2);
    halvings++;
  }
  // ln m = 2 atanh(z), z = (m - 1) / (m + 1), |z| <= 0.2.
  KvdFix z;
  KvdBig num, den, rem;
  z.neg = big_cmp(m, one) < 0;
  if (z.neg) big_sub(num, one, m);
  else big_sub(num, m, one);
  big_shift_up(num, kvd_w);
  big_add(den, m, one);
  big_divmod(z.m, rem, num, den);
  KvdBig z2, term = z.m, sum = z.m;
  fix_mul(z2, z.m, z.m);
  for (uint32_t k = 1;; k++) {
    fix_mul(term, term, z2);
    KvdBig t = term;
    big_div_small(t, 2 * k + 1);
    if (big_is_zero(t)) break;
    big_add(sum, sum, t);
  }
  big_mul_small(sum, 2, 0);
  KvdFix lnm{sum, z.neg && !big_is_zero(sum)};
  KvdFix twos{ln2, false};
  big_mul_small(twos.m, halvings, 0);
  KvdFix tens{ln10, e10 < 0};
  big_mul_small(tens.m, (uint32_t)(e10 < 0 ? -e10 : e10), 0);
  fix_add(r, lnm, twos);
  fix_add(r, r, tens);
}

// x = exp(t), fitted to 33 digits; false on overflow.
bool fix_exp(KvdNum& x, const KvdFix& t, const KvdBig& ln10) {
  KvdBig limit;
  big_set(limit, 80);
  big_shift_up(limit, kvd_w);
  if (big_cmp(t.m, limit) > 0) {
    if (!t.neg) {
      kvd_saturate(x);
      return false;
    }
    kvd_set_int(x, 0, false);
    return kvd_fit(x, KVDEC_MAX_SCALE, KvdRound::half_away);
  }
  // t = k ln 10 + r with r in [0, ln 10).
  KvdBig q, r;
  big_divmod(q, r, t.m, ln10);
  long k = q.n ? (long)q.limb[0] : 0;
  if (t.neg) {
    k = -k;
    if (!big_is_zero(r)) {
      k--;
      big_sub(r, ln10, r);
    }
  }
  // exp(r) = exp(r / 256)^256.
  big_div_small(r, 256);
  KvdBig e, term;
  fix_one(e);
  fix_one(term);
  for (uint32_t j = 1;; j++) {
    fix_mul(term, term, r);
    big_div_small(term, j);
    if (big_is_zero(term)) break;
    big_add(e, e, term);
  }
  for (int i = 0; i < 8; i++) fix_mul(e, e, e);
  x.c = e;
  x.scale = kvd_w - k;
  if (x.scale < 0) {
    big_shift_up(x.c, -x.scale);
    x.scale = 0;
  }
  return kvd_fit(x, KVDEC_MAX_SCALE, KvdRound::half_away);
}

// out = base ^ y; refused is set for the powers that have no value.
bool kvd_power(KvdNum& out, const KvdNum& base, const KvdNum& y, bool& refused) {
  refused = false;
  KvdBig yint = y.c;
  bool integer = true;
  {
    KvdBig probe = y.c;
    for (long i = 0; i < y.scale && !big_is_zero(probe); i++)
      if (big_div_small(probe, 10)) integer = false;
    big_shift_down(yint, y.scale);
  }
  bool odd = integer && big_is_odd(yint);
  bool yzero = big_is_zero(y.c);
  if (yzero) {
    kvd_set_int(out, 1, false);
    return true;
  }
  if (big_is_zero(base.c)) {
    if (y.neg) {
      refused = true;
      return false;
    }
    kvd_set_int(out, 0, false);
    if (integer && yint.n == 1) {
      int64_t scale = (int64_t)base.scale * yint.limb[0];
      out.scale = (long)(scale < 1000 ? scale : 1000);
    }
    return kvd_fit(out, out.scale, KvdRound::half_away);
  }
  if (base.neg && !integer) {
    refused = true;
    return false;
  }
  bool neg = base.neg && odd;
  KvdNum mag = base;
  mag.neg = false;
  // |base| = 1: the exact power is 1 at the base's scale times the exponent.
  KvdBig unit;
  big_set(unit, 1);
  big_shift_up(unit, base.scale);
  if (integer && big_cmp(base.c, unit) == 0) {
    long n = yint.n == 1 ? (long)yint.limb[0] : 1000000;
    kvd_set_int(out, 1, neg);
    return kvd_fit(out, y.neg ? 0 : base.scale * (n < 1000 ? n : 1000), KvdRound::half_away);
  }
  long digits = big_digits(base.c);
  if (integer && yint.n == 1 && yint.limb[0] <= 300 && digits * (long)yint.limb[0] <= 300 &&
      base.scale * (long)yint.limb[0] <= 300) {
    uint32_t n = yint.limb[0];
    KvdNum p;
    big_set(p.c, 1);
    KvdBig sq = base.c;
    for (uint32_t e = n; e; e >>= 1) {
      if (e & 1) big_mul(p.c, p.c, sq);
      if (e > 1) big_mul(sq, sq, sq);
    }
    p.scale = base.scale * (long)n;
    p.neg = neg;
    if (!y.neg) {
      out = p;
      return kvd_fit(out, p.scale, KvdRound::half_away);
    }
    KvdNum one;
    kvd_set_int(one, 1, false);
    return kvd_quotient(out, one, p);
  }
  KvdBig ln2, ln10;
  fix_ln2_ln10(ln2, ln10);
  KvdFix lnx, yfix, t;
  fix_ln(lnx, mag, ln2, ln10);
  yfix.m = y.c;
  yfix.neg = y.neg;
  if (kvd_w >= y.scale) big_shift_up(yfix.m, kvd_w - y.scale);
  else big_shift_down(yfix.m, y.scale - kvd_w);
  fix_mul(t.m, yfix.m, lnx.m);
  t.neg = (yfix.neg != lnx.neg) && !big_is_zero(t.m);
  bool ok = fix_exp(out, t, ln10);
  out.neg = neg && !big_is_zero(out.c);
  return ok;
}

// ---- Entries shared by several ordinals ------------------------------------

KvDecimal* kvd_from_integer(KvDecimal* out, uint64_t magnitude, bool neg) {
  if (!out) return nullptr;
  KvdNum x;
  kvd_set_int(x, magnitude, neg);
  return kvd_result(out, x, true);
}

KvDecimal* kvd_from_text(KvDecimal* out, const char* text) {
  KvdNum x;
  bool ok = false;
  if (!kvd_parse(text, x, ok)) return kvd_refuse(out);
  return kvd_result(out, x, ok);
}

KvDecimal* kvd_places(KvDecimal* out, const KvDecimal* a, int16_t places, KvdRound mode) {
  if (!out || !a) return nullptr;
  KvdNum x;
  kvd_read(a, x);
  if (places >= 0) return kvd_result(out, x, kvd_fit(x, places, mode));
  // To tens, hundreds...: round the integer at 10^-places, then scale 0.
  long k = -(long)places;
  kvd_round_down(x.c, x.scale + k, mode);
  big_shift_up(x.c, k);
  x.scale = 0;
  if (big_digits(x.c) > KVDEC_PRECISION) {
    kvd_saturate(x);
    return kvd_result(out, x, false);
  }
  return kvd_result(out, x, true);
}

// The frame of the entries on decimals: reads the operands (a unary entry
// passes its operand twice), runs op and writes its result r; op answers 1
// done, 0 overflow (r saturated) or -1 refused (out becomes zero).
template <class Op>
KvDecimal* kvd_binary(KvDecimal* out, const KvDecimal* a, const KvDecimal* b, Op op) {
  if (!out || !a || !b) return nullptr;
  KvdNum x, y, r;
  kvd_read(a, x);
  kvd_read(b, y);
  int done = op(x, y, r);
  if (done < 0) return kvd_refuse(out);
  return kvd_result(out, r, done > 0);
}

// A double or real as the shortest text (at most `most` significant digits)
// that reads back as the same value, read as a decimal.
template <class T, class Read>
KvDecimal* kvd_from_binary(KvDecimal* out, const T* value, int most, Read read) {
  if (!out || !value) return nullptr;
  T v = *value;
  if (!isfinite(v)) return kvd_refuse(out);
  char text[40];
  for (int digits = 1; digits <= most; digits++) {
    snprintf(text, sizeof text, "%.*e", digits - 1, (double)v);
    if (read(text) == v) break;
  }
  return kvd_from_text(out, text);
}

// A decimal as the nearest double or real: its text read by the host's
// correctly rounding reader.
template <class T, class Read>
T* kvd_to_binary(T* out, const KvDecimal* a, Read read) {
  if (out && a) {
    char text[KVDEC_TEXT_SIZE];
    KvdNum x;
    kvd_read_fitted(a, x);
    kvd_format(text, x);
    *out = read(text);
  }
  return out;
}

}  // namespace

extern "C" {

KvDecimal* KVDEC_ZERO(KvDecimal* out) { return kvd_from_integer(out, 0, false); }

KvDecimal* KVDEC_ADD(KvDecimal* out, const KvDecimal* a, const KvDecimal* b) {
  return kvd_binary(out, a, b, [](KvdNum& x, KvdNum& y, KvdNum& r) {
    kvd_sum(r, x, y);
    return (int)kvd_fit(r, r.scale, KvdRound::half_away);
  });
}

KvDecimal* KVDEC_SUB(KvDecimal* out, const KvDecimal* a, const KvDecimal* b) {
  return kvd_binary(out, a, b, [](KvdNum& x, KvdNum& y, KvdNum& r) {
    y.neg = !y.neg && !big_is_zero(y.c);
    kvd_sum(r, x, y);
    return (int)kvd_fit(r, r.scale, KvdRound::half_away);
  });
}

KvDecimal* KVDEC_MUL(KvDecimal* out, const KvDecimal* a, const KvDecimal* b) {
  return kvd_binary(out, a, b, [](KvdNum& x, KvdNum& y, KvdNum& r) {
    big_mul(r.c, x.c, y.c);
    r.scale = x.scale + y.scale;
    r.neg = x.neg != y.neg;
    return (int)kvd_fit(r, r.scale, KvdRound::half_away);
  });
}

KvDecimal* KVDEC_DIV(KvDecimal* out, const KvDecimal* a, const KvDecimal* b) {
  return kvd_binary(out, a, b, [](KvdNum& x, KvdNum& y, KvdNum& r) {
    if (big_is_zero(y.c)) return -1;
    return (int)kvd_quotient(r, x, y);
  });
}

KvDecimal* KVDEC_REMAINDER(KvDecimal* out, const KvDecimal* a, const KvDecimal* b) {
  return kvd_binary(out, a, b, [](KvdNum& x, KvdNum& y, KvdNum& r) {
    if (big_is_zero(y.c)) return -1;
    long s = kvd_align(x, y);
    KvdBig q;
    big_divmod(q, r.c, x.c, y.c);
    r.scale = s;
    r.neg = x.neg;
    return (int)kvd_fit(r, s, KvdRound::half_away);
  });
}

KvDecimal* KVDEC_POWER(KvDecimal* out, const KvDecimal* base, const KvDecimal* exponent) {
  return kvd_binary(out, base, exponent, [](KvdNum& x, KvdNum& y, KvdNum& r) {
    bool refused;
    bool ok = kvd_power(r, x, y, refused);
    return refused ? -1 : (int)ok;
  });
}

KvDecimal* KVDEC_NEGATE(KvDecimal* out, const KvDecimal* a) {
  return kvd_binary(out, a, a, [](KvdNum& x, KvdNum&, KvdNum& r) {
    r = x;
    r.neg = !r.neg;
    return (int)kvd_fit(r, r.scale, KvdRound::half_away);
  });
}

KvDecimal* KVDEC_ABS(KvDecimal* out, const KvDecimal* a) {
  return kvd_binary(out, a, a, [](KvdNum& x, KvdNum&, KvdNum& r) {
    r = x;
    r.neg = false;
    return (int)kvd_fit(r, r.scale, KvdRound::half_away);
  });
}

int16_t KVDEC_COMPARE(const KvDecimal* a, const KvDecimal* b) {
  if (!a || !b) return 0;
  KvdNum x, y;
  kvd_read(a, x);
  kvd_read(b, y);
  return (int16_t)kvd_compare(x, y);
}

KvDecimal* KVDEC_ROUND(KvDecimal* out, const KvDecimal* a, int16_t places) {
  return kvd_places(out, a, places, KvdRound::half_away);
}

KvDecimal* KVDEC_TRUNCATE(int16_t places, const KvDecimal* a, KvDecimal* out) {
  return kvd_places(out, a, places, KvdRound::toward_zero);
}

int16_t KVDEC_SCALE(const KvDecimal* a) {
  if (!a) return 0;
  KvdNum x;
  kvd_read_fitted(a, x);
  return (int16_t)x.scale;
}

KvDecimal* KVDEC_FROM_INT(KvDecimal* out, int16_t value) {
  return kvd_from_integer(out, (uint64_t)(value < 0 ? -(int32_t)value : value), value < 0);
}

KvDecimal* KVDEC_FROM_UINT(KvDecimal* out, uint16_t value) { return kvd_from_integer(out, value, false); }

KvDecimal* KVDEC_FROM_LONG(KvDecimal* out, int32_t value) {
  return kvd_from_integer(out, value < 0 ? (uint64_t)(-(int64_t)value) : (uint64_t)value, value < 0);
}

KvDecimal* KVDEC_FROM_ULONG(KvDecimal* out, uint32_t value) { return kvd_from_integer(out, value, false); }

KvDecimal* KVDEC_FROM_DOUBLE(KvDecimal* out, const double* value) {
  return kvd_from_binary(out, value, 17, [](const char* t) { return strtod(t, nullptr); });
}

KvDecimal* KVDEC_FROM_REAL(KvDecimal* out, const float* value) {
  return kvd_from_binary(out, value, 9, [](const char* t) { return strtof(t, nullptr); });
}

int16_t* KVDEC_TO_INT(int16_t* out, const KvDecimal* a) {
  if (out && a) *out = (int16_t)(uint16_t)kvd_low_bits(a);
  return out;
}

uint16_t* KVDEC_TO_UINT(uint16_t* out, const KvDecimal* a) {
  if (out && a) *out = (uint16_t)kvd_low_bits(a);
  return out;
}

int32_t* KVDEC_TO_LONG(int32_t* out, const KvDecimal* a) {
  if (out && a) *out = (int32_t)kvd_low_bits(a);
  return out;
}

uint32_t* KVDEC_TO_ULONG(uint32_t* out, const KvDecimal* a) {
  if (out && a) *out = kvd_low_bits(a);
  return out;
}

double* KVDEC_TO_DOUBLE(double* out, const KvDecimal* a) {
  return kvd_to_binary(out, a, [](const char* t) { return strtod(t, nullptr); });
}

float* KVDEC_TO_REAL(float* out, const KvDecimal* a) {
  return kvd_to_binary(out, a, [](const char* t) { return strtof(t, nullptr); });
}

KvDecimal* KVDEC_FROM_TEXT(KvDecimal* out, const char* text) {
  if (!out || !text) return nullptr;
  return kvd_from_text(out, text);
}

char* KVDEC_TO_TEXT(char* out, const KvDecimal* a) {
  if (!out || !a) return out;
  KvdNum x;
  kvd_read_fitted(a, x);
  kvd_format(out, x);
  return out;
}

// The module's ordinal table, read by GetProcAddress with an ordinal.
extern const W16Ordinal kv_ordinals[] = {
    {KVDEC_ORD_FROM_TEXT, "KVDEC_FROM_TEXT"},     {KVDEC_ORD_TO_TEXT, "KVDEC_TO_TEXT"},
    {KVDEC_ORD_ADD, "KVDEC_ADD"},                 {KVDEC_ORD_SUB, "KVDEC_SUB"},
    {KVDEC_ORD_MUL, "KVDEC_MUL"},                 {KVDEC_ORD_REMAINDER, "KVDEC_REMAINDER"},
    {KVDEC_ORD_FROM_LONG, "KVDEC_FROM_LONG"},     {KVDEC_ORD_TO_INT, "KVDEC_TO_INT"},
    {KVDEC_ORD_COMPARE, "KVDEC_COMPARE"},         {KVDEC_ORD_POWER, "KVDEC_POWER"},
    {KVDEC_ORD_FROM_INT, "KVDEC_FROM_INT"},       {KVDEC_ORD_TO_UINT, "KVDEC_TO_UINT"},
    {KVDEC_ORD_FROM_DOUBLE, "KVDEC_FROM_DOUBLE"}, {KVDEC_ORD_FROM_UINT, "KVDEC_FROM_UINT"},
    {KVDEC_ORD_FROM_REAL, "KVDEC_FROM_REAL"},     {KVDEC_ORD_FROM_ULONG, "KVDEC_FROM_ULONG"},
    {KVDEC_ORD_TO_LONG, "KVDEC_TO_LONG"},         {KVDEC_ORD_TO_DOUBLE, "KVDEC_TO_DOUBLE"},
    {KVDEC_ORD_TO_REAL, "KVDEC_TO_REAL"},         {KVDEC_ORD_TO_ULONG, "KVDEC_TO_ULONG"},
    {KVDEC_ORD_ZERO, "KVDEC_ZERO"},               {KVDEC_ORD_NEGATE, "KVDEC_NEGATE"},
    {KVDEC_ORD_ROUND, "KVDEC_ROUND"},             {KVDEC_ORD_TRUNCATE, "KVDEC_TRUNCATE"},
    {KVDEC_ORD_DIV, "KVDEC_DIV"},                 {KVDEC_ORD_SCALE, "KVDEC_SCALE"},
    {KVDEC_ORD_ABS, "KVDEC_ABS"},                 {0, nullptr}};

}  // extern "C"
