// Lvalues and assignment: the store of a value through a target cell.
#include "ot/otlvalue.h"

#include <string.h>

#include "kvutil/kvstgmem.h"
#include "ob/obcomplx.h"
#include "ot/otarray.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"
#include "engine/rterror.h"
#include "fn/fnexports.h"
#include "ob/obancest.h"
#include "ob/obarray.h"
#include "ob/obclass.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obglobal.h"
#include "ob/obrunstk.h"
#include "ob/obtables.h"
#include "ob/typedefs.h"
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

// The types whose values are held in the cell itself and own nothing.
bool ot_plain_scalar(uint16_t type) {
  switch (type) {
    case OT_TYPE_INT: case OT_TYPE_UINT: case OT_TYPE_LONG: case OT_TYPE_ULONG: case OT_TYPE_BOOLEAN:
    case OT_TYPE_REAL: case OT_TYPE_CHAR:
      return true;
    default:
      return false;
  }
}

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
  if (n > 0xFFFFFFFFu - 5) return;  // no block of that size can be made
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

bool ot_is_when(uint16_t t) { return t == OT_TYPE_DATE || t == OT_TYPE_TIME || t == OT_TYPE_DATETIME; }
bool ot_is_text_like(uint16_t t) { return t == OT_TYPE_STRING || t == OT_TYPE_CHAR || ot_is_when(t); }

// A source that a simple, non-numeric target cannot hold as it stands and
// that has no conversion: a char into anything but a char, string, number
// or any; text, date and blob values into a target of another of those
// types (a string into a date, a blob into a string...); dates, times and
// datetimes share one record and pass among themselves.  Class targets and
// the 16/32-bit simple types (boolean, handles) are left to the class check
// and the compiler.
bool ot_refused(uint16_t t, uint16_t s) {
  if (t == s || t == OT_TYPE_ANY || t >= OT_TYPE_CLASS_FIRST || OT_TYPE_ATTR(t) == 1) return false;
  if (s == OT_TYPE_VOID || s == OT_TYPE_ANY || s == OT_TYPE_NONE) return false;
  if (s >= OT_TYPE_CLASS_FIRST) return ot_is_text_like(t) || t == OT_TYPE_BLOB;
  if ((t == OT_TYPE_STRING && s == OT_TYPE_CHAR) || (t == OT_TYPE_CHAR && s == OT_TYPE_STRING)) return false;
  if (s == OT_TYPE_CHAR) return true;
  if (ot_is_when(t) && ot_is_when(s)) return false;  // one record layout for the three
  bool t_data = ot_is_text_like(t) || t == OT_TYPE_BLOB;
  bool s_data = ot_is_text_like(s) || s == OT_TYPE_BLOB || s == OT_TYPE_DOUBLE || s == OT_TYPE_DECIMAL;
  return t_data || s_data;
}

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

