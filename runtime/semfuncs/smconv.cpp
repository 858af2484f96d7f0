// The conversion opcodes: typed conversions between the numeric types,
// strings, chars and char arrays, the double and decimal results turned
// into pointers, and the checked conversions of values taken from Any
// variables.
#include "semfuncs/smconv.h"

#include <string.h>

#include "kvutil/kvstg.h"
#include "ot/otarray.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"
#include "semfuncs/smarith.h"
#include "semfuncs/smcomp.h"

namespace {

// The ids 24 to 26 are left out on purpose of the conversion rules: smconv_any accepts them
// separately, and sm_convert_number returns without touching them.
bool smconv_numeric(uint16_t type) {
  switch (type) {
    case OT_TYPE_INT: case OT_TYPE_UINT: case OT_TYPE_LONG: case OT_TYPE_ULONG:
    case OT_TYPE_REAL: case OT_TYPE_DOUBLE: case OT_TYPE_DECIMAL:
      return true;
    default:
      return false;
  }
}

OtStackEntry* smconv_entry(RtExecFrame* f) { return rt_entry(f, rt_operand16(f, 0)); }

// A source that its opcode cannot read (damaged code): an internal
// failure, the end of the execution.
int32_t smconv_unreadable(RtExecFrame* f) {
  // The error's result is not consulted, so the execution ends here even if the error handling
  // would let it go on; smcomp_unreadable, by contrast, can continue.
  RT_ERROR(f->engine, 560);
  return rt_end(f, 0);
}

// A typed double or decimal lies in the entry's inline area.
template <uint16_t Source, uint16_t Target>
int32_t smconv_typed(RtExecFrame* f) {
  OtStackEntry* e = smconv_entry(f);
  // sm_convert_number reads a double or decimal through data.ptr, so the pointer must be aimed at
  // the entry's own bytes first; otherwise the reader would follow whatever the data word held.
  if (Source == OT_TYPE_DOUBLE || Source == OT_TYPE_DECIMAL) e->value.data.ptr = e->inline_data;
  sm_convert_number(f->ob, e, Source, Target);
  return rt_next(f, 1);
}

// A double or decimal held in the entry's inline area as a pointer value.
template <uint16_t Type>
int32_t smconv_rvalue_to_ptr(RtExecFrame* f) {
  OtStackEntry* e = smconv_entry(f);
  // All flags except the null bit are replaced, since the old ones may describe another storage
  // form. The resulting pointer leads into the stack entry itself and is good only while that
  // entry keeps its contents.
  e->value.flags = (uint16_t)(OT_FLAG_INUSE | (e->value.flags & OT_FLAG_NULL));
  e->value.type = Type;
  e->value.data.ptr = e->inline_data;
  return rt_next(f, 1);
}

// The first character of a text (0 for the empty text); a null string gives
// a null char 0.
int32_t smconv_string_to_char(RtExecFrame* f, OtStackEntry* e) {
  // The null state is saved before sm_set_word rewrites the flags, and a null string is replaced
  // by an empty text so that its pointer is not read.
  int null = sm_is_null(&e->value);
  char buf[2];
  const char* text = null ? "" : sm_value_text(f->ob, &e->value, buf);
  if (!text) return smconv_unreadable(f);
  // The cast to an unsigned byte prevents sign extension: the byte 0xE9 becomes the word 0x00E9
  // and not 0xFFE9.
  sm_set_word(e, OT_TYPE_CHAR, (uint8_t)text[0], null);
  return rt_next(f, 1);
}

// Numeric admits the number types and ids 24 to 26, Text strings and chars, Exact just the target
// type, and All any type.
enum class SmAccept { Numeric, Text, Exact, All };

// Error 519 naming the value's type and the target type.
int16_t smconv_refuse(RtExecFrame* f, uint16_t type, uint16_t target) {
  return _RT_FORMATTED_ERROR(f->engine, 519, OT_GET_CLASS_NAME(f->ob, nullptr, type),
                             OT_GET_CLASS_NAME(f->ob, nullptr, target));
}

// The acceptance rule and target are fixed per opcode, while the source type is read from the
// entry at run time. An int 7 bound for a long is converted, a long bound for a long is left
// alone, and a string bound for a long is refused.
template <SmAccept Accept, uint16_t Target>
int32_t smconv_any(RtExecFrame* f) {
  OtStackEntry* e = smconv_entry(f);
  uint16_t type = e->value.type;
  bool accepted;
  switch (Accept) {
    case SmAccept::Numeric: accepted = smconv_numeric(type) || (type >= 24 && type <= 26); break;
    case SmAccept::Text: accepted = type == OT_TYPE_STRING || type == OT_TYPE_CHAR; break;
    case SmAccept::Exact: accepted = type == Target; break;
    default: accepted = true; break;
  }
  if (!accepted) {
    if (!smconv_refuse(f, type, Target)) return rt_end(f, 0);
    return rt_next(f, 1);
  }
  // A value already of the target type is skipped, so an accepted double keeps its pointer. No
  // pointer is redirected here as in smconv_typed, because a value from an Any is read where its
  // data points.
  if (Accept == SmAccept::Numeric && smconv_numeric(type) && type != Target) {
    sm_convert_number(f->ob, e, type, Target);
  }
  // A string taken as a char becomes its first character: the char
  // operations that follow read the data word, never a text pointer.
  if (Target == OT_TYPE_CHAR && type == OT_TYPE_STRING) return smconv_string_to_char(f, e);
  return rt_next(f, 1);
}

}  // namespace

