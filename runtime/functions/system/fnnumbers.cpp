// The arithmetic built-ins.
#include "fn/fnnumbers.h"

#include <cmath>
#include <cstring>

#include "fn/fncontext.h"
#include "fn/fnvalargs.h"
#include "kvutil/kvstg.h"
#include "ob/obcore.h"
#include "ot/otargs.h"
#include "ot/otreturn.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"
#include "win16/timer.h"

namespace {

constexpr double fn_pi = 3.141592653589793;

// A numeric argument read by its own type.
struct FnNumber {
  // Stays OT_TYPE_VOID when there was no argument.
  uint16_t type = OT_TYPE_VOID;
  // A missing argument therefore looks like a null one to callers.
  bool null = true;
  // Tells a non-null value that is no number apart from a real 0. Most callers answer a plain 0
  // for it.
  bool numeric = false;
  double d = 0;     // every numeric type
  int32_t i = 0;    // int, long
  uint32_t u = 0;   // uint, ulong
};

// The argument is copied into the result and its storage released here, so callers have nothing to
// free. Integers fill d as well as i or u, which lets a caller work either in doubles or in exact
// integers.
FnNumber fn_number_arg(RtEngineContext* engine) {
  ObContext* ob = engine->ob;
  FnNumber n;
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  if (!value) return n;
  n.type = value->type;
  n.null = (value->flags & OT_FLAG_NULL) != 0;
  n.numeric = OT_TYPE_ATTR(value->type) == 1;
  if (!n.null && n.numeric) {
    switch (value->type) {
      // The cast restores the sign of the 16-bit word: 0xFFFF becomes -1, while the unsigned case
      // below keeps 65535.
      case OT_TYPE_INT: n.i = static_cast<int16_t>(value->data.w[0]); n.d = n.i; break;
      case OT_TYPE_UINT: n.u = value->data.w[0]; n.d = n.u; break;
      case OT_TYPE_LONG: n.i = value->data.i32; n.d = n.i; break;
      case OT_TYPE_ULONG: n.u = value->data.u32; n.d = n.u; break;
      // Real, double and decimal values fill d alone; i and u stay 0, so callers must pick the
      // member by type.
      default: OT_GET_DOUBLE_VALUE(ob, value, &n.d); break;
    }
  }
  OT_FREE_VAL_PTR(ob, value);
  return n;
}

bool fn_is_integral(uint16_t type) {
  return type == OT_TYPE_INT || type == OT_TYPE_LONG || type == OT_TYPE_UINT || type == OT_TYPE_ULONG;
}

// A double function of one number; null in, null out.
int16_t fn_unary(RtEngineContext* engine, double (*f)(double)) {
  FnNumber n = fn_number_arg(engine);
  bool null = n.null;
  // A non-null argument that is not a number answers 0.0 without the null flag, and f is not
  // called.
  fn_return_double(engine, null || !n.numeric ? 0.0 : f(n.d), null);
  return 1;
}

// Raises a rounded e to the power x, so the last digits can differ from std::exp(x).
double fn_exp(double x) { return std::pow(std::exp(1.0), x); }
double fn_ceil(double x) { return std::ceil(x); }
double fn_cos(double x) { return std::cos(x); }
double fn_sin(double x) { return std::sin(x); }
double fn_tan(double x) { return std::tan(x); }
double fn_times_pi(double x) { return x * fn_pi; }

// The run's seed (a packed field, so read and written whole).
uint32_t fn_without_run_seed = 1;

// Without an engine or its context the seed is one variable shared by such callers. fn_seed_set
// chooses its target by the same test, and the two must agree or a draw would not advance the seed
// it read.
uint32_t fn_seed_get(RtEngineContext* engine) {
  auto* c = static_cast<FnContext*>(engine ? engine->fn_context : nullptr);
  return c ? c->randomSeed : fn_without_run_seed;
}

void fn_seed_set(RtEngineContext* engine, uint32_t seed) {
  auto* c = static_cast<FnContext*>(engine ? engine->fn_context : nullptr);
  if (c)
    c->randomSeed = seed;
  else
    fn_without_run_seed = seed;
}

// The two operands of a binary built-in; false (a null double answered) when
// one is missing.
bool fn_two_args(RtEngineContext* engine, OtValue*& a, OtValue*& b) {
  ObContext* ob = engine->ob;
  // The first operand must be fetched first, as each call takes the next argument. On true the
  // caller owns both values and has to free them.
  a = OT_GET_NEXT_EVALED_ARG(ob);
  b = OT_GET_NEXT_EVALED_ARG(ob);
  if (a && b) return true;
  if (a) OT_FREE_VAL_PTR(ob, a);
  fn_return_double(engine, 0.0, 1);
  return false;
}

// Max and Min: the winner in the operands' common type, as a double.
int16_t fn_extreme(RtEngineContext* engine, bool larger) {
  ObContext* ob = engine->ob;
  OtValue *a, *b;
  if (!fn_two_args(engine, a, b)) return 1;
  // One null operand is enough to make the result null.
  bool null = ((a->flags | b->flags) & OT_FLAG_NULL) != 0;
  // The common type decides how both operands are converted, so that for example two integers are
  // compared exactly and not through doubles.
  uint16_t common = OT_MATH_TYPE_CONVERT(a->type, b->type);
  double x = 0, y = 0;
  bool a_wins = false, known = true;
  if (null) {
    known = false;
  } else if (common == OT_TYPE_INT || common == OT_TYPE_LONG) {
    int32_t p = OT_CONVERT_TO_LONG(ob, a), q = OT_CONVERT_TO_LONG(ob, b);
    // On a tie the first operand wins, which makes no difference to the number answered.
    a_wins = larger ? p >= q : p <= q;
    // A double holds every 32-bit integer exactly, so nothing is lost here or in the unsigned
    // branch.
    x = p, y = q;
  } else if (common == OT_TYPE_UINT || common == OT_TYPE_ULONG) {
    uint32_t p = OT_CONVERT_TO_ULONG(ob, a), q = OT_CONVERT_TO_ULONG(ob, b);
    a_wins = larger ? p >= q : p <= q;
    x = p, y = q;
  } else if (common == OT_TYPE_REAL) {
    // Both operands are brought to single precision before comparing, so the answer has single
    // precision too.
    float p = 0, q = 0;
    OT_CONVERT_TO_FLOAT(ob, a, &p);
    OT_CONVERT_TO_FLOAT(ob, b, &q);
    a_wins = larger ? p >= q : p <= q;
    x = p, y = q;
  } else if (common == OT_TYPE_DOUBLE || common == OT_TYPE_DECIMAL) {
    OT_CONVERT_TO_DOUBLE(ob, a, &x);
    OT_CONVERT_TO_DOUBLE(ob, b, &y);
    a_wins = larger ? x >= y : x <= y;
  } else {
    // Operands with no usable common type answer 0.0, not null; fn_bi_mod answers null in the same
    // case.
    known = false;
  }
  OT_FREE_VAL_PTR(ob, a);
  OT_FREE_VAL_PTR(ob, b);
  fn_return_double(engine, known ? (a_wins ? x : y) : 0.0, null);
  return 1;
}

// The result of Round and Truncate.
int16_t fn_places(RtEngineContext* engine, bool round) {
  ObContext* ob = engine->ob;
  uint16_t null_value = 0, null_places = 0;
  // The decimal returned here is released below, after the last use. out instead comes from the
  // result pool and is handed over as the return value, so it is not freed.
  void* value = OT_GET_DECARG(ob, &null_value);
  int16_t places = OT_GET_INTARG(ob, &null_places);
  void* out = KVSTG_ALLOC(engine->storage, 16, ob->result_pool);
  // Stays null if an argument is null or the decimal library entry is absent or fails. It then
  // doubles as the null flag of the result.
  void* answer = nullptr;
  if (!null_value && !null_places && value) {
    if (round) {
      auto f = reinterpret_cast<void* (*)(void*, const void*, int16_t)>(fn_decimal_entry(31));
      if (f) answer = f(out, value, places);
    } else {
      // Entry 32 takes its arguments in the reverse order of entry 31: places first and out last.
      auto f = reinterpret_cast<void* (*)(int16_t, const void*, void*)>(fn_decimal_entry(32));
      if (f) answer = f(places, value, out);
    }
  }
  // Even a null result carries a well-formed zero. It comes from the library if possible,
  // otherwise from clearing the 16 bytes.
  if (!answer) {
    auto zero = reinterpret_cast<void* (*)(void*)>(fn_decimal_entry(29));
    if (!zero || !zero(out)) std::memset(out, 0, 16);
  }
  if (value) KVSTG_FREE(engine->storage, value);
  OT_SET_RETURN_DEC(ob, out, answer ? 0 : 1);
  return 1;
}

// A number answered with error 505 (the result is the argument itself).
int16_t fn_refused_505(RtEngineContext* engine, double value) {
  // The error's answer is dropped and the function returns 1 with a usable value, unlike division
  // by zero in fn_bi_mod.
  RT_ERROR(engine, 505);
  fn_return_double(engine, value, 0);
  return 1;
}

}  // namespace

