// The date and time built-ins.
#include "fn/fndates.h"

#include <cstring>

#include "fn/fnlibinit.h"
#include "fn/fnvalargs.h"
#include "kvutil/kvstg.h"
#include "ob/obcore.h"
#include "ot/otargs.h"
#include "ot/otvalue.h"
#include "win16/resource.h"

namespace {

// A date-time argument: a copy of its value (zero when null or missing).
struct FnWhen {
  // A non-null argument of some type other than a date or time also leaves this at zero, with null
  // false, so callers then work on a zero value.
  ShDateTime v{};
  bool null = true;
};

// Each call takes the next argument from the evaluator, so callers must call this in argument
// order. The value is copied out, which lets them use it after further arguments are read.
FnWhen fn_when_arg(RtEngineContext* engine) {
  FnWhen w;
  uint16_t is_null = 1;
  uint16_t* lvalue = nullptr;
  OtValue* value = OT_GET_NEXT_LVALUE_ARG(engine->ob, &lvalue);
  if (!value) return w;
  is_null = (value->flags & OT_FLAG_NULL) ? 1 : 0;
  w.null = is_null != 0;
  // The range test accepts whatever type codes lie from OT_TYPE_DATE to OT_TYPE_DATETIME, so it
  // depends on how those codes are ordered.
  if (!w.null && value->type >= OT_TYPE_DATE && value->type <= OT_TYPE_DATETIME) {
    auto* p = reinterpret_cast<const ShDateTime*>(static_cast<uintptr_t>(OT_GET_VALPTR(engine->ob, value)));
    if (p) std::memcpy(&w.v, p, sizeof w.v);
  }
  return w;
}

// A field of one date or time argument as an int.
int16_t fn_field(RtEngineContext* engine, int16_t (*field)(const ShDateTime&), int16_t if_null) {
  FnWhen w = fn_when_arg(engine);
  // The field reader runs only on a non-null value. For a null, if_null travels with the null
  // flag: 0 for the date parts and -1 for the time parts, where 0 is a real hour, minute or
  // second.
  fn_return_int(engine, OT_TYPE_INT, w.null ? if_null : field(w.v), w.null);
  return 1;
}

int16_t fn_day(const ShDateTime& v) { return v.day; }
// Months are stored from 0, so a stored 0 answers 1 for January and a stored 11 answers 12.
int16_t fn_month(const ShDateTime& v) { return static_cast<int16_t>(v.month + 1); }
// Shifts the library's day of the week up by one; fn_bi_dayname uses the same number unshifted as
// a string offset.
int16_t fn_daynumber(const ShDateTime& v) { return static_cast<int16_t>(SHDTDAYOFWEEK(&v) + 1); }
int16_t fn_year(const ShDateTime& v) {
  // The year is stored as an offset from 1900: 124 gives 2024. A year outside 1000 to 3000 answers
  // -1, which is not flagged as null.
  int32_t y = v.year + 1900;
  return (y >= 1000 && y <= 3000) ? static_cast<int16_t>(y) : -1;
}
int16_t fn_hour(const ShDateTime& v) { return v.hour; }
int16_t fn_minute(const ShDateTime& v) { return v.minute; }
int16_t fn_second(const ShDateTime& v) { return v.second; }

// A difference of two arguments, second less first.
int16_t fn_difference(RtEngineContext* engine, int32_t (*diff)(const ShDateTime*, const ShDateTime*)) {
  // a must be read before b, because each read consumes an argument. They are then handed to diff
  // in swapped order, b first, to get the second less the first.
  FnWhen a = fn_when_arg(engine);
  FnWhen b = fn_when_arg(engine);
  bool null = a.null || b.null;
  fn_return_long(engine, OT_TYPE_LONG, null ? 0 : diff(&b.v, &a.v), null);
  return 1;
}

// The whole current date and time is passed on in both uses; only the type tag tells Today from
// Now.
int16_t fn_now(RtEngineContext* engine, uint16_t type) {
  ShDateTime now{};
  SHDTNOW(&now);
  fn_return_datetime(engine, type, &now, 0);
  return 1;
}

}  // namespace