extern "C" {

// Each case finishes reading the source before a setter writes the entry. That order is needed
// because a double or decimal source may lie in the same inline area that a double or decimal
// target is written to.
void sm_convert_number(ObContext* ob, OtStackEntry* e, uint16_t source, uint16_t target) {
  if (!smconv_numeric(source) || !smconv_numeric(target)) return;
  OtValue* v = &e->value;
  int null = sm_is_null(v);
  // Only a null decimal is forced to 0; for other null sources the integer and real targets still
  // convert the stored bits and then keep the null bit.
  bool zero = null && source == OT_TYPE_DECIMAL;  // a null decimal gives 0
  bool real = source == OT_TYPE_REAL || source == OT_TYPE_DOUBLE;
  // A real bound for an unsigned target: the two's complement of its
  // truncated magnitude (the readers stop at 0 there).
  auto unsigned_bits = [&]() -> uint32_t {
    double x = 0.0;
    // A value of -2.7 has the truncated magnitude 2 and gives 0xFFFFFFFE; the uint case then keeps
    // the low word, 0xFFFE or 65534.
    return sm_trunc_unsigned(*OT_GET_DOUBLE_VALUE(ob, v, &x));
  };
  switch (target) {
    // A long 70000 does not fit and leaves its low 16 bits, 4464.
    case OT_TYPE_INT: sm_set_word(e, target, zero ? 0 : (uint16_t)OT_GET_INT_VALUE(ob, v), null); break;
    case OT_TYPE_UINT:
      // The order of the choices matters: a null decimal must be caught before any read, and reals
      // must bypass OT_GET_UINT_VALUE, which would give 0 for negative values.
      sm_set_word(e, target, zero ? 0 : real ? (uint16_t)unsigned_bits() : OT_GET_UINT_VALUE(ob, v), null);
      break;
    case OT_TYPE_LONG: sm_set_dword(e, target, zero ? 0 : (uint32_t)OT_GET_LONG_VALUE(ob, v), null); break;
    case OT_TYPE_ULONG:
      sm_set_dword(e, target, zero ? 0 : real ? unsigned_bits() : OT_GET_ULONG_VALUE(ob, v), null);
      break;
    case OT_TYPE_REAL: {
      float x = 0.0f;
      if (!zero) OT_GET_FLOAT_VALUE(ob, v, &x);
      sm_set_real(e, x, null);
      break;
    }
    case OT_TYPE_DOUBLE: {
      double x = 0.0;
      if (!zero) OT_GET_DOUBLE_VALUE(ob, v, &x);
      sm_set_double(e, x, null);
      break;
    }
    case OT_TYPE_DECIMAL: {
      if (null) {
        sm_set_decimal(e, nullptr, 1);
        break;
      }
      // The reader hands over a storage block that belongs to this function. It can be freed only
      // after sm_set_decimal has taken the digits into the entry.
      void* d = OT_GET_DEC_VALUE(ob, v);
      sm_set_decimal(e, d, 0);
      KVSTG_FREE(ob->storage, d);
      break;
    }
    default: break;
  }
}

// The rows below cover every ordered pair of two different types among the seven numeric ones, 42
// in all. S and T are completed to OT_TYPE_ names here.
#define SMCONV(name, S, T) \
  int32_t sm_cnv_##name(RtExecFrame* f) { return smconv_typed<OT_TYPE_##S, OT_TYPE_##T>(f); }

SMCONV(int_to_uint, INT, UINT)
SMCONV(int_to_long, INT, LONG)
SMCONV(int_to_ulong, INT, ULONG)
SMCONV(int_to_dec, INT, DECIMAL)
SMCONV(int_to_float, INT, REAL)
SMCONV(int_to_double, INT, DOUBLE)
SMCONV(uint_to_long, UINT, LONG)
SMCONV(uint_to_ulong, UINT, ULONG)
SMCONV(uint_to_dec, UINT, DECIMAL)
SMCONV(uint_to_float, UINT, REAL)
SMCONV(uint_to_double, UINT, DOUBLE)
SMCONV(long_to_ulong, LONG, ULONG)
SMCONV(long_to_dec, LONG, DECIMAL)
SMCONV(long_to_float, LONG, REAL)
SMCONV(long_to_double, LONG, DOUBLE)
SMCONV(ulong_to_dec, ULONG, DECIMAL)
SMCONV(ulong_to_float, ULONG, REAL)
SMCONV(ulong_to_double, ULONG, DOUBLE)
SMCONV(dec_to_float, DECIMAL, REAL)
SMCONV(dec_to_double, DECIMAL, DOUBLE)
SMCONV(float_to_double, REAL, DOUBLE)
SMCONV(uint_to_int, UINT, INT)
SMCONV(long_to_int, LONG, INT)
SMCONV(ulong_to_int, ULONG, INT)
SMCONV(dec_to_int, DECIMAL, INT)
SMCONV(float_to_int, REAL, INT)
SMCONV(double_to_int, DOUBLE, INT)
SMCONV(long_to_uint, LONG, UINT)
SMCONV(ulong_to_uint, ULONG, UINT)
SMCONV(dec_to_uint, DECIMAL, UINT)
SMCONV(float_to_uint, REAL, UINT)
SMCONV(double_to_uint, DOUBLE, UINT)
SMCONV(ulong_to_long, ULONG, LONG)
SMCONV(dec_to_long, DECIMAL, LONG)
SMCONV(float_to_long, REAL, LONG)
SMCONV(double_to_long, DOUBLE, LONG)
SMCONV(dec_to_ulong, DECIMAL, ULONG)
SMCONV(float_to_ulong, REAL, ULONG)
SMCONV(double_to_ulong, DOUBLE, ULONG)
SMCONV(float_to_dec, REAL, DECIMAL)
SMCONV(double_to_dec, DOUBLE, DECIMAL)
SMCONV(double_to_float, DOUBLE, REAL)

int32_t sm_cnv_string_to_char(RtExecFrame* f) { return smconv_string_to_char(f, smconv_entry(f)); }

int32_t sm_cnv_char_to_string(RtExecFrame* f) {
  OtStackEntry* e = smconv_entry(f);
  int null = sm_is_null(&e->value);
  e->value.type = OT_TYPE_STRING;
  if (null) {
    e->value.flags = OT_FLAGS_POINTER | OT_FLAG_NULL;
    e->value.data.ptr = nullptr;
  } else {
    // The char must be taken out before data.ptr is assigned, since the pointer overwrites the
    // data word that holds it.
    char c = (char)(e->value.data.w[0] & 0xFF);
    e->value.flags = OT_FLAGS_POINTER;
    e->value.data.ptr = ot_char_to_string(f->ob, c);
  }
  return rt_next(f, 1);
}

int32_t sm_cnv_string_to_chararray(RtExecFrame* f) {
  OtStackEntry* e = smconv_entry(f);
  ObContext* ob = f->ob;
  if (sm_is_null(&e->value)) {
    // A null array is still a full reference: the first word names the current group, or -1
    // without one, and the second holds OT_NO_SLOT in place of an instance.
    e->value.flags = OT_FLAGS_INSTREF | OT_FLAG_COMPLEX | OT_FLAG_NULL;
    e->value.type = OT_TYPE_CHAR;
    e->value.data.s[0] = ob->current_group ? ob->current_group->id : -1;
    e->value.data.w[1] = OT_NO_SLOT;
    return rt_next(f, 1);
  }
  char buf[2];
  const char* text = sm_value_text(ob, &e->value, buf);
  if (!text) return smconv_unreadable(f);
  // The array is built in a local value and copied over at the end, so the entry still holds the
  // source string while its text is being read.
  OtValue array;
  ot_string_to_chararray(ob, text, &array);
  e->value = array;
  return rt_next(f, 1);
}

int32_t sm_cnv_chararray_to_string(RtExecFrame* f) {
  OtStackEntry* e = smconv_entry(f);
  bool null = sm_is_null(&e->value);
  // The text has to be made while the entry still describes an array; the flags, type and pointer
  // are rewritten only afterwards. A null array gives a null string without a call.
  char* text = null ? nullptr : ot_chararray_to_string(f->ob, &e->value);
  e->value.flags = (uint16_t)(OT_FLAGS_POINTER | (null ? OT_FLAG_NULL : 0));
  e->value.type = OT_TYPE_STRING;
  e->value.data.ptr = text;
  return rt_next(f, 1);
}

int32_t sm_conv_dbl_rvalue_to_ptr(RtExecFrame* f) { return smconv_rvalue_to_ptr<OT_TYPE_DOUBLE>(f); }
int32_t sm_conv_dec_rvalue_to_ptr(RtExecFrame* f) { return smconv_rvalue_to_ptr<OT_TYPE_DECIMAL>(f); }

// Unlike SMCONV, this macro takes the full type name. The enum and object rows pass OT_TYPE_ANY,
// which no refusal ever names, because All accepts every type.
#define SMCONV_ANY(name, ACCEPT, T) \
  int32_t sm_cnv_any_to_##name(RtExecFrame* f) { return smconv_any<SmAccept::ACCEPT, T>(f); }

SMCONV_ANY(int, Numeric, OT_TYPE_INT)
SMCONV_ANY(uint, Numeric, OT_TYPE_UINT)
SMCONV_ANY(long, Numeric, OT_TYPE_LONG)
SMCONV_ANY(ulong, Numeric, OT_TYPE_ULONG)
SMCONV_ANY(dec, Numeric, OT_TYPE_DECIMAL)
SMCONV_ANY(float, Numeric, OT_TYPE_REAL)
SMCONV_ANY(double, Numeric, OT_TYPE_DOUBLE)
SMCONV_ANY(string, Text, OT_TYPE_STRING)
SMCONV_ANY(bool, Exact, OT_TYPE_BOOLEAN)
SMCONV_ANY(binary, Exact, OT_TYPE_BLOB)
SMCONV_ANY(date, Exact, OT_TYPE_DATE)
SMCONV_ANY(time, Exact, OT_TYPE_TIME)
SMCONV_ANY(datetime, Exact, OT_TYPE_DATETIME)
SMCONV_ANY(char, Text, OT_TYPE_CHAR)
SMCONV_ANY(handle, Exact, OT_TYPE_OBJHANDLE)
SMCONV_ANY(enum, All, OT_TYPE_ANY)
SMCONV_ANY(object, All, OT_TYPE_ANY)

}  // extern "C"
