// Direct conversions between types.
#include "engine/values/exprconv.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/base/optionset.h"
#include "engine/values/calendar.h"
#include "engine/values/decimals.h"
#include "engine/values/exprnode.h"
#include "engine/values/strtypes.h"
#include "engine/values/valtext.h"

extern "C" {

// Holds the evaluators and bind routines that turn numbers, dates and text into one another.
// Binding runs first: it replaces the default text size with a real width, marks nodes that handle
// NULL themselves and, between double and decimal, puts a string conversion under the node. An
// evaluator then reads the argument value in slot 0 and leaves its result in the node, or hands
// the node to type_conversion_fails. Sizes of decimals are packed words, precision in the low byte
// and scale in the high byte.
static const uint16_t kDefaultText = 32767;

// A handles-NULL node over a NULL argument stays NULL.
static bool conv_null_argument(Value* node) {
  Value* a = node->slots[0].arg;
  if (!(a->state & VAL_NULL)) return false;
  // Data the node still holds is released before the NULL flag goes up. On true the node is
  // finished, so callers return at once.
  type_release_data(node);
  node->state |= VAL_VALID | VAL_NULL;
  return true;
}

// A double lives in an 8-byte block behind the node, not in the node as an int does; memcpy spares
// any assumption about the block's alignment.
static void conv_set_double(Value* node, double x) {
  memcpy(type_block_new(node, 8), &x, 8);
}

static double conv_get_double(Value* v) {
  double x;
  memcpy(&x, v->d.data, 8);
  return x;
}

// The node's text: the bytes as a string value.
static void conv_set_text(Value* node, const char* text, uint32_t length) {
  // The length parameter has 16 bits, so a longer text is capped first; a plain cast would turn
  // 65536 into 0.
  TypeTable[TYPE_STRING]->from_host(node, text, (uint16_t)(length > 65535 ? 65535 : length));
  node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
}

// ---- Numbers --------------------------------------------------------------------

void conv_eval_double_to_int(Value* node) {
  if (conv_null_argument(node)) return;
  double x = conv_get_double(node->slots[0].arg);
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  // Converting an out-of-range double to int32_t would be undefined.
  if (!(x <= 2147483647.0 && x >= -2147483648.0)) {
    type_conversion_fails(node, node->slots[0].arg);
    return;
  }
  // The cast truncates toward zero: -2.9 becomes -2.
  node->d.i32 = (int32_t)x;
  // Storing into d.i32 leaves the state alone, so the NULL flag is cleared by hand.
  node->state &= (uint8_t)~VAL_NULL;
}

void conv_eval_int_to_double(Value* node) { conv_set_double(node, (double)node->slots[0].arg->d.i32); }

void conv_eval_date_to_double(Value* node) {
  uint32_t m = node->slots[0].arg->d.u32;
  // A tagged stamp yields its day count; any other is minutes, so 2160 gives 1.5 days.
  double x = dt_is_tagged(m) ? (double)dt_days_of(m) : (double)m / 1440.0;
  conv_set_double(node, x);
}

void conv_eval_int_to_date(Value* node) {
  if (conv_null_argument(node)) return;
  char text[16];
  // The integer is read by its digits, not as a count of days: 20240131 is parsed as the text
  // "20240131" under the date order option.
  snprintf(text, sizeof text, "%d", (int)node->slots[0].arg->d.i32);
  uint32_t m = dt_parse_minutes(text, (int16_t)option_value(OPT_DATE_ORDER));
  // Zero from the parser means failure, so it is never stored as a date.
  if (!m) {
    type_conversion_fails(node, node->slots[0].arg);
    return;
  }
  node->d.u32 = m;
  node->state &= (uint8_t)~VAL_NULL;
}

// The whole text is a base-10 integer.
static bool conv_whole_long(const char* text, int32_t* out) {
  if (!*text) return false;
  // strtol sets errno on overflow but does not reset it on success, so an old error would look
  // like a new one.
  errno = 0;
  char* end = nullptr;
  long x = strtol(text, &end, 10);
  // A nonzero *end rejects text that only starts with digits, such as "2024-01-31". The range test
  // matters where long is wider than 32 bits; elsewhere errno reports the overflow.
  if (errno || *end || end == text || x > 2147483647L || x < -2147483647L - 1) return false;
  *out = (int32_t)x;
  return true;
}

void conv_eval_date_to_int(Value* node) {
  Timestamp t = {node->slots[0].arg->d.u32, 0};
  char text[256];
  dt_format(&t, option_text(OPT_DATE_FORMAT), text, sizeof text);
  int32_t x = 0;
  // The date option's own picture wins if it yields a plain integer. With YYYY-MM-DD the text
  // stops at the first dash, so the second picture supplies 20240131; 0 remains when neither
  // works.
  if (!conv_whole_long(text, &x)) {
    dt_format(&t, "YYYYMMDD", text, sizeof text);
    if (!conv_whole_long(text, &x)) x = 0;
  }
  node->d.i32 = x;
}

void conv_eval_copy(Value* node) { type_assign(node, node->slots[0].arg); }

// ---- Text to values ----------------------------------------------------------------

void conv_eval_string_to_datetime(Value* node) {
  if (conv_null_argument(node)) return;
  Value* a = node->slots[0].arg;
  DateParts p;
  if (!dt_parse(val_text(a), &p, (int16_t)option_value(OPT_DATE_ORDER))) {
    type_conversion_fails(node, a);
    return;
  }
  Timestamp t;
  dt_timestamp_from_parts(&p, &t);
  memcpy(type_block_new(node, 8), &t, 8);
}

void conv_eval_string_to_decimal(Value* node) {
  if (conv_null_argument(node)) return;
  Value* a = node->slots[0].arg;
  const char* text = val_text(a);
  uint16_t length = (uint16_t)strlen(text);
  uint8_t work[DEC_MAX_BYTES];
  uint16_t used = dec_parse(text, length, work);
  // Only blanks may follow the parsed number: "12.5  " passes, "12.5x" fails.
  for (uint16_t i = used; i < length; i++)
    if (text[i] != ' ') {
      type_conversion_fails(node, a);
      return;
    }
  uint16_t p = node->size & 0xFF, s = node->size >> 8;
  uint16_t i = dec_integer_digits(work);
  uint16_t f = (uint16_t)(dec_digits(work, 0) - i);
  if (f > s) {
    // One digit beyond the integer part is allowed for a carry: 99.996 at scale 2 has two integer
    // digits and is rounded to 5 digits, giving 100.00. The integer digits are then counted again.
    if (!dec_round(work, work, (uint16_t)(i + 1 + s), s)) {
      type_conversion_fails(node, a);
      return;
    }
    i = dec_integer_digits(work);
  }
  // The full scale is reserved even when unused, so 1000 does not fit precision 5 with scale 2,
  // since 4 + 2 exceeds 5.
  if (dec_is_error(work) || i + s > p) {
    type_conversion_fails(node, a);
    return;
  }
  memcpy(type_block_new(node, dec_length(work)), work, dec_length(work));
}

void conv_eval_string_to_double(Value* node) {
  if (conv_null_argument(node)) return;
  Value* a = node->slots[0].arg;
  double x = 0;
  if (!conv_text_to_double(val_text(a), &x)) {
    type_conversion_fails(node, a);
    return;
  }
  conv_set_double(node, x);
}

void conv_eval_string_to_int(Value* node) {
  if (conv_null_argument(node)) return;
  Value* a = node->slots[0].arg;
  int32_t x = 0;
  if (!conv_text_to_long(val_text(a), &x)) {
    type_conversion_fails(node, a);
    return;
  }
  node->d.i32 = x;
  node->state &= (uint8_t)~VAL_NULL;
}

// These two can share the string evaluators because conv_bind_via_string has already made the
// argument text.
void conv_eval_double_to_decimal(Value* node) { conv_eval_string_to_decimal(node); }
void conv_eval_decimal_to_double(Value* node) { conv_eval_string_to_double(node); }

// ---- Values to text --------------------------------------------------------------------

// The picture a date value of this base type is written by.
static const char* conv_picture(uint16_t base) {
  if (base == TYPE_TIME) return option_text(OPT_TIME_FORMAT);
  if (base == TYPE_DATE) return option_text(OPT_DATE_FORMAT);
  return option_text(OPT_TIMESTAMP_FORMAT);
}

void conv_eval_dateparts_to_string(Value* node) {
  Value* a = node->slots[0].arg;
  Timestamp t = {0, 0};
  // A date keeps only its minutes, inside the value; the other types point to a full 8-byte
  // Timestamp.
  if (a->type->base == TYPE_DATE) t.minutes = a->d.u32;
  else memcpy(&t, a->d.data, 8);
  char text[1024];
  uint16_t n = dt_format(&t, conv_picture(a->type->base), text, sizeof text);
  if (n > sizeof text - 1) n = sizeof text - 1;
  // Text longer than the declared size is cut, not refused: "2024-01-31" in size 7 becomes
  // "2024-01".
  if (n > node->size) n = node->size;
  conv_set_text(node, text, n);
}

// An integer's digits, NULL when longer than the node's declared size.
static void conv_integer_text(Value* node, int32_t x) {
  char text[16];
  int n = snprintf(text, sizeof text, "%d", (int)x);
  // Digits are not cut, since a shortened number would read as a different one: 12345 in size 4
  // fails.
  if (n > node->size) {
    type_conversion_fails(node, node->slots[0].arg);
    return;
  }
  conv_set_text(node, text, (uint32_t)n);
}

void conv_eval_smallint_to_string(Value* node) {
  if (conv_null_argument(node)) return;
  conv_integer_text(node, node->slots[0].arg->d.i16);
}
void conv_eval_int_to_string(Value* node) {
  if (conv_null_argument(node)) return;
  conv_integer_text(node, node->slots[0].arg->d.i32);
}

void conv_eval_double_to_string(Value* node) {
  if (conv_null_argument(node)) return;
  Value* a = node->slots[0].arg;
  char text[64];
  // The formatter gets one character less than the declared size; size 0 is tested apart because
  // subtracting would wrap to 65535.
  uint16_t room = node->size ? (uint16_t)(node->size - 1) : 0;
  if (room > sizeof text) room = sizeof text;
  // A float is read from d.f32 in the value itself, a double from its block, so the type code must
  // be tested before reading.
  uint16_t n = a->type && a->type->code == TYPE_FLOAT ? conv_float_to_text(a->d.f32, text, room)
                                                     : conv_double_to_text(conv_get_double(a), text, room);
  if (!n) {
    type_conversion_fails(node, a);
    return;
  }
  conv_set_text(node, text, n);
}

void conv_eval_decimal_to_string(Value* node) {
  if (conv_null_argument(node)) return;
  Value* a = node->slots[0].arg;
  uint16_t p = a->size & 0xFF, s = a->size >> 8;
  uint8_t r[DEC_MAX_BYTES];
  char text[300];
  uint16_t width = node->size < sizeof text - 1 ? node->size : (uint16_t)(sizeof text - 1);
  uint16_t n = 0;
  // If rounding fails, n stays 0, so the one test below catches both a failed rounding and a
  // failed format.
  if (dec_round(r, a->d.data, p, s)) n = dec_format(r, text, width, s);
  if (!n) {
    type_conversion_fails(node, a);
    return;
  }
  conv_set_text(node, text, n);
}

// ---- Bind routines ------------------------------------------------------------------------

// The argument first converted to string (its default size chosen by the
// string conversion's bind routine); the node then reads the text.
Value* conv_bind_via_string(StatementContext* context, Value* node, uint8_t result) {
  Value* text = val_alloc(context, 1);
  text->slots[0].arg = node->slots[0].arg;
  // The default size lets the string conversion pick its width: 18 for a double, precision plus 2
  // or 3 for a decimal.
  node->slots[0].arg = expr_bind_conversion(context, text, TypeTable[TYPE_STRING], kDefaultText);
  if (result == TYPE_DECIMAL) {
    node->eval = conv_eval_string_to_decimal;
    return conv_bind_string_to_decimal(context, node, result);
  }
  node->eval = conv_eval_string_to_double;
  return expr_bind_own_nulls(context, node, result);
}

Value* conv_bind_string_to_decimal(StatementContext*, Value* node, uint8_t) {
  node->state |= VAL_OWN_NULLS;
  // Precision 30 and scale 6 pack to 30 + 6 * 256 = 1566.
  if ((node->size & 0xFF) == 0) node->size = (uint16_t)(option_precision() | option_scale() << 8);
  return node;
}

Value* conv_bind_dateparts_to_string(StatementContext*, Value* node, uint8_t) {
  // The picture's length is taken as the width of the text: YYYY-MM-DD gives 10.
  if (node->size == kDefaultText) node->size = (uint16_t)strlen(conv_picture(node->slots[0].arg->type->base));
  return node;
}

static Value* conv_bind_integer_text(Value* node, uint16_t default_size) {
  // The default widths hold the longest values, -32768 in 6 characters and -2147483648 in 11, so
  // only an explicit size can be too small and make the node NULL by itself.
  if (node->size == kDefaultText) node->size = default_size;
  else node->state |= VAL_OWN_NULLS;
  return node;
}
Value* conv_bind_smallint_to_string(StatementContext*, Value* node, uint8_t) {
  return conv_bind_integer_text(node, 6);
}
Value* conv_bind_int_to_string(StatementContext*, Value* node, uint8_t) { return conv_bind_integer_text(node, 11); }

Value* conv_bind_double_to_string(StatementContext*, Value* node, uint8_t) {
  node->state |= VAL_OWN_NULLS;
  if (node->size == kDefaultText) node->size = 18;
  return node;
}

Value* conv_bind_decimal_to_string(StatementContext*, Value* node, uint8_t) {
  node->state |= VAL_OWN_NULLS;
  if (node->size == kDefaultText) {
    uint16_t size = node->slots[0].arg->size;
    // Precision 10 with scale 2 gives 10 + 2 + 1 = 13; with scale 0 it gives 12.
    node->size = (uint16_t)((size & 0xFF) + 2 + ((size >> 8) ? 1 : 0));
  }
  return node;
}

}  // extern "C"