extern "C" {

int16_t fn_bi_day(RtEngineContext* engine, uint16_t) { return fn_field(engine, fn_day, 0); }
int16_t fn_bi_month(RtEngineContext* engine, uint16_t) { return fn_field(engine, fn_month, 0); }
int16_t fn_bi_daynumber(RtEngineContext* engine, uint16_t) { return fn_field(engine, fn_daynumber, 0); }
int16_t fn_bi_year(RtEngineContext* engine, uint16_t) { return fn_field(engine, fn_year, 0); }
int16_t fn_bi_hour(RtEngineContext* engine, uint16_t) { return fn_field(engine, fn_hour, -1); }
int16_t fn_bi_minute(RtEngineContext* engine, uint16_t) { return fn_field(engine, fn_minute, -1); }
int16_t fn_bi_second(RtEngineContext* engine, uint16_t) { return fn_field(engine, fn_second, -1); }

int16_t fn_bi_dayname(RtEngineContext* engine, uint16_t) {
  FnWhen w = fn_when_arg(engine);
  // Stays an empty string when the argument is null, so the text returned with the null flag is
  // still valid.
  char name[16] = {0};
  if (!w.null)
    LoadString(fn_library_instance(), static_cast<UINT>(FN_STR_DAYNAME + SHDTDAYOFWEEK(&w.v)), name, sizeof name);
  fn_return_text(engine, name, w.null);
  return 1;
}

int16_t fn_bi_daysafter(RtEngineContext* engine, uint16_t) { return fn_difference(engine, SHDTDIFFDATE); }
int16_t fn_bi_secondsafter(RtEngineContext* engine, uint16_t) { return fn_difference(engine, SHDTDIFFTIME); }

int16_t fn_bi_relativedate(RtEngineContext* engine, uint16_t) {
  FnWhen w = fn_when_arg(engine);
  uint16_t null_n = 0;
  // The offset is read as a 16-bit integer and widened for the library call, while
  // fn_bi_relativetime reads a 32-bit one.
  int16_t n = OT_GET_INTARG(engine->ob, &null_n);
  bool null = w.null || null_n;
  ShDateTime out{};
  if (!null) SHDTRELATIVEDATE(&out, &w.v, static_cast<int32_t>(n));
  fn_return_datetime(engine, OT_TYPE_DATE, &out, null);
  return 1;
}

// The result is held within one day instead of wrapping past midnight. Only hour, minute and
// second are set, so any fraction of a second in the argument is dropped.
int16_t fn_bi_relativetime(RtEngineContext* engine, uint16_t) {
  FnWhen w = fn_when_arg(engine);
  uint16_t null_n = 0;
  int32_t n = OT_GET_LONGARG(engine->ob, &null_n);
  bool null = w.null || null_n;
  ShDateTime out{};
  if (!null) {
    // The sum is made in 64 bits so that a large n cannot overflow it. 01:00:00 plus 90 gives
    // 3690, which splits into 01:01:30 below.
    int64_t total = static_cast<int64_t>(w.v.hour) * 3600 + w.v.minute * 60 + w.v.second + n;
    // Past the end of the day the answer sticks at the last second: 23:59:50 plus 20 is 86410, so
    // 23:59:59. A negative total, such as 00:00:05 less 10, takes neither branch and leaves out at
    // 00:00:00.
    if (total >= 86400) {
      out.hour = 23;
      out.minute = 59;
      out.second = 59;
    } else if (total >= 0) {
      out.hour = static_cast<int8_t>(total / 3600);
      out.minute = static_cast<uint8_t>((total % 3600) / 60);
      out.second = static_cast<uint8_t>(total % 60);
    }
  }
  fn_return_datetime(engine, OT_TYPE_TIME, &out, null);
  return 1;
}

int16_t fn_bi_today(RtEngineContext* engine, uint16_t) { return fn_now(engine, OT_TYPE_DATE); }
int16_t fn_bi_now(RtEngineContext* engine, uint16_t) { return fn_now(engine, OT_TYPE_TIME); }

}  // extern "C"
