// The arithmetic opcodes and the concatenation of strings and blobs; the
// decimal module, result encoders and error helpers of the expression
// families.
#include "semfuncs/smarith.h"

#include <float.h>
#include <math.h>

#include <bit>

#include "kvutil/kvstg.h"
#include "kvutil/kvstgmem.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"
#include "semfuncs/smcomp.h"

namespace {

// ---------------------------------------------------------------- constants

constexpr double kDoubleMark = std::bit_cast<double>(0x7FEFFFFFFFFFFFFBull);
constexpr double kRealLimit = std::bit_cast<double>(0x47EFFFFFDFF07035ull);
constexpr float kRealMax = std::bit_cast<float>(0x7F7FFFFFu);

uint32_t smarith_float_bits(float x) { return std::bit_cast<uint32_t>(x); }

// ---------------------------------------------------------------- operations

enum class SmOp { Add, Sub, Mult, Div, Power };

// 32-bit two's-complement arithmetic; 16-bit results keep the low word.
uint32_t smarith_int_op(SmOp op, uint32_t a, uint32_t b) {
  switch (op) {
    case SmOp::Add: return a + b;
    case SmOp::Sub: return a - b;
    case SmOp::Mult: return a * b;
    default: return 0;
  }
}

double smarith_real_op(SmOp op, double a, double b) {
  switch (op) {
    case SmOp::Add: return a + b;
    case SmOp::Sub: return a - b;
    case SmOp::Mult: return a * b;
    case SmOp::Div: return a / b;
    default: return pow(a, b);
  }
}

bool smarith_either_null(const OtStackEntry* l, const OtStackEntry* r) {
  return sm_is_null(&l->value) || sm_is_null(&r->value);
}

// An exponent is an integer when it equals its value truncated to a 16-bit
// signed integer; a base is negative when its sign bit is set.
bool smarith_integer_exponent(double e) { return e >= -32768.0 && e <= 32767.0 && e == trunc(e); }
bool smarith_bad_power(double base, double e) { return signbit(base) && !smarith_integer_exponent(e); }

// ---------------------------------------------------------------- integers

template <SmOp Op, uint16_t Type>
int16_t smarith_word_rule(RtExecFrame*, OtStackEntry* l, OtStackEntry* r) {
  uint32_t v = smarith_int_op(Op, l->value.data.w[0], r->value.data.w[0]);
  sm_set_word(l, Type, (uint16_t)v, smarith_either_null(l, r));
  return 1;
}

template <SmOp Op, uint16_t Type>
int16_t smarith_dword_rule(RtExecFrame*, OtStackEntry* l, OtStackEntry* r) {
  uint32_t v = smarith_int_op(Op, l->value.data.u32, r->value.data.u32);
  sm_set_dword(l, Type, v, smarith_either_null(l, r));
  return 1;
}

// Integer power: computed in double, truncated to 32 bits (signed for int
// and long, unsigned for uint and ulong); nothing computed for a null result.
template <uint16_t Type>
int16_t smarith_int_power_rule(RtExecFrame*, OtStackEntry* l, OtStackEntry* r) {
  bool null = smarith_either_null(l, r);
  uint32_t v = 0;
  if (!null) {
    double a, b;
    switch (Type) {
      case OT_TYPE_INT: a = l->value.data.s[0]; b = r->value.data.s[0]; break;
      case OT_TYPE_UINT: a = l->value.data.w[0]; b = r->value.data.w[0]; break;
      case OT_TYPE_LONG: a = l->value.data.i32; b = r->value.data.i32; break;
      default: a = l->value.data.u32; b = r->value.data.u32; break;
    }
    double p = pow(a, b);
    v = (Type == OT_TYPE_INT || Type == OT_TYPE_LONG) ? sm_trunc_signed(p) : sm_trunc_unsigned(p);
  }
  if (Type == OT_TYPE_INT || Type == OT_TYPE_UINT)
    sm_set_word(l, Type, (uint16_t)v, null);
  else
    sm_set_dword(l, Type, v, null);
  return 1;
}

// ---------------------------------------------------------------- doubles

// A double result under the overflow test: the mark or not finite is an
// overflow (0.0 for a null result, else 525 and then the mark).
int16_t smarith_double_result(RtExecFrame* f, OtStackEntry* l, double v, bool null) {
  if (v == kDoubleMark || !isfinite(v)) {
    if (null) {
      sm_set_double(l, 0.0, 1);
      return 1;
    }
    if (!RT_ERROR(f->engine, 525)) return 0;
    sm_set_double(l, kDoubleMark, 0);
    return 1;
  }
  sm_set_double(l, v, null);
  return 1;
}

template <SmOp Op>
int16_t smarith_double_rule(RtExecFrame* f, OtStackEntry* l, OtStackEntry* r) {
  bool null = smarith_either_null(l, r);
  double a = sm_entry_double(l), b = sm_entry_double(r);
  if (Op == SmOp::Div && b == 0.0) {
    // The zero test comes before the null bits are looked at.
    if (!RT_ERROR(f->engine, 501)) return 0;
    sm_set_double(l, 0.0, null);
    return 1;
  }
  if (Op == SmOp::Power && smarith_bad_power(a, b)) {
    if (null) {
      sm_set_double(l, 0.0, 1);
      return 1;
    }
    if (!RT_ERROR(f->engine, 527)) return 0;
    sm_set_double(l, 0.0, 0);
    return 1;
  }
  return smarith_double_result(f, l, smarith_real_op(Op, a, b), null);
}

// ---------------------------------------------------------------- reals

// A real formed in double and narrowed: overflow when not finite, beyond
// the largest real, or at the limit (the product exactly, the power from
// it upward); 525, and then the largest real.
int16_t smarith_real_from_double(RtExecFrame* f, OtStackEntry* l, double p, bool power) {
  bool over = !isfinite(p) || fabs(p) > (double)FLT_MAX || (power ? p >= kRealLimit : p == kRealLimit);
  if (over) {
    if (!RT_ERROR(f->engine, 525)) return 0;
    sm_set_real(l, kRealMax, 0);
    return 1;
  }
  sm_set_real(l, (float)p, 0);
  return 1;
}

template <SmOp Op>
int16_t smarith_real_rule(RtExecFrame* f, OtStackEntry* l, OtStackEntry* r) {
  bool null = smarith_either_null(l, r);
  float a = l->value.data.real, b = r->value.data.real;
  if (Op == SmOp::Add || Op == SmOp::Sub) {
    // Single precision on the bytes, also for a null result; only a result
    // that is not finite overflows.
    float x = Op == SmOp::Add ? a + b : a - b;
    if (!isfinite(x)) {
      if (null) {
        sm_set_real(l, 0.0f, 1);
        return 1;
      }
      if (!RT_ERROR(f->engine, 525)) return 0;
      x = kRealMax;
    }
    sm_set_real(l, x, null);
    return 1;
  }
  if (null) {
    sm_set_real(l, 0.0f, 1);
    return 1;
  }
  if (Op == SmOp::Mult) return smarith_real_from_double(f, l, (double)a * (double)b, false);
  if (Op == SmOp::Div) {
    if (b == 0.0f) {
      if (!RT_ERROR(f->engine, 501)) return 0;
      sm_set_real(l, 0.0f, 0);
      return 1;
    }
    float q = a / b;
    if (smarith_float_bits(q) == 0x7F7FFFFFu || !isfinite(q)) {
      if (!RT_ERROR(f->engine, 525)) return 0;
      q = kRealMax;
    }
    sm_set_real(l, q, 0);
    return 1;
  }
  double x = a, y = b;
  if (smarith_bad_power(x, y)) {
    if (!RT_ERROR(f->engine, 527)) return 0;
    sm_set_real(l, 0.0f, 0);
    return 1;
  }
  return smarith_real_from_double(f, l, pow(x, y), true);
}

// ---------------------------------------------------------------- decimals

template <SmOp Op>
int16_t smarith_dec_rule(RtExecFrame* f, OtStackEntry* l, OtStackEntry* r) {
  bool null = smarith_either_null(l, r);
  const SmDecimal* dec = sm_decimal();
  if (null || !dec) {
    sm_set_decimal(l, nullptr, null);
    return 1;
  }
  uint8_t out[16];
  sm_dec_zero(out);
  const void* a = l->inline_data;
  const void* b = r->inline_data;
  switch (Op) {
    case SmOp::Add: dec->add(out, a, b); break;
    case SmOp::Sub: dec->sub(out, a, b); break;
    case SmOp::Mult: dec->mul(out, a, b); break;
    case SmOp::Div: {
      uint8_t zero[16];
      sm_dec_zero(zero);
      if (dec->compare(zero, b) == 0) {
        if (!RT_ERROR(f->engine, 501)) return 0;
        break;  // the result stays zero
      }
      dec->div(out, a, b);
      break;
    }
    case SmOp::Power: {
      double x = 0.0, y = 0.0;
      dec->to_double(&x, a);
      dec->to_double(&y, b);
      if (smarith_bad_power(x, y)) {
        if (!RT_ERROR(f->engine, 527)) return 0;
        break;
      }
      dec->power(out, a, b);
      break;
    }
  }
  sm_set_decimal(l, out, 0);
  return 1;
}

// ---------------------------------------------------------------- rules by type

using SmRule = int16_t (*)(RtExecFrame*, OtStackEntry*, OtStackEntry*);

template <SmOp Op>
SmRule smarith_typed_rule(uint16_t type) {
  switch (type) {
    case OT_TYPE_INT:
      return Op == SmOp::Power ? smarith_int_power_rule<OT_TYPE_INT> : smarith_word_rule<Op, OT_TYPE_INT>;
    case OT_TYPE_UINT:
      return Op == SmOp::Power ? smarith_int_power_rule<OT_TYPE_UINT> : smarith_word_rule<Op, OT_TYPE_UINT>;
    case OT_TYPE_LONG:
      return Op == SmOp::Power ? smarith_int_power_rule<OT_TYPE_LONG> : smarith_dword_rule<Op, OT_TYPE_LONG>;
    case OT_TYPE_ULONG:
      return Op == SmOp::Power ? smarith_int_power_rule<OT_TYPE_ULONG> : smarith_dword_rule<Op, OT_TYPE_ULONG>;
    case OT_TYPE_REAL: return smarith_real_rule<Op>;
    case OT_TYPE_DOUBLE: return smarith_double_rule<Op>;
    case OT_TYPE_DECIMAL: return smarith_dec_rule<Op>;
    default: return nullptr;
  }
}

bool smarith_numeric(uint16_t type) { return OT_TYPE_ATTR(type) == 1; }

bool smarith_integer_type(uint16_t type) {
  return type == OT_TYPE_INT || type == OT_TYPE_UINT || type == OT_TYPE_LONG || type == OT_TYPE_ULONG;
}

// A continued 540 or 541 leaves a null int in the result slot, so that the
// stack keeps the depth the code was built for.
void smarith_no_result(OtStackEntry* e) { sm_set_word(e, OT_TYPE_INT, 0, 1); }

template <SmOp Op>
int16_t smarith_any_rule(RtExecFrame* f, OtStackEntry* l, OtStackEntry* r) {
  ObContext* ob = f->ob;
  uint16_t lt = l->value.type, rt = r->value.type;
  if (smarith_numeric(lt) && smarith_numeric(rt)) {
    uint16_t common = OT_MATH_TYPE_CONVERT(lt, rt);
    if (Op == SmOp::Div && smarith_integer_type(common)) common = OT_TYPE_DOUBLE;
    OtStackEntry a, b;
    sm_read_as(ob, &l->value, common, &a);
    sm_read_as(ob, &r->value, common, &b);
    SmRule rule = smarith_typed_rule<Op>(common);
    int16_t answer = rule ? rule(f, &a, &b) : 1;
    sm_move_entry(l, &a);
    return answer;
  }
  if (Op == SmOp::Add && lt == rt && (lt == OT_TYPE_STRING || lt == OT_TYPE_BLOB)) {
    OtValue out;
    int16_t answer = lt == OT_TYPE_STRING ? sm_concat_strings(f->engine, ob, &l->value, &r->value, &out)
                                          : sm_concat_blobs(f->engine, ob, &l->value, &r->value, &out);
    if (!answer) return 0;
    sm_release_owned(ob, &l->value);
    sm_release_owned(ob, &r->value);
    l->value = out;
    return 1;
  }
  if (!sm_any_mismatch(f, lt, rt)) return 0;
  smarith_no_result(l);
  return 1;
}

// ---------------------------------------------------------------- negation

uint16_t smarith_neg16(uint16_t v) { return (uint16_t)(0u - v); }
uint32_t smarith_neg32(uint32_t v) { return 0u - v; }
// Sign changes that never give a negative zero.
float smarith_negf(float x) { return x == 0.0f ? 0.0f : -x; }
double smarith_negd(double x) { return x == 0.0 ? 0.0 : -x; }

void smarith_negate_dec(OtStackEntry* e) {
  const SmDecimal* dec = sm_decimal();
  if (sm_is_null(&e->value) || !dec) {
    sm_dec_zero(e->inline_data);
    return;
  }
  dec->negate(e->inline_data, e->inline_data);
}

// The value of an entry negated and re-encoded as its type (the ANY form).
void smarith_negate_typed(OtStackEntry* e, uint16_t type) {
  int null = sm_is_null(&e->value);
  switch (type) {
    case OT_TYPE_INT:
    case OT_TYPE_UINT: sm_set_word(e, type, smarith_neg16(e->value.data.w[0]), null); break;
    case OT_TYPE_LONG:
    case OT_TYPE_ULONG: sm_set_dword(e, type, smarith_neg32(e->value.data.u32), null); break;
    case OT_TYPE_REAL: sm_set_real(e, smarith_negf(e->value.data.real), null); break;
    case OT_TYPE_DOUBLE: sm_set_double(e, smarith_negd(sm_entry_double(e)), null); break;
    case OT_TYPE_DECIMAL:
      smarith_negate_dec(e);
      sm_set_decimal(e, e->inline_data, null);
      break;
    default: break;
  }
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- shared pieces

void sm_dec_zero(void* out) {
  memset(out, 0, 16);
  if (const SmDecimal* dec = sm_decimal()) dec->zero(out);
}

int16_t sm_dec_compare(const void* a, const void* b) {
  const SmDecimal* dec = sm_decimal();
  return dec ? dec->compare(a, b) : (int16_t)memcmp(a, b, 16);
}

double sm_double_mark(void) { return kDoubleMark; }
double sm_real_limit(void) { return kRealLimit; }
float sm_real_max(void) { return kRealMax; }

uint32_t sm_trunc_signed(double x) {
  if (isnan(x)) return 0;
  double t = trunc(x);
  if (t <= -2147483648.0) return 0x80000000u;
  if (t >= 2147483647.0) return 0x7FFFFFFFu;
  return (uint32_t)(int32_t)t;
}

uint32_t sm_trunc_unsigned(double x) {
  if (isnan(x)) return 0;
  double t = fabs(trunc(x));
  uint32_t magnitude = t >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)t;
  return signbit(x) ? 0u - magnitude : magnitude;
}

void sm_set_double(OtStackEntry* e, double v, int null) {
  memcpy(e->inline_data, &v, 8);
  e->value.flags = (uint16_t)(OT_FLAG_INUSE | (null ? OT_FLAG_NULL : 0));
  e->value.type = OT_TYPE_DOUBLE;
  e->value.data.ptr = e->inline_data;
}

void sm_set_decimal(OtStackEntry* e, const void* dec, int null) {
  if (!dec)
    sm_dec_zero(e->inline_data);
  else if (dec != e->inline_data)
    memmove(e->inline_data, dec, 16);
  e->value.flags = (uint16_t)(OT_FLAG_INUSE | (null ? OT_FLAG_NULL : 0));
  e->value.type = OT_TYPE_DECIMAL;
  e->value.data.ptr = e->inline_data;
}

double sm_entry_double(const OtStackEntry* e) {
  double d;
  memcpy(&d, e->inline_data, 8);
  return d;
}

int sm_owns_block(const OtValue* v) {
  return OT_VALUE_KIND(v) == OT_KIND_POINTER && (v->flags & OT_FLAG_INUSE) && !sm_is_null(v) &&
         v->data.ptr != nullptr;
}

void sm_release_owned(ObContext* ob, OtValue* v) {
  if (sm_owns_block(v)) OT_FREE_VAL_PTR(ob, v);
}

int16_t sm_any_mismatch(RtExecFrame* f, uint16_t left_type, uint16_t right_type) {
  return _RT_FORMATTED_ERROR(f->engine, 540, OT_GET_CLASS_NAME(f->ob, nullptr, left_type),
                             OT_GET_CLASS_NAME(f->ob, nullptr, right_type));
}

int16_t sm_any_illegal(RtExecFrame* f, uint16_t type) {
  return _RT_FORMATTED_ERROR(f->engine, 541, OT_GET_CLASS_NAME(f->ob, nullptr, type));
}

// The start of a join: out is an owned value of the type with no block yet,
// null when either operand is; true when there is something to join.
static bool smarith_join_start(const OtValue* left, const OtValue* right, uint16_t type, OtValue* out) {
  bool null = sm_is_null(left) || sm_is_null(right);
  out->flags = (uint16_t)(OT_FLAGS_POINTER | (null ? OT_FLAG_NULL : 0));
  out->type = type;
  out->data.ptr = nullptr;
  return !null;
}

int16_t sm_concat_strings(RtEngineContext* engine, ObContext* ob, OtValue* left, OtValue* right,
                          OtValue* out) {
  if (!smarith_join_start(left, right, OT_TYPE_STRING, out)) return 1;
  char ca[2], cb[2];
  const char* a = sm_value_text(ob, left, ca);
  const char* b = sm_value_text(ob, right, cb);
  if (!a || !b) {
    RT_ERROR(engine, 560);
    return 0;
  }
  uint64_t la = KVSTG_HUGE_STRLEN(a);
  uint64_t lb = KVSTG_HUGE_STRLEN(b);
  if (la + lb + 1 > SM_STRING_LIMIT) {
    // Going on, the result is a null string.
    out->flags |= OT_FLAG_NULL;
    return RT_ERROR(engine, 516) ? 1 : 0;
  }
  char* text = (char*)KVSTG_ALLOCSTRING(ob->storage, (uint32_t)(la + lb + 1), ob->result_pool);
  if (la) memcpy(text, a, (size_t)la);
  if (lb) memcpy(text + la, b, (size_t)lb);
  text[la + lb] = 0;
  out->data.ptr = text;
  return 1;
}

int16_t sm_concat_blobs(RtEngineContext* engine, ObContext* ob, OtValue* left, OtValue* right,
                        OtValue* out) {
  if (!smarith_join_start(left, right, OT_TYPE_BLOB, out)) return 1;
  int oka, okb;
  const uint8_t* a = (const uint8_t*)sm_value_block(ob, left, OT_TYPE_BLOB, &oka);
  const uint8_t* b = (const uint8_t*)sm_value_block(ob, right, OT_TYPE_BLOB, &okb);
  if (!oka || !okb) {
    RT_ERROR(engine, 560);
    return 0;
  }
  uint32_t na = 0, nb = 0;
  if (a) memcpy(&na, a, 4);
  if (b) memcpy(&nb, b, 4);
  // A block of the storage layer holds at most 4 GB less its own headers.
  const uint64_t kLargest = 0xFFFFFFFFull - 64;
  uint64_t total = (uint64_t)na + nb;
  if (total + 5 > kLargest) {
    out->flags |= OT_FLAG_NULL;
    return RT_ERROR(engine, 516) ? 1 : 0;
  }
  uint8_t* block = (uint8_t*)KVSTG_ALLOC(ob->storage, (uint32_t)(total + 5), ob->result_pool);
  uint32_t count = (uint32_t)total;
  memcpy(block, &count, 4);
  if (na) KVSTG_HUGE_MEMCPY(block + 4, a + 4, na);
  if (nb) KVSTG_HUGE_MEMCPY(block + 4 + na, b + 4, nb);
  block[4 + count] = 0;
  out->data.ptr = block;
  return 1;
}

void sm_move_entry(OtStackEntry* to, const OtStackEntry* from) {
  memcpy(to->inline_data, from->inline_data, 16);
  to->value = from->value;
  if (from->value.data.ptr == from->inline_data) to->value.data.ptr = to->inline_data;
}

void sm_read_as(ObContext* ob, OtValue* v, uint16_t type, OtStackEntry* out) {
  int null = sm_is_null(v);
  memset(out, 0, sizeof *out);
  switch (type) {
    case OT_TYPE_INT: sm_set_word(out, type, (uint16_t)OT_GET_INT_VALUE(ob, v), null); break;
    case OT_TYPE_UINT: sm_set_word(out, type, OT_GET_UINT_VALUE(ob, v), null); break;
    case OT_TYPE_LONG: sm_set_dword(out, type, (uint32_t)OT_GET_LONG_VALUE(ob, v), null); break;
    case OT_TYPE_ULONG: sm_set_dword(out, type, OT_GET_ULONG_VALUE(ob, v), null); break;
    case OT_TYPE_REAL: {
      float x = 0.0f;
      OT_GET_FLOAT_VALUE(ob, v, &x);
      sm_set_real(out, x, null);
      break;
    }
    case OT_TYPE_DOUBLE: {
      double x = 0.0;
      OT_GET_DOUBLE_VALUE(ob, v, &x);
      sm_set_double(out, x, null);
      break;
    }
    case OT_TYPE_DECIMAL: {
      void* copy = OT_GET_DEC_VALUE(ob, v);
      sm_set_decimal(out, copy, null);
      KVSTG_FREE(ob->storage, copy);
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------- handlers

#define SMARITH_TYPED(op, OP)                                                                    \
  int32_t sm_##op##_int(RtExecFrame* f) { return sm_binary<smarith_word_rule<SmOp::OP, OT_TYPE_INT>>(f); }     \
  int32_t sm_##op##_uint(RtExecFrame* f) { return sm_binary<smarith_word_rule<SmOp::OP, OT_TYPE_UINT>>(f); }   \
  int32_t sm_##op##_long(RtExecFrame* f) { return sm_binary<smarith_dword_rule<SmOp::OP, OT_TYPE_LONG>>(f); }  \
  int32_t sm_##op##_ulong(RtExecFrame* f) { return sm_binary<smarith_dword_rule<SmOp::OP, OT_TYPE_ULONG>>(f); }

#define SMARITH_REALS(op, OP)                                                                    \
  int32_t sm_##op##_dec(RtExecFrame* f) { return sm_binary<smarith_dec_rule<SmOp::OP>>(f); }     \
  int32_t sm_##op##_float(RtExecFrame* f) { return sm_binary<smarith_real_rule<SmOp::OP>>(f); }  \
  int32_t sm_##op##_double(RtExecFrame* f) { return sm_binary<smarith_double_rule<SmOp::OP>>(f); } \
  int32_t sm_##op##_any(RtExecFrame* f) { return sm_binary<smarith_any_rule<SmOp::OP>>(f); }

SMARITH_TYPED(add, Add)
SMARITH_TYPED(sub, Sub)
SMARITH_TYPED(mult, Mult)
SMARITH_REALS(add, Add)
SMARITH_REALS(sub, Sub)
SMARITH_REALS(mult, Mult)
SMARITH_REALS(div, Div)
SMARITH_REALS(power, Power)

int32_t sm_power_int(RtExecFrame* f) { return sm_binary<smarith_int_power_rule<OT_TYPE_INT>>(f); }
int32_t sm_power_uint(RtExecFrame* f) { return sm_binary<smarith_int_power_rule<OT_TYPE_UINT>>(f); }
int32_t sm_power_long(RtExecFrame* f) { return sm_binary<smarith_int_power_rule<OT_TYPE_LONG>>(f); }
int32_t sm_power_ulong(RtExecFrame* f) { return sm_binary<smarith_int_power_rule<OT_TYPE_ULONG>>(f); }

// Integer division has no typed form here: the compiler divides integers as
// doubles.  An instruction of this kind would leave the stack unbalanced, so
// it is refused as an internal failure and the execution ends.
static int32_t smarith_integer_division(RtExecFrame* f) {
  RT_ERROR(f->engine, 560);
  return rt_end(f, 0);
}
int32_t sm_div_int(RtExecFrame* f) { return smarith_integer_division(f); }
int32_t sm_div_uint(RtExecFrame* f) { return smarith_integer_division(f); }
int32_t sm_div_long(RtExecFrame* f) { return smarith_integer_division(f); }
int32_t sm_div_ulong(RtExecFrame* f) { return smarith_integer_division(f); }

// Negation in place: type, flags and null bit stay; only the value changes.
// Damaged code may stack a value of another storage kind (a pointer's word
// must never be rewritten as a number): 560, and going on a null of the
// opcode's type stands there.
int32_t sm_negate_int(RtExecFrame* f) {
  OtStackEntry* e = rt_entry(f, 1);
  OtValue* v = &e->value;
  uint16_t kind = OT_VALUE_KIND(v);
  if (kind != OT_KIND_INT16 && kind != OT_KIND_INT16B) {
    if (!RT_ERROR(f->engine, 560)) return rt_end(f, 0);
    sm_set_word(e, v->type == OT_TYPE_UINT ? OT_TYPE_UINT : OT_TYPE_INT, 0, 1);
    return rt_next(f, 0);
  }
  v->data.w[0] = smarith_neg16(v->data.w[0]);
  return rt_next(f, 0);
}
int32_t sm_negate_uint(RtExecFrame* f) { return sm_negate_int(f); }
int32_t sm_negate_long(RtExecFrame* f) {
  OtStackEntry* e = rt_entry(f, 1);
  OtValue* v = &e->value;
  if (OT_VALUE_KIND(v) != OT_KIND_INT32) {
    if (!RT_ERROR(f->engine, 560)) return rt_end(f, 0);
    sm_set_dword(e, v->type == OT_TYPE_ULONG ? OT_TYPE_ULONG : OT_TYPE_LONG, 0, 1);
    return rt_next(f, 0);
  }
  v->data.u32 = smarith_neg32(v->data.u32);
  return rt_next(f, 0);
}
int32_t sm_negate_ulong(RtExecFrame* f) { return sm_negate_long(f); }
int32_t sm_negate_dec(RtExecFrame* f) {
  smarith_negate_dec(rt_entry(f, 1));
  return rt_next(f, 0);
}
int32_t sm_negate_float(RtExecFrame* f) {
  OtStackEntry* e = rt_entry(f, 1);
  OtValue* v = &e->value;
  if (OT_VALUE_KIND(v) != OT_KIND_REAL) {
    if (!RT_ERROR(f->engine, 560)) return rt_end(f, 0);
    sm_set_real(e, 0.0f, 1);
    return rt_next(f, 0);
  }
  v->data.real = smarith_negf(v->data.real);
  return rt_next(f, 0);
}
int32_t sm_negate_double(RtExecFrame* f) {
  OtStackEntry* e = rt_entry(f, 1);
  double d = smarith_negd(sm_entry_double(e));
  memcpy(e->inline_data, &d, 8);
  return rt_next(f, 0);
}

int32_t sm_negate_any(RtExecFrame* f) {
  OtStackEntry* e = rt_pop(f);
  uint16_t type = e->value.type;
  if (!smarith_numeric(type)) {
    if (!sm_any_illegal(f, type)) return rt_end(f, 0);
    smarith_no_result(e);
  } else {
    OtStackEntry x;
    sm_read_as(f->ob, &e->value, type, &x);
    smarith_negate_typed(&x, type);
    sm_move_entry(e, &x);
  }
  rt_push(f);
  return rt_next(f, 0);
}

}  // extern "C"