extern "C" {

// Steps a linear congruential generator, whose unsigned arithmetic wraps at 32 bits by design, and
// answers 15 of the upper bits, 0 to 32767. From seed 1 the new seed is 1103527590 and the draw is
// 16838.
uint16_t fn_random_draw(RtEngineContext* engine) {
  uint32_t seed = fn_seed_get(engine) * 1103515245u + 12345u;
  fn_seed_set(engine, seed);
  return static_cast<uint16_t>((seed >> 16) & 0x7FFF);
}

int16_t fn_bi_abs(RtEngineContext* engine, uint16_t) {
  ObContext* ob = engine->ob;
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  if (!value || (value->flags & OT_FLAG_NULL) || OT_TYPE_ATTR(value->type) != 1) {
    // Read before the value is freed. A missing or null argument answers null, while one that is
    // not a number answers plain 0.0.
    bool null = !value || (value->flags & OT_FLAG_NULL);
    if (value) OT_FREE_VAL_PTR(ob, value);
    fn_return_double(engine, 0.0, null);
    return 1;
  }
  double result = 0;
  bool null = false;
  if (value->type == OT_TYPE_DECIMAL) {
    // A decimal has its sign removed by the decimal library and only then becomes a double. If an
    // entry, the data or the call fails, the answer is null.
    auto abs = reinterpret_cast<void* (*)(void*, const void*)>(fn_decimal_entry(35));
    auto to_double = reinterpret_cast<double* (*)(double*, const void*)>(fn_decimal_entry(26));
    uint8_t out[16];
    const void* dec = reinterpret_cast<const void*>(static_cast<uintptr_t>(OT_GET_VALPTR(ob, value)));
    if (abs && to_double && dec && abs(out, dec))
      to_double(&result, out);
    else
      null = true;
  } else {
    // Working in doubles means the smallest integer has an absolute value: -32768 gives 32768.
    OT_GET_DOUBLE_VALUE(ob, value, &result);
    result = std::fabs(result);
  }
  OT_FREE_VAL_PTR(ob, value);
  fn_return_double(engine, result, null);
  return 1;
}

int16_t fn_bi_ceiling(RtEngineContext* engine, uint16_t) { return fn_unary(engine, fn_ceil); }
int16_t fn_bi_cos(RtEngineContext* engine, uint16_t) { return fn_unary(engine, fn_cos); }
int16_t fn_bi_sin(RtEngineContext* engine, uint16_t) { return fn_unary(engine, fn_sin); }
int16_t fn_bi_tan(RtEngineContext* engine, uint16_t) { return fn_unary(engine, fn_tan); }
int16_t fn_bi_exp(RtEngineContext* engine, uint16_t) { return fn_unary(engine, fn_exp); }
int16_t fn_bi_pi(RtEngineContext* engine, uint16_t) { return fn_unary(engine, fn_times_pi); }

int16_t fn_bi_fact(RtEngineContext* engine, uint16_t) {
  ObContext* ob = engine->ob;
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  bool null = !value || (value->flags & OT_FLAG_NULL);
  // The conversion is skipped for a null or missing argument, and the value is freed only
  // afterwards.
  int16_t n = value && !null ? OT_CONVERT_TO_INT(ob, value) : 0;
  if (value) OT_FREE_VAL_PTR(ob, value);
  double product = 1;
  // 170! is the largest factorial a double can hold, so anything above answers null instead of
  // infinity. The limit also keeps the counter k far from overflow.
  if (!null && n > 170) null = true;
  // The loop does not run for n below 2, so 0, 1 and negative numbers answer 1.
  for (int16_t k = 2; !null && k <= n; ++k) product *= k;
  fn_return_double(engine, null ? 0.0 : product, null);
  return 1;
}

// Keeps the low 16 bits of the whole part, so large numbers wrap: 70000 gives 4464. Fractions are
// rounded down and not towards zero, so -3.7 gives -4.
int16_t fn_bi_int(RtEngineContext* engine, uint16_t) {
  FnNumber n = fn_number_arg(engine);
  int16_t result = 0;
  if (!n.null && n.numeric) {
    if (n.type == OT_TYPE_INT || n.type == OT_TYPE_LONG)
      result = static_cast<int16_t>(n.i & 0xFFFF);
    else if (n.type == OT_TYPE_UINT || n.type == OT_TYPE_ULONG)
      result = static_cast<int16_t>(n.u & 0xFFFF);
    else
      result = static_cast<int16_t>(fn_double_to_long(std::floor(n.d)) & 0xFFFF);
  }
  fn_return_int(engine, OT_TYPE_INT, result, n.null);
  return 1;
}

int16_t fn_bi_inthigh(RtEngineContext* engine, uint16_t) {
  uint16_t null = 0;
  // Made unsigned so that the shift brings in zeros. For 0x00010002 this function answers 1 and
  // fn_bi_intlow answers 2.
  uint32_t v = static_cast<uint32_t>(OT_GET_LONGARG(engine->ob, &null));
  fn_return_int(engine, OT_TYPE_INT, null ? -1 : static_cast<int16_t>(v >> 16), null);
  return 1;
}

int16_t fn_bi_intlow(RtEngineContext* engine, uint16_t) {
  uint16_t null = 0;
  uint32_t v = static_cast<uint32_t>(OT_GET_LONGARG(engine->ob, &null));
  fn_return_int(engine, OT_TYPE_INT, null ? -1 : static_cast<int16_t>(v & 0xFFFF), null);
  return 1;
}

int16_t fn_bi_log(RtEngineContext* engine, uint16_t) {
  FnNumber n = fn_number_arg(engine);
  if (n.null || !n.numeric) {
    fn_return_double(engine, 0.0, n.null);
    return 1;
  }
  // Zero and negative numbers are refused; written as a negated test, this also catches a NaN.
  if (!(n.d > 0)) return fn_refused_505(engine, n.d);
  fn_return_double(engine, std::log(n.d), 0);
  return 1;
}

int16_t fn_bi_logten(RtEngineContext* engine, uint16_t) {
  FnNumber n = fn_number_arg(engine);
  if (n.null || !n.numeric) {
    fn_return_double(engine, 0.0, n.null);
    return 1;
  }
  // Only negative numbers are refused here; zero is let through and answered as itself on the next
  // line, without calling std::log10.
  if (n.d < 0) return fn_refused_505(engine, n.d);
  fn_return_double(engine, n.d == 0 ? n.d : std::log10(n.d), 0);
  return 1;
}

int16_t fn_bi_sqrt(RtEngineContext* engine, uint16_t) {
  FnNumber n = fn_number_arg(engine);
  if (n.null || !n.numeric) {
    fn_return_double(engine, 0.0, n.null);
    return 1;
  }
  // The sign bit is tested, not n.d < 0, so negative zero is refused as well.
  if (std::signbit(n.d)) return fn_refused_505(engine, n.d);
  fn_return_double(engine, std::sqrt(n.d), 0);
  return 1;
}

int16_t fn_bi_max(RtEngineContext* engine, uint16_t) { return fn_extreme(engine, true); }
int16_t fn_bi_min(RtEngineContext* engine, uint16_t) { return fn_extreme(engine, false); }

// The remainder takes the sign of the first operand: -7 and 3 give -1. Zero divisors are only
// noted in by_zero, so that both operands are freed before the error is raised.
int16_t fn_bi_mod(RtEngineContext* engine, uint16_t) {
  ObContext* ob = engine->ob;
  OtValue *a, *b;
  if (!fn_two_args(engine, a, b)) return 1;
  bool null = ((a->flags | b->flags) & OT_FLAG_NULL) != 0;
  uint16_t common = OT_MATH_TYPE_CONVERT(a->type, b->type);
  double result = 0;
  bool by_zero = false;
  if (null) {
  } else if (common == OT_TYPE_INT || common == OT_TYPE_LONG) {
    int32_t p = OT_CONVERT_TO_LONG(ob, a), q = OT_CONVERT_TO_LONG(ob, b);
    if (q == 0)
      by_zero = true;
    else
      result = (q == -1) ? 0 : p % q;
  } else if (common == OT_TYPE_UINT || common == OT_TYPE_ULONG) {
    uint32_t p = OT_CONVERT_TO_ULONG(ob, a), q = OT_CONVERT_TO_ULONG(ob, b);
    if (q == 0)
      by_zero = true;
    else
      result = p % q;
  } else if (common == OT_TYPE_REAL) {
    float p = 0, q = 0;
    OT_CONVERT_TO_FLOAT(ob, a, &p);
    OT_CONVERT_TO_FLOAT(ob, b, &q);
    if (q == 0)
      by_zero = true;
    else
      result = std::fmod(p, q);
  } else if (common == OT_TYPE_DOUBLE) {
    double p = 0, q = 0;
    OT_CONVERT_TO_DOUBLE(ob, a, &p);
    OT_CONVERT_TO_DOUBLE(ob, b, &q);
    if (q == 0)
      by_zero = true;
    else
      result = std::fmod(p, q);
  } else if (common == OT_TYPE_DECIMAL) {
    // These two decimals are separate from a and b and are released below on success and failure
    // alike.
    void* p = OT_GET_DEC_VALUE(ob, a);
    void* q = OT_GET_DEC_VALUE(ob, b);
    auto rem = reinterpret_cast<void* (*)(void*, const void*, const void*)>(fn_decimal_entry(11));
    auto to_double = reinterpret_cast<double* (*)(double*, const void*)>(fn_decimal_entry(26));
    uint8_t out[16];
    if (p && q && rem && to_double && rem(out, p, q))
      to_double(&result, out);
    else
      null = true;
    if (p) KVSTG_FREE(engine->storage, p);
    if (q) KVSTG_FREE(engine->storage, q);
  } else {
    null = true;
  }
  OT_FREE_VAL_PTR(ob, a);
  OT_FREE_VAL_PTR(ob, b);
  if (by_zero) {
    // The null result is set after the error is raised, and the error's own answer becomes the
    // return value.
    int16_t answer = RT_ERROR(engine, 501);
    fn_return_double(engine, 0.0, 1);
    return answer;
  }
  fn_return_double(engine, result, null);
  return 1;
}

// Maps a draw to 1 up to the argument: a draw of 16838 with 6 gives 16838 % 6 + 1 = 3. Draws end
// at 32767, so the result never passes 32768. An argument below 1 answers 0 and takes no draw,
// leaving the seed as it was.
int16_t fn_bi_rand(RtEngineContext* engine, uint16_t) {
  FnNumber n = fn_number_arg(engine);
  int32_t result = 0;
  if (!n.null && n.numeric) {
    switch (n.type) {
      case OT_TYPE_INT:
      case OT_TYPE_LONG:
        if (n.i >= 1) result = static_cast<int32_t>(fn_random_draw(engine) % n.i) + 1;
        break;
      case OT_TYPE_UINT:
      case OT_TYPE_ULONG:
        if (n.u >= 1) result = static_cast<int32_t>(fn_random_draw(engine) % n.u + 1);
        break;
      default: {
        // The fraction is cut off first, so 6.9 behaves as 6 and 0.5 answers 0.
        double t = std::trunc(n.d);
        if (t >= 1) result = fn_double_to_long(std::fmod(static_cast<double>(fn_random_draw(engine)), t) + 1.0);
        break;
      }
    }
  }
  fn_return_long(engine, OT_TYPE_LONG, result, n.null);
  return 1;
}

int16_t fn_bi_randomize(RtEngineContext* engine, uint16_t) {
  uint16_t null = 0;
  uint16_t seed = OT_GET_UINTARG(engine->ob, &null);
  if (!null) {
    // A seed of 0 asks for one from the system tick count; other seeds make the sequence
    // repeatable. A null argument leaves the current seed in place.
    if (seed == 0) seed = static_cast<uint16_t>(GetTickCount() & 0xFFFF);
    fn_seed_set(engine, seed);
  }
  fn_return_int(engine, OT_TYPE_INT, 1, null);
  return 1;
}

int16_t fn_bi_round(RtEngineContext* engine, uint16_t) { return fn_places(engine, true); }
int16_t fn_bi_truncate(RtEngineContext* engine, uint16_t) { return fn_places(engine, false); }

int16_t fn_bi_sign(RtEngineContext* engine, uint16_t) {
  FnNumber n = fn_number_arg(engine);
  int16_t sign = 0;
  if (!n.null && n.numeric) {
    // Unsigned types need their own test, since fn_number_arg leaves i at 0 for them. They answer
    // only 0 or 1.
    if (n.type == OT_TYPE_UINT || n.type == OT_TYPE_ULONG)
      sign = n.u ? 1 : 0;
    else if (fn_is_integral(n.type))
      sign = static_cast<int16_t>(n.i > 0 ? 1 : (n.i < 0 ? -1 : 0));
    else
      sign = static_cast<int16_t>(n.d > 0 ? 1 : (n.d < 0 ? -1 : 0));
  }
  fn_return_int(engine, OT_TYPE_INT, sign, n.null);
  return 1;
}

}  // extern "C"
