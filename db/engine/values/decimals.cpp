// Base-100 decimals (see decimals.h).
#include "engine/values/decimals.h"

#include <string.h>

namespace {

// 30 decimals can straddle 16 base-100 digits when the top one holds a single decimal (1 + 28 +
// 1), hence the extra digit. All arithmetic shares this setting, and pack() applies it to each
// result it stores.
uint16_t g_working = 30 / 2 + 1;  // base-100 digits kept (Precision 30)

// A number being worked on: digits least significant first, the exponent
// with its bias, the sign.  Long enough for a product, a shifted addend, a
// dividend and a packed field of 255 digits.
struct Num {
  int n;
  // May leave the storable range 1-127 while a result is worked on; pack() brings it back or turns
  // it into zero or the error value.
  int e;
  bool neg;
  uint8_t d[272];
};

// The error value, or bytes that hold more digits than any precision keeps
// (a damaged image): no number.
bool invalid(const uint8_t* a) { return (a[1] & 0x7F) == 0 || a[0] > DEC_MAX_DIGITS; }

// Does not check the count, so callers test invalid() first. Working on copies also lets the
// result buffer of the arithmetic be one of its operands.
void unpack(const uint8_t* a, Num& x) {
  x.n = a[0];
  x.e = a[1] & 0x7F;
  x.neg = !(a[1] & DEC_POSITIVE);
  memcpy(x.d, a + 2, (size_t)x.n);
}

// A zero exponent field is what marks the error value. Zero has no digits either, but its exponent
// field is 1, so invalid() can tell the two apart.
void put_error(uint8_t* r) {
  r[0] = 0;
  r[1] = 0x80;
}
void put_zero(uint8_t* r) {
  r[0] = 0;
  r[1] = 0x81;
}

// Normalisation: high zero digits go; the working precision's highest
// digits are kept (the rest cut off); low zero digits go, each raising the
// exponent; nothing left or an exponent of 0 or below is zero; 128 or more
// is the error value.
void pack(const Num& x, uint8_t* r) {
  int n = x.n, lo = 0, e = x.e;
  while (n > 0 && x.d[n - 1] == 0) n--;
  // The excess is cut towards zero, not rounded. Each digit dropped from the low end raises the
  // exponent by one, so the kept digits hold their place.
  if (n > (int)g_working) {
    lo = n - g_working;
    e += lo;
  }
  // Each number thus has one form: digits {0, 1} at exponent e become {1} at e + 1. dec_compare()
  // depends on this, as it takes the longer of two numbers with equal leading digits for the
  // larger.
  while (lo < n && x.d[lo] == 0) {
    lo++;
    e++;
  }
  if (n == lo || e <= 0) return put_zero(r);
  if (e >= 128) return put_error(r);
  r[0] = (uint8_t)(n - lo);
  r[1] = (uint8_t)(e | (x.neg ? 0 : DEC_POSITIVE));
  memmove(r + 2, x.d + lo, (size_t)(n - lo));
}

// Magnitude comparison of two digit runs at one exponent.
int mag_compare(const uint8_t* a, int na, const uint8_t* b, int nb) {
  while (na > 0 && a[na - 1] == 0) na--;
  while (nb > 0 && b[nb - 1] == 0) nb--;
  if (na != nb) return na > nb ? 1 : -1;
  for (int i = na - 1; i >= 0; i--)
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  return 0;
}

// Lines both digit runs up at the smaller exponent, then adds them or takes the smaller magnitude
// from the larger. For 1 + 0.5 the shift is 1, the runs are {0, 1, 0} and {50, 0, 0}, and the sum
// {50, 1, 0} is 1.50.
void add_signed(uint8_t* r, const uint8_t* a, const uint8_t* b, bool invert_b) {
  if (invalid(a) || invalid(b)) return put_error(r);
  Num A, B;
  unpack(a, A);
  unpack(b, B);
  if (invert_b) B.neg = !B.neg;
  const Num& X = A.e >= B.e ? A : B;  // the larger exponent
  const Num& Y = A.e >= B.e ? B : A;
  int shift = X.e - Y.e;
  // The top of Y lies at least the whole working precision below the top of X, so X alone is the
  // result. This also bounds the shifted length, which could otherwise grow with the exponent
  // difference and overrun the buffers below.
  if (X.n + shift >= Y.n + (int)g_working) return pack(X, r);
  Num S;
  // One digit more than the longer run, to take the final carry.
  int len = (X.n + shift > Y.n ? X.n + shift : Y.n) + 1;
  uint8_t xs[272];
  memset(xs, 0, (size_t)len);
  memcpy(xs + shift, X.d, (size_t)X.n);
  uint8_t ys[272];
  memset(ys, 0, (size_t)len);
  memcpy(ys, Y.d, (size_t)Y.n);
  S.n = len;
  S.e = Y.e;
  if (X.neg == Y.neg) {
    int carry = 0;
    for (int i = 0; i < len; i++) {
      int s = xs[i] + ys[i] + carry;
      S.d[i] = (uint8_t)(s % 100);
      carry = s / 100;
    }
    S.neg = X.neg;
  } else {
    // The larger magnitude must be the minuend so that no borrow is left at the end; the result
    // takes its sign.
    int c = mag_compare(xs, len, ys, len);
    if (c == 0) return put_zero(r);
    const uint8_t* big = c > 0 ? xs : ys;
    const uint8_t* small = c > 0 ? ys : xs;
    int borrow = 0;
    for (int i = 0; i < len; i++) {
      int s = big[i] - small[i] - borrow;
      borrow = s < 0;
      S.d[i] = (uint8_t)(s < 0 ? s + 100 : s);
    }
    S.neg = c > 0 ? X.neg : Y.neg;
  }
  pack(S, r);
}

// u (m + n digits) divided by v (n digits, top digit not 0): q gets m + 1
// digits.  Long division in base 100 with the divisor first scaled so that
// its top digit is at least 50.
void long_divide(const uint8_t* u_in, int m_plus_n, const uint8_t* v_in, int n, uint8_t* q) {
  int m = m_plus_n - n;
  // The general method reads v[n - 2], so a one-digit divisor needs its own loop. The remainder
  // stays below the divisor, which keeps every quotient digit under 100.
  if (n == 1) {
    int rem = 0;
    for (int j = m_plus_n - 1; j >= 0; j--) {
      int cur = rem * 100 + u_in[j];
      q[j] = (uint8_t)(cur / v_in[0]);
      rem = cur % v_in[0];
    }
    return;
  }
  int u[280], v[140];
  // A top digit of 7 gives d = 12 and a scaled top of at least 84. Scaling both numbers leaves the
  // quotient unchanged; the dividend may gain a digit, the divisor cannot.
  int d = 100 / (v_in[n - 1] + 1);
  int carry = 0;
  for (int i = 0; i < m_plus_n; i++) {
    int x = u_in[i] * d + carry;
    u[i] = x % 100;
    carry = x / 100;
  }
  u[m_plus_n] = carry;
  carry = 0;
  for (int i = 0; i < n; i++) {
    int x = v_in[i] * d + carry;
    v[i] = x % 100;
    carry = x / 100;
  }
  for (int j = m; j >= 0; j--) {
    // Guesses the quotient digit from the top two digits of the remainder, then corrects it with
    // the divisor's second digit. Because the divisor's top is at least 50, the guess is then at
    // most one too large. Once rh reaches 100 the test could no longer succeed.
    int top = u[j + n] * 100 + u[j + n - 1];
    int qh = top / v[n - 1], rh = top % v[n - 1];
    while (qh >= 100 || qh * v[n - 2] > 100 * rh + u[j + n - 2]) {
      qh--;
      rh += v[n - 1];
      if (rh >= 100) break;
    }
    int borrow = 0;
    carry = 0;
    for (int i = 0; i < n; i++) {
      int p = qh * v[i] + carry;
      carry = p / 100;
      int s = u[i + j] - p % 100 - borrow;
      borrow = s < 0;
      u[i + j] = s < 0 ? s + 100 : s;
    }
    int s = u[j + n] - carry - borrow;
    borrow = s < 0;
    u[j + n] = s < 0 ? s + 100 : s;
    if (borrow) {  // one too many: add the divisor back
      qh--;
      carry = 0;
      for (int i = 0; i < n; i++) {
        int t = u[i + j] + v[i] + carry;
        u[i + j] = t % 100;
        carry = t / 100;
      }
      // The carry out of the top digit cancels the earlier borrow, so it is dropped.
      u[j + n] = (u[j + n] + carry) % 100;
    }
    q[j] = (uint8_t)qh;
  }
}

// The decimal digits of a number with digits, most significant first, and
// the decimal exponent of the last one (no leading or trailing zero).
int decimal_digits(const uint8_t* a, char* s, int* exponent) {
  // Needs at least one digit, since the top one is read at once; callers deal with zero
  // beforehand. Digits {50, 1} at one below the bias give "150" and -2, then "15" and -1 once the
  // trailing zero goes.
  int n = a[0], k = 0;
  uint8_t top = a[2 + n - 1];
  if (top >= 10) s[k++] = (char)('0' + top / 10);
  s[k++] = (char)('0' + top % 10);
  for (int i = n - 2; i >= 0; i--) {
    s[k++] = (char)('0' + a[2 + i] / 10);
    s[k++] = (char)('0' + a[2 + i] % 10);
  }
  int e = 2 * ((a[1] & 0x7F) - DEC_BIAS);
  while (k > 1 && s[k - 1] == '0') {
    k--;
    e++;
  }
  *exponent = e;
  return k;
}

// Builds a number from decimal digits (most significant first) times
// 10^exponent.
void from_decimal(const char* s, int k, int exponent, bool neg, uint8_t* r) {
  Num x;
  // A base-100 digit spans two decimal places, so an odd exponent is lowered by one and the digits
  // move up one place. "15" with exponent -1 becomes low = -2, pad = 1 and digits {50, 1}, which
  // is 1.50.
  int low = exponent % 2 != 0 ? exponent - 1 : exponent;  // an even exponent
  int pad = exponent - low;
  int total = k + pad;
  x.n = (total + 1) / 2;
  memset(x.d, 0, (size_t)x.n);
  for (int i = 0; i < k; i++) {
    int pos = k - 1 - i + pad;  // decimal position above `low`
    x.d[pos / 2] = (uint8_t)(x.d[pos / 2] + (s[i] - '0') * (pos % 2 ? 10 : 1));
  }
  int e = low / 2 + DEC_BIAS;
  // Still far enough out for pack() to give the error value or zero, even after it raises the
  // exponent for dropped digits.
  if (e > 1000) e = 1000;
  if (e < -1000) e = -1000;
  x.e = e;
  x.neg = neg;
  pack(x, r);
}

}  // namespace

