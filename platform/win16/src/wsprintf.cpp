// wsprintf and wvsprintf over an i386 argument area (see win16/wsprintf.h).
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include "win16/wsprintf.h"

static_assert(sizeof(va_list) == sizeof(void*), "an i386 va_list is a pointer into the stack");

namespace {

constexpr int32_t kMaxField = 32767;

// The text being made: written while it fits, counted in full.
struct Out {
  // May be null: the text is then only counted.
  char* buf;
  uint32_t size;
  // Characters asked for, including those that did not fit, so the caller learns the full length.
  uint32_t len = 0;
  void put(char c) {
    // One byte is kept back for the terminator: with size 5, only indexes 0 to 3 are written here.
    if (buf && len + 1 < size) buf[len] = c;
    // Stopping at INT32_MAX keeps the later cast to int32_t from turning negative and looking like
    // the -1 of a refused format.
    if (len < INT32_MAX) ++len;
  }
  void put(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) put(s[i]);
  }
  void pad(char c, int32_t n) {
    for (int32_t i = 0; i < n; ++i) put(c);
  }
};

// The caller's arguments, read in order.
struct Args {
  const uint8_t* p;
  bool missing = false;
  template <typename T>
  T next() {
    // With no argument area the value is zero and missing is set; format() looks at the flag once
    // the directive is done. memcpy is used because a double in the area may be aligned to 4 bytes
    // only.
    T v{};
    if (!p) {
      missing = true;
      return v;
    }
    memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
  }
  uint32_t word() { return next<uint32_t>(); }  // any integer or pointer: 4 bytes
  double real() { return next<double>(); }
};

struct Directive {
  bool left = false, zero = false, alt = false, plus = false, space = false;
  int32_t width = 0;
  int32_t precision = -1;  // none
  bool is_long = false;
};

// Width and precision fields: field digits saturate at kMaxField.
int32_t read_digits(const char*& p) {
  int32_t v = 0;
  while (*p >= '0' && *p <= '9') {
    // Cutting back after every digit keeps the product at 327679 or less, so a long run of digits
    // cannot overflow, and the rest of the run is still consumed.
    v = v * 10 + (*p - '0');
    if (v > kMaxField) v = kMaxField;
    ++p;
  }
  return v;
}

// Only the upper end is limited; callers deal with negative values first.
int32_t clamp_field(int64_t v) { return v > kMaxField ? kMaxField : static_cast<int32_t>(v); }

void put_field(Out& out, const Directive& s, const char* text, size_t n) {
  // Text longer than the width is put whole. The zero flag is not used here, so %05s fills with
  // spaces.
  int32_t fill = s.width > static_cast<int32_t>(n) ? s.width - static_cast<int32_t>(n) : 0;
  if (!s.left) out.pad(' ', fill);
  out.put(text, n);
  if (s.left) out.pad(' ', fill);
}

void put_number(Out& out, const Directive& s, uint32_t magnitude, bool negative, bool is_signed,
                unsigned base, bool upper_case) {
  const char* digits_of = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  // A 32-bit value has at most 10 decimal digits. Zeros asked for by the precision are not stored
  // here but put straight into the output.
  char rev[12];
  int n = 0;
  for (uint32_t v = magnitude; v; v /= base) rev[n++] = digits_of[v % base];
  // Zero yields no digit in the loop above, so it is added here, except that an explicit precision
  // of 0 prints zero as no digits.
  if (magnitude == 0 && s.precision != 0) rev[n++] = '0';
  int32_t zeros = s.precision > n ? s.precision - n : 0;
  char sign = 0;
  if (negative) sign = '-';
  else if (is_signed && s.plus) sign = '+';
  else if (is_signed && s.space) sign = ' ';
  const char* prefix = (s.alt && base == 16 && magnitude) ? (upper_case ? "0X" : "0x") : "";
  // For %+8.3d with 42: n is 2, zeros 1 and sign 1, so body is 4 and fill is 4, giving four spaces
  // and then +042.
  int32_t body = (sign ? 1 : 0) + static_cast<int32_t>(strlen(prefix)) + zeros + n;
  int32_t fill = s.width > body ? s.width - body : 0;
  // A precision switches zero fill off. Spaces go before the sign and fill zeros after the sign
  // and prefix, so %06d with -42 gives -00042.
  if (!s.left && !(s.zero && s.precision < 0)) out.pad(' ', fill);
  if (sign) out.put(sign);
  out.put(prefix, strlen(prefix));
  if (!s.left && s.zero && s.precision < 0) out.pad('0', fill);
  out.pad('0', zeros);
  while (n) out.put(rev[--n]);
  if (s.left) out.pad(' ', fill);
}

void put_real(Out& out, const Directive& s, char conversion, double value) {
  // The longest directive is a percent sign, five flags, five width digits, a point, five
  // precision digits and the conversion: 18 characters and the terminator. This relies on both
  // fields being held to kMaxField.
  char f[32];  // the directive again, for the C library
  char* q = f;
  *q++ = '%';
  if (s.left) *q++ = '-';
  if (s.plus) *q++ = '+';
  if (s.space) *q++ = ' ';
  if (s.alt) *q++ = '#';
  if (s.zero) *q++ = '0';
  if (s.width) q += snprintf(q, 8, "%d", static_cast<int>(s.width));
  if (s.precision >= 0) q += snprintf(q, 8, ".%d", static_cast<int>(s.precision));
  *q++ = conversion;
  *q = 0;
  // The first call only measures, as a large value or precision can give text of any length; the
  // second writes into a string with room for the terminator.
  int n = snprintf(nullptr, 0, f, value);
  if (n <= 0) return;
  std::string text(static_cast<size_t>(n) + 1, '\0');
  snprintf(text.data(), text.size(), f, value);
  out.put(text.data(), static_cast<size_t>(n));
}

