// Unit conversion between KV units and centimetres or inches.
#include <ctype.h>
#include <stdint.h>
#include <string.h>
#include "kvutil/shintl.h"
#include "kvutil/shunits.h"
#include "win16/gdi.h"
#include "win16/profile.h"
#include "win16/wsprintf.h"

namespace {

constexpr size_t kMaxText = 30;

bool shunits_in_range(int64_t v) { return v >= -INT32_MAX && v <= INT32_MAX; }

// The number of the text: an integer for KV units, thousandths for
// centimetres and inches (the fraction cut to three digits, rounded half up
// on the fourth).  False when it is out of range.
bool shunits_read(const char* text, int16_t unit, char decimal, int64_t* value) {
  size_t len = strlen(text);
  while (len && text[len - 1] == ' ') --len;
  *value = 0;
  if (len > kMaxText) return true;
  const char* p = text;
  const char* end = text + len;
  while (p < end && isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t v = 0;
  for (; p < end && isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return false;
  }
  if (unit != SHUNIT_KV) {
    int64_t fraction = 0;
    int digits = 0;
    if (p < end && *p == decimal) {
      for (++p; p < end && isdigit(static_cast<unsigned char>(*p)) && digits < 4; ++p, ++digits) {
        if (digits < 3) fraction = fraction * 10 + (*p - '0');
        else if (*p >= '5') ++fraction;  // the fourth digit rounds
      }
    }
    for (int d = digits; d < 3; ++d) fraction *= 10;
    v = v * 1000 + fraction;
  }
  *value = negative ? -v : v;
  return shunits_in_range(*value);
}

// Thousandths with the separator before the last three digits ("0,005").
void shunits_write_thousandths(char* buf, int64_t v, char decimal) {
  char digits[16];
  uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
  int n = wsprintf(digits, "%04lu", magnitude);
  char* q = buf;
  if (v < 0) *q++ = '-';
  memcpy(q, digits, static_cast<size_t>(n - 3));
  q += n - 3;
  *q++ = decimal;
  memcpy(q, digits + n - 3, 4);  // the last three digits and the NUL
}

}  // namespace

extern "C" int16_t SHKVUNITCONVERT(const char* text, char* out, int16_t out_size, int16_t unit,
                                   int16_t horizontal, HWND window) {
  if (out && out_size > 0) out[0] = 0;
  if (!text || !out || out_size < 5) return SHUNIT_ERROR;
  if (unit != SHUNIT_CM && unit != SHUNIT_INCH && unit != SHUNIT_KV) return SHUNIT_ERROR;

  // The screen's metrics, from a display context with the system font.
  HDC dc = GetDC(window);
  if (!dc) return SHUNIT_ERROR;
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm;
  BOOL have_metrics = GetTextMetrics(dc, &tm);
  int64_t dpi = GetDeviceCaps(dc, horizontal ? LOGPIXELSX : LOGPIXELSY);
  if (old_font) SelectObject(dc, old_font);
  ReleaseDC(window, dc);
  if (!have_metrics) return SHUNIT_ERROR;
  int64_t metric = horizontal ? tm.tmAveCharWidth : tm.tmHeight;
  int16_t measure = static_cast<int16_t>(GetProfileInt("intl", "iMeasure", 1));
  char decimal = shintl_settings()->decimal ? shintl_settings()->decimal : '.';

  int64_t v;
  if (!shunits_read(text, unit, decimal, &v)) return SHUNIT_ERROR;
  int16_t result_unit;
  if (unit != SHUNIT_KV) {
    result_unit = SHUNIT_KV;
    if (v != 0) {
      if (metric == 0) return SHUNIT_ERROR;
      int64_t pixels = unit == SHUNIT_CM ? (v * dpi + 1269) / 2540 : (v * dpi + 499) / 1000;
      v = horizontal ? pixels * 64 / (2 * metric) + 1 : pixels * 128 / (2 * metric) + 1;
    }
  } else {
    result_unit = measure;
    int64_t f = measure == 0 ? 2540 : measure == 1 ? 1000 : 0;
    if (f) {
      if (dpi == 0) return SHUNIT_ERROR;
      v = horizontal ? v * metric * 2 / 64 * f / dpi : v * metric * 2 / 128 * f / dpi;
    }
  }
  if (!shunits_in_range(v)) return SHUNIT_ERROR;

  char buf[24];
  if (result_unit == SHUNIT_KV)
    wsprintf(buf, "%ld", static_cast<int32_t>(v));
  else
    shunits_write_thousandths(buf, v, decimal);
  if (strlen(buf) >= static_cast<size_t>(out_size)) return SHUNIT_ERROR;
  strcpy(out, buf);
  return result_unit;
}
