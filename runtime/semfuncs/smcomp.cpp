// The comparison opcodes: typed comparisons of every value type and the
// run-time typed comparisons of values taken from Any variables.
#include "semfuncs/smcomp.h"

#include <string.h>

#include "kvutil/kvstgmem.h"
#include "kvutil/shdate.h"
#include "ot/otlvalue.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"
#include "rt/rtexec.h"
#include "semfuncs/smarith.h"
#include "semfuncs/smpop.h"

namespace {

// The relation is a template argument, so each comparison opcode is an instantiation of its own
// and smcomp_relate never has to look one up at run time.
enum class Rel { EQ, NE, GT, LT, GE, LE };

// Serves direct operands as well as three-way results, which callers pass as a and relate to 0: a
// text comparison giving -99 makes LT, LE and NE true. LE has no case label and falls to the
// default. For reals the language's own rules hold, so a NaN operand makes only NE true.
template <Rel R, typename T>
bool smcomp_relate(T a, T b) {
  switch (R) {
    case Rel::EQ: return a == b;
    case Rel::NE: return a != b;
    case Rel::GT: return a > b;
    case Rel::LT: return a < b;
    case Rel::GE: return a >= b;
    default: return a <= b;
  }
}

constexpr bool smcomp_equality(Rel r) { return r == Rel::EQ || r == Rel::NE; }

// Types whose comparison runs on the operands' bytes even for a null result.
constexpr bool smcomp_by_bytes(uint16_t type) {
  // For these types smcomp_typed fills the data word even when the null bit is set: a null int
  // whose word is 5, compared EQ with 5, gives data 1 plus the null bit. Booleans, chars and enums
  // share the int instantiation when an opcode compares them as OT_TYPE_INT.
  return type == OT_TYPE_INT || type == OT_TYPE_UINT || type == OT_TYPE_LONG || type == OT_TYPE_ULONG ||
         type == OT_TYPE_REAL || type == OT_TYPE_DOUBLE;
}

// The relation between two entries of one type, read as that type; *bad
// is set when an operand cannot be read as that type.
template <Rel R>
bool smcomp_value(ObContext* ob, uint16_t type, OtStackEntry* l, OtStackEntry* r, bool* bad) {
  const OtValue* a = &l->value;
  const OtValue* b = &r->value;
  switch (type) {
    case OT_TYPE_UINT: return smcomp_relate<R>(a->data.w[0], b->data.w[0]);
    case OT_TYPE_LONG: return smcomp_relate<R>(a->data.i32, b->data.i32);
    case OT_TYPE_ULONG: return smcomp_relate<R>(a->data.u32, b->data.u32);
    case OT_TYPE_REAL: return smcomp_relate<R>(a->data.real, b->data.real);
    case OT_TYPE_DOUBLE: return smcomp_relate<R>(sm_entry_double(l), sm_entry_double(r));
    // Decimals are read straight from the inline areas and not through data.ptr, so both entries
    // must hold their digits there before this is called.
    case OT_TYPE_DECIMAL: return smcomp_relate<R>((int)sm_dec_compare(l->inline_data, r->inline_data), 0);
    case OT_TYPE_STRING: {
      // Each operand needs its own buffer: sm_value_text writes a char's text into it, and with
      // one shared buffer two different chars would compare as equal.
      char ba[2], bb[2];
      const char* x = sm_value_text(ob, &l->value, ba);
      const char* y = sm_value_text(ob, &r->value, bb);
      if (!x || !y) {
        *bad = true;
        return false;
      }
      return smcomp_relate<R>(sm_compare_text(x, y), 0);
    }
    case OT_TYPE_BLOB:
    case OT_TYPE_DATE:
    case OT_TYPE_TIME:
    case OT_TYPE_DATETIME: {
      int oka, okb;
      // The flags and not the pointers tell failure here, because a null pointer with its flag set
      // is a valid value without a block, which the comparison functions accept.
      const void* x = sm_value_block(ob, &l->value, type, &oka);
      const void* y = sm_value_block(ob, &r->value, type, &okb);
      if (!oka || !okb) {
        *bad = true;
        return false;
      }
      if (type != OT_TYPE_BLOB)
        return smcomp_relate<R>(sm_compare_datetime(type, (const ShDateTime*)x, (const ShDateTime*)y), 0);
      if (!smcomp_equality(R)) return false;
      bool equal = sm_blobs_equal(x, y);
      return R == Rel::EQ ? equal : !equal;
    }
    // The signed member matters for order: the word 0xFFFF is -1 here and so less than 0, while
    // the OT_TYPE_UINT case reads the same word as 65535.
    default: return smcomp_relate<R>(a->data.s[0], b->data.s[0]);  // int, boolean, char, enum
  }
}

// An operand that its opcode cannot read: an internal failure, the end.
void smcomp_result(OtStackEntry* l, bool value, bool null) { sm_set_word(l, OT_TYPE_BOOLEAN, value, null); }

// Going on, a null boolean stands in the left operand's place.
int16_t smcomp_unreadable(RtExecFrame* f, OtStackEntry* l) {
  // A zero result means the execution must end; it travels up as this function's own 0, which
  // smcomp_string_released turns into rt_end.
  if (!RT_ERROR(f->engine, 560)) return 0;
  smcomp_result(l, false, true);
  return 1;
}

// Body of a typed opcode, run through sm_binary. The answer overwrites the left entry, so both
// operands must be fully read before smcomp_result is called. It returns 1 when the left entry
// holds a result and 0 when the execution must end.
template <Rel R, uint16_t Type>
int16_t smcomp_typed(RtExecFrame* f, OtStackEntry* l, OtStackEntry* r) {
  bool null = sm_is_null(&l->value) || sm_is_null(&r->value), bad = false;
  // For types outside smcomp_by_bytes a null operand skips the read altogether, so the pointer of
  // a null string or date is not followed, and the data word becomes 0.
  bool value = (null && !smcomp_by_bytes(Type)) ? false : smcomp_value<R>(f->ob, Type, l, r, &bad);
  if (bad) return smcomp_unreadable(f, l);
  smcomp_result(l, value, null);
  return 1;
}

// SM_EQ_STRING, SM_NE_STRING: operand 0 releases the right string, 1 the left.
template <Rel R>
int32_t smcomp_string_released(RtExecFrame* f) {
  uint32_t release_right = rt_operand(f, 0), release_left = rt_operand(f, 1);
  // The right operand was pushed last and so comes off first; swapping the two pops would swap
  // which string each operand word releases.
  OtStackEntry* r = rt_pop(f);
  OtStackEntry* l = rt_pop(f);
  bool null = sm_is_null(&l->value) || sm_is_null(&r->value), bad = false;
  bool value = null ? false : smcomp_value<R>(f->ob, OT_TYPE_STRING, l, r, &bad);
  if (bad) {
    if (!smcomp_unreadable(f, l)) return rt_end(f, 0);
  } else {
    // The strings can be released only after the comparison has read them, and the left one before
    // smcomp_result overwrites the entry that holds its pointer.
    if (release_right) sm_release_owned(f->ob, &r->value);
    if (release_left) sm_release_owned(f->ob, &l->value);
    smcomp_result(l, value, null);
  }
  // Two pops and one push leave the stack one entry shorter, with the left entry, where the result
  // was already written, on top again.
  rt_push(f);
  return rt_next(f, 2);
}

// Works in three stages: numeric pairs through a common type, then the mismatch error for unequal
// types, then a rule chosen by the shared type. The numeric stage must come first, or an int
// compared with a long would be refused as a mismatch.
template <Rel R>
int16_t smcomp_any(RtExecFrame* f, OtStackEntry* l, OtStackEntry* r) {
  ObContext* ob = f->ob;
  uint16_t lt = l->value.type, rt = r->value.type;
  bool null = sm_is_null(&l->value) || sm_is_null(&r->value);
  if (OT_TYPE_ATTR(lt) == 1 && OT_TYPE_ATTR(rt) == 1) {
    uint16_t common = OT_MATH_TYPE_CONVERT(lt, rt);
    bool value = false;
    if (!(null && common == OT_TYPE_DECIMAL)) {
      // The operands are converted into temporary entries, so smcomp_value sees two values of one
      // type while the originals stay unchanged until the result is written. The numeric cases
      // never set bad, which is why it is not tested afterwards.
      OtStackEntry a, b;
      sm_read_as(ob, &l->value, common, &a);
      sm_read_as(ob, &r->value, common, &b);
      bool bad = false;
      value = smcomp_value<R>(ob, common, &a, &b, &bad);
    }
    smcomp_result(l, value, null);
    return 1;
  }
  if (lt != rt) {
    if (!sm_any_mismatch(f, lt, rt)) return 0;
    smcomp_result(l, false, true);
    return 1;
  }
  switch (lt) {
    case OT_TYPE_BLOB:
      // An order between blobs leaves the switch and ends in the null boolean at the bottom,
      // without an error and without releasing either block.
      if (!smcomp_equality(R)) break;
      [[fallthrough]];
    case OT_TYPE_STRING:
    case OT_TYPE_DATE:
    case OT_TYPE_TIME:
    case OT_TYPE_DATETIME: {
      bool bad = false;
      bool value = null ? false : smcomp_value<R>(ob, lt, l, r, &bad);
      if (bad) return smcomp_unreadable(f, l);
      // Unlike smcomp_string_released, where operand words decide, the null state decides here.
      // The release must precede smcomp_result, which replaces the left value.
      if (!null) {
        sm_release_owned(ob, &l->value);
        sm_release_owned(ob, &r->value);
      }
      smcomp_result(l, value, null);
      return 1;
    }
    case OT_TYPE_CHAR:
      // A value typed as a char can also be a reference to a char array, as
      // sm_cnv_string_to_chararray makes it, so equality is decided by the storage kind and not by
      // the type alone.
      if (smcomp_equality(R)) goto by_storage;
      smcomp_result(l, smcomp_relate<R>(l->value.data.s[0], r->value.data.s[0]), null);
      return 1;
    default:
    by_storage:
      if (!smcomp_equality(R)) break;
      switch (OT_VALUE_KIND(&l->value)) {
        case OT_KIND_INT16: {
          bool equal = l->value.data.w[0] == r->value.data.w[0];
          smcomp_result(l, R == Rel::EQ ? equal : !equal, null);
          return 1;
        }
        case OT_KIND_INSTREF: {
          // This is identity and not content: two references to separate objects with the same
          // contents are unequal.
          bool equal = l->value.data.u32 == r->value.data.u32;
          smcomp_result(l, R == Rel::EQ ? equal : !equal, null);
          return 1;
        }
        default: break;
      }
      break;
  }
  // No rule for this pair: a null boolean keeps the stack's depth.
  smcomp_result(l, false, true);
  return 1;
}

// A constant reference's bytes as far as its pool goes; null when `size`
// bytes from it are not inside the pool.
const void* smcomp_const(ObContext* ob, OtValue* v, uint32_t size, uint32_t* available) {
  // The constant is looked up in the pool of the current group, or under OB_NO_GROUP when no group
  // is current, so the answer depends on the context at the time of the call.
  return smpop_const_data(ob, ob->current_group ? ob->current_group->id : OB_NO_GROUP, v->data.u32, size, available);
}

}  // namespace

