// The argument list of a built-in call: the getters a built-in reads its
// arguments with, and the call layer's building, switching and restoring of
// the current list.
#include "ot/otargs.h"

#include "ob/obclass.h"
#include "ob/obenums.h"
#include "ob/objapi.h"
#include "ob/obrunstk.h"
#include "ot/otarray.h"
#include "ot/otlvalue.h"
#include "ot/otvalue.h"

namespace {

constexpr uint16_t kLvalueWords = 3;
constexpr uint16_t kDescWords = 3;

void otargs_set_null(uint16_t* is_null, uint16_t v) {
  if (is_null) *is_null = v;
}

// The record the next getter reads and its index, or null (null flag 1)
// without a list or past its count.  Advances when asked to.
OtValue* otargs_next(ObContext* ctx, uint16_t* is_null, bool advance, uint16_t* index = nullptr) {
  OtArgList& l = ctx->arglist;
  if (!l.values || l.next >= l.count) {
    otargs_set_null(is_null, 1);
    return nullptr;
  }
  if (index) *index = l.next;
  OtValue* v = &l.values[l.next];
  if (advance) ++l.next;
  return v;
}

bool otargs_by_ref(const OtValue* v) {
  return ((v->flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT) == OT_VARKIND_ARGREF;
}

// The stack entry an argument's lvalue record indexes, or null.
OtStackEntry* otargs_entry(ObContext* ctx, const uint16_t* lvalue) {
  OtEvalStack& s = ctx->evalstack;
  if (!lvalue || !s.base || s.top <= s.base || lvalue[2] >= (uint32_t)(s.top - s.base)) return nullptr;
  return &s.base[lvalue[2]];
}

int16_t otargs_entry_group(ObContext* ctx, const uint16_t* lvalue) {
  OtStackEntry* e = otargs_entry(ctx, lvalue);
  return e ? e->lvalue.group : OB_NO_GROUP;
}

// A by-value copy of a stacked double or decimal points at the inline
// storage of its stack entry: it is read where that storage lies, as the
// entry's own value.
OtValue* otargs_home(ObContext* ctx, OtValue* v, uint16_t index) {
  if (OT_VALUE_KIND(v) != OT_KIND_NONE || !v->data.ptr) return v;
  OtStackEntry* e = otargs_entry(ctx, &ctx->arglist.lvalues[index * kLvalueWords]);
  return e && v->data.ptr == e->inline_data ? &e->value : v;
}

// Reading for the converting getters: the record (by reference the cell it
// names) when it holds a value, else null with null flag 1.  A by-value
// argument's owned data is freed by otargs_done.
OtValue* otargs_source(ObContext* ctx, uint16_t* is_null, OtValue** record) {
  uint16_t index = 0;
  OtValue* v = otargs_next(ctx, is_null, true, &index);
  *record = v;
  if (!v) return nullptr;
  OtValue* src = otargs_by_ref(v) ? (OtValue*)v->data.ptr : otargs_home(ctx, v, index);
  if (!src || (src->flags & OT_FLAG_NULL)) {
    otargs_set_null(is_null, 1);
    return nullptr;
  }
  otargs_set_null(is_null, 0);
  return src;
}

void otargs_done(ObContext* ctx, OtValue* record) {
  if (record && !otargs_by_ref(record)) OT_FREE_VAL_PTR(ctx, record);
}

// A converting getter: the reader's result, 0 (null) for a null argument.
template <typename T>
T otargs_convert(ObContext* ctx, uint16_t* is_null, T (*read)(ObContext*, OtValue*)) {
  OtValue* record;
  OtValue* src = otargs_source(ctx, is_null, &record);
  T r = src ? read(ctx, src) : T{};
  otargs_done(ctx, record);
  return r;
}

// The same for the real readers that write through an out pointer (0.0 for
// a null argument).
template <typename T>
T* otargs_convert_out(ObContext* ctx, T* out, uint16_t* is_null, T* (*read)(ObContext*, OtValue*, T*)) {
  OtValue* record;
  OtValue* src = otargs_source(ctx, is_null, &record);
  if (src)
    read(ctx, src, out);
  else
    *out = T{};
  otargs_done(ctx, record);
  return out;
}

// The text of a char or char array value in the result sub-pool.
char* otargs_char_text(ObContext* ctx, OtValue* v) {
  if (v->flags & OT_FLAG_COMPLEX) return ot_chararray_to_string(ctx, v);
  return ot_char_to_string(ctx, (char)(v->data.w[0] & 0xFF));
}

}  // namespace

extern "C" {

uint16_t OT_GET_ENUM_ARG_TYPE(ObContext* ctx, OtValue* value, const uint16_t* lvalue) {
  uint16_t type = value->type;
  if ((type & OB_CLASS_SPACE_MASK) != OB_CLASS_SPACE_APPL) return type;
  int16_t group_id = otargs_entry_group(ctx, lvalue);
  if (group_id == OB_NO_GROUP) return type;
  ctx->status = OB_OK;
  ObGroup* group = OB_GROUP_DATA_SRCH(ctx, group_id);
  if (!group || !OB_IS_TYPE_ENUM(ctx, group, type)) return type;
  uint16_t resolved = type;
  return OB_CLASS_INDIRECT(ctx, &group, &resolved) ? resolved : type;
}

OtValue* OT_GET_NEXT_EVALED_ARG(ObContext* ctx) {
  uint16_t index = 0;
  OtValue* v = otargs_next(ctx, nullptr, false, &index);
  if (!v) return nullptr;
  uint16_t* lvalue = &ctx->arglist.lvalues[index * kLvalueWords];
  if (otargs_by_ref(v)) {
    v = (OtValue*)v->data.ptr;
  } else if ((v->type & OB_CLASS_SPACE_MASK) == OB_CLASS_SPACE_APPL) {
    v->type = OT_GET_ENUM_ARG_TYPE(ctx, v, lvalue);
  } else if (!(v->flags & OT_FLAG_NULL) && v->type == OT_TYPE_CHAR) {
    char* text = otargs_char_text(ctx, v);
    if (v->flags & OT_FLAG_COMPLEX) OT_FREE_ARRAY(ctx, v);
    v->flags = OT_FLAGS_POINTER;
    v->type = OT_TYPE_STRING;
    v->data.ptr = text;
  } else {
    v = otargs_home(ctx, v, index);
  }
  ++ctx->arglist.next;
  return v;
}

uint16_t OT_IS_ARG_AN_LVALUE(ObContext* ctx) {
  OtValue* v = otargs_next(ctx, nullptr, false);
  return v && otargs_by_ref(v) ? 1 : 0;
}

OtValue* OT_GET_NEXT_LVALUE_ARG(ObContext* ctx, uint16_t** lvalue) {
  uint16_t index = 0;
  OtValue* v = otargs_next(ctx, nullptr, true, &index);
  if (lvalue) *lvalue = v ? &ctx->arglist.lvalues[index * kLvalueWords] : nullptr;
  if (!v) return nullptr;
  return otargs_by_ref(v) ? (OtValue*)v->data.ptr : v;
}

uint16_t OT_GET_SIMPLE_INTARG(ObContext* ctx, uint16_t* is_null) {
  OtValue* v = otargs_next(ctx, is_null, true);
  if (!v) return 0;
  otargs_set_null(is_null, (v->flags & OT_FLAG_NULL) ? 1 : 0);
  return v->data.w[0];
}

uint32_t OT_GET_SIMPLE_LONGARG(ObContext* ctx, uint16_t* is_null) {
  OtValue* v = otargs_next(ctx, is_null, true);
  if (!v) return 0;
  otargs_set_null(is_null, (v->flags & OT_FLAG_NULL) ? 1 : 0);
  return v->data.u32;
}

uint32_t OT_GET_PTRARG(ObContext* ctx, uint16_t* is_null) { return OT_GET_SIMPLE_LONGARG(ctx, is_null); }

int16_t OT_GET_INTARG(ObContext* ctx, uint16_t* is_null) {
  return otargs_convert<int16_t>(ctx, is_null, OT_GET_INT_VALUE);
}

uint16_t OT_GET_UINTARG(ObContext* ctx, uint16_t* is_null) {
  return otargs_convert<uint16_t>(ctx, is_null, OT_GET_UINT_VALUE);
}

int32_t OT_GET_LONGARG(ObContext* ctx, uint16_t* is_null) {
  return otargs_convert<int32_t>(ctx, is_null, OT_GET_LONG_VALUE);
}

uint32_t OT_GET_ULONGARG(ObContext* ctx, uint16_t* is_null) {
  return otargs_convert<uint32_t>(ctx, is_null, OT_GET_ULONG_VALUE);
}

void* OT_GET_DECARG(ObContext* ctx, uint16_t* is_null) {
  return otargs_convert<void*>(ctx, is_null, OT_GET_DEC_VALUE);
}

float* OT_GET_FLOATARG(ObContext* ctx, float* out, uint16_t* is_null) {
  return otargs_convert_out(ctx, out, is_null, OT_GET_FLOAT_VALUE);
}

double* OT_GET_DOUBLEARG(ObContext* ctx, double* out, uint16_t* is_null) {
  return otargs_convert_out(ctx, out, is_null, OT_GET_DOUBLE_VALUE);
}

ObInstId* OT_GET_OBINSTARG(ObContext* ctx, ObInstId* out, uint16_t* is_null) {
  OtValue* v = otargs_next(ctx, is_null, true);
  if (!v) {
    *out = OB_INST_ID(OB_NO_GROUP, -1);
    return out;
  }
  otargs_set_null(is_null, (v->flags & OT_FLAG_NULL) ? 1 : 0);
  *out = v->data.u32;
  return out;
}

void* OT_GET_VALPTR_ARG(ObContext* ctx, uint16_t* is_null) {
  OtValue* v = otargs_next(ctx, is_null, true);
  if (!v) return nullptr;
  bool by_ref = otargs_by_ref(v);
  OtValue* src = by_ref ? (OtValue*)v->data.ptr : v;
  if (!src || (src->flags & OT_FLAG_NULL)) {
    otargs_set_null(is_null, 1);
    return nullptr;
  }
  otargs_set_null(is_null, 0);
  if (src->type != OT_TYPE_CHAR) return (void*)(uintptr_t)OT_GET_VALPTR(ctx, src);
  char* text = otargs_char_text(ctx, src);
  // A by-value char array is consumed; the record no longer names it.  A
  // variable reached by reference keeps its items.
  if (!by_ref && (src->flags & OT_FLAG_COMPLEX)) {
    OT_FREE_ARRAY(ctx, src);
    src->flags = OT_FLAGS_POINTER | OT_FLAG_NULL;
    src->type = OT_TYPE_STRING;
    src->data.ptr = nullptr;
  }
  return text;
}

ObClassHandle* OT_GET_CLASS_HNDL_FROM_LVALUE(ObContext* ctx, OtValue* value, const uint16_t* lvalue,
                                             ObClassHandle* out) {
  *out = ((uint32_t)value->type << 16) | (uint16_t)otargs_entry_group(ctx, lvalue);
  return out;
}

uint16_t OT_INIT_ARGLIST(ObContext*, uint16_t word) { return word; }

// The list of both kinds of call: `value_as_temporary` (a built-in's) takes
// the value of a by-reference parameter whose entry holds no reference as
// a temporary; a script routine's call is refused then.
static OtValue* otargs_build(ObContext* ctx, uint16_t n, const ObFormalArg* params, uint16_t declared,
                             uint16_t** lvalues, bool value_as_temporary) {
  if (lvalues) *lvalues = nullptr;
  OtEvalStack& s = ctx->evalstack;
  if (n == 0 || !s.base || s.top < s.base || (uint32_t)(s.top - s.base) < n) return nullptr;
  // The values and their lvalue records in one block of the temporary pool:
  // the records follow the values; the block is kept for the next call while
  // a run goes on.
  auto* values = (OtValue*)kvstg_take_kept(ctx->storage, (uint32_t)n * (sizeof(OtValue) + kLvalueWords * 2),
                                            ctx->temp_pool);
  auto* lv = (uint16_t*)(values + n);
  uint16_t first = (uint16_t)((s.top - s.base) - n);
  for (int i = n - 1; i >= 0; --i) {
    OtStackEntry* e = &s.base[first + i];
    uint16_t mode = (params && i < declared) ? (uint16_t)(params[i].mode & 7) : 2;
    uint16_t* rec = &lv[i * kLvalueWords];
    rec[0] = 0;
    rec[2] = (uint16_t)(first + i);
    OtValue& v = values[i];
    // A reference is an entry whose word is the address of the live cell its
    // lvalue names (a damaged block can leave any word there).
    bool reference = mode == 0 && e->value.data.ptr &&
                     ot_lvalue_names_cell(ctx, &e->lvalue, (const OtValue*)e->value.data.ptr);
    if (mode == 0 && !reference && !value_as_temporary) {
      ot_free_arglist(ctx, values, lv);
      return nullptr;
    }
    if (mode == 1 || mode == 2 || (mode == 0 && !reference)) {
      v = e->value;
      rec[1] = 1;
    } else if (mode == 0) {
      v.flags = OT_FLAGS_ARGREF;
      v.type = e->value.type;
      v.data.ptr = e->value.data.ptr;
      rec[1] = 0;
    } else {
      v.flags = OT_FLAGS_ARGREF;
      v.type = e->value.type;
      v.data.ptr = &e->value;
      rec[1] = 3;
    }
  }
  if (lvalues) *lvalues = lv;
  return values;
}

OtValue* ot_build_arglist(ObContext* ctx, uint16_t n, const ObFormalArg* params, uint16_t declared,
                          uint16_t** lvalues) {
  return otargs_build(ctx, n, params, declared, lvalues, false);
}

OtValue* ot_build_builtin_arglist(ObContext* ctx, uint16_t n, const ObFormalArg* params, uint16_t declared,
                                  uint16_t** lvalues) {
  return otargs_build(ctx, n, params, declared, lvalues, true);
}

void ot_free_arglist(ObContext* ctx, OtValue* values, uint16_t* lvalues) {
  // Records that follow their values in one block go with it.
  if (values && lvalues && (const char*)lvalues >= (const char*)values &&
      (const char*)lvalues < (const char*)values + KVSTG_SIZE(ctx->storage, values))
    lvalues = nullptr;
  if (lvalues) KVSTG_FREE(ctx->storage, lvalues);
  ob_give_kept(ctx, values);
}

void ot_set_arglist(ObContext* ctx, OtValue* values, uint16_t* lvalues, uint16_t n, OtArgList* saved) {
  if (saved) *saved = ctx->arglist;
  ctx->arglist.values = values;
  ctx->arglist.lvalues = lvalues;
  ctx->arglist.next = 0;
  ctx->arglist.count = values ? n : 0;
}

void ot_restore_arglist(ObContext* ctx, const OtArgList* saved) {
  if (saved) ctx->arglist = *saved;
}

uint16_t** ot_describe_stack_args(ObContext* ctx, uint16_t n) {
  OtEvalStack& s = ctx->evalstack;
  if (n == 0 || !s.base || s.top < s.base || (uint32_t)(s.top - s.base) < n) return nullptr;
  uint32_t size = (uint32_t)n * (sizeof(uint16_t*) + kDescWords * 2);
  auto** list = (uint16_t**)kvstg_take_kept(ctx->storage, size, ctx->temp_pool);
  auto* desc = (uint16_t*)(list + n);
  OtStackEntry* first = s.top - n;
  for (uint16_t i = 0; i < n; ++i) {
    const OtStackEntry& e = first[i];
    uint16_t* d = &desc[i * kDescWords];
    uint16_t space = e.value.type & OB_CLASS_SPACE_MASK;
    bool is_class = space == OB_CLASS_SPACE_SYSTEM || space == OB_CLASS_SPACE_APPL;
    d[0] = e.value.type;
    d[1] = is_class ? (uint16_t)e.lvalue.group : (uint16_t)OB_NO_GROUP;
    d[2] = (uint16_t)(0x0040u | ((e.value.flags & OT_FLAG_COMPLEX) ? 0x0008u : 0));
    list[i] = d;
  }
  return list;
}

}  // extern "C"
