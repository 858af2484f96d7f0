// Date and time functions.
#include "engine/values/fndate.h"

#include <stdio.h>
#include <string.h>

#include "engine/values/decimals.h"
#include "engine/values/fnnumeric.h"
#include "engine/values/fnstring.h"
#include "engine/values/valtext.h"

extern "C" {

// ---- Shared pieces ---------------------------------------------------------------------

static bool fdate_is_stamp(const Value* v) { return v->type->base == TYPE_DATE; }

// A date holds its minute count in the value itself; the other types hold a block whose first four
// bytes are the minutes.
uint32_t fdate_minutes(const Value* v) {
  if (fdate_is_stamp(v)) return v->d.u32;
  uint32_t m;
  memcpy(&m, v->d.data, 4);
  return m;
}

void fdate_timestamp(const Value* v, Timestamp* t) {
  if (fdate_is_stamp(v)) {
    t->minutes = v->d.u32;
    // A date has no room for seconds, so they are zero in its Timestamp.
    t->micro = 0;
    return;
  }
  memcpy(t, v->d.data, sizeof *t);
}

void fdate_set_timestamp(Value* node, const Timestamp* t) { memcpy(type_block_new(node, 8), t, 8); }

static Value* fdate_arg(Value* node, uint16_t i) { return node->slots[i].arg; }

// A second argument that is a number: the moving form.
static bool fdate_moves(Value* node) {
  // The slot count is tested first because a one-argument call has no second argument to look at.
  // This test lets one routine serve three forms: one argument, two dates, or a date and a number.
  if (node->slot_count < 2) return false;
  uint16_t b = fdate_arg(node, 1)->type->base;
  return b == TYPE_SMALLINT || b == TYPE_INT;
}

static int32_t fdate_count_arg(Value* node) {
  Value* n = fdate_arg(node, 1);
  // A smallint fills only the 16-bit member, so the number has to be read by its own type.
  return n->type->base == TYPE_SMALLINT ? n->d.i16 : n->d.i32;
}

// The node's result of the moving form: the first argument's Timestamp with
// its minute count replaced.
static void fdate_set_moved(Value* node, uint32_t minutes) {
  // Starting from the argument's Timestamp keeps its seconds and fraction: 10:15:30 moved by one
  // hour is 11:15:30.
  Timestamp t;
  fdate_timestamp(fdate_arg(node, 0), &t);
  t.minutes = minutes;
  if (node->type->base == TYPE_DATE) node->d.u32 = minutes;
  else fdate_set_timestamp(node, &t);
}

static void fdate_parts(Value* v, DateParts* p) {
  Timestamp t;
  fdate_timestamp(v, &t);
  dt_timestamp_to_parts(&t, p);
}

static uint32_t fdate_month_days(uint32_t y, uint32_t m) {
  // Months count from 1 here, while DateParts counts them from 0. The length is the distance
  // between two first days, so December has to step into January of the next year.
  uint32_t ny = m == 12 ? y + 1 : y, nm = m == 12 ? 1 : m + 1;
  return dt_day_number(ny, nm, 1) - dt_day_number(y, m, 1);
}

uint32_t fdate_add_months(uint32_t minutes, int32_t months) {
  DateParts p;
  dt_parts_from_minutes(minutes, &p);
  // Months are counted from year 0 in 64 bits, so that no int count can overflow. January 31, 2024
  // plus one month is 2024 * 12 + 0 + 1 = 24289, which splits into year 2024 and month 1
  // (February); the day is then cut to 29.
  int64_t index = (int64_t)p.year * 12 + p.month + months;
  if (index < 12) index = 12;               // no year before 1
  // The upper end is December 9999. Both limits must come before the year is narrowed to 16 bits.
  if (index > 9999 * 12 + 11) index = 9999 * 12 + 11;
  p.year = (uint16_t)(index / 12);
  p.month = (uint8_t)(index % 12);
  uint32_t last = fdate_month_days(p.year, (uint32_t)p.month + 1);
  if (p.day > last) p.day = (uint8_t)last;
  uint32_t moved = dt_minutes_from_parts(&p);
  // The time of day is taken from the original minutes in place of the one in the moved count. A
  // tagged result is returned untouched, without this arithmetic.
  return dt_is_tagged(moved) ? moved : moved + dt_minutes_in_day(minutes) - dt_minutes_in_day(moved);
}

// ---- ymd, today, now, date ---------------------------------------------------------------

void fdate_ymd(Value* node) {
  // This routine is bound to handle NULL itself, so each argument has to be tested before its
  // value is read.
  for (uint16_t i = 0; i < 3; i++)
    if (fnum_arg_null(node, i)) {
      fnum_set_null(node);
      return;
    }
  int32_t year = fdate_arg(node, 0)->d.i16, month = fdate_arg(node, 1)->d.i16, day = fdate_arg(node, 2)->d.i16;
  // A month outside 1 to 12 carries into the year: month 13 of 2023 gives 24288, January 2024, and
  // month 0 of 2024 gives 24287, December 2023.
  int32_t index = year * 12 + (month - 1);
  // Division in C++ truncates towards zero, so a negative index is rounded down by hand: -1 gives
  // year -1 and month 11, where plain division would give year 0 and month -1.
  int32_t y = index >= 0 ? index / 12 : -((11 - index) / 12);
  int32_t m = index - y * 12;
  if (y < 0 || y > 9999) {
    fnum_set_null(node);
    return;
  }
  DateParts p = {};
  p.year = (uint16_t)y;
  p.month = (uint8_t)m;
  // The date is built for the first of the month and the days are added afterwards, so a day
  // beyond the month runs on: February 30, 2023 is February 1 plus 29 days, March 2.
  p.day = 1;
  node->d.u32 = dt_add_days(dt_minutes_from_parts(&p), day - 1);
  // The node may still be NULL from an earlier evaluation, so the flag is cleared explicitly.
  node->state &= (uint8_t)~VAL_NULL;
}

void fdate_today(Value* node) { node->d.u32 = dt_today_minutes(); }

void fdate_now(Value* node) {
  DateParts p;
  dt_now_parts(&p);
  Timestamp t;
  dt_timestamp_from_parts(&p, &t);
  fdate_set_timestamp(node, &t);
}

// A date value still counts minutes, so its time of day has to be cut off; fdate_copy, used by
// sig_todate, keeps it.
void fdate_date(Value* node) { node->d.u32 = dt_truncate_day(fdate_minutes(fdate_arg(node, 0))); }

// The work lies in converting the argument to the signature's type (date for sig_todate, datetime
// for sig_datetime); only a copy is left to do.
void fdate_copy(Value* node) { type_assign(node, fdate_arg(node, 0)); }

// ---- Date parts -----------------------------------------------------------------------------

// The node's smallint: one of the argument's date parts.
static DateParts fdate_parts_of(Value* node) {
  DateParts p;
  fdate_parts(fdate_arg(node, 0), &p);
  return p;
}
void fdate_year(Value* node) { fnum_set_smallint(node, (int16_t)fdate_parts_of(node).year); }
// DateParts counts months from 0, the result from 1.
void fdate_month(Value* node) { fnum_set_smallint(node, (int16_t)(fdate_parts_of(node).month + 1)); }
void fdate_day(Value* node) { fnum_set_smallint(node, fdate_parts_of(node).day); }
void fdate_dow(Value* node) { fnum_set_smallint(node, (int16_t)(fdate_parts_of(node).dow + 1)); }
void fdate_hour(Value* node) { fnum_set_smallint(node, fdate_parts_of(node).hour); }
void fdate_minute(Value* node) { fnum_set_smallint(node, fdate_parts_of(node).minute); }
void fdate_second(Value* node) {
  Timestamp t;
  fdate_timestamp(fdate_arg(node, 0), &t);
  // The micro part holds the seconds within the minute together with their fraction: 30500000
  // gives 30.
  fnum_set_smallint(node, (int16_t)(t.micro / 1000000u));
}

void fdate_dateformat(Value* node) {
  Timestamp t;
  fdate_timestamp(fdate_arg(node, 0), &t);
  // The picture is read up to its first 255 bytes, so the text stays well
  // within the buffer (no picture element writes more than 12 characters).
  char picture[256];
  strcpy(picture, val_text(fdate_arg(node, 1)));
  char text[4096];
  uint16_t n = dt_format(&t, picture, text, sizeof text);
  // The returned length is held to 4095, so that no more than the buffer is read even if dt_format
  // reports a larger one.
  fstr_set_bytes(node, text, n < sizeof text ? n : sizeof text - 1);
}

static Value* fdate_bind_dateformat(StatementContext*, Value* node, uint8_t) {
  // The declared size of the result is derived from that of the picture, not from the date.
  fstr_size_result(node, fdate_arg(node, 1)->size);
  return node;
}

// ---- Counting and moving ---------------------------------------------------------------------

// The minute counts of both arguments of the two-date form.
static void fdate_pair(Value* node, uint32_t* a, uint32_t* b) {
  *a = fdate_minutes(fdate_arg(node, 0));
  *b = fdate_minutes(fdate_arg(node, 1));
}

// Moved by a number of minutes, however large (added in 32-bit pieces).
static uint32_t fdate_add_minutes64(uint32_t minutes, int64_t count) {
  while (count > INT32_MAX) minutes = dt_add_minutes(minutes, INT32_MAX), count -= INT32_MAX;
  while (count < INT32_MIN) minutes = dt_add_minutes(minutes, INT32_MIN), count -= INT32_MIN;
  // What is left now fits 32 bits. A count of 3000000000 first adds 2147483647 and leaves
  // 852516353 for this call.
  return dt_add_minutes(minutes, (int32_t)count);
}

void fdate_days(Value* node) {
  // The moving form has to be tested first, because it has two arguments as well and would
  // otherwise be taken for the two-date form. The other routines below keep the same order.
  if (fdate_moves(node)) {
    fdate_set_moved(node, dt_add_days(fdate_minutes(fdate_arg(node, 0)), fdate_count_arg(node)));
  } else if (node->slot_count > 1) {
    uint32_t a, b;
    fdate_pair(node, &a, &b);
    node->d.i32 = dt_days_between(a, b);
  } else {
    node->d.i32 = (int32_t)dt_days_of(fdate_minutes(fdate_arg(node, 0)));
  }
}

void fdate_weeks(Value* node) {
  if (fdate_moves(node)) {
    // Multiplied in 64 bits, since 400000000 weeks are 2800000000 days, more than an int holds;
    // the loops then add them in pieces.
    int64_t days = (int64_t)fdate_count_arg(node) * 7;
    uint32_t m = fdate_minutes(fdate_arg(node, 0));
    while (days > INT32_MAX) m = dt_add_days(m, INT32_MAX), days -= INT32_MAX;
    while (days < INT32_MIN) m = dt_add_days(m, INT32_MIN), days -= INT32_MIN;
    fdate_set_moved(node, dt_add_days(m, (int32_t)days));
  } else if (node->slot_count > 1) {
    uint32_t a, b;
    fdate_pair(node, &a, &b);
    node->d.i32 = dt_weeks_between(a, b);
  } else {
    // The 2 shifts where a week begins: day 4 is still in week 0, day 5 starts week 1 and day 12
    // week 2.
    node->d.i32 = (int32_t)((dt_days_of(fdate_minutes(fdate_arg(node, 0))) + 2u) / 7u);
  }
}

void fdate_months(Value* node) {
  if (fdate_moves(node)) {
    fdate_set_moved(node, fdate_add_months(fdate_minutes(fdate_arg(node, 0)), fdate_count_arg(node)));
  } else if (node->slot_count > 1) {
    uint32_t a, b;
    fdate_pair(node, &a, &b);
    node->d.i32 = dt_months_between(a, b);
  } else {
    DateParts p = fdate_parts_of(node);
    // The same month index as in fdate_add_months, with January as 0: January 2024 is 24288.
    node->d.i32 = (int32_t)p.year * 12 + p.month;
  }
}

void fdate_years(Value* node) {
  if (fdate_moves(node)) {
    // Cutting the month count to 32 bits does not change the result, because fdate_add_months
    // limits the date to the years 1 to 9999 anyway and such a count lies far beyond both ends.
    int64_t months = (int64_t)fdate_count_arg(node) * 12;
    if (months > INT32_MAX) months = INT32_MAX;
    if (months < INT32_MIN) months = INT32_MIN;
    fdate_set_moved(node, fdate_add_months(fdate_minutes(fdate_arg(node, 0)), (int32_t)months));
  } else if (node->slot_count > 1) {
    uint32_t a, b;
    fdate_pair(node, &a, &b);
    // The years are a smallint in sig_years, unlike the int results of the other counting
    // routines, so they are stored through fnum_set_smallint.
    fnum_set_smallint(node, (int16_t)dt_years_between(a, b));
  } else {
    fnum_set_smallint(node, (int16_t)fdate_parts_of(node).year);
  }
}

void fdate_hours(Value* node) {
  if (fdate_moves(node)) {
    fdate_set_moved(node,
                    fdate_add_minutes64(fdate_minutes(fdate_arg(node, 0)), (int64_t)fdate_count_arg(node) * 60));
  } else if (node->slot_count > 1) {
    uint32_t a, b;
    fdate_pair(node, &a, &b);
    // Only whole hours count: 90 minutes apart gives 1.
    node->d.i32 = dt_minutes_between(a, b) / 60;
  } else {
    uint32_t m = fdate_minutes(fdate_arg(node, 0));
    // Day 2 at 05:30 gives 2 * 24 + 330 / 60 = 53; the minutes past the hour are dropped.
    node->d.i32 = (int32_t)(dt_days_of(m) * 24u + dt_minutes_in_day(m) / 60u);
  }
}

void fdate_minutes_of(Value* node) {
  if (fdate_moves(node)) {
    fdate_set_moved(node, fdate_add_minutes64(fdate_minutes(fdate_arg(node, 0)), fdate_count_arg(node)));
  } else if (node->slot_count > 1) {
    uint32_t a, b;
    fdate_pair(node, &a, &b);
    node->d.i32 = dt_minutes_between(a, b);
  } else {
    node->d.i32 = (int32_t)fdate_minutes(fdate_arg(node, 0));
  }
}

// The whole seconds from day 0, in 64 bits.
static int64_t fdate_second_count(Value* v) {
  Timestamp t;
  fdate_timestamp(v, &t);
  // The 64-bit casts are needed because 86400 seconds a day pass the int range after 24855 days.
  // Day 1 at 00:01:30 gives 86400 + 60 + 30 = 86490.
  return (int64_t)dt_days_of(t.minutes) * 86400 + (int64_t)dt_minutes_in_day(t.minutes) * 60 + t.micro / 1000000u;
}

void fdate_seconds(Value* node) {
  if (fdate_moves(node)) {
    Timestamp t;
    fdate_timestamp(fdate_arg(node, 0), &t);
    // Seconds can carry into the minutes, so the whole Timestamp is moved here instead of going
    // through fdate_set_moved, which would keep the old seconds.
    dt_timestamp_add_micro(&t, (int64_t)fdate_count_arg(node) * 1000000);
    if (node->type->base == TYPE_DATE) node->d.u32 = t.minutes;
    else fdate_set_timestamp(node, &t);
    return;
  }
  int64_t s = fdate_second_count(fdate_arg(node, 0));
  // Each side loses its fraction before the subtraction, so from 00:00:00.9 to 00:00:01.1 is 1
  // second. The result is negative when the second argument is the earlier one.
  if (node->slot_count > 1) s = fdate_second_count(fdate_arg(node, 1)) - s;
  // The longest 64-bit number has 20 characters with its sign, so 24 bytes hold it and the
  // terminator.
  char text[24];
  snprintf(text, sizeof text, "%lld", (long long)s);
  uint8_t d[DEC_MAX_BYTES];
  dec_parse(text, 0, d);
  memcpy(type_block_new(node, dec_length(d)), d, dec_length(d));
}

static Value* fdate_bind_seconds(StatementContext*, Value* node, uint8_t result) {
  if (result == TYPE_DECIMAL) node->size = 15;  // precision 15, scale 0
  return node;
}

// ---- Signature lists -----------------------------------------------------------------------------

enum : uint8_t {
  S = TYPE_SMALLINT, I = TYPE_INT, D = TYPE_DATE, DT = TYPE_DATETIME, T = TYPE_TIME, V = TYPE_VARCHAR,
  DEC = TYPE_DECIMAL
};
// The second type also fills the third place, so a function of one argument names its type twice.
#define FDATE_SIG(a, b, r, eval, bind) {{a, b, b}, r, eval, bind}

// Only ymd is bound with expr_bind_own_nulls; the other routines read their arguments without
// testing for NULL, so a change of binding would need such a test.
extern const Signature sig_ymd[] = {{{S, S, S}, D, fdate_ymd, expr_bind_own_nulls}, SIG_END};
extern const Signature sig_today[] = {FDATE_SIG(0, 0, D, fdate_today, expr_bind_same), SIG_END};
extern const Signature sig_now[] = {FDATE_SIG(0, 0, DT, fdate_now, expr_bind_same), SIG_END};
extern const Signature sig_date[] = {FDATE_SIG(D, D, D, fdate_date, expr_bind_same), SIG_END};
extern const Signature sig_todate[] = {FDATE_SIG(D, D, D, fdate_copy, expr_bind_same), SIG_END};
extern const Signature sig_datetime[] = {FDATE_SIG(DT, DT, DT, fdate_copy, expr_bind_same), SIG_END};
extern const Signature sig_year[] = {FDATE_SIG(D, D, S, fdate_year, expr_bind_same), SIG_END};
extern const Signature sig_month[] = {FDATE_SIG(D, D, S, fdate_month, expr_bind_same), SIG_END};
extern const Signature sig_day[] = {FDATE_SIG(D, D, S, fdate_day, expr_bind_same), SIG_END};
extern const Signature sig_dow[] = {FDATE_SIG(D, D, S, fdate_dow, expr_bind_same), SIG_END};
extern const Signature sig_hour[] = {FDATE_SIG(D, D, S, fdate_hour, expr_bind_same),
                                     FDATE_SIG(DT, DT, S, fdate_hour, expr_bind_same), SIG_END};
extern const Signature sig_minute[] = {FDATE_SIG(D, D, S, fdate_minute, expr_bind_same),
                                       FDATE_SIG(DT, DT, S, fdate_minute, expr_bind_same), SIG_END};
// There is no date form, as a date holds no seconds.
extern const Signature sig_second[] = {FDATE_SIG(DT, DT, S, fdate_second, expr_bind_same), SIG_END};
extern const Signature sig_dateformat[] = {{{DT, V, V}, V, fdate_dateformat, fdate_bind_dateformat}, SIG_END};

// The moving form returns a datetime, and the list closes with a repeat of its first entry; a new
// form belongs before that one.
extern const Signature sig_days[] = {
    FDATE_SIG(D, D, I, fdate_days, expr_bind_same), FDATE_SIG(DT, DT, I, fdate_days, expr_bind_same),
    FDATE_SIG(DT, I, DT, fdate_days, expr_bind_same), FDATE_SIG(D, D, I, fdate_days, expr_bind_same), SIG_END};
// Here a time can be moved too and stays a time, a form the days, weeks, months and years do not
// have.
extern const Signature sig_hours[] = {
    FDATE_SIG(D, D, I, fdate_hours, expr_bind_same), FDATE_SIG(DT, DT, I, fdate_hours, expr_bind_same),
    FDATE_SIG(T, I, T, fdate_hours, expr_bind_same), FDATE_SIG(DT, I, DT, fdate_hours, expr_bind_same),
    FDATE_SIG(D, D, I, fdate_hours, expr_bind_same), SIG_END};
extern const Signature sig_minutes[] = {
    FDATE_SIG(D, D, I, fdate_minutes_of, expr_bind_same), FDATE_SIG(DT, DT, I, fdate_minutes_of, expr_bind_same),
    FDATE_SIG(T, I, T, fdate_minutes_of, expr_bind_same), FDATE_SIG(DT, I, DT, fdate_minutes_of, expr_bind_same),
    FDATE_SIG(D, D, I, fdate_minutes_of, expr_bind_same), SIG_END};
extern const Signature sig_weeks[] = {
    FDATE_SIG(D, D, I, fdate_weeks, expr_bind_same), FDATE_SIG(DT, DT, I, fdate_weeks, expr_bind_same),
    FDATE_SIG(DT, I, DT, fdate_weeks, expr_bind_same), FDATE_SIG(D, D, I, fdate_weeks, expr_bind_same), SIG_END};
// The number of months is a smallint, as is that of years, while days, weeks, hours, minutes and
// seconds take an int.
extern const Signature sig_months[] = {
    FDATE_SIG(D, D, I, fdate_months, expr_bind_same), FDATE_SIG(DT, DT, I, fdate_months, expr_bind_same),
    FDATE_SIG(DT, S, DT, fdate_months, expr_bind_same), FDATE_SIG(D, D, I, fdate_months, expr_bind_same), SIG_END};
extern const Signature sig_years[] = {
    FDATE_SIG(D, D, S, fdate_years, expr_bind_same), FDATE_SIG(DT, DT, S, fdate_years, expr_bind_same),
    FDATE_SIG(DT, S, DT, fdate_years, expr_bind_same), FDATE_SIG(D, D, S, fdate_years, expr_bind_same), SIG_END};
// Only the counting form gives a decimal and needs fdate_bind_seconds for its declared size; the
// moving forms return the time or datetime.
extern const Signature sig_seconds[] = {
    FDATE_SIG(DT, DT, DEC, fdate_seconds, fdate_bind_seconds), FDATE_SIG(T, I, T, fdate_seconds, expr_bind_same),
    FDATE_SIG(DT, I, DT, fdate_seconds, expr_bind_same), FDATE_SIG(DT, DT, DEC, fdate_seconds, fdate_bind_seconds),
    SIG_END};
#undef FDATE_SIG

}  // extern "C"