// The whole formatter; false for a refused format.
bool format(Out& out, const char* p, Args& args) {
  while (*p) {
    if (*p != '%') {
      out.put(*p++);
      continue;
    }
    ++p;
    Directive s;
    for (;; ++p) {
      if (*p == '-') s.left = true;
      else if (*p == '0') s.zero = true;
      else if (*p == '#') s.alt = true;
      else if (*p == '+') s.plus = true;
      else if (*p == ' ') s.space = true;
      else break;
    }
    if (*p == '*') {
      // Widened to 64 bits so that negating the lowest 32-bit value does not overflow. A negative
      // width means left-aligned: -6 becomes width 6 with left set.
      int64_t w = static_cast<int32_t>(args.word());
      if (w < 0) {
        s.left = true;
        w = -w;
      }
      s.width = clamp_field(w);
      ++p;
    } else {
      s.width = read_digits(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int32_t pr = static_cast<int32_t>(args.word());
        // A negative precision from an argument counts as none given.
        s.precision = pr < 0 ? -1 : clamp_field(pr);
        ++p;
      } else {
        // A point without digits gives precision 0, not none.
        s.precision = read_digits(p);
      }
    }
    // Only l has an effect; without it integers are taken as 16 bits. The other size letters are
    // skipped.
    while (*p == 'l' || *p == 'h' || *p == 'F' || *p == 'N' || *p == 'L') {
      if (*p == 'l') s.is_long = true;
      ++p;
    }
    char c = *p;
    // Leaves the outer loop, so the text made so far still counts as a success.
    if (!c) break;  // a directive cut short by the end of the format
    ++p;
    switch (c) {
      case 'd':
      case 'i': {
        uint32_t w = args.word();
        // Each integer takes 4 bytes, but without l only the low 16 bits count: 0x0001FFFF prints
        // as -1 with %d and as 131071 with %ld.
        int32_t v = s.is_long ? static_cast<int32_t>(w) : static_cast<int16_t>(w);
        // Subtracting as unsigned also gives the right magnitude for the lowest value, 2147483648,
        // which int32_t cannot hold.
        uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        put_number(out, s, mag, v < 0, true, 10, false);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t w = args.word();
        uint32_t v = s.is_long ? w : static_cast<uint16_t>(w);
        put_number(out, s, v, false, false, c == 'u' ? 10 : 16, c == 'X');
        break;
      }
      case 'p': {
        Directive hex = s;
        // Eight upper-case digits without a prefix; setting the precision also turns zero fill
        // off.
        hex.precision = 8;
        hex.alt = false;
        put_number(out, hex, args.word(), false, false, 16, true);
        break;
      }
      case 'c': {
        char ch = static_cast<char>(args.word() & 0xFF);
        put_field(out, s, &ch, 1);
        break;
      }
      case 's': {
        const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(args.word()));
        if (!text) text = "(null)";
        // With a precision, no more than that many bytes are read, so the text needs no terminator
        // within them.
        size_t n = s.precision >= 0 ? strnlen(text, static_cast<size_t>(s.precision)) : strlen(text);
        put_field(out, s, text, n);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        put_real(out, s, c, args.real());
        break;
      case 'n':
        return false;  // never writes through an argument
      default:
        out.put(c);  // '%' and unknown conversions stand as they are
        break;
    }
    // Checked only after a directive, so a format that reads no arguments works with a null
    // argument area.
    if (args.missing) return false;
  }
  return true;
}

}  // namespace

extern "C" int32_t wvsnprintf(LPSTR out, uint32_t size, LPCSTR fmt, const void* args) {
  Out o{out, out ? size : 0};
  Args a{static_cast<const uint8_t*>(args)};
  if (!fmt) fmt = "";
  if (!format(o, fmt, a)) {
    // Part of the text may already be in the buffer; a refused format leaves an empty string
    // instead.
    if (o.size) out[0] = 0;
    return -1;
  }
  // Text that is cut gets its terminator in the last byte: size 5 and seven characters store four,
  // while the result is still 7.
  if (o.size) out[o.len < o.size ? o.len : o.size - 1] = 0;
  return static_cast<int32_t>(o.len);
}

extern "C" int16_t wvsprintf(LPSTR out, LPCSTR fmt, const void* args) {
  if (!out) return -1;
  int32_t n = wvsnprintf(out, WSPRINTF_LIMIT, fmt, args);
  if (n < 0) return -1;
  // Here the result is the count of characters stored, not the full length that wvsnprintf
  // returns.
  return static_cast<int16_t>(n < WSPRINTF_LIMIT ? n : WSPRINTF_LIMIT - 1);
}

extern "C" int16_t wsprintf(LPSTR out, LPCSTR fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // An i386 va_list is itself the address of the next argument, so it can serve as the argument
  // area that Args walks.
  int16_t n = wvsprintf(out, fmt, reinterpret_cast<const void*>(ap));
  va_end(ap);
  return n;
}
