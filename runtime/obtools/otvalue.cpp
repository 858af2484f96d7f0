// Value-record tools: data, ownership, defaults, equality and numeric
// reading of OtValue records.
#include "ot/otvalue.h"
#include "ot/otdecml.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "kvutil/kvstgmem.h"
#include "kvutil/shdate.h"
#include "ob/obappl.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obinst.h"
#include "ob/obsyscls.h"
#include "ob/oballoc.h"
#include "ob/objapi.h"
#include "ot/ottypes.h"

namespace {

// ---------------------------------------------------------------- helpers

uint16_t ot_kind(const OtValue* v) { return OT_VALUE_KIND(v); }

void ot_set_kind(OtValue* v, uint16_t kind) {
  // Only the kind bits are replaced; the null flag and the other flags survive, so a caller that
  // changes the kind must not expect a fresh record.
  v->flags = (uint16_t)((v->flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(kind));
}

bool ot_is_null(const OtValue* v) { return (v->flags & OT_FLAG_NULL) != 0; }

bool ot_is_datetime_type(uint16_t type) {
  return type == OT_TYPE_DATE || type == OT_TYPE_TIME || type == OT_TYPE_DATETIME;
}

// Byte size of the data of a type at its address (the data table).
uint32_t ot_data_size_at(uint16_t type, const void* data) {
  switch (type) {
    case OT_TYPE_DOUBLE: return 8;
    case OT_TYPE_DECIMAL: return 16;
    // The size includes the terminator: "abc" takes 4 bytes and an empty string 1. A size of 0
    // therefore means that there is no data.
    case OT_TYPE_STRING: return data ? KVSTG_HUGE_STRLEN((const char*)data) + 1 : 0;
    case OT_TYPE_BLOB: {
      if (!data) return 0;
      uint32_t count;
      memcpy(&count, data, 4);
      // A blob is a 4-byte count, the bytes themselves and one closing byte, so a count of 10
      // gives 15. The count is read with memcpy, which needs no alignment.
      return count + 5;
    }
    case OT_TYPE_DATE:
    case OT_TYPE_TIME:
    case OT_TYPE_DATETIME: return (uint32_t)sizeof(ShDateTime);
    default: return 0;
  }
}

void* ot_result_copy(ObContext* ctx, const void* data, uint32_t size) {
  // The copy lives in the result pool, so it no longer depends on the source block or on the
  // constant pool it came from.
  void* block = KVSTG_ALLOC(ctx->storage, size, ctx->result_pool);
  KVSTG_HUGE_MEMCPY(block, data, size);
  return block;
}

// A real truncated toward zero to 32 bits, saturated at the target's range
// (signed, or unsigned for uint and ulong targets); NaN gives 0.
uint32_t ot_real_bits(double x, bool unsigned_target) {
  if (isnan(x)) return 0;
  // The range tests must come before the casts, since casting a double outside the target's range
  // is undefined in C++. For example, -2.9 gives -2 signed and 0 unsigned, and 3000000000.0 gives
  // 0x7FFFFFFF signed and 3000000000 unsigned.
  double t = trunc(x);
  if (unsigned_target) {
    if (t <= 0.0) return 0;
    if (t >= 4294967295.0) return 0xFFFFFFFFu;
    return (uint32_t)t;
  }
  if (t <= -2147483648.0) return 0x80000000u;
  if (t >= 2147483647.0) return 0x7FFFFFFFu;
  return (uint32_t)(int32_t)t;
}

// The address of out-of-line data, or null when the storage kind holds no
// address (damaged code may stack a double-typed word): an owned pointer
// (kind 3), a constant reference (4), or (kind 0) the inline area of the
// stack entry the record heads; a kind-0 word naming anything else is no
// address (the comparison reads nothing beyond the record).
const void* ot_data_address(ObContext* ctx, OtValue* v) {
  switch (ot_kind(v)) {
    case OT_KIND_NONE:
      return v->data.ptr == (const uint8_t*)v + offsetof(OtStackEntry, inline_data) ? v->data.ptr : nullptr;
    case OT_KIND_POINTER:
    case OT_KIND_CONSTREF: return (const void*)(uintptr_t)OT_GET_VALPTR(ctx, v);
    default: return nullptr;
  }
}

// Every numeric record read as one of: a 32-bit integer (signed or not), a
// real or double, or a decimal at an address.
enum class OtNum { Signed, Unsigned, Real, Decimal, Other };

struct OtNumber {
  OtNum kind;
  uint32_t bits;        // Signed, Unsigned (sign- or zero-extended)
  double real;          // Real (a real widened or a double)
  bool single;          // the source was a 4-byte real
  const void* decimal;  // Decimal
};

OtNumber ot_read_number(ObContext* ctx, OtValue* v) {
  OtNumber n{OtNum::Other, 0, 0.0, false, nullptr};
  switch (v->type) {
    // The sign is extended here so that later steps can work on 32 bits: an int of -1 becomes
    // 0xFFFFFFFF, while a uint of 65535 becomes 0x0000FFFF.
    case OT_TYPE_INT: n.kind = OtNum::Signed; n.bits = (uint32_t)(int32_t)v->data.s[0]; break;
    case OT_TYPE_UINT: n.kind = OtNum::Unsigned; n.bits = v->data.w[0]; break;
    case OT_TYPE_LONG: n.kind = OtNum::Signed; n.bits = v->data.u32; break;
    case OT_TYPE_ULONG: n.kind = OtNum::Unsigned; n.bits = v->data.u32; break;
    case OT_TYPE_REAL: n.kind = OtNum::Real; n.real = v->data.real; n.single = true; break;
    case OT_TYPE_DOUBLE: {
      const void* p = ot_data_address(ctx, v);
      n.kind = OtNum::Real;
      // Without an address the reading keeps its initial 0.0, so a double with no data counts as
      // zero. The decimal case passes the null address on, and the conversions test for it.
      if (p) memcpy(&n.real, p, 8);
      break;
    }
    case OT_TYPE_DECIMAL:
      n.kind = OtNum::Decimal;
      n.decimal = ot_data_address(ctx, v);
      break;
    default: break;
  }
  return n;
}

// The reading as 32 bits; unsigned_target chooses the decimal conversion.
uint32_t ot_number_bits(const OtNumber& n, bool unsigned_target, bool long_target) {
  switch (n.kind) {
    case OtNum::Signed:
    // Integers pass through unchanged, with no saturation; a narrower result is cut to size by the
    // caller. Only reals are clamped, and only decimals look at long_target.
    case OtNum::Unsigned: return n.bits;
    case OtNum::Real: return ot_real_bits(n.real, unsigned_target);
    case OtNum::Decimal: {
      const OtDecimal* dec = ot_decimal();
      if (!dec || !n.decimal) return 0;
      // The decimal library is asked for the width that the caller wants, so its own handling of
      // large numbers applies to that width. Each output starts at 0 in case the conversion writes
      // nothing.
      if (long_target) {
        if (unsigned_target) {
          uint32_t out = 0;
          dec->to_ulong(&out, n.decimal);
          return out;
        }
        int32_t out = 0;
        dec->to_long(&out, n.decimal);
        return (uint32_t)out;
      }
      if (unsigned_target) {
        uint16_t out = 0;
        dec->to_uint(&out, n.decimal);
        return out;
      }
      int16_t out = 0;
      dec->to_int(&out, n.decimal);
      return (uint32_t)(int32_t)out;
    }
    default: return 0;
  }
}

double ot_number_double(const OtNumber& n) {
  switch (n.kind) {
    // The bits alone do not show the sign, so the kind decides: 0xFFFFFFFF is -1.0 when signed and
    // 4294967295.0 when unsigned.
    case OtNum::Signed: return (double)(int32_t)n.bits;
    case OtNum::Unsigned: return (double)n.bits;
    case OtNum::Real: return n.real;
    case OtNum::Decimal: {
      double out = 0.0;
      const OtDecimal* dec = ot_decimal();
      if (dec && n.decimal) dec->to_double(&out, n.decimal);
      return out;
    }
    default: return 0.0;
  }
}

float ot_number_float(const OtNumber& n) {
  switch (n.kind) {
    case OtNum::Signed: return (float)(int32_t)n.bits;
    case OtNum::Unsigned: return (float)n.bits;
    case OtNum::Real: return (float)n.real;
    case OtNum::Decimal: {
      float out = 0.0f;
      const OtDecimal* dec = ot_decimal();
      // The decimal is converted straight to a real; going through a double first could round
      // twice.
      if (dec && n.decimal) dec->to_real(&out, n.decimal);
      return out;
    }
    default: return 0.0f;
  }
}

// The decimal of a reading; zero for a record that is not numeric.
void ot_number_decimal(const OtNumber& n, uint16_t type, void* out) {
  // The output is cleared before the library is looked up, so the caller gets defined bytes even
  // when no decimal support is present.
  memset(out, 0, 16);
  const OtDecimal* dec = ot_decimal();
  if (!dec) return;
  if (n.kind == OtNum::Other || (n.kind == OtNum::Decimal && !n.decimal)) {
    dec->zero(out);
    return;
  }
  // The original type is needed again because the reading has widened the number. The casts below
  // undo the widening, so each library call gets the form it expects.
  switch (type) {
    case OT_TYPE_INT: dec->from_int(out, (int16_t)n.bits); break;
    case OT_TYPE_UINT: dec->from_uint(out, (uint16_t)n.bits); break;
    case OT_TYPE_LONG: dec->from_long(out, (int32_t)n.bits); break;
    case OT_TYPE_ULONG: dec->from_ulong(out, n.bits); break;
    case OT_TYPE_REAL: {
      // Widening a 4-byte real to double is exact, so narrowing it back restores the stored
      // number.
      float f = (float)n.real;
      dec->from_real(out, &f);
      break;
    }
    case OT_TYPE_DOUBLE: dec->from_double(out, &n.real); break;
    case OT_TYPE_DECIMAL:
      if (n.decimal) memcpy(out, n.decimal, 16);
      break;
    default: break;
  }
}

// Constant kind of an owned value's data by its type; false for other types.
bool ot_const_kind_of(uint16_t type, uint16_t* kind) {
  switch (type) {
    case OT_TYPE_DOUBLE: *kind = 4; return true;
    case OT_TYPE_DECIMAL: *kind = 5; return true;
    case OT_TYPE_STRING:
    case OT_TYPE_BLOB: *kind = 0; return true;
    case OT_TYPE_DATE:
    case OT_TYPE_TIME:
    case OT_TYPE_DATETIME: *kind = 6; return true;
    default: return false;
  }
}

// Moves a kind-3 record's data into the current group's pool; the owned
// block stays with the caller.  1 on success, 0 when the pool had no room.
uint16_t ot_move_to_const(ObContext* ctx, OtValue* value, bool free_block) {
  // A record that owns no data has nothing to move and counts as success, so callers may pass a
  // value of another storage kind without testing it first.
  if (ot_kind(value) != OT_KIND_POINTER || !value->data.ptr) return 1;
  uint16_t kind;
  if (!ot_const_kind_of(value->type, &kind)) return 1;
  void* data = value->data.ptr;
  uint32_t length = ot_data_size_at(value->type, data);
  // Date and time data is described by its number of 4-byte units, so 16 bytes would give a count
  // of 4; the other types go in as one item with their byte length.
  uint16_t count = kind == 6 ? (uint16_t)(length / 4) : 1;
  ObConstRef ref = OB_SET_CONST(ctx, ctx->current_group, data, kind, count, length);
  // On a full pool the record is still unchanged and keeps its block, so the caller can go on
  // using the value.
  if (ref == OB_CONST_FULL) return 0;
  // The block is freed only after the pool has taken the data. Without the free, the caller needs
  // its own pointer to the block, because the record's pointer is overwritten next.
  if (free_block) KVSTG_FREE(ctx->storage, data);
  value->data.u32 = ref;
  ot_set_kind(value, OT_KIND_CONSTREF);
  return 1;
}

}  // namespace

// The template below calls this function before its definition, and the declaration must carry the
// same C linkage.
extern "C" void OT_FREE_VAL_PTR(ObContext* ctx, OtValue* value);

namespace {

// A converting reader: the reading is taken, then the record's data freed.
template <typename R>
R ot_read_then_free(ObContext* ctx, OtValue* value, R reading) {
  OT_FREE_VAL_PTR(ctx, value);
  return reading;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- data access

uint32_t OT_GET_VALPTR(ObContext* ctx, OtValue* value) {
  // A constant reference is resolved against the current group. For a record that belongs to
  // another group use ot_get_valptr_of_group, or the reference is looked up in the wrong pool.
  if (ot_kind(value) == OT_KIND_CONSTREF)
    return (uint32_t)(uintptr_t)OB_GET_CONST(ctx, ctx->current_group, value->data.u32);
  return value->data.u32;
}

uint32_t ot_get_valptr_of_group(ObContext* ctx, int16_t group, OtValue* value) {
  if (ot_kind(value) == OT_KIND_CONSTREF)
    return (uint32_t)(uintptr_t)ob_get_const_in_group(ctx, group, value->data.u32);
  return value->data.u32;
}

void OT_FREE_VAL_PTR(ObContext* ctx, OtValue* value) {
  // The kind is the only sign of ownership. Constant references and inline values are left alone,
  // and so is a record flagged null, even if its pointer is set.
  if (ot_kind(value) != OT_KIND_POINTER || ot_is_null(value) || !value->data.ptr) return;
  KVSTG_FREE(ctx->storage, value->data.ptr);
  // Clearing the pointer makes a second call on the same record do nothing instead of freeing the
  // block twice.
  value->data.ptr = nullptr;
}

void ot_release_value(ObContext* ctx, OtValue* value) {
  if (ot_is_null(value)) return;
  uint16_t kind = ot_kind(value);
  if (kind == OT_KIND_INSTREF) {
    int16_t group = value->data.s[0];
    uint16_t slot = value->data.w[1];
    if ((value->flags & OT_FLAG_EMBEDDED) || slot != OT_NO_SLOT) {
      ObGroup* rec = ob_group_by_id(ctx, group);
      // The system class decides between the two ways to let go: a structure belongs to its cell
      // and goes with it, while other instances lose only this cell's reference.
      if (OB_GET_OBINST_SYSTEM_CLASS(ctx, value->data.u32) == OB_SYSCLS_STRUCTURE) {
        // A structure held by the cell is destroyed with it.
        if (slot != OT_NO_SLOT && rec) ob_complex_freeslot(ctx, (int16_t)slot, group);
        // The slot is marked empty so that nothing reaches the destroyed structure through this
        // cell.
        value->data.w[1] = OT_NO_SLOT;
        return;
      }
    }
    // A shared reference: only this cell's place record goes.
    ObInstanceRef* place = ob_clear_instance_ref(ctx, value);
    if (place) KVSTG_FREE(ctx->storage, place);
    return;
  }
  if (kind == OT_KIND_POINTER && value->data.ptr) OT_FREE_VAL_PTR(ctx, value);
}

uint16_t ot_value_category(ObContext*, const OtValue* value) { return ot_value_category_inline(value); }

uint32_t ot_value_data_size(ObContext* ctx, OtValue* value, int16_t group) {
  // The size has to be measured at the real data, so a constant reference is first resolved in the
  // group that the caller names.
  const void* data = (const void*)(uintptr_t)ot_get_valptr_of_group(ctx, group, value);
  return ot_data_size_at(value->type, data);
}

void* ot_own_const_value(ObContext* ctx, ObGroup* group, OtValue* value) {
  // Cursor and dbproc values are left out although they may have this kind; their data word is
  // handed back as it stands.
  if (ot_kind(value) != OT_KIND_CONSTREF || value->type == OT_TYPE_CURSOR ||
      value->type == OT_TYPE_DBPROC)
    return value->data.ptr;
  const void* data = OB_GET_CONST(ctx, group, value->data.u32);
  // A constant that cannot be found gives a null pointer, and the record still changes to the
  // pointer kind, so the caller must test the result.
  void* copy = data ? ot_result_copy(ctx, data, ot_data_size_at(value->type, data)) : nullptr;
  value->data.ptr = copy;
  ot_set_kind(value, OT_KIND_POINTER);
  return copy;
}

void* ot_resolve_const_ref(ObContext* ctx, ObGroup* group, OtValue* value) {
  if (ot_kind(value) != OT_KIND_CONSTREF || value->type == OT_TYPE_CURSOR ||
      value->type == OT_TYPE_DBPROC)
    return value->data.ptr;
  // No copy is made, unlike in ot_own_const_value. The record now has the pointer kind but points
  // at the group's constant, so it must not reach OT_FREE_VAL_PTR, which would take the data as
  // owned.
  value->data.ptr = OB_GET_CONST(ctx, group, value->data.u32);
  ot_set_kind(value, OT_KIND_POINTER);
  return value->data.ptr;
}

void ot_dup_value_data(ObContext* ctx, OtValue* value) {
  if (ot_kind(value) != OT_KIND_POINTER || !value->data.ptr) return;
  uint32_t size = ot_data_size_at(value->type, value->data.ptr);
  // Use this after a record was copied bit by bit, so that both do not own one block. The old
  // block is not freed, as the other record still holds it. A size of 0 leaves the pointer as it
  // is.
  if (size) value->data.ptr = ot_result_copy(ctx, value->data.ptr, size);
}

void ot_value_to_const(ObContext* ctx, OtValue* value, uint16_t* success) {
  uint16_t ok = ot_move_to_const(ctx, value, true);
  if (success) *success = ok;
}

void ot_copy_value_to_const(ObContext* ctx, OtValue* value, uint16_t* success) {
  uint16_t ok = ot_move_to_const(ctx, value, false);
  if (success) *success = ok;
}

void ot_init_default_value(ObContext* ctx, OtValue* value, ObGroup* group, StgPoolId pool) {
  uint16_t kind = ot_kind(value);
  if (kind == OT_KIND_INT32 && value->type == OT_TYPE_BLOB) {
    // A blob of fixed declared size n: n zero bytes.
    uint32_t n = value->data.u32;
    // With n = 8 the block has 13 bytes: 4 for the count, 8 zero bytes and the closing byte. The
    // record held the size itself until now, so n must be read before the pointer replaces it.
    uint8_t* block = (uint8_t*)KVSTG_ALLOC(ctx->storage, n + 5, pool);
    memcpy(block, &n, 4);
    KVSTG_HUGE_MEMSET(block + 4, 0, n + 1);
    value->data.ptr = block;
    ot_set_kind(value, OT_KIND_POINTER);
    return;
  }
  if (kind == OT_KIND_INSTREF) {
    // An instance is created only for an embedded value that has no slot yet; a plain reference
    // stays empty until something is assigned to it.
    if ((value->flags & OT_FLAG_EMBEDDED) && value->data.w[1] == OT_NO_SLOT)
      value->data.u32 = ob_create_obinst_slot(ctx, group, value->type, -1, -1);
    return;
  }
  // Data that is already there is kept, so this fills only missing values. Types outside the
  // switch keep their null pointer.
  if (kind != OT_KIND_POINTER || value->data.ptr) return;
  switch (value->type) {
    case OT_TYPE_DOUBLE: {
      void* block = KVSTG_ALLOC(ctx->storage, 8, pool);
      memset(block, 0, 8);
      value->data.ptr = block;
      break;
    }
    case OT_TYPE_DECIMAL: {
      void* block = KVSTG_ALLOC(ctx->storage, 16, pool);
      memset(block, 0, 16);
      // The cleared bytes stand in when no decimal library is present; otherwise the library
      // writes its own form of zero.
      if (const OtDecimal* dec = ot_decimal()) dec->zero(block);
      value->data.ptr = block;
      break;
    }
    case OT_TYPE_STRING: {
      char* block = (char*)KVSTG_ALLOC(ctx->storage, 1, pool);
      block[0] = 0;
      value->data.ptr = block;
      break;
    }
    case OT_TYPE_BLOB: {
      uint8_t* block = (uint8_t*)KVSTG_ALLOC(ctx->storage, 5, pool);
      memset(block, 0, 5);
      value->data.ptr = block;
      break;
    }
    case OT_TYPE_DATE:
    case OT_TYPE_DATETIME:
    case OT_TYPE_TIME: {
      ShDateTime* block = (ShDateTime*)KVSTG_ALLOC(ctx->storage, sizeof(ShDateTime), pool);
      // A time starts at midnight with an empty date part, while date and datetime start at 1
      // January 1900.
      if (value->type == OT_TYPE_TIME)
        SHDTBUILDTIME(block, 0, 0, 0, 0, 0, 0, 0);
      else
        SHDTBUILDTIME(block, 1900, 1, 1, 0, 0, 0, 0);
      // The field is set by hand because the whole structure, spare included, is copied when the
      // value is duplicated or moved to a constant.
      block->spare = 0;
      value->data.ptr = block;
      break;
    }
    default:
      break;
  }
}

uint16_t ot_values_equal(ObContext* ctx, OtValue* a, OtValue* b) {
  // No conversion takes place: an integer and a long with the same number are unequal here, so
  // callers that want a numeric comparison must convert first.
  if (a->type != b->type) return 0;
  uint16_t type = a->type;
  const void* pa;
  const void* pb;
  if (type == OT_TYPE_BLOB && ot_kind(a) == OT_KIND_POINTER && ot_kind(b) == OT_KIND_POINTER) {
    pa = a->data.ptr;
    pb = b->data.ptr;
  } else {
    // Only a storage kind that holds an address is read through.
    pa = ot_data_address(ctx, a);
    pb = ot_data_address(ctx, b);
  }
  // Nothing is read unless both sides have an address. A string with data and one without are
  // therefore unequal.
  if (!pa || !pb) return pa == pb;
  switch (type) {
    case OT_TYPE_DOUBLE: {
      double x, y;
      memcpy(&x, pa, 8);
      memcpy(&y, pb, 8);
      // This is the ordinary floating-point comparison: NaN is not equal to itself, and 0.0 equals
      // -0.0.
      return x == y;
    }
    case OT_TYPE_DECIMAL: {
      const OtDecimal* dec = ot_decimal();
      // The library compares the numbers; without it only identical bytes count as equal.
      return dec ? dec->compare(pa, pb) == 0 : memcmp(pa, pb, 16) == 0;
    }
    case OT_TYPE_STRING: return strcmp((const char*)pa, (const char*)pb) == 0;
    case OT_TYPE_BLOB: {
      uint32_t na, nb;
      memcpy(&na, pa, 4);
      memcpy(&nb, pb, 4);
      // The counts are compared first, so the memory comparison cannot run past the end of a
      // shorter blob.
      return na == nb && KVSTG_HUGE_MEMCMP((const uint8_t*)pa + 4, (const uint8_t*)pb + 4, na) == 0;
    }
    case OT_TYPE_DATE:
      return SHDTDIFFDATE((const ShDateTime*)pa, (const ShDateTime*)pb) == 0;
    case OT_TYPE_TIME:
      return SHDTDIFFTIME((const ShDateTime*)pa, (const ShDateTime*)pb) == 0;
    case OT_TYPE_DATETIME:
      return SHDTDIFFDATE((const ShDateTime*)pa, (const ShDateTime*)pb) == 0 &&
             SHDTDIFFTIME((const ShDateTime*)pa, (const ShDateTime*)pb) == 0;
    default:
      return 0;
  }
}

void ot_own_stacked_value(ObContext* ctx, uint16_t n) {
  OtEvalStack* stack = &ctx->evalstack;
  // Entries are counted from the top, with 1 as the topmost, because top points one past the last
  // entry. A request deeper than the stack is ignored.
  if (!stack->base || n == 0 || stack->top - stack->base < (ptrdiff_t)n) return;
  OtValue* value = &(stack->top - n)->value;
  if (ot_is_null(value)) return;
  uint16_t type = value->type;
  // A word of another storage kind (damaged code) is no address: a null
  // pointer of the type.
  if (type == OT_TYPE_STRING) {
    const char* text = (const char*)ot_data_address(ctx, value);
    value->data.ptr = OBSTRDUP(ctx, text, ctx->result_pool);
  } else if (type == OT_TYPE_BLOB) {
    const uint8_t* blob = (const uint8_t*)ot_data_address(ctx, value);
    value->data.ptr = blob ? ot_result_copy(ctx, blob, ot_data_size_at(type, blob)) : nullptr;
  } else if (ot_is_datetime_type(type)) {
    const void* data = ot_data_address(ctx, value);
    value->data.ptr = data ? ot_result_copy(ctx, data, sizeof(ShDateTime)) : nullptr;
  } else {
    // Other types, double and decimal among them, stay as they are on the stack, flags included.
    return;
  }
  // The flags are replaced as a whole, not just the kind, because the record now owns a fresh copy
  // and nothing of its former state applies.
  value->flags = OT_FLAGS_POINTER;
}

// This forgets the stack without freeing its block, so it suits a context whose stack has no block
// yet; ot_evalstack_free is for one that has.
void ot_evalstack_clear(ObContext* ctx) { memset(&ctx->evalstack, 0, sizeof ctx->evalstack); }

void ot_evalstack_free(ObContext* ctx) {
  // Only the stack's own block goes. Data owned by values still on the stack must be released
  // before this call.
  if (ctx->evalstack.base) KVSTG_FREE(ctx->storage, ctx->evalstack.base);
  memset(&ctx->evalstack, 0, sizeof ctx->evalstack);
}

// ---------------------------------------------------------------- numbers

int16_t OT_GET_INT_VALUE(ObContext* ctx, OtValue* value) {
  // The cast keeps the low 16 bits, so a long of 70000 reads as 4464. A decimal is instead
  // converted to 16 bits by the library.
  return (int16_t)ot_number_bits(ot_read_number(ctx, value), false, false);
}

uint16_t OT_GET_UINT_VALUE(ObContext* ctx, OtValue* value) {
  // A negative real reads as 0 because it is clamped first, while an int of -1 keeps its bits and
  // reads as 65535.
  return (uint16_t)ot_number_bits(ot_read_number(ctx, value), true, false);
}

int32_t OT_GET_LONG_VALUE(ObContext* ctx, OtValue* value) {
  return (int32_t)ot_number_bits(ot_read_number(ctx, value), false, true);
}

uint32_t OT_GET_ULONG_VALUE(ObContext* ctx, OtValue* value) {
  return ot_number_bits(ot_read_number(ctx, value), true, true);
}

float* OT_GET_FLOAT_VALUE(ObContext* ctx, OtValue* value, float* out) {
  // A 4-byte real is returned directly from the record; the other types go through the conversion.
  OtNumber n = ot_read_number(ctx, value);
  *out = n.single ? value->data.real : ot_number_float(n);
  return out;
}

double* OT_GET_DOUBLE_VALUE(ObContext* ctx, OtValue* value, double* out) {
  *out = ot_number_double(ot_read_number(ctx, value));
  return out;
}

void* OT_GET_DEC_VALUE(ObContext* ctx, OtValue* value) {
  // The caller owns this 16-byte block and must free it through the same storage, as
  // OT_SET_RETURN_DEC does with the block it is given.
  void* out = KVSTG_ALLOC(ctx->storage, 16, 0);
  ot_number_decimal(ot_read_number(ctx, value), value->type, out);
  return out;
}

int16_t OT_CONVERT_TO_INT(ObContext* ctx, OtValue* value) {
  // The reading is an argument and so is complete before the helper's body frees the data. The
  // record must not be read for its number again afterwards.
  return ot_read_then_free(ctx, value, OT_GET_INT_VALUE(ctx, value));
}

uint16_t OT_CONVERT_TO_UINT(ObContext* ctx, OtValue* value) {
  return ot_read_then_free(ctx, value, OT_GET_UINT_VALUE(ctx, value));
}

int32_t OT_CONVERT_TO_LONG(ObContext* ctx, OtValue* value) {
  return ot_read_then_free(ctx, value, OT_GET_LONG_VALUE(ctx, value));
}

uint32_t OT_CONVERT_TO_ULONG(ObContext* ctx, OtValue* value) {
  return ot_read_then_free(ctx, value, OT_GET_ULONG_VALUE(ctx, value));
}

void* OT_CONVERT_TO_DEC(ObContext* ctx, OtValue* value) {
  return ot_read_then_free(ctx, value, OT_GET_DEC_VALUE(ctx, value));
}

float* OT_CONVERT_TO_FLOAT(ObContext* ctx, OtValue* value, float* out) {
  // The result points to the caller's out and not into the record, so it outlives the free; out
  // must not lie inside the value's own data.
  return ot_read_then_free(ctx, value, OT_GET_FLOAT_VALUE(ctx, value, out));
}

double* OT_CONVERT_TO_DOUBLE(ObContext* ctx, OtValue* value, double* out) {
  return ot_read_then_free(ctx, value, OT_GET_DOUBLE_VALUE(ctx, value, out));
}

uint16_t OT_MATH_TYPE_CONVERT(uint16_t a, uint16_t b) {
  // A side of open type takes the type of the other side; if both are open, the result is b.
  if (OT_TYPE_ATTR(a) == 0) return b;
  if (OT_TYPE_ATTR(b) == 0) return a;
  // Rows and columns: int, long, uint, ulong, real, double, decimal.
  static const uint16_t order[] = {OT_TYPE_INT, OT_TYPE_LONG, OT_TYPE_UINT, OT_TYPE_ULONG,
                                   OT_TYPE_REAL, OT_TYPE_DOUBLE, OT_TYPE_DECIMAL};
  // U stands for ulong and not for uint, since no combination in the table yields a 16-bit result.
  enum : uint16_t { I = OT_TYPE_INT, L = OT_TYPE_LONG, U = OT_TYPE_ULONG, R = OT_TYPE_REAL,
                    D = OT_TYPE_DOUBLE, C = OT_TYPE_DECIMAL };
  // Integer pairs widen to 32 bits: int with int gives long, and int with uint gives ulong. Double
  // wins over everything, and real wins over decimal. The table is symmetric, so the order of the
  // operands does not matter here.
  static const uint16_t table[7][7] = {
      {L, L, U, U, R, D, C}, {L, L, U, U, R, D, C}, {U, U, U, U, R, D, C}, {U, U, U, U, R, D, C},
      {R, R, R, R, R, D, R}, {D, D, D, D, D, D, D}, {C, C, C, C, R, D, C}};
  (void)I;
  int ia = -1, ib = -1;
  for (int i = 0; i < 7; ++i) {
    if (order[i] == a) ia = i;
    if (order[i] == b) ib = i;
  }
  // Outside the seven numeric types the first operand decides: string with int gives string, while
  // int with string gives int.
  if (ia < 0 || ib < 0) return a;
  return table[ia][ib];
}

}  // extern "C"