// The group a target class is read against: a class of the system types
// (id space 1) is always the system type group's, whichever group declared
// the variable; any other id is read against the declaring group.
static ObGroup* ot_target_class_group(ObContext* ctx, uint16_t target_class, int16_t target_group) {
  if ((target_class & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_SYSTEM && ctx->typedef_group)
    return ctx->typedef_group;
  return target_group == OB_NO_GROUP ? ctx->current_group : ob_group_by_id(ctx, target_group);
}

// The class check; passed tells whether the instance's class descends from
// (or is) the target class, whatever the error routine answered.
uint16_t ot_class_check(ObContext* ctx, ObInstId source, uint16_t target_class, int16_t target_group,
                        bool* passed) {
  *passed = true;
  if ((uint16_t)OB_INST_SLOT(source) == OT_NO_SLOT) return 1;
  ObGroup* inst_group = nullptr;
  uint16_t inst_class = ob_get_obinst_class(ctx, OB_INST_GROUP(source), OB_INST_SLOT(source), &inst_group);
  ObGroup* tgroup = ot_target_class_group(ctx, target_class, target_group);
  uint16_t status = 1;
  if (inst_group && tgroup) {
    uint16_t found = OB_IS_AN_ANCESTOR(ctx, inst_group, inst_class, tgroup, target_class, &status);
    if (found || status != 1) return found ? 1 : status;
  }
  *passed = false;
  const char *inst_name, *target_name;
  ot_object_class_names(ctx, source, target_class, target_group, &inst_name, &target_name);
  RtEngineContext* engine = (RtEngineContext*)ctx->engine;
  return (uint16_t)_RT_FORMATTED_ERROR(engine, 523, inst_name, target_name);
}

void ot_object_class_names(ObContext* ctx, ObInstId source, uint16_t target_class, int16_t target_group,
                           const char** inst_name, const char** target_name) {
  ObGroup* inst_group = nullptr;
  uint16_t inst_class = ob_get_obinst_class(ctx, OB_INST_GROUP(source), OB_INST_SLOT(source), &inst_group);
  ObGroup* tgroup = ot_target_class_group(ctx, target_class, target_group);
  ObClassHandle ih = OB_CLASS_HANDLE(inst_group ? inst_group->id : OB_NO_GROUP, inst_class);
  ObClassHandle th = OB_CLASS_HANDLE(tgroup ? tgroup->id : OB_NO_GROUP, target_class);
  *inst_name = inst_group ? OT_GET_CLASS_NAME(ctx, &ih, inst_class) : "";
  *target_name = tgroup ? OT_GET_CLASS_NAME(ctx, &th, target_class) : "";
}

uint16_t ot_check_object_class(ObContext* ctx, ObInstId source, uint16_t target_class, int16_t target_group) {
  bool passed;
  return ot_class_check(ctx, source, target_class, target_group, &passed);
}

void ot_field_report(ObContext* ctx, const OtLvalue* lvalue) {
  RtEngineContext* engine = (RtEngineContext*)ctx->engine;
  if (lvalue->item)
    FN_FIELDITEMUPDATE(engine, lvalue->owner, lvalue->index, lvalue->item_index);
  else
    FN_FIELDUPDATE(engine, lvalue->owner, lvalue->index);
}

void ot_report_store(ObContext* ctx, const OtLvalue* lvalue, const OtValue* stored) {
  if (!lvalue || lvalue->kind != 0 || ctx->mode == OB_MODE_NO_WINDOWS) return;
  if (stored && (stored->flags & OT_FLAG_NULL)) return;
  ot_field_report(ctx, lvalue);
}

uint16_t ot_set_lvalue_notify(ObContext* ctx, OtLvalue* lvalue, OtValue* target, OtValue* source,
                              uint16_t class_check) {
  uint16_t r = OT_SET_LVALUE(ctx, lvalue ? lvalue->group : OB_NO_GROUP, target, source, lvalue, class_check);
  if (r == 1) ot_report_store(ctx, lvalue, target);
  return r;
}

// The lvalue of the evaluation-stack entry an argument record's third word
// indexes; null when it lies outside the stack.
OtLvalue* ot_argument_lvalue(ObContext* ctx, const uint16_t* argument) {
  OtEvalStack& s = ctx->evalstack;
  if (argument && s.base && s.top > s.base && argument[2] < (uint32_t)(s.top - s.base))
    return &s.base[argument[2]].lvalue;
  return nullptr;
}

// The group an argument's lvalue names (loaded on demand); the current
// group for none.
ObGroup* ot_argument_group(ObContext* ctx, const OtLvalue* lvalue) {
  if (!lvalue || lvalue->group == OB_NO_GROUP) return ctx->current_group;
  ctx->status = OB_OK;
  return OB_GROUP_DATA_SRCH(ctx, lvalue->group);
}

ObInstId ot_create_obinst_for_lvalue(ObContext* ctx, ObGroup* group, uint16_t class_id, OtValue* target,
                                     const uint16_t* argument, ObInstId creation, uint16_t class_check) {
  const ObInstId failed = OB_INST_ID(group ? group->id : OB_NO_GROUP, -1);
  if (!group || class_id == OB_NO_CLASS) return failed;
  ObInstId inst = ob_create_obinst_slot(ctx, group, class_id, OB_INST_GROUP(creation), OB_INST_SLOT(creation));
  if ((uint16_t)OB_INST_SLOT(inst) == OT_NO_SLOT) return inst;
  RtEngineContext* engine = (RtEngineContext*)ctx->engine;
  bool rejected = ctx->runtime && engine && engine->group_check && !ob_report_class_chain_error(ctx, group, class_id);
  if (!rejected) {
    OtValue cell{OT_FLAGS_INSTREF, class_id, {inst}};
    uint16_t r = OT_SET_LVALUE(ctx, group->id, target, &cell, ot_argument_lvalue(ctx, argument), class_check);
    // Not stored (refused by the class check, answered either way).
    rejected = r == 0 || OT_VALUE_KIND(target) != OT_KIND_INSTREF || target->data.u32 != inst;
  }
  if (!rejected) return inst;
  // An instance that no variable took is not left behind.
  OB_DESTROY_OBINST(ctx, inst);
  return OB_INST_ID(OB_INST_GROUP(inst), -1);
}

ObInstId* OT_CREATE_OBINST_AT_LVAL(ObContext* ctx, OtValue* target, const uint16_t* argument, ObInstId creation,
                                   ObInstId* out) {
  ObGroup* group = ot_argument_group(ctx, ot_argument_lvalue(ctx, argument));
  ObInstId inst = ot_create_obinst_for_lvalue(ctx, group, target->type, target, argument, creation, 0);
  if (out) *out = inst;
  return out;
}

ObInstId* OT_CREATE_OBINST_WITH_NAME(ObContext* ctx, OtValue* target, const uint16_t* argument, const char* name,
                                     ObInstId creation, ObInstId* out) {
  ObGroup* group = ot_argument_group(ctx, ot_argument_lvalue(ctx, argument));
  uint16_t status = 0;
  uint16_t class_id = group && name ? OB_GET_LOCAL_CLASS(ctx, group, name, 0, &status) : OB_NO_CLASS;
  ObInstId inst;
  if (class_id == OB_NO_CLASS || class_id == OB_NO_INDEX) {
    _RT_FORMATTED_ERROR((RtEngineContext*)ctx->engine, 522, name ? name : "");
    inst = OB_INST_ID(group ? group->id : OB_NO_GROUP, -1);
  } else {
    inst = ot_create_obinst_for_lvalue(ctx, group, class_id, target, argument, creation, 1);
  }
  if (out) *out = inst;
  return out;
}

uint16_t OT_SET_LVALUE_DATA(ObContext* ctx, OtValue* target, const uint16_t* argument, OtValue* source) {
  OtLvalue* lvalue = ot_argument_lvalue(ctx, argument);
  OT_SET_LVALUE(ctx, lvalue ? lvalue->group : OB_NO_GROUP, target, source, lvalue, 0);
  if (lvalue && lvalue->kind == 0 && !(target->flags & OT_FLAG_NULL)) ot_field_report(ctx, lvalue);
  return 1;
}

uint16_t OT_SET_LVALUE(ObContext* ctx, int16_t group, OtValue* target, OtValue* source, OtLvalue* lvalue,
                       uint16_t class_check) {
  // 0. A number or char of the target's own type, neither an array nor null:
  // stored as it stands, as the steps below store it (no conversion, nothing
  // owned to release or to record).
  if (target->type == source->type && ot_plain_scalar(target->type) &&
      !((target->flags | source->flags) & OT_FLAG_COMPLEX) && !(source->flags & OT_FLAG_NULL)) {
    ot_set_storage_kind(target, OT_VALUE_KIND(source));
    target->data.u32 = source->data.u32;
    target->flags &= (uint16_t)~OT_FLAG_NULL;
    return 1;
  }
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
    if (ot_value_category_inline(target) == 1) ot_release_value(ctx, target);
    target->flags |= OT_FLAG_NULL;
    return 1;
  }
  // 3. The value to store, adjusted to the target's type.
  uint16_t t = target->type, s = source->type;
  uint16_t kind = OT_VALUE_KIND(source);
  uint32_t data = source->data.u32;
  uint16_t result = 1;
  bool array_source = (source->flags & OT_FLAG_COMPLEX) != 0;
  if (!array_source && ot_refused(t, s)) {
    // No conversion: nothing is stored, the source's data is released (it
    // was handed over), and the refusal is reported as a type mismatch.
    ot_free_source(ctx, source);
    RtEngineContext* engine = (RtEngineContext*)ctx->engine;
    return (uint16_t)(_RT_FORMATTED_ERROR(engine, 540, OT_GET_CLASS_NAME(ctx, nullptr, t),
                                          OT_GET_CLASS_NAME(ctx, nullptr, s)) ? 1 : 0);
  }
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
  } else if (t >= OT_TYPE_CLASS_FIRST && t < OT_TYPE_NONE && class_check && kind == OT_KIND_INSTREF) {
    ObGroup* tg = group == OB_NO_GROUP ? ctx->current_group : ob_group_by_id(ctx, group);
    ObGroup* declaring = tg;  // the entry lookup may move to the declaring group
    ObClassEntry* entry = tg ? OB_GET_CLASS_ENTRY(ctx, &declaring, t) : nullptr;
    bool enumerated = entry && entry->record && ((entry->record->flags >> 1) & 7) == 1;
    if (!enumerated) {
      bool passed;
      if (!ot_class_check(ctx, data, t, tg ? tg->id : group, &passed)) return 0;
      // A mismatch answered with continue: the object is not stored (its
      // fields would be read with the variable's class layout).
      if (!passed) return 1;
    }
  } else if (t == OT_TYPE_BLOB && (target->flags & OT_FLAG_ATTR_MASK) == 1) {
    ot_fit_fixed_blob(ctx, target, &kind, &data);
  }
  // 4. Store.
  if (result == 1) {
    if (ot_value_category_inline(target) == 1) ot_release_value(ctx, target);
    ot_set_storage_kind(target, kind);
    target->data.u32 = data;
    if (t == OT_TYPE_ANY) target->type = s;
    if (kind == OT_KIND_INSTREF && !(target->flags & OT_FLAG_EMBEDDED) && lvalue)
      ot_record_instance_ref(ctx, target, lvalue);
    target->flags &= (uint16_t)~OT_FLAG_NULL;
  }
  return result;
}

