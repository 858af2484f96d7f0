// Expression operators.
#include "engine/values/exprops.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "engine/base/optionset.h"
#include "engine/base/status.h"
#include "engine/values/collation.h"
#include "engine/values/decimals.h"
#include "engine/values/exprnode.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/storage/dbfile.h"
#include "engine/values/longval.h"

extern "C" {

// ---- Results ------------------------------------------------------------------------

static void op_set_null(Value* node) {
  // Whatever data the last evaluation left is released before the flags change. VAL_OWN_NULLS
  // stays set, since the other setters clear only VAL_NULL; the node therefore keeps deciding its
  // own NULLs in later evaluations.
  type_release_data(node);
  node->state |= VAL_VALID | VAL_NULL | VAL_OWN_NULLS;
}
static void op_set_small(Value* node, int16_t x) {
  // Clearing the whole word first leaves no stale bytes beside the 16-bit value, which fills only
  // half of it.
  node->d.u32 = 0;
  node->d.i16 = x;
  node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
}
static void op_set_int(Value* node, int32_t x) {
  node->d.i32 = x;
  node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
}
// A real result that is not finite never enters a value: NULL, and the
// conversion error rule names it.
static bool op_real_refused(Value* node, double x) {
  // isfinite fails only for NaN and the two infinities, so the text below needs just two cases;
  // minus infinity is also reported as "Infinity".
  if (isfinite(x)) return false;
  op_set_null(node);
  type_conversion_error_text(isnan(x) ? "NaN" : "Infinity", node->type, node->size);
  return true;
}
static void op_set_float(Value* node, float x) {
  // The float widens to double without loss, so a sum that overflowed to infinity in float
  // arithmetic is still seen as infinity here.
  if (op_real_refused(node, x)) return;
  if (x == 0) x = 0;  // no negative zero
  node->d.f32 = x;
  node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
}
static void op_set_double(Value* node, double x) {
  if (op_real_refused(node, x)) return;
  if (x == 0) x = 0;
  // A double does not fit the inline word and lives in a data block. The bytes are copied, so the
  // block needs no particular alignment.
  memcpy(type_block_new(node, 8), &x, 8);
}
static void op_set_decimal(Value* node, const uint8_t* d) {
  // An error result from the decimal routines ends as NULL here, and this setter reports no status
  // of its own. Otherwise only the bytes the number really uses are copied, not DEC_MAX_BYTES.
  if (dec_is_error(d)) {
    op_set_null(node);
    return;
  }
  memcpy(type_block_new(node, dec_length(d)), d, dec_length(d));
}
static void op_set_timestamp(Value* node, const Timestamp* t) { memcpy(type_block_new(node, 8), t, 8); }

static Value* op_arg(Value* node, uint16_t i) { return node->slots[i].arg; }
static int16_t op_small(Value* node, uint16_t i) { return op_arg(node, i)->d.i16; }
static int32_t op_int(Value* node, uint16_t i) { return op_arg(node, i)->d.i32; }
static float op_float(Value* node, uint16_t i) { return op_arg(node, i)->d.f32; }
static double op_double(Value* node, uint16_t i) {
  double x;
  // Copying out mirrors op_set_double: the block is never read through a double pointer, so its
  // alignment does not matter. The operand must not be NULL, which is why callers test
  // op_null_operand first.
  memcpy(&x, op_arg(node, i)->d.data, 8);
  return x;
}
static const uint8_t* op_decimal(Value* node, uint16_t i) { return op_arg(node, i)->d.data; }
static Timestamp op_timestamp(Value* node, uint16_t i) {
  Timestamp t;
  memcpy(&t, op_arg(node, i)->d.data, 8);
  return t;
}

// A NULL operand gives NULL: division nodes handle NULL themselves, and a
// node whose result was once refused does so from then on.
static bool op_null_operand(Value* n) {
  // The first NULL operand settles the result, so the node is already set when this returns true
  // and the caller only has to return. Operand data must not be read before this test.
  for (uint16_t i = 0; i < n->slot_count; i++)
    if (op_arg(n, i)->state & VAL_NULL) {
      op_set_null(n);
      return true;
    }
  return false;
}
// ---- Arithmetic ---------------------------------------------------------------------------

// Integer results are computed exactly in 64 bits; one beyond its type is
// never wrapped.
void expr_integer_overflow(int64_t exact) {
  // The longest 64-bit number, -9223372036854775808, takes 20 characters and a terminator, so 24
  // bytes are enough.
  char text[24];
  snprintf(text, sizeof text, "%lld", (long long)exact);
  // SQLSTATE 22003 is "numeric value out of range"; the exact result goes along as the text of the
  // status.
  stmt_set_status_text(status_from_sqlstate("22003"), text);
}
static void op_set_exact_small(Value* n, int32_t x) {
  // With 32767 + 1 the caller passes 32768: the status carries "32768" and the node becomes NULL
  // instead of wrapping to -32768.
  if (x < INT16_MIN || x > INT16_MAX) {
    expr_integer_overflow(x);
    return op_set_null(n);
  }
  op_set_small(n, (int16_t)x);
}
static void op_set_exact_int(Value* n, int64_t x) {
  // Same rule as for smallint, with a 64-bit input so that the true result is still known when it
  // is reported.
  if (x < INT32_MIN || x > INT32_MAX) {
    expr_integer_overflow(x);
    return op_set_null(n);
  }
  op_set_int(n, (int32_t)x);
}

static void add_small(Value* n) {
  if (op_null_operand(n)) return;
  // Two smallints sum to between -65536 and 65534, so 32 bits hold every result exactly.
  op_set_exact_small(n, (int32_t)op_small(n, 0) + op_small(n, 1));
}
static void add_int(Value* n) {
  if (op_null_operand(n)) return;
  // The cast on the first operand makes the whole addition 64-bit; without it the sum would
  // overflow as int before the range check could see it.
  op_set_exact_int(n, (int64_t)op_int(n, 0) + op_int(n, 1));
}
static void add_float(Value* n) {
  if (op_null_operand(n)) return;
  op_set_float(n, op_float(n, 0) + op_float(n, 1));
}
static void add_double(Value* n) {
  if (op_null_operand(n)) return;
  op_set_double(n, op_double(n, 0) + op_double(n, 1));
}
static void add_decimal(Value* n) {
  if (op_null_operand(n)) return;
  // The result is built in a local buffer because its length is known only afterwards;
  // op_set_decimal then allocates a block of just that length.
  uint8_t r[DEC_MAX_BYTES];
  dec_add(r, op_decimal(n, 0), op_decimal(n, 1));
  op_set_decimal(n, r);
}
static void sub_small(Value* n) {
  if (op_null_operand(n)) return;
  op_set_exact_small(n, (int32_t)op_small(n, 0) - op_small(n, 1));
}
static void sub_int(Value* n) {
  if (op_null_operand(n)) return;
  op_set_exact_int(n, (int64_t)op_int(n, 0) - op_int(n, 1));
}
static void sub_float(Value* n) {
  if (op_null_operand(n)) return;
  op_set_float(n, op_float(n, 0) - op_float(n, 1));
}
static void sub_double(Value* n) {
  if (op_null_operand(n)) return;
  op_set_double(n, op_double(n, 0) - op_double(n, 1));
}
static void sub_decimal(Value* n) {
  if (op_null_operand(n)) return;
  uint8_t r[DEC_MAX_BYTES];
  dec_subtract(r, op_decimal(n, 0), op_decimal(n, 1));
  op_set_decimal(n, r);
}
static void mul_int(Value* n) {
  if (op_null_operand(n)) return;
  // The largest product, INT32_MIN squared, is 2 to the 62nd, so the 64-bit result is exact for
  // all operands.
  op_set_exact_int(n, (int64_t)op_int(n, 0) * op_int(n, 1));
}
static void mul_float(Value* n) {
  if (op_null_operand(n)) return;
  op_set_float(n, op_float(n, 0) * op_float(n, 1));
}
static void mul_double(Value* n) {
  if (op_null_operand(n)) return;
  op_set_double(n, op_double(n, 0) * op_double(n, 1));
}
static void mul_decimal(Value* n) {
  if (op_null_operand(n)) return;
  uint8_t r[DEC_MAX_BYTES];
  dec_multiply(r, op_decimal(n, 0), op_decimal(n, 1));
  op_set_decimal(n, r);
}

static void div_small(Value* n) {
  // The NULL test comes first, so a NULL divisor is never read. Dividing by zero gives NULL with
  // no status set here, and the quotient truncates toward zero: -7 / 2 is -3.
  if (op_null_operand(n) || op_small(n, 1) == 0) return op_set_null(n);
  op_set_exact_small(n, (int32_t)op_small(n, 0) / op_small(n, 1));  // -32768 / -1 is beyond
}
static void div_int(Value* n) {
  // Dividing in 64 bits matters here: INT32_MIN / -1 is undefined in 32 bits, while in 64 bits it
  // gives 2147483648, which the range check reports.
  if (op_null_operand(n) || op_int(n, 1) == 0) return op_set_null(n);
  op_set_exact_int(n, (int64_t)op_int(n, 0) / op_int(n, 1));  // INT32_MIN / -1 is beyond
}
static void div_float(Value* n) {
  // Negative zero compares equal to zero, so it is caught as well and the division never makes an
  // infinity from a zero divisor.
  if (op_null_operand(n) || op_float(n, 1) == 0.0f) return op_set_null(n);
  op_set_float(n, op_float(n, 0) / op_float(n, 1));
}
static void div_double(Value* n) {
  if (op_null_operand(n) || op_double(n, 1) == 0.0) return op_set_null(n);
  op_set_double(n, op_double(n, 0) / op_double(n, 1));
}
static void div_decimal(Value* n) {
  if (op_null_operand(n)) return;
  const uint8_t* b = op_decimal(n, 1);
  // A divisor with a first byte of 0, or one that is an error value, gives NULL before dec_divide
  // is called.
  if (b[0] == 0 || dec_is_error(b)) return op_set_null(n);
  uint8_t r[DEC_MAX_BYTES];
  dec_divide(r, op_decimal(n, 0), b);
  op_set_decimal(n, r);
}

// ---- Decimal sizes ---------------------------------------------------------------------

uint16_t expr_decimal_limit(uint16_t precision, int16_t scale) {
  // Fits a wanted precision and scale into the limits and packs them into a size. With
  // option_precision() 30 and option_scale() 6, precision 35 and scale 10 lose 5 digits: the scale
  // drops to 5, is raised to the floor of 6, and the result is (30, 6), provided DEC_MAX_PRECISION
  // is not lower.
  int32_t p = precision, s = scale < 0 ? 0 : scale;
  int32_t limit = option_precision();
  if (p > limit) {
    // The floor is the smaller of the operand scale and the option, so the cut never raises a
    // scale: scale 2 with option 6 stays 2.
    int32_t floor_scale = s < option_scale() ? s : option_scale();
    s -= p - limit;
    if (s < floor_scale) s = floor_scale;
    if (s < 0) s = 0;
    p = limit;
  }
  // These clamps also cover inputs below the option limit: precision ends between 1 and
  // DEC_MAX_PRECISION, and the scale never exceeds it.
  if (p < 1) p = 1;
  if (p > DEC_MAX_PRECISION) p = DEC_MAX_PRECISION;
  if (s > p) s = p;
  // Shift binds tighter than or, so the scale goes to the high byte and the precision to the low
  // byte; (30, 6) packs to 1566. dec_p and dec_s undo this.
  return (uint16_t)(p | s << 8);
}

static uint16_t dec_p(uint16_t size) { return size & 0xFF; }
static uint16_t dec_s(uint16_t size) { return size >> 8; }

uint16_t expr_decimal_union(uint16_t a, uint16_t b) {
  // Integer digits and scale are maximized separately, so values of either size fit unless the
  // limit cuts them. For (10, 2) and (8, 5) that is 8 integer digits and scale 5, giving (13, 5);
  // taking the larger precision alone would lose three digits.
  int32_t ia = dec_p(a) - dec_s(a), ib = dec_p(b) - dec_s(b);
  int32_t s = dec_s(a) > dec_s(b) ? dec_s(a) : dec_s(b);
  return expr_decimal_limit((uint16_t)((ia > ib ? ia : ib) + s), (int16_t)s);
}

static Value* bind_decimal_sum(StatementContext*, Value* n, uint8_t) {
  uint16_t a = op_arg(n, 0)->size, b = op_arg(n, 1)->size;
  int32_t s = dec_s(a) > dec_s(b) ? dec_s(a) : dec_s(b);
  int32_t ia = dec_p(a) - dec_s(a), ib = dec_p(b) - dec_s(b);
  // One digit more than the union makes room for the carry: (10, 2) plus (8, 5) needs 8 + 5 + 1
  // digits, so (14, 5). Subtraction uses the same binder.
  n->size = expr_decimal_limit((uint16_t)((ia > ib ? ia : ib) + s + 1), (int16_t)s);
  return n;
}
static Value* bind_decimal_product(StatementContext*, Value* n, uint8_t) {
  uint16_t a = op_arg(n, 0)->size, b = op_arg(n, 1)->size;
  // Precisions and scales both add up: (10, 2) times (8, 5) gives (18, 7) before the limit
  // applies.
  n->size = expr_decimal_limit((uint16_t)(dec_p(a) + dec_p(b)), (int16_t)(dec_s(a) + dec_s(b)));
  return n;
}
static Value* bind_decimal_quotient(StatementContext*, Value* n, uint8_t) {
  uint16_t a = op_arg(n, 0)->size, b = op_arg(n, 1)->size;
  // The integer part must hold the largest dividend over the smallest divisor. For (10, 2) by (8,
  // 5) the size is (19, 6): 13 integer digits, which are 8 from the dividend plus the divisor's
  // scale of 5.
  n->size = expr_decimal_limit((uint16_t)(dec_p(a) + dec_p(b) + 1), (int16_t)(dec_s(a) + dec_p(b) - dec_s(b) + 1));
  // The quotient can be NULL although no operand is, as with a zero divisor, so the node handles
  // NULL itself.
  n->state |= VAL_OWN_NULLS;
  return n;
}

// ---- Dates ------------------------------------------------------------------------------

// A date stamp's day with a time's time of day.
static void add_date_time(Value* n) {
  if (op_null_operand(n)) return;
  // Slot 0 must be the date and slot 1 the time; the TIME + DATE entry of sig_add swaps its
  // arguments to keep that true. Any time of day in the date is cut off, and the microseconds come
  // from the time alone.
  Timestamp time = op_timestamp(n, 1);
  Timestamp t = {dt_add_minutes(dt_truncate_day(op_arg(n, 0)->d.u32), (int32_t)dt_minutes_in_day(time.minutes)),
                 time.micro};
  op_set_timestamp(n, &t);
}
static void add_datetime_days(Value* n) {
  if (op_null_operand(n)) return;
  Timestamp t = op_timestamp(n, 0);
  // Only the minutes field moves, by whole days; the microseconds stay as they were copied.
  t.minutes = dt_add_days(t.minutes, op_int(n, 1));
  op_set_timestamp(n, &t);
}
static void sub_datetime_days(Value* n) {
  if (op_null_operand(n)) return;
  Timestamp t = op_timestamp(n, 0);
  // Negating through unsigned keeps INT32_MIN from being a signed overflow, which would be
  // undefined.
  t.minutes = dt_add_days(t.minutes, (int32_t)(0u - (uint32_t)op_int(n, 1)));
  op_set_timestamp(n, &t);
}
static void sub_datetimes(Value* n) {
  if (op_null_operand(n)) return;
  // Both sides are reduced to days before subtracting, so midnights are counted and not elapsed
  // hours: 23:59 to 00:01 on the next day is 1.
  op_set_int(n, (int32_t)(dt_days_of(op_timestamp(n, 0).minutes) - dt_days_of(op_timestamp(n, 1).minutes)));
}

int16_t expr_move_by_decimal_days(Timestamp* t, const uint8_t* d, int16_t sign) {
  if (dec_is_error(d)) return 0;
  uint8_t work[DEC_MAX_BYTES], part[DEC_MAX_BYTES], unit[8];
  // The count is split into days, minutes and microseconds, each taken from the fraction the step
  // before left. For 1.25001 days: 1 day, then 0.25001 * 1440 = 360.0144 gives 360 minutes, then
  // 0.0144 * 60000000 gives 864000 microseconds.
  int32_t days = 0, minutes = 0, micro = 0;
  // A day count beyond 32 bits is refused here, before the timestamp is touched, so on a 0 return
  // the caller's stamp is unchanged.
  if (!dec_to_long(d, &days)) return 0;
  dec_from_long(days, part);
  dec_subtract(work, d, part);  // the fraction of a day
  dec_from_long(1440, unit);
  dec_multiply(work, work, unit);
  // The result needs no check: a fraction of a day is less than 1440 minutes, and the microseconds
  // below stay under 60000000.
  dec_to_long(work, &minutes);
  dec_from_long(minutes, part);
  dec_subtract(work, work, part);  // the fraction of a minute
  dec_from_long(60000000, unit);
  dec_multiply(work, work, unit);
  dec_to_long(work, &micro);
  if (sign < 0) {
    // Days can span the full 32-bit range and are negated through unsigned; minutes and
    // microseconds are small enough for plain negation.
    days = (int32_t)(0u - (uint32_t)days);
    minutes = -minutes;
    micro = -micro;
  }
  t->minutes = dt_add_days(t->minutes, days);
  t->minutes = dt_add_minutes(t->minutes, minutes);
  dt_timestamp_add_micro(t, micro);
  return 1;
}

static void move_by_decimal(Value* n, int16_t sign) {
  if (op_null_operand(n)) return;
  // The stamp is a copy, so moving it leaves the operand's value alone; a refused decimal makes
  // the node NULL.
  Timestamp t = op_timestamp(n, 0);
  if (!expr_move_by_decimal_days(&t, op_decimal(n, 1), sign)) return op_set_null(n);
  op_set_timestamp(n, &t);
}
static void add_datetime_decimal(Value* n) { move_by_decimal(n, 1); }
static void sub_datetime_decimal(Value* n) { move_by_decimal(n, -1); }

// The second argument (a string) read as a decimal.
static Value* bind_days_text(StatementContext* context, Value* n, uint8_t) {
  // The converted node replaces the argument, because add_datetime_decimal and
  // sub_datetime_decimal read slot 1 as decimal bytes.
  n->slots[1].arg = expr_coerce(context, n->slots[1].arg, TYPE_DECIMAL);
  return n;
}
static Value* bind_swap_days_text(StatementContext* context, Value* n, uint8_t r) {
  // The swap has to come first: for STRING + DATETIME the string starts in slot 0, and
  // bind_days_text converts slot 1.
  return bind_days_text(context, expr_bind_swap(context, n, r), r);
}

// ---- Comparison, logic, LIKE -------------------------------------------------------------

static void compare_eval(Value* n) {
  // Slot 0 holds the mask and slots 1 and 2 the operands. type_compare answers with bits, and the
  // comparison is true when any of them is in the mask, so one evaluator serves every operator.
  // Only the low eight mask bits count.
  uint8_t r = type_compare(op_arg(n, 1), op_arg(n, 2));
  op_set_small(n, (r & (uint8_t)op_small(n, 0)) ? 1 : 0);
}
static Value* bind_compare(StatementContext* context, Value* n, uint8_t) {
  // Without both operands there is nothing to reconcile yet, so the node passes unchanged.
  if (n->slot_count < 3) return n;
  // type_compare needs both sides in one type. Only a side whose base type differs from the common
  // one gets a conversion node; the other keeps its argument.
  uint16_t code = expr_common_type(op_arg(n, 1)->type->base, op_arg(n, 2)->type->base);
  for (uint16_t i = 1; i <= 2; i++)
    if (op_arg(n, i)->type->base != code) n->slots[i].arg = expr_coerce(context, op_arg(n, i), code);
  return n;
}

static void logic_eval(Value* n, int16_t decide) {
  // Three-valued logic for both operators: decide is the operand value that settles the result, 0
  // for AND and 1 for OR. Arguments are evaluated here, left to right, and those after a deciding
  // one are not evaluated at all.
  bool saw_null = false;
  for (uint16_t i = 0; i < n->slot_count; i++) {
    Value* a = val_eval_slot(&n->slots[i]);
    if (a->state & VAL_NULL) {
      // A NULL cannot end the loop, because a later operand may still decide: NULL AND 0 is 0,
      // while NULL AND 1 is NULL.
      saw_null = true;
      continue;
    }
    // The test is for exactly 0 or 1, so operands have to be truth values as the comparison and
    // logic nodes here produce them.
    if (a->d.i16 == decide) return op_set_small(n, decide);
  }
  if (saw_null) {
    n->state |= VAL_VALID | VAL_NULL;
    return;
  }
  // No operand decided and none was NULL, so the result is the opposite value: 1 for AND, 0 for
  // OR.
  op_set_small(n, decide ? 0 : 1);
}
static void and_eval(Value* n) { logic_eval(n, 0); }
static void or_eval(Value* n) { logic_eval(n, 1); }
static void not_eval(Value* n) { op_set_small(n, op_small(n, 0) == 0 ? 1 : 0); }

// The escape character of an optional escape argument (0: none).
static uint8_t op_escape(Value* n, uint16_t i) {
  // A missing and a NULL escape argument both mean no escape character; otherwise only the first
  // byte of the text counts.
  if (n->slot_count <= i) return 0;
  Value* e = op_arg(n, i);
  if (e->state & VAL_NULL) return 0;
  return (uint8_t)val_text(e)[0];
}

// Prepared patterns, kept by the LIKE node that uses them and checked
// against the pattern's text and escape character on every use: a node whose
// pattern stays the same prepares it once, a changed pattern (a row's
// column, a variable) is prepared again.  The engine runs in one thread.
struct LikeCacheEntry {
  const Value* node;
  uint16_t length;
  uint8_t escape;
  uint8_t text[LIKE_INLINE_TOKENS];
  LikePattern pattern;
};
// The entries start zeroed, with a null node, so the first use by a real node never matches.
static LikeCacheEntry like_cache[8];

static const LikePattern* like_prepared_for(const Value* n, const uint8_t* p, uint16_t length, uint8_t escape) {
  // The node's address picks the one entry it may use: 0x1230 shifted by 4 is 0x123, and its low
  // three bits give entry 3. Nodes that share an entry displace each other, which costs a new
  // preparation but not a wrong match.
  LikeCacheEntry& e = like_cache[(reinterpret_cast<uintptr_t>(n) >> 4) & 7];
  // Matching the node alone would not do: its pattern may change from row to row, and a later node
  // may get the same address.
  if (e.node == n && e.length == length && e.escape == escape && memcmp(e.text, p, length) == 0) return &e.pattern;
  e.node = n;
  e.length = length;
  e.escape = escape;
  // The length must not exceed LIKE_INLINE_TOKENS, the size of this buffer; like_eval checks it
  // before calling. The returned pattern is good only until the entry is used again.
  memcpy(e.text, p, length);
  like_prepare(&e.pattern, p, length, escape);
  return &e.pattern;
}

static void like_eval(Value* n) {
  Value* text = op_arg(n, 0);
  Value* pattern = op_arg(n, 1);
  if ((text->state & VAL_NULL) || (pattern->state & VAL_NULL)) {
    n->state |= VAL_VALID | VAL_NULL;
    return;
  }
  uint8_t escape = op_escape(n, 2);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(val_text(pattern));
  uint16_t length = (uint16_t)strlen(reinterpret_cast<const char*>(p));
  // Short patterns are matched in prepared form through the cache; longer ones do not fit an entry
  // and are passed as text on each evaluation.
  int16_t m = length <= LIKE_INLINE_TOKENS ? like_match_prepared(like_prepared_for(n, p, length, escape), text->d.data)
                                           : longval_like_match(text->d.data, p, length, escape);
  op_set_small(n, m ? 1 : 0);
}

// ---- LIKE range bounds -----------------------------------------------------------------------

static const uint8_t* like_order(void) {
  // Range bounds must follow the order the values are compared in, so a sort order of the current
  // database goes before the default table.
  return db_current && db_current->sort_order ? db_current->sort_order : coll_order_table();
}

int16_t expr_like_upper_bound(const uint8_t* prefix, uint16_t length, uint8_t* bound) {
  const uint8_t* order = like_order();
  // first[w]: the lowest character of weight w (0: none); next[w]: the
  // lowest character of the least weight above w (0: none).
  uint8_t first[256], next[256];
  memset(first, 0, sizeof first);
  // Running downward lets the lowest character of each weight be written last and win. If A and a
  // share a weight, the entry is A. Character 0 is left out because 0 marks an unused weight.
  for (int ch = 255; ch >= 1; ch--) first[order[ch]] = (uint8_t)ch;
  uint8_t above = 0;
  // From the top weight down, above holds the lowest character of the nearest used weight already
  // passed, so next is filled in one sweep and gaps between weights are skipped.
  for (int w = 255; w >= 0; w--) {
    next[w] = above;
    if (first[w]) above = first[w];
  }
  // The last character that can be raised is raised and everything after it dropped. In plain byte
  // order "ab" becomes "ac", and "a" followed by byte 255 becomes "b". An empty prefix, or one of
  // only top-weight characters, has no bound and gives -1. No terminator is written.
  for (uint16_t j = length; j-- > 0;) {
    uint8_t best = next[order[prefix[j]]];
    if (best) {
      memcpy(bound, prefix, j);
      bound[j] = best;
      return (int16_t)(j + 1);
    }
  }
  return -1;
}

int16_t expr_like_has_lower_bound(void) {
  // With blank padding a shorter string compares as if filled with blanks. If tab sorts below
  // blank, "ab" plus a tab matches ab% yet sorts before "ab", so the prefix is no lower bound once
  // any character has a lower weight than blank.
  if (!type_blank_padding()) return 1;
  const uint8_t* order = like_order();
  for (int ch = 1; ch < 256; ch++)
    if (order[ch] < order[(uint8_t)' ']) return 0;
  return 1;
}

// The bounds of a row's pattern: value >= lower and value < upper hold for
// every value the pattern matches; NULL where there is no bound (and for a
// NULL pattern, whose LIKE is unknown).
static void like_bound_eval(Value* n, bool upper) {
  Value* pattern = op_arg(n, 0);
  if (pattern->state & VAL_NULL) {
    n->state |= VAL_VALID | VAL_NULL;
    return;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(val_text(pattern));
  uint16_t length = (uint16_t)strlen(reinterpret_cast<const char*>(p));
  uint16_t prefix = iscan_like_prefix_length(p, length, op_escape(n, 1));
  // The prefix covers the whole pattern, so the pattern itself serves as the lower bound. The
  // upper bound still has to be computed below.
  if (!upper && prefix >= length) {
    type_assign(n, pattern);
    return;
  }
  // 255 characters and the terminator just fill the 256-byte buffer.
  if (prefix > 255) prefix = 255;  // a longer prefix bounds no less
  uint8_t bound[256];
  // From here k is the length of the bound, or -1 where there is none.
  int16_t k = prefix;
  if (upper) k = expr_like_upper_bound(p, prefix, bound);
  else if (expr_like_has_lower_bound()) memcpy(bound, p, prefix);
  else k = -1;
  if (k < 0) return op_set_null(n);
  bound[k] = 0;
  TypeTable[TYPE_STRING]->from_host(n, bound, (uint16_t)k);
  n->state = (uint8_t)((n->state | VAL_VALID) & ~VAL_NULL);
}
static void like_lower_eval(Value* n) { like_bound_eval(n, false); }
static void like_upper_eval(Value* n) { like_bound_eval(n, true); }
static Value* bind_like_bound(StatementContext*, Value* n, uint8_t) {
  // A pattern that is not NULL can still have no bound, so NULL results are the node's own. A
  // bound is never longer than its pattern, whose size is therefore enough.
  n->state |= VAL_OWN_NULLS;
  n->size = op_arg(n, 0)->size;
  return n;
}

// ---- IF and append ---------------------------------------------------------------------------

static void if_eval(Value* n) {
  // Only the condition and the chosen branch are evaluated, so an overflow in the other branch
  // raises nothing. A NULL condition gives NULL and does not fall to the else branch.
  Value* c = val_eval_slot(&n->slots[0]);
  if (c->state & VAL_NULL) return op_set_null(n);
  uint16_t pick = c->d.i16 ? 1 : 2;
  // A false condition without an else branch, two slots in all, gives NULL.
  if (pick >= n->slot_count) return op_set_null(n);
  Value* v = val_eval_slot(&n->slots[pick]);
  if (v->state & VAL_NULL) return op_set_null(n);
  type_clear(n);
  type_assign_value(n, v);
}
static Value* bind_if(StatementContext*, Value* n, uint8_t result) {
  n->state |= VAL_OWN_NULLS;
  // Set because if_eval evaluates its slots itself and must leave the branch not chosen alone.
  n->node |= NODE_LEAF;
  if (n->slot_count < 2) return n;
  Value* a = op_arg(n, 1);
  Value* b = n->slot_count > 2 ? op_arg(n, 2) : nullptr;
  // If the first branch is the NULL constant, the node keeps the type it already has, as TYPE_NULL
  // could not describe the second branch.
  if (a->type->base != TYPE_NULL) n->type = a->type;
  n->size = a->size;
  // For text and binary results the wider branch sets the size, so neither is cut; decimals need
  // the digit-wise union instead, since packed sizes do not compare as numbers.
  if (b && (result == TYPE_BINARY || result == TYPE_VARCHAR) && b->size > n->size) n->size = b->size;
  if (result == TYPE_DECIMAL) n->size = b ? expr_decimal_union(a->size, b->size) : a->size;
  return n;
}

static void append_eval(Value* n) {
  // The concatenation is finished in this node before the target changes, because the target's old
  // value is its first part.
  longval_concat(n, 1);
  Value* target = op_arg(n, 0);
  while (target->slot_count == 1 && target->slots[0].arg) target = target->slots[0].arg;
  // Clearing the target when it is this node would destroy the result just built.
  if (target == n) return;
  type_clear(target);
  type_assign(target, n);
  target->state |= VAL_VALID;
}
static Value* bind_append(StatementContext*, Value* n, uint8_t result) {
  n->state |= VAL_OWN_NULLS;
  // Sizes are 16-bit, so the sum is kept in 32 bits and capped afterwards: 20000 + 20000 gives
  // 32767, not a wrapped number.
  uint32_t total = 0;
  for (uint16_t i = 0; i < n->slot_count; i++) total += op_arg(n, i)->size;
  n->type = TypeTable[result == TYPE_LONG_BINARY ? TYPE_BINARY : TYPE_VARCHAR];
  n->size = (uint16_t)(total > 32766 ? 32767 : total);
  return n;
}

// ---- The lists, in their binding order ---------------------------------------------------------

#define S2(a, b, r, e, bind) {{a, b, b}, r, e, bind}
// An entry without result type, evaluator or binder: it matches a pair of types but names no
// operation for it.
#define PLACEHOLDER(a, b) {{a, b, b}, 0, nullptr, nullptr}

// Mixed pairs come in both orders, the mirrored one with a swapping binder, so an evaluator finds
// the timestamp or date in slot 0 whichever way the sum was written.
const Signature sig_add[] = {
    S2(TYPE_SMALLINT, TYPE_SMALLINT, TYPE_SMALLINT, add_small, expr_bind_same),
    S2(TYPE_INT, TYPE_INT, TYPE_INT, add_int, expr_bind_same),
    S2(TYPE_DATE, TYPE_TIME, TYPE_DATETIME, add_date_time, expr_bind_same),
    S2(TYPE_TIME, TYPE_DATE, TYPE_DATETIME, add_date_time, expr_bind_swap),
    PLACEHOLDER(TYPE_TIME, 0),
    PLACEHOLDER(0, TYPE_TIME),
    S2(TYPE_DATETIME, TYPE_INT, TYPE_DATETIME, add_datetime_days, expr_bind_same),
    S2(TYPE_INT, TYPE_DATETIME, TYPE_DATETIME, add_datetime_days, expr_bind_swap),
    S2(TYPE_DATETIME, TYPE_STRING, TYPE_DATETIME, add_datetime_decimal, bind_days_text),
    S2(TYPE_STRING, TYPE_DATETIME, TYPE_DATETIME, add_datetime_decimal, bind_swap_days_text),
    S2(TYPE_DATETIME, TYPE_DECIMAL, TYPE_DATETIME, add_datetime_decimal, expr_bind_same),
    S2(TYPE_DECIMAL, TYPE_DATETIME, TYPE_DATETIME, add_datetime_decimal, expr_bind_swap),
    S2(TYPE_FLOAT, TYPE_FLOAT, TYPE_FLOAT, add_float, expr_bind_same),
    S2(TYPE_DOUBLE, TYPE_DOUBLE, TYPE_DOUBLE, add_double, expr_bind_same),
    S2(TYPE_DECIMAL, TYPE_DECIMAL, TYPE_DECIMAL, add_decimal, bind_decimal_sum),
    SIG_END,
};

// Unlike addition, these entries have no mirrored forms: a number minus a datetime is not listed,
// and two datetimes give an INT day count.
const Signature sig_subtract[] = {
    S2(TYPE_SMALLINT, TYPE_SMALLINT, TYPE_SMALLINT, sub_small, expr_bind_same),
    S2(TYPE_INT, TYPE_INT, TYPE_INT, sub_int, expr_bind_same),
    PLACEHOLDER(TYPE_TIME, 0),
    PLACEHOLDER(0, TYPE_TIME),
    S2(TYPE_DATETIME, TYPE_INT, TYPE_DATETIME, sub_datetime_days, expr_bind_same),
    S2(TYPE_DATETIME, TYPE_DATETIME, TYPE_INT, sub_datetimes, expr_bind_same),
    S2(TYPE_DATETIME, TYPE_STRING, TYPE_DATETIME, sub_datetime_decimal, bind_days_text),
    S2(TYPE_DATETIME, TYPE_DECIMAL, TYPE_DATETIME, sub_datetime_decimal, expr_bind_same),
    S2(TYPE_FLOAT, TYPE_FLOAT, TYPE_FLOAT, sub_float, expr_bind_same),
    S2(TYPE_DOUBLE, TYPE_DOUBLE, TYPE_DOUBLE, sub_double, expr_bind_same),
    S2(TYPE_DECIMAL, TYPE_DECIMAL, TYPE_DECIMAL, sub_decimal, bind_decimal_sum),
    SIG_END,
};

// There is no SMALLINT entry, so no product is held to 16 bits: 300 * 300 is 90000 and fits the
// INT result.
const Signature sig_multiply[] = {
    S2(TYPE_INT, TYPE_INT, TYPE_INT, mul_int, expr_bind_same),
    S2(TYPE_FLOAT, TYPE_FLOAT, TYPE_FLOAT, mul_float, expr_bind_same),
    S2(TYPE_DOUBLE, TYPE_DOUBLE, TYPE_DOUBLE, mul_double, expr_bind_same),
    S2(TYPE_DECIMAL, TYPE_DECIMAL, TYPE_DECIMAL, mul_decimal, bind_decimal_product),
    SIG_END,
};

// Each binder here marks the node as handling its own NULLs, because a zero divisor gives NULL
// from operands that are not NULL.
const Signature sig_divide[] = {
    S2(TYPE_SMALLINT, TYPE_SMALLINT, TYPE_SMALLINT, div_small, expr_bind_own_nulls),
    S2(TYPE_INT, TYPE_INT, TYPE_INT, div_int, expr_bind_own_nulls),
    S2(TYPE_FLOAT, TYPE_FLOAT, TYPE_FLOAT, div_float, expr_bind_own_nulls),
    S2(TYPE_DOUBLE, TYPE_DOUBLE, TYPE_DOUBLE, div_double, expr_bind_own_nulls),
    S2(TYPE_DECIMAL, TYPE_DECIMAL, TYPE_DECIMAL, div_decimal, bind_decimal_quotient),
    SIG_END,
};

// Only the mask has a fixed type; bind_compare brings the two operands to a common one.
const Signature sig_compare[] = {{{TYPE_SMALLINT, 0, 0}, TYPE_SMALLINT, compare_eval, bind_compare}, SIG_END};
// The binder must suit logic_eval, which evaluates its own slots and may skip some of them.
const Signature sig_and[] = {{{1, 1, 1}, TYPE_SMALLINT, and_eval, expr_bind_leaf}, SIG_END};
const Signature sig_or[] = {{{1, 1, 1}, TYPE_SMALLINT, or_eval, expr_bind_leaf}, SIG_END};
const Signature sig_not[] = {{{1, 1, 1}, TYPE_SMALLINT, not_eval, expr_bind_same}, SIG_END};
const Signature sig_like[] = {
    {{TYPE_VARCHAR, TYPE_VARCHAR, TYPE_VARCHAR}, TYPE_SMALLINT, like_eval, expr_bind_own_nulls}, SIG_END};
const Signature sig_like_lower[] = {
    {{TYPE_VARCHAR, TYPE_VARCHAR, TYPE_VARCHAR}, TYPE_VARCHAR, like_lower_eval, bind_like_bound}, SIG_END};
const Signature sig_like_upper[] = {
    {{TYPE_VARCHAR, TYPE_VARCHAR, TYPE_VARCHAR}, TYPE_VARCHAR, like_upper_eval, bind_like_bound}, SIG_END};

// The condition is a SMALLINT truth value, and both branches share the result type.
#define IF_SIG(t) {{TYPE_SMALLINT, t, t}, t, if_eval, bind_if}
const Signature sig_if[] = {
    IF_SIG(TYPE_SMALLINT), IF_SIG(TYPE_INT),      IF_SIG(TYPE_FLOAT),  IF_SIG(TYPE_DOUBLE),  IF_SIG(TYPE_DATE),
    IF_SIG(TYPE_TIME),     IF_SIG(TYPE_DATETIME), IF_SIG(TYPE_BINARY), IF_SIG(TYPE_VARCHAR), IF_SIG(TYPE_DECIMAL),
    SIG_END,
};
#undef IF_SIG

const Signature sig_append[] = {
    {{TYPE_LONG_BINARY, TYPE_LONG_BINARY, TYPE_LONG_BINARY}, TYPE_LONG_BINARY, append_eval, bind_append},
    {{TYPE_LONG_VARCHAR, TYPE_LONG_VARCHAR, TYPE_LONG_VARCHAR}, TYPE_LONG_VARCHAR, append_eval, bind_append},
    SIG_END,
};
#undef S2
#undef PLACEHOLDER

const SignatureDescriptor desc_add = {SIGD_TAKE_LAST, sig_add};
const SignatureDescriptor desc_subtract = {SIGD_TAKE_LAST, sig_subtract};
const SignatureDescriptor desc_multiply = {SIGD_TAKE_LAST, sig_multiply};
const SignatureDescriptor desc_divide = {SIGD_TAKE_LAST, sig_divide};
const SignatureDescriptor desc_compare = {SIGD_TAKE_LAST, sig_compare};
const SignatureDescriptor desc_and = {SIGD_TAKE_LAST, sig_and};
const SignatureDescriptor desc_or = {SIGD_TAKE_LAST, sig_or};
const SignatureDescriptor desc_not = {SIGD_TAKE_LAST, sig_not};
const SignatureDescriptor desc_like = {SIGD_TAKE_LAST, sig_like};
const SignatureDescriptor desc_like_lower = {SIGD_TAKE_LAST, sig_like_lower};
const SignatureDescriptor desc_like_upper = {SIGD_TAKE_LAST, sig_like_upper};
const SignatureDescriptor desc_if = {SIGD_TAKE_LAST, sig_if};
const SignatureDescriptor desc_append = {SIGD_TAKE_LAST, sig_append};

Value* expr_operator(StatementContext* context, const SignatureDescriptor* descriptor, Value** args,
                     uint16_t count) {
  // Callers must go on with the node expr_bind returns and not the one allocated here, since
  // binding may hand back another node. The arguments keep their order, which the evaluators rely
  // on by slot number.
  Value* node = val_alloc(context, count);
  for (uint16_t i = 0; i < count; i++) node->slots[i].arg = args[i];
  return expr_bind(context, descriptor, node, nullptr, 0);
}

Value* expr_comparison(StatementContext* context, uint16_t mask, Value* a, Value* b) {
  // The constant is read through a pointer as two bytes of SMALLINT, so the mask is first narrowed
  // to a real 16-bit variable. It goes in as the first argument because compare_eval expects it in
  // slot 0.
  int16_t m = (int16_t)mask;
  Value* args[3] = {expr_constant(context, &m, 2, TYPE_SMALLINT), a, b};
  return expr_operator(context, &desc_compare, args, 3);
}

namespace {
// The operand's chain ends in double (float, double) / in decimal.
bool expr_is_approximate(Value* v) { return v && v->type && type_chain_top(v->type->code) == TYPE_DOUBLE; }
bool expr_is_exact_number(Value* v) { return v && v->type && type_chain_top(v->type->code) == TYPE_DECIMAL; }
}  // namespace

Value* expr_arithmetic(StatementContext* context, const Signature* list, Value* a, Value* b) {
  // When one side is approximate and the other exact, the exact one becomes a double before a
  // signature is chosen, so FLOAT plus DECIMAL is not computed as decimal. Two operands of the
  // same kind pass through unchanged.
  if (expr_is_approximate(a) && expr_is_exact_number(b)) b = expr_coerce(context, b, TYPE_DOUBLE);
  else if (expr_is_exact_number(a) && expr_is_approximate(b)) a = expr_coerce(context, a, TYPE_DOUBLE);
  return expr_binary(context, list, a, b);
}

}  // extern "C"