extern "C" {

// A data word that is a variable cell of the running routine or group: the
// word of a reference entry (a pushed lvalue), never a text or a block.
static bool smcomp_names_running_cell(ObContext* ob, const void* data) {
  // The pointer is only matched against the running routine's locals and the current group's
  // symbols; cells belonging to any other routine or group are not recognized here.
  const OtValue* cell = (const OtValue*)data;
  return (ob->current_routine && ot_cell_of_set(&ob->current_routine->locals, cell)) ||
         (ob->current_group && ot_cell_of_set(&ob->current_group->symbols, cell));
}

const char* sm_value_text(ObContext* ob, OtValue* v, char buf[2]) {
  if (v->type == OT_TYPE_CHAR && OT_VALUE_KIND(v) == OT_KIND_INT16) {
    // Only the low byte counts: the word 0x0041 gives the text "A", and a char 0 gives the empty
    // text. The returned pointer is buf itself, so it lives only as long as the caller's buffer.
    buf[0] = (char)(v->data.w[0] & 0xFF);
    buf[1] = 0;
    return buf;
  }
  uint16_t kind = OT_VALUE_KIND(v);
  if (v->type != OT_TYPE_STRING || (kind != OT_KIND_POINTER && kind != OT_KIND_CONSTREF)) return nullptr;
  const char* text = (const char*)(uintptr_t)OT_GET_VALPTR(ob, v);
  if (text && kind == OT_KIND_POINTER && smcomp_names_running_cell(ob, text)) return nullptr;
  // A constant's text ends inside its pool (a damaged pool may not).
  uint32_t available = 0;
  if (text && kind == OT_KIND_CONSTREF && (!smcomp_const(ob, v, 1, &available) || !memchr(text, 0, available)))
    return nullptr;
  return text ? text : "";
}

const void* sm_value_block(ObContext* ob, OtValue* v, uint16_t type, int* ok) {
  uint16_t kind = OT_VALUE_KIND(v);
  *ok = v->type == type && (kind == OT_KIND_POINTER || kind == OT_KIND_CONSTREF);
  const void* data = *ok ? (const void*)(uintptr_t)OT_GET_VALPTR(ob, v) : nullptr;
  if (data && kind == OT_KIND_POINTER && smcomp_names_running_cell(ob, data)) {
    *ok = 0;
    return nullptr;
  }
  if (data && kind == OT_KIND_CONSTREF) {
    // A constant's bytes (a blob's count and bytes) lie inside its pool.
    uint32_t available = 0, count = 0;
    bool inside = smcomp_const(ob, v, type == OT_TYPE_BLOB ? 4 : (uint32_t)sizeof(ShDateTime), &available) != nullptr;
    if (inside && type == OT_TYPE_BLOB) {
      memcpy(&count, data, 4);
      // The subtraction keeps the test from overflowing: a count of 0xFFFFFFFE plus 4 would wrap
      // to 2 and pass. With 10 bytes available, a count of 6 fits and 7 does not.
      inside = count <= available - 4;
    }
    if (!inside) {
      *ok = 0;
      data = nullptr;
    }
  }
  return data;
}

// The loop stops at the first difference or at the end of the left text. For "ab" and "abc" it
// stops at 0 against 'c' and returns -99. The unsigned bytes place 0xE9 after 'z'.
int sm_compare_text(const char* a, const char* b) {
  const unsigned char* x = (const unsigned char*)(a ? a : "");
  const unsigned char* y = (const unsigned char*)(b ? b : "");
  while (*x && *x == *y) ++x, ++y;
  return (int)*x - (int)*y;
}

int sm_blobs_equal(const void* a, const void* b) {
  uint32_t na = 0, nb = 0;
  if (a) memcpy(&na, a, 4);
  if (b) memcpy(&nb, b, 4);
  if (na != nb) return 0;
  // Besides making a null pointer equal to a zero-length blob, this return keeps a null pointer
  // out of the byte comparison below.
  if (!na) return 1;
  return KVSTG_HUGE_MEMCMP((const uint8_t*)a + 4, (const uint8_t*)b + 4, na) == 0;
}

// For a datetime the time of day counts only when the days are equal: 01:00 two days later is
// still greater than 23:00, with a result of 2.
int32_t sm_compare_datetime(uint16_t type, const ShDateTime* a, const ShDateTime* b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  if (type == OT_TYPE_TIME) return SHDTDIFFTIME(a, b);
  int32_t days = SHDTDIFFDATE(a, b);
  if (type == OT_TYPE_DATE || days) return days;
  return SHDTDIFFTIME(a, b);
}

// One row defines eleven opcodes for one relation. Strings and blobs stay outside it, because
// string equality takes two operand words and blobs have no order.
#define SMCOMP_ROW(rel, REL)                                                                            \
  int32_t sm_##rel##_int(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::REL, OT_TYPE_INT>>(f); }     \
  int32_t sm_##rel##_uint(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::REL, OT_TYPE_UINT>>(f); }   \
  int32_t sm_##rel##_long(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::REL, OT_TYPE_LONG>>(f); }   \
  int32_t sm_##rel##_ulong(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::REL, OT_TYPE_ULONG>>(f); } \
  int32_t sm_##rel##_dec(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::REL, OT_TYPE_DECIMAL>>(f); } \
  int32_t sm_##rel##_float(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::REL, OT_TYPE_REAL>>(f); }  \
  int32_t sm_##rel##_double(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::REL, OT_TYPE_DOUBLE>>(f); } \
  int32_t sm_##rel##_time(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::REL, OT_TYPE_TIME>>(f); }   \
  int32_t sm_##rel##_date(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::REL, OT_TYPE_DATE>>(f); }   \
  int32_t sm_##rel##_datetime(RtExecFrame* f) {                                                          \
    return sm_binary<smcomp_typed<Rel::REL, OT_TYPE_DATETIME>>(f);                                       \
  }                                                                                                      \
  int32_t sm_##rel##_any(RtExecFrame* f) { return sm_binary<smcomp_any<Rel::REL>>(f); }

SMCOMP_ROW(eq, EQ)
SMCOMP_ROW(ne, NE)
SMCOMP_ROW(gt, GT)
SMCOMP_ROW(lt, LT)
SMCOMP_ROW(ge, GE)
SMCOMP_ROW(le, LE)

int32_t sm_eq_string(RtExecFrame* f) { return smcomp_string_released<Rel::EQ>(f); }
int32_t sm_ne_string(RtExecFrame* f) { return smcomp_string_released<Rel::NE>(f); }
// The ordering opcodes for strings go through sm_binary and take no release words, so they leave
// both strings unreleased.
int32_t sm_gt_string(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::GT, OT_TYPE_STRING>>(f); }
int32_t sm_lt_string(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::LT, OT_TYPE_STRING>>(f); }
int32_t sm_ge_string(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::GE, OT_TYPE_STRING>>(f); }
int32_t sm_le_string(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::LE, OT_TYPE_STRING>>(f); }
int32_t sm_eq_binary(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::EQ, OT_TYPE_BLOB>>(f); }
int32_t sm_ne_binary(RtExecFrame* f) { return sm_binary<smcomp_typed<Rel::NE, OT_TYPE_BLOB>>(f); }

}  // extern "C"