extern "C" {

// Returns the count of base-100 digits, not the precision: 30 gives 16. Numbers already stored
// keep their digits until an operation packs them again.
uint16_t dec_set_precision(uint16_t precision) {
  if (precision < DEC_MIN_PRECISION) precision = DEC_MIN_PRECISION;
  if (precision > DEC_MAX_PRECISION) precision = DEC_MAX_PRECISION;
  g_working = (uint16_t)(precision / 2 + 1);
  return g_working;
}

uint16_t dec_working_digits(void) { return g_working; }

void dec_add(uint8_t* r, const uint8_t* a, const uint8_t* b) { add_signed(r, a, b, false); }

void dec_subtract(uint8_t* r, const uint8_t* a, const uint8_t* b) {
  // Tested before the shortcut for identical operands, so that an error value minus itself stays
  // an error.
  if (invalid(a) || invalid(b)) return put_error(r);
  if (a == b) return put_zero(r);
  add_signed(r, a, b, true);
}

void dec_multiply(uint8_t* r, const uint8_t* a, const uint8_t* b) {
  if (invalid(a) || invalid(b)) return put_error(r);
  Num A, B, P;
  unpack(a, A);
  unpack(b, B);
  P.n = A.n + B.n;
  // Column sums are collected first and carried afterwards, since one column can add up many
  // products of up to 99 x 99.
  int acc[272];
  memset(acc, 0, sizeof(int) * (size_t)(P.n + 1));
  for (int i = 0; i < A.n; i++)
    for (int j = 0; j < B.n; j++) acc[i + j] += A.d[i] * B.d[j];
  int carry = 0;
  for (int i = 0; i < P.n; i++) {
    int x = acc[i] + carry;
    P.d[i] = (uint8_t)(x % 100);
    carry = x / 100;
  }
  // Both exponents include the bias, so one is taken off. For 0.5 x 0.5 the digits {0, 25} stand
  // at two below the bias, and pack() makes them {25} at one below: 0.25.
  P.e = A.e + B.e - DEC_BIAS;
  P.neg = A.neg != B.neg;
  pack(P, r);
}

void dec_divide(uint8_t* r, const uint8_t* a, const uint8_t* b) {
  // A zero divisor is tested before a zero dividend, so 0 / 0 is an error as well.
  if (invalid(a) || invalid(b) || b[0] == 0) return put_error(r);
  if (a[0] == 0) return put_zero(r);
  Num A, B, Q;
  unpack(a, A);
  unpack(b, B);
  while (B.n > 0 && B.d[B.n - 1] == 0) B.n--;
  // Brings the dividend to the working digits plus the divisor's length. The quotient then has one
  // digit more than is kept, so a zero top digit costs no precision: 1 / 3 at 16 digits gives a 0
  // followed by sixteen 33s.
  int shift = (int)g_working + B.n - A.n;
  uint8_t u[272];
  int len = A.n + shift;
  memset(u, 0, (size_t)len);
  if (shift >= 0) memcpy(u + shift, A.d, (size_t)A.n);
  else memcpy(u, A.d - shift, (size_t)len);  // cannot happen for normal operands
  if (len < B.n) return put_zero(r);
  Q.n = len - B.n + 1;
  long_divide(u, len, B.d, B.n, Q.d);
  // The zeros appended to the dividend come off again, and the bias lost in subtracting the
  // exponents is put back.
  Q.e = A.e - shift - B.e + DEC_BIAS;
  Q.neg = A.neg != B.neg;
  pack(Q, r);
}

void dec_negate(uint8_t* r, const uint8_t* a) {
  if (invalid(a)) return put_error(r);
  memmove(r, a, dec_length(a));
  // Zero keeps its sign bit, so there is no negative zero.
  if (r[0]) r[1] ^= DEC_POSITIVE;
}

// Values without digits, the error value included, rank as zero here, and so do images with too
// many digits. Both operands should be normalised, as lengths and top positions are compared
// directly.
int dec_compare(const uint8_t* a, const uint8_t* b) {
  static const uint8_t no_value[2] = {0, 0x80};
  if (a[0] > DEC_MAX_DIGITS) a = no_value;
  if (b[0] > DEC_MAX_DIGITS) b = no_value;
  bool pa = (a[1] & DEC_POSITIVE) != 0, pb = (b[1] & DEC_POSITIVE) != 0;
  if (a[0] == 0) return b[0] == 0 ? 0 : pb ? -1 : 1;
  if (b[0] == 0) return pa ? 1 : -1;
  if (pa != pb) return pa ? 1 : -1;
  int na = a[0], nb = b[0];
  // Digit count plus exponent gives the place of the top digit, which decides unless equal. 1.5
  // and 1 tie here and on the leading 1; then the longer, 1.5, is the larger.
  int ta = na + (a[1] & 0x7F), tb = nb + (b[1] & 0x7F);
  int mag = 0;
  if (ta != tb) {
    mag = ta > tb ? 1 : -1;
  } else {
    for (int i = 0; mag == 0 && i < na && i < nb; i++) {
      int da = a[2 + na - 1 - i], db = b[2 + nb - 1 - i];
      if (da != db) mag = da > db ? 1 : -1;
    }
    if (mag == 0 && na != nb) mag = na > nb ? 1 : -1;
  }
  return pa ? mag : -mag;
}

int16_t dec_to_long(const uint8_t* a, int32_t* out) {
  *out = 0;
  if (invalid(a)) return 0;
  int n = a[0], e = (a[1] & 0x7F) - DEC_BIAS;
  if (n == 0) return 1;
  // More than five base-100 integer digits means at least 10^10, beyond 32 bits. The limit also
  // keeps the 64-bit sum from overflowing.
  if (n + e > 5) return 0;
  int64_t v = 0;
  for (int i = n - 1; i >= 0; i--) {
    if (i + e < 0) break;  // fraction digits are cut off
    v = v * 100 + a[2 + i];
  }
  for (int i = 0; i < e; i++) v *= 100;
  if (dec_is_negative(a)) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return 0;
  *out = (int32_t)v;
  return 1;
}

int16_t dec_fits_integer(const uint8_t* a) {
  int e = a[1] & 0x7F;
  if (e == 0) return 0;
  if (a[0] == 0) return 1;
  // True for whole numbers of at most four base-100 digits, so below 100,000,000. This is narrower
  // than dec_to_long(), which also takes 2,000,000,000.
  return e - DEC_BIAS >= 0 && a[0] + e - DEC_BIAS < 5;
}

// Besides removing zero digits, this cuts the number to the current working precision.
void dec_normalize(uint8_t* r, const uint8_t* a) {
  if (invalid(a)) return put_error(r);
  Num x;
  unpack(a, x);
  pack(x, r);
}

uint16_t dec_from_long(int32_t x, uint8_t* out) {
  // Negating as unsigned gives INT32_MIN its magnitude of 2,147,483,648, which a signed negation
  // could not hold.
  uint32_t m = x < 0 ? 0u - (uint32_t)x : (uint32_t)x;
  if (m == 0) {
    put_zero(out);
    return 2;
  }
  uint8_t exponent = DEC_BIAS, n = 0;
  // Ends only because m is not zero here. For -1500 it leaves 15 with the exponent one above the
  // bias.
  while (m % 100 == 0) {
    m /= 100;
    exponent++;
  }
  while (m) {
    out[2 + n++] = (uint8_t)(m % 100);
    m /= 100;
  }
  out[0] = n;
  out[1] = (uint8_t)(exponent | (x < 0 ? 0 : DEC_POSITIVE));
  return (uint16_t)(n + 2);
}

// A length of 0 means the text ends at its NUL. Returns the characters used, at most 65,535;
// without any digit the result is zero and only the leading blanks count, not a sign.
uint16_t dec_parse(const char* text, uint16_t length, uint8_t* result) {
  uint32_t len = length ? length : (uint32_t)strlen(text);
  uint32_t i = 0;
  while (i < len && text[i] == ' ') i++;
  uint32_t blanks = i;
  bool neg = false;
  if (i < len && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  // Significant digits beyond the cap lie below anything the working
  // precision keeps; integer digits dropped there still count for the
  // exponent.
  const int cap = 2 * DEC_MAX_DIGITS + 4;
  char s[2 * DEC_MAX_DIGITS + 4];
  int k = 0, dropped_int = 0, frac_pos = 0, frac_kept = 0;
  bool any = false;
  for (; i < len && text[i] >= '0' && text[i] <= '9'; i++) {
    any = true;
    if (k == 0 && text[i] == '0') continue;
    if (k < cap) s[k++] = text[i];
    else dropped_int++;
  }
  if (i < len && text[i] == '.') {
    uint32_t j = i + 1;
    bool frac_any = false;
    for (; j < len && text[j] >= '0' && text[j] <= '9'; j++) {
      frac_any = true;
      frac_pos++;
      // Zeros ahead of the first significant digit are not stored, but frac_pos has counted them:
      // "0.05" keeps "5" with frac_kept 2, so 5 x 10^-2.
      if (k == 0 && text[j] == '0') continue;
      if (k < cap) {
        s[k++] = text[j];
        frac_kept = frac_pos;
      }
    }
    // A point counts as read only with a digit on either side: "5." and ".5" are numbers, a lone
    // "." is not.
    if (any || frac_any) {
      any = true;
      i = j;
    }
  }
  if (!any) {
    put_zero(result);
    return (uint16_t)blanks;
  }
  int exponent = 0;
  if (i < len && (text[i] == 'e' || text[i] == 'E') && len - i >= 2) {
    uint32_t j = i + 1;
    bool eneg = false;
    if (j < len && (text[j] == '-' || text[j] == '+')) eneg = text[j++] == '-';
    // Without a digit after it the exponent mark stays unread, so "12e+" uses two characters.
    if (j < len && text[j] >= '0' && text[j] <= '9') {
      for (; j < len && text[j] >= '0' && text[j] <= '9'; j++)
        if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
      if (eneg) exponent = -exponent;
      i = j;
    }
  }
  if (k == 0) put_zero(result);
  else from_decimal(s, k, dropped_int - frac_kept + exponent, neg, result);
  return (uint16_t)(i > 0xFFFF ? 0xFFFF : i);
}

// The width leaves out the NUL, so the buffer needs one byte more. Fraction digits that do not fit
// are cut, not rounded: 12345.678 at width 7 and scale 0 gives "12345.6". A number below 1 other
// than zero has no leading 0, as in ".5".
uint16_t dec_format(const uint8_t* a, char* buffer, uint16_t width, uint16_t scale) {
  if (invalid(a)) {
    buffer[0] = '?';
    buffer[1] = 0;
    return 1;
  }
  uint32_t w = width, S = scale;
  if (a[0] == 0) {
    uint32_t k = 0;
    buffer[k++] = '0';
    uint32_t zeros = S;
    if (w <= 1) zeros = 0;
    else if (S + 2 > w) zeros = w - 2;
    if (zeros) {
      buffer[k++] = '.';
      for (uint32_t i = 0; i < zeros; i++) buffer[k++] = '0';
    }
    buffer[k] = 0;
    return (uint16_t)k;
  }
  char s[2 * DEC_MAX_DIGITS + 4];
  int E;
  int sig = decimal_digits(a, s, &E);
  bool neg = dec_is_negative(a);
  int I = E + sig < 0 ? 0 : E + sig;
  int F = S > 0 ? (int)S : E >= 0 ? 0 : -E;
  bool exponent_form = false;
  int top = E + sig - 1;  // decimal position of the first digit
  if (I + (neg ? 1 : 0) <= (int)w) {
    int room = (int)w - I - (neg ? 1 : 0);
    if (F > room - 1) F = room - 1;
    if (F < 1) F = 0;
  } else {
    // Too narrow even for the exponent form: returns 0 and leaves the buffer unwritten. Otherwise
    // eight characters are set aside for the sign, first digit, point, E and exponent.
    if (w <= 8) return 0;
    exponent_form = true;
    I = 1;
    F = sig - 1 < (int)w - 8 ? sig - 1 : (int)w - 8;
  }
  // The digit at a decimal position ("0" beyond the number's own digits).
  auto digit_at = [&](int pos) { return pos <= top && pos >= E ? s[top - pos] : '0'; };
  uint32_t k = 0;
  if (neg) buffer[k++] = '-';
  if (exponent_form) {
    buffer[k++] = s[0];
    if (F > 0) {
      buffer[k++] = '.';
      for (int i = 1; i <= F; i++) buffer[k++] = i < sig ? s[i] : '0';
    }
    buffer[k++] = 'E';
    int x = top;
    if (x < 0) {
      buffer[k++] = '-';
      x = -x;
    }
    char t[8];
    int tn = 0;
    do {
      t[tn++] = (char)('0' + x % 10);
      x /= 10;
    } while (x);
    while (tn) buffer[k++] = t[--tn];
  } else {
    for (int p = I - 1; p >= 0; p--) buffer[k++] = digit_at(p);
    if (F > 0) {
      buffer[k++] = '.';
      for (int p = -1; p >= -F; p--) buffer[k++] = digit_at(p);
    }
  }
  buffer[k] = 0;
  return (uint16_t)k;
}

uint16_t dec_to_text(const uint8_t* a, char* buffer, uint16_t width) { return dec_format(a, buffer, width, 0); }

uint16_t dec_integer_digits(const uint8_t* a) {
  if (a[0] == 0 || invalid(a)) return 0;
  char s[2 * DEC_MAX_DIGITS + 4];
  int E;
  int sig = decimal_digits(a, s, &E);
  return (uint16_t)(E + sig < 0 ? 0 : E + sig);
}

// Scale 0 counts the number's own fraction digits: 12.5 gives 3, and with scale 2 it gives 4.
uint16_t dec_digits(const uint8_t* a, uint16_t scale) {
  if (invalid(a)) return 0;
  if (a[0] == 0) return scale;
  char s[2 * DEC_MAX_DIGITS + 4];
  int E;
  int sig = decimal_digits(a, s, &E);
  int I = E + sig < 0 ? 0 : E + sig;
  int F = scale > 0 ? scale : E >= 0 ? 0 : -E;
  return (uint16_t)(I + F);
}

// Adds half a unit of the last kept place with the number's own sign, then cuts, so halves round
// away from zero. Scale 2 adds 0.005 (50 x 100^-2), scale 1 adds 0.05 (5 x 100^-1).
int16_t dec_round(uint8_t* r, const uint8_t* a, uint16_t precision, uint16_t scale) {
  if (invalid(a)) {
    put_error(r);
    return 0;
  }
  if (a[0] == 0) {
    memmove(r, a, 2);
    return 1;
  }
  uint8_t sum[DEC_MAX_BYTES + 2];
  int q = (scale + 2) / 2;  // half a unit is 50 or 5 x 100^-q
  // Otherwise the half would need an exponent field of 0 or less, which cannot be stored.
  if (q < DEC_BIAS) {
    uint8_t half[3] = {1, (uint8_t)((DEC_BIAS - q) | (a[1] & DEC_POSITIVE)), (uint8_t)((scale + 1) % 2 ? 50 : 5)};
    dec_add(sum, a, half);
  } else {
    memcpy(sum, a, dec_length(a));
  }
  if (sum[0] == 0) {
    memmove(r, sum, 2);
    return 1;
  }
  // Checked after the addition because rounding can add an integer digit: 9.996 at precision 3,
  // scale 2 becomes 10.001 and no longer fits.
  if ((int)dec_integer_digits(sum) > (int)precision - (int)scale) {
    put_error(r);
    return 0;
  }
  Num x;
  unpack(sum, x);
  int cut = -(int)scale;  // lowest decimal position kept
  // A base-100 digit can straddle the cut, and then only its tens stay: at scale 1, 1.27 + 0.05 =
  // 1.32 has its 32 reduced to 30, giving 1.3.
  for (int i = 0; i < x.n; i++) {
    int pos = 2 * (i + x.e - DEC_BIAS);
    if (pos + 1 < cut) x.d[i] = 0;
    else if (pos < cut) x.d[i] = (uint8_t)(x.d[i] / 10 * 10);
  }
  pack(x, r);
  return 1;
}

// Two digits to a byte, highest first, with the sign in the last half-byte: C or F for plus, D for
// minus. 12 34 5D at precision 5, scale 2 is -123.45.
int16_t dec_from_packed(uint8_t* r, const uint8_t* packed, uint8_t precision, uint8_t scale) {
  int bytes = precision / 2 + 1;
  int digits = 2 * bytes - 1;
  uint8_t sign = packed[bytes - 1] & 0x0F;
  if (sign != 0xC && sign != 0xF && sign != 0xD) {
    put_error(r);
    return 0;
  }
  char s[260];
  for (int k = 0; k < digits; k++) {
    uint8_t nib = (k % 2 == 0) ? packed[k / 2] >> 4 : packed[k / 2] & 0x0F;
    if (nib > 9) {
      put_error(r);
      return 0;
    }
    s[k] = (char)('0' + nib);
  }
  // Leading zeros go; the last digit stands at 10^-scale.
  int first = 0;
  while (first < digits && s[first] == '0') first++;
  if (first == digits) {
    put_zero(r);
    return 1;
  }
  from_decimal(s + first, digits - first, -(int)scale, sign == 0xD, r);
  return 1;
}

int16_t dec_to_packed(const uint8_t* a, uint8_t* packed, uint8_t precision, uint8_t scale) {
  if (invalid(a)) return 0;
  int bytes = precision / 2 + 1;
  int digits = 2 * bytes - 1;
  // Built aside so that the caller's field stays untouched when the number does not fit.
  uint8_t field[130];
  memset(field, 0, (size_t)bytes);
  if (a[0]) {
    char s[2 * DEC_MAX_DIGITS + 4];
    int E;
    int sig = decimal_digits(a, s, &E);
    int top = E + sig - 1;
    // Decimal position p goes to nibble digits - 1 - (p + scale).
    if (E < -(int)scale || top > digits - 1 - (int)scale) return 0;
    for (int i = 0; i < sig; i++) {
      // 12.5 at precision 5, scale 2 puts 1, 2 and 5 in half-bytes 1 to 3, giving 01 25 0C.
      int nib = digits - 1 - (top - i + scale);
      uint8_t v = (uint8_t)(s[i] - '0');
      field[nib / 2] |= (uint8_t)(nib % 2 == 0 ? v << 4 : v);
    }
  }
  field[bytes - 1] |= dec_is_negative(a) ? 0x0D : 0x0C;
  memcpy(packed, field, (size_t)bytes);
  return 1;
}

}  // extern "C"