// An item lvalue (an indexed reference) names item `item_index` (from 0)
// of the array held in the cell `array`: true when `cell` is that item's
// cell in the array's item storage.
static bool ot_lvalue_names_item(ObContext* ctx, const OtLvalue* lv, const OtValue* array, const OtValue* cell) {
  if (!array || !(array->flags & OT_FLAG_COMPLEX)) return false;
  int16_t group = array->data.s[0] == OB_NO_GROUP ? lv->group : array->data.s[0];
  ObArrayDesc* desc = ob_get_array(ctx, group, array->data.s[1], nullptr, 1);
  if (!desc || OT_VALUE_KIND(&desc->items) != OT_KIND_POINTER || !desc->items.data.ptr) return false;
  if (lv->item_index >= ob_array_capacity(ctx, desc)) return false;
  return cell == (const OtValue*)((const uint8_t*)desc->items.data.ptr + 4) + lv->item_index;
}

int ot_lvalue_names_cell(ObContext* ctx, const OtLvalue* lv, const OtValue* cell) {
  if (!cell) return 0;
  if (ctx->current_routine && ot_cell_of_set(&ctx->current_routine->locals, cell)) return 1;
  if (ctx->current_group && ot_cell_of_set(&ctx->current_group->symbols, cell)) return 1;
  const OtValue* named = nullptr;
  uint16_t status = ctx->status;
  if (lv->kind == 1) {
    ObGroup* g = lv->group == OB_NO_GROUP ? nullptr : ob_group_by_id(ctx, lv->group);
    ObLookupEntry* e = g ? ob_var_entry(&g->symbols, lv->index) : nullptr;
    named = e ? &e->value : nullptr;
  } else if (lv->kind == 2) {
    ObRoutineEntry* r = ob_find_run_entry(ctx, lv->group, (uint16_t)(lv->owner & 0xFFFFu), (uint16_t)(lv->owner >> 16));
    ObLookupEntry* e = r ? ob_var_entry(&r->locals, lv->index) : nullptr;
    named = e ? &e->value : nullptr;
  } else {
    named = OB_GET_FIELD_DATA(ctx, OB_INST_GROUP(lv->owner), OB_INST_SLOT(lv->owner), lv->index);
  }
  int result = lv->item ? ot_lvalue_names_item(ctx, lv, named, cell) : named == cell;
  ctx->status = status;
  return result;
}

}  // extern "C"
