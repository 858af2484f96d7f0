// otvalue: the value-record tools: where an OtValue's data lies, who owns it
// and how it is freed, released, copied or moved into a constant pool; the
// default data of a freshly declared variable; equality of out-of-line data;
// numeric readers and the common type of two numbers.
//
// Data behind a kind-3 pointer: double 8 bytes; decimal 16 (the decimal
// module's); string NUL-terminated (length + 1); blob a 32-bit count, the
// bytes and one spare byte (count + 5); date, time, datetime ShDateTime (12).
// Blocks made here come from the context's result sub-pool, except the
// decimal of OT_GET_DEC_VALUE (default pool 0).  Kind-4 data belongs to a
// constant pool and is never freed.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

// Data access and ownership.
// For kind 4 the address of the constant in the current group's (bit 31) or
// current routine's pool; else the 4 data bytes.
uint32_t OT_GET_VALPTR(ObContext* ctx, OtValue* value);
// The same, resolving a kind-4 reference in the pools of the given group.
uint32_t ot_get_valptr_of_group(ObContext* ctx, int16_t group, OtValue* value);
// Frees the owned block of a non-null kind-3 record and clears the pointer.
void OT_FREE_VAL_PTR(ObContext* ctx, OtValue* value);
// Releases what a record holds before it is overwritten or dropped.
void ot_release_value(ObContext* ctx, OtValue* value);
// 1 when releasing or copying the record has work to do, else 0.
uint16_t ot_value_category(ObContext* ctx, const OtValue* value);
// ot_value_category's answer inline (the call is this same form): 1 for a
// value that owns storage to release.
static inline uint16_t ot_value_category_inline(const OtValue* value) {
  if (value->flags & OT_FLAG_COMPLEX) return 0;
  uint16_t type = value->type;
  if (type < OT_TYPE_CLASS_FIRST) {
    switch (type) {
      case OT_TYPE_DOUBLE: case OT_TYPE_DECIMAL: case OT_TYPE_STRING: case OT_TYPE_BLOB:
      case OT_TYPE_DATE: case OT_TYPE_TIME: case OT_TYPE_DATETIME: case OT_TYPE_CURSOR:
      case OT_TYPE_DBPROC:
        return 1;
      default:
        return 0;
    }
  }
  uint16_t space = type & OB_CLASS_SPACE_MASK;
  if (space == OB_CLASS_SPACE_SYSTEM || space == OB_CLASS_SPACE_APPL)
    return (value->flags & OT_FLAG_NOSTORAGE) ? 0 : 1;
  return 0;
}
// Byte size of the data behind the record (the types of the data table).
uint32_t ot_value_data_size(ObContext* ctx, OtValue* value, int16_t group);
// A kind-4 record (not cursor or dbproc) gets an owned copy of its constant.
void* ot_own_const_value(ObContext* ctx, ObGroup* group, OtValue* value);
// The same records get the constant's address itself (kind 3, no copy).
void* ot_resolve_const_ref(ObContext* ctx, ObGroup* group, OtValue* value);
// A record with a non-null pointer gets a fresh copy of its data.
void ot_dup_value_data(ObContext* ctx, OtValue* value);
// Kind 3 data into the current group's pool; the block is freed on success.
void ot_value_to_const(ObContext* ctx, OtValue* value, uint16_t* success);
// The same without freeing the block.
void ot_copy_value_to_const(ObContext* ctx, OtValue* value, uint16_t* success);
// Default data for a kind-3 cell with a null pointer (and the fixed-size
// blob and the autoinstantiated instance reference).
void ot_init_default_value(ObContext* ctx, OtValue* value, ObGroup* group, StgPoolId pool);
// 1 when two records of the same type hold equal out-of-line data (the
// context resolves constant references).
uint16_t ot_values_equal(ObContext* ctx, OtValue* a, OtValue* b);
// Makes the evaluation-stack entry n below the top (1 = top) own its data.
void ot_own_stacked_value(ObContext* ctx, uint16_t n);
// Evaluation-stack descriptor set to zero (allocates nothing).
void ot_evalstack_clear(ObContext* ctx);
// Frees the evaluation stack's block.
void ot_evalstack_free(ObContext* ctx);

// Numeric readers (int, long, real, double, decimal, uint, ulong records).
// A real or double is truncated toward zero to 32 bits, saturating at the
// target's signed (unsigned for uint, ulong) range, NaN 0; int and uint then
// keep the low 16 bits.  OT_GET_DEC_VALUE of a non-numeric record is zero.
int16_t OT_GET_INT_VALUE(ObContext* ctx, OtValue* value);
uint16_t OT_GET_UINT_VALUE(ObContext* ctx, OtValue* value);
int32_t OT_GET_LONG_VALUE(ObContext* ctx, OtValue* value);
uint32_t OT_GET_ULONG_VALUE(ObContext* ctx, OtValue* value);
float* OT_GET_FLOAT_VALUE(ObContext* ctx, OtValue* value, float* out);
double* OT_GET_DOUBLE_VALUE(ObContext* ctx, OtValue* value, double* out);
// A new 16-byte decimal in the default pool; the caller frees it.
void* OT_GET_DEC_VALUE(ObContext* ctx, OtValue* value);
// The same readings, then OT_FREE_VAL_PTR on the record.
int16_t OT_CONVERT_TO_INT(ObContext* ctx, OtValue* value);
uint16_t OT_CONVERT_TO_UINT(ObContext* ctx, OtValue* value);
int32_t OT_CONVERT_TO_LONG(ObContext* ctx, OtValue* value);
uint32_t OT_CONVERT_TO_ULONG(ObContext* ctx, OtValue* value);
void* OT_CONVERT_TO_DEC(ObContext* ctx, OtValue* value);
float* OT_CONVERT_TO_FLOAT(ObContext* ctx, OtValue* value, float* out);
double* OT_CONVERT_TO_DOUBLE(ObContext* ctx, OtValue* value, double* out);
// Common type in which two numbers are combined.
uint16_t OT_MATH_TYPE_CONVERT(uint16_t a, uint16_t b);

#ifdef __cplusplus
}
#endif
