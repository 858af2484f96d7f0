// Lvalues and assignment: the store of a value through a target cell.
#include "ot/otlvalue.h"

#include <string.h>

#include "kvutil/kvstgmem.h"
#include "ob/obcomplx.h"
#include "ot/otarray.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"
#include "win16/module.h"

namespace {

// The decimal module's assignment to places (ordinal 31), loaded on first
// use; null when the module is not there.
using OtFitToPlaces = void* (*)(void* out, const void* a, int16_t places);
OtFitToPlaces ot_fit_to_places() {
  static OtFitToPlaces entry = nullptr;
  static bool tried = false;
  if (tried) return entry;
  tried = true;
  HINSTANCE m = LoadLibrary("KVDECML.DLL");
  if (m >= 32) entry = (OtFitToPlaces)(void*)GetProcAddress(m, MAKEINTRESOURCE(31));
  return entry;
}

void ot_set_storage_kind(OtValue* v, uint16_t kind) {
  v->flags = (uint16_t)((v->flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(kind));
}

bool ot_null(const OtValue* v) { return (v->flags & OT_FLAG_NULL) != 0; }

// A blob brought to the target's fixed size n: the source's bytes, cut or
// padded with zero bytes; the source blob is freed when a new one is made.
void ot_fit_fixed_blob(ObContext* ctx, OtValue* target, uint16_t* kind, uint32_t* data) {
  uint32_t n;
  if (OT_VALUE_KIND(target) == OT_KIND_INT32) {
    n = target->data.u32;  // the declared size, before the default was made
  } else if (OT_VALUE_KIND(target) == OT_KIND_POINTER && target->data.ptr) {
    memcpy(&n, target->data.ptr, 4);
  } else {
    return;
  }
  const uint8_t* src = (const uint8_t*)(uintptr_t)*data;
  uint32_t count = 0;
  if (src) memcpy(&count, src, 4);
  if (src && count == n) return;
  auto* block = (uint8_t*)KVSTG_ALLOC(ctx->storage, n + 5, ctx->result_pool);
  memcpy(block, &n, 4);
  uint32_t copied = count < n ? count : n;
  if (copied) KVSTG_HUGE_MEMCPY(block + 4, src + 4, copied);
  KVSTG_HUGE_MEMSET(block + 4 + copied, 0, n - copied + 1);
  if (src && *kind == OT_KIND_POINTER) KVSTG_FREE(ctx->storage, (void*)src);
  *kind = OT_KIND_POINTER;
  *data = (uint32_t)(uintptr_t)block;
}

void ot_free_source(ObContext* ctx, OtValue* source) { OT_FREE_VAL_PTR(ctx, source); }

// A decimal constant about to be stored gets a copy of its own, which may
// then be changed in place.
void ot_own_decimal(ObContext* ctx, int16_t group, OtValue* source, uint16_t* kind, uint32_t* data) {
  if (*kind != OT_KIND_CONSTREF) return;
  const void* dec = (const void*)(uintptr_t)ot_get_valptr_of_group(ctx, group, source);
  if (!dec) return;
  void* block = KVSTG_ALLOC(ctx->storage, 16, ctx->result_pool);
  memcpy(block, dec, 16);
  *kind = OT_KIND_POINTER;
  *data = (uint32_t)(uintptr_t)block;
}

}  // namespace

extern "C" {

void ot_convert_numeric_to_type(ObContext* ctx, uint16_t type, OtValue* source, uint16_t* kind, uint32_t* data) {
  switch (type) {
    case OT_TYPE_INT:
      *kind = OT_KIND_INT16;
      *data = (uint16_t)OT_GET_INT_VALUE(ctx, source);
      break;
    case OT_TYPE_UINT:
      *kind = OT_KIND_INT16;
      *data = OT_GET_UINT_VALUE(ctx, source);
      break;
    case OT_TYPE_LONG:
      *kind = OT_KIND_INT32;
      *data = (uint32_t)OT_GET_LONG_VALUE(ctx, source);
      break;
    case OT_TYPE_ULONG:
      *kind = OT_KIND_INT32;
      *data = OT_GET_ULONG_VALUE(ctx, source);
      break;
    case OT_TYPE_REAL: {
      float f = 0;
      OT_GET_FLOAT_VALUE(ctx, source, &f);
      *kind = OT_KIND_REAL;
      memcpy(data, &f, 4);
      break;
    }
    case OT_TYPE_DOUBLE: {
      auto* d = (double*)KVSTG_ALLOC(ctx->storage, 8, ctx->result_pool);
      *d = 0;
      OT_GET_DOUBLE_VALUE(ctx, source, d);
      *kind = OT_KIND_POINTER;
      *data = (uint32_t)(uintptr_t)d;
      break;
    }
    case OT_TYPE_DECIMAL:
      *kind = OT_KIND_POINTER;
      *data = (uint32_t)(uintptr_t)OT_GET_DEC_VALUE(ctx, source);
      break;
    default:
      return;
  }
  ot_free_source(ctx, source);
}

void ot_set_decimal_places(ObContext*, uint16_t target_flags, void* decimal) {
  uint16_t places = target_flags & OT_FLAG_ATTR_MASK;
  if (places == 31 || !decimal) return;
  if (OtFitToPlaces fit = ot_fit_to_places()) fit(decimal, decimal, (int16_t)places);
}

void ot_record_instance_ref(ObContext* ctx, OtValue* cell, OtLvalue* lvalue) {
  if (!lvalue || cell->data.w[1] == OT_NO_SLOT) return;
  ob_insert_instance_place(ctx, cell->data.s[1], cell->data.s[0], lvalue);
}

uint16_t OT_SET_LVALUE(ObContext* ctx, int16_t group, OtValue* target, OtValue* source, OtLvalue* lvalue,
                       uint16_t class_check) {
  (void)class_check;
  // 1. Array targets take arrays; a text becomes a char array first.
  if (target->flags & OT_FLAG_COMPLEX) {
    if (source->flags & OT_FLAG_COMPLEX) {
      ot_assign_array(ctx, target, source, group, lvalue);
      return 1;
    }
    if (ot_null(source)) return 1;
    OtValue temp{};
    const char* text = (const char*)(uintptr_t)OT_GET_VALPTR(ctx, source);
    if (source->type == OT_TYPE_CHAR) {
      char one[2] = {(char)source->data.w[0], 0};
      ot_string_to_chararray(ctx, one, &temp);
    } else {
      ot_string_to_chararray(ctx, text ? text : "", &temp);
    }
    ot_free_source(ctx, source);
    ot_assign_array(ctx, target, &temp, group, lvalue);
    return 1;
  }
  // 2. A null source.
  if (ot_null(source)) {
    if (ot_value_category(ctx, target) == 1) ot_release_value(ctx, target);
    target->flags |= OT_FLAG_NULL;
    return 1;
  }
  // 3. The value to store, adjusted to the target's type.
  uint16_t t = target->type, s = source->type;
  uint16_t kind = OT_VALUE_KIND(source);
  uint32_t data = source->data.u32;
  uint16_t result = 1;
  bool array_source = (source->flags & OT_FLAG_COMPLEX) != 0;
  if (array_source) {
    target->flags |= OT_FLAG_COMPLEX;
  } else if (OT_TYPE_ATTR(t) == 1 && t < OT_TYPE_CLASS_FIRST) {
    if (s != t) ot_convert_numeric_to_type(ctx, t, source, &kind, &data);
    if (t == OT_TYPE_DECIMAL) {
      ot_own_decimal(ctx, group, source, &kind, &data);
      if (kind == OT_KIND_POINTER) ot_set_decimal_places(ctx, target->flags, (void*)(uintptr_t)data);
    }
  } else if (s == OT_TYPE_CHAR) {
    if (t == OT_TYPE_STRING) {
      data = (uint32_t)(uintptr_t)ot_char_to_string(ctx, (char)source->data.w[0]);
      kind = OT_KIND_POINTER;
    }
  } else if (s == OT_TYPE_STRING && t == OT_TYPE_CHAR) {
    const char* text = (const char*)(uintptr_t)OT_GET_VALPTR(ctx, source);
    data = text ? (uint8_t)text[0] : 0;
    kind = OT_KIND_INT16;
    ot_free_source(ctx, source);
  } else if (t == OT_TYPE_BLOB && (target->flags & OT_FLAG_ATTR_MASK) == 1) {
    ot_fit_fixed_blob(ctx, target, &kind, &data);
  }
  // 4. Store.
  if (result == 1) {
    if (ot_value_category(ctx, target) == 1) ot_release_value(ctx, target);
    ot_set_storage_kind(target, kind);
    target->data.u32 = data;
    if (t == OT_TYPE_ANY) target->type = s;
    if (kind == OT_KIND_INSTREF && !(target->flags & OT_FLAG_EMBEDDED) && lvalue)
      ot_record_instance_ref(ctx, target, lvalue);
    target->flags &= (uint16_t)~OT_FLAG_NULL;
  }
  return result;
}

}  // extern "C"
