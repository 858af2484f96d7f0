// The typed assignment opcodes: a value moved into the cell a reference
// entry names, with the field report to the window layer.
#include "semfuncs/smassign.h"

#include <string.h>

#include "engine/rterror.h"
#include "kvutil/kvstgmem.h"
#include "ob/obcomplx.h"
#include "ob/obinst.h"
#include "ob/obsyscls.h"
#include "ob/objapi.h"
#include "ob/obappl.h"
#include "ot/otarray.h"
#include "ot/otdecml.h"
#include "ot/otlvalue.h"
#include "ot/otvalue.h"
#include "semfuncs/smarith.h"
#include "semfuncs/smpop.h"

namespace {

constexpr uint32_t kDateSize = 12;

// The no-value check: V carries no value; the execution ends with result 0.
bool smassign_no_value(RtExecFrame* f) { return rt_entry(f, 1)->value.type == OT_TYPE_NONE; }

void smassign_set_kind(OtValue* v, uint16_t kind) {
  v->flags = (uint16_t)((v->flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(kind));
}
void smassign_set_null(OtValue* c, bool null) {
  c->flags = (uint16_t)(null ? (c->flags | OT_FLAG_NULL) : (c->flags & ~OT_FLAG_NULL));
}
bool smassign_null(const OtValue* v) { return (v->flags & OT_FLAG_NULL) != 0; }

// Bytes of the block a pointer value of this type holds (0: not known).
uint32_t smassign_block_size(uint16_t type, const void* p) {
  switch (type) {
    case OT_TYPE_STRING: return (uint32_t)strlen((const char*)p) + 1;
    case OT_TYPE_BLOB: {
      uint32_t n;
      memcpy(&n, p, 4);
      return n > 0xFFFFFFFFu - 5 ? 0 : n + 5;
    }
    case OT_TYPE_DATE: case OT_TYPE_TIME: case OT_TYPE_DATETIME: return kDateSize;
    case OT_TYPE_DOUBLE: return 8;
    case OT_TYPE_DECIMAL: return 16;
    default: return 0;
  }
}

// The data C is to hold of V's: an owned block moves; an out-of-line block
// V does not own (a variable's own data pushed by value) is copied, so the
// two cells never share a block; constants and inline data stay as they are.
uint32_t smassign_take(ObContext* ob, OtValue* v, uint16_t type, const OtLvalue* lv) {
  if (OT_VALUE_KIND(v) != OT_KIND_POINTER || !v->data.ptr) return v->data.u32;
  // A reference entry's data is the cell itself, no block of the type.
  if (lv && ot_lvalue_names_cell(ob, lv, (const OtValue*)v->data.ptr)) return 0;
  if (sm_owns_block(v)) return v->data.u32;
  uint32_t n = smassign_block_size(type, v->data.ptr);
  if (!n) return 0;
  void* block = KVSTG_ALLOC(ob->storage, n, ob->result_pool);
  if (block) KVSTG_HUGE_MEMCPY(block, v->data.ptr, n);
  return (uint32_t)(uintptr_t)block;
}

int32_t smassign_unwind(RtExecFrame* f) { return rt_end(f, 0); }

// V's blob: an out-of-line block (not a reference entry's cell; *available
// all ones) or a constant of the pool of V's group whose length word lies
// inside it (*available: its bytes to the pool's end); null for anything
// else.
const uint8_t* smassign_blob(ObContext* ob, OtStackEntry* v, uint32_t* available) {
  *available = 0xFFFFFFFFu;
  if (v->value.type != OT_TYPE_BLOB) return nullptr;
  switch (OT_VALUE_KIND(&v->value)) {
    case OT_KIND_POINTER:
      if (ot_lvalue_names_cell(ob, &v->lvalue, (const OtValue*)v->value.data.ptr)) return nullptr;
      return (const uint8_t*)v->value.data.ptr;
    case OT_KIND_CONSTREF:
      if (v->lvalue.group == OB_NO_GROUP) return nullptr;
      return (const uint8_t*)smpop_const_data(ob, v->lvalue.group, v->value.data.u32, 4, available);
    default:
      return nullptr;
  }
}

// C can take an instance reference: no out-of-line data, no array.
bool smassign_ref_cell(const OtValue* c) {
  uint16_t kind = OT_VALUE_KIND(c);
  return kind != OT_KIND_POINTER && kind != OT_KIND_CONSTREF && !(c->flags & OT_FLAG_COMPLEX);
}
bool smassign_is_when(uint16_t t) { return t == OT_TYPE_DATE || t == OT_TYPE_TIME || t == OT_TYPE_DATETIME; }
// V's data may become C's: the same type, or two of the date types (one record).
bool smassign_same_data(const OtValue* c, const OtValue* v) {
  return c->type == v->type || (smassign_is_when(c->type) && smassign_is_when(v->type));
}

// 16-bit and 32-bit stores: null bit and data only.
template <bool Wide>
[[gnu::noinline]] int32_t smassign_inline_all(RtExecFrame* f) {
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || !sm_inline_cell(c)) return sm_assign_refused(f, v);
  smassign_set_null(c, smassign_null(&v->value));
  if (Wide)
    c->data.u32 = v->value.data.u32;
  else
    c->data.w[0] = v->value.data.w[0];
  sm_assign_report(f, &r->lvalue, &v->value);
  return rt_next(f, 0);
}

// The same, the usual case first: C a cell of the running routine's locals
// or the running group's shared variables without out-of-line data, L not a
// field (so nothing is reported).  Everything else takes the whole store (a
// call of its own, so that the usual case sets up nothing for calls out of
// the library).
template <bool Wide>
inline int32_t smassign_inline(RtExecFrame* f) {
  ObContext* ob = f->ob;
  OtStackEntry* top = ob->evalstack.top;
  OtStackEntry* v = top - 1;
  OtStackEntry* r = top - 2;
  auto* c = (OtValue*)r->value.data.ptr;
  if (r->lvalue.kind != 0 &&
      ((ob->current_routine && ot_cell_of_set(&ob->current_routine->locals, c)) ||
       (ob->current_group && ot_cell_of_set(&ob->current_group->symbols, c))) &&
      sm_inline_cell(c)) {
    ob->evalstack.top = r;
    smassign_set_null(c, smassign_null(&v->value));
    if (Wide)
      c->data.u32 = v->value.data.u32;
    else
      c->data.w[0] = v->value.data.w[0];
    return rt_next(f, 0);
  }
  return smassign_inline_all<Wide>(f);
}

// The number behind C's pointer (decimal 16 bytes with places, double 8).
template <uint32_t N>
int32_t smassign_number(RtExecFrame* f) {
  if (smassign_no_value(f)) return smassign_unwind(f);
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || c->type != (N == 16 ? OT_TYPE_DECIMAL : OT_TYPE_DOUBLE)) return sm_assign_refused(f, v);
  uint8_t number[16];
  bool null = smassign_null(&v->value);
  if (N == 16) {
    memcpy(number, v->inline_data, 16);
    if (null) sm_dec_zero(number);
    uint16_t places = c->flags & OT_FLAG_ATTR_MASK;
    const OtDecimal* dec = ot_decimal();
    if (!null && places != 31 && dec && dec->fit_to_places) dec->fit_to_places(number, number, (int16_t)places);
  } else {
    memcpy(number, v->inline_data, 8);
  }
  void* block = sm_own_number_block(f->ob, c, N, r->lvalue.group, 0);
  if (block) memcpy(block, number, N);
  smassign_set_null(c, null);
  sm_assign_report(f, &r->lvalue, &v->value);
  return rt_next(f, 0);
}

// Text-like values (strings, dates, times): the old data freed, V's moved.
int32_t smassign_pointer(RtExecFrame* f) {
  if (smassign_no_value(f)) return smassign_unwind(f);
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || !smassign_same_data(c, &v->value) || (c->flags & OT_FLAG_COMPLEX)) return sm_assign_refused(f, v);
  // A constant of the running routine's pool stored into a cell of another
  // group (a field of another window, a global of the application) would be
  // looked up in that group's pool: the cell gets its own copy.
  ObGroup* running = f->ob->current_group;
  if (!smassign_null(&v->value) && OT_VALUE_KIND(&v->value) == OT_KIND_CONSTREF && running &&
      r->lvalue.group != running->id)
    ot_own_const_value(f->ob, running, &v->value);
  uint32_t data = smassign_null(&v->value) ? 0 : smassign_take(f->ob, &v->value, v->value.type, &v->lvalue);
  OT_FREE_VAL_PTR(f->ob, c);
  smassign_set_null(c, smassign_null(&v->value));
  smassign_set_kind(c, OT_VALUE_KIND(&v->value));
  c->data.u32 = data;
  sm_assign_report(f, &r->lvalue, &v->value);
  return rt_next(f, 0);
}

// C references a structure that the cell owns.
bool smassign_holds_structure(ObContext* ob, const OtValue* c) {
  if (OT_VALUE_KIND(c) != OT_KIND_INSTREF || smassign_null(c) || c->data.w[1] == OT_NO_SLOT) return false;
  return OB_GET_OBINST_SYSTEM_CLASS(ob, c->data.u32) == OB_SYSCLS_STRUCTURE;
}

bool smassign_is_structure(ObContext* ob, const OtValue* v) { return smassign_holds_structure(ob, v); }

// Destroys the structure C owns; C names no instance afterwards.
void smassign_drop_structure(ObContext* ob, OtValue* c) {
  ob_complex_freeslot(ob, c->data.s[1], c->data.s[0]);
  c->data.w[0] = 1;
  c->data.w[1] = OT_NO_SLOT;
  c->flags |= OT_FLAG_NULL;
}

// C takes V's reference as a plain copy of the instance id, or names no
// instance for a null V.
void smassign_take_ref(OtValue* c, const OtValue* v) {
  smassign_set_kind(c, OT_KIND_INSTREF);
  if (smassign_null(v) || v->data.w[1] == OT_NO_SLOT) {
    c->data.w[0] = 1;
    c->data.w[1] = OT_NO_SLOT;
    c->flags |= OT_FLAG_NULL;
  } else {
    c->data.u32 = v->data.u32;
    c->flags &= (uint16_t)~OT_FLAG_NULL;
  }
}

// A copy of the structure V names, owned by C (no reference record).
void smassign_copy_structure(ObContext* ob, OtValue* c, const OtValue* v) {
  OtValue copied = *v;
  ot_copy_value(ob, OB_NO_GROUP, &copied, 0);
  if (copied.data.u32 == v->data.u32) copied.flags |= OT_FLAG_NULL;  // no copy could be made
  smassign_take_ref(c, &copied);
}

// The store of an object reference into C: a structure C owns is destroyed
// first; a structure V names is copied for C (C owns the copy, no report);
// any other reference goes through ot_assign_obinst_ref, which keeps the
// object manager's reference records.  True when the store is reported.
bool smassign_store_ref(ObContext* ob, OtValue* c, OtStackEntry* r, const OtValue* v) {
  bool v_structure = !smassign_null(v) && v->data.w[1] != OT_NO_SLOT && smassign_is_structure(ob, v);
  if (smassign_holds_structure(ob, c)) {
    smassign_drop_structure(ob, c);
  } else if (v_structure && OT_VALUE_KIND(c) == OT_KIND_INSTREF && !smassign_null(c)) {
    ot_assign_obinst_ref(ob, c, &r->lvalue, nullptr);  // the old reference record goes
  }
  if (v_structure) {
    smassign_copy_structure(ob, c, v);
    return false;
  }
  ot_assign_obinst_ref(ob, c, &r->lvalue, const_cast<OtValue*>(v));
  return true;
}

}  // namespace

extern "C" {

const void* sm_number_data(ObContext* ob, int16_t group, const OtValue* c, uint32_t n) {
  switch (OT_VALUE_KIND(c)) {
    case OT_KIND_POINTER: return c->data.ptr;
    case OT_KIND_CONSTREF: return smpop_const_data(ob, group, c->data.u32, n, nullptr);
    default: return nullptr;
  }
}

int32_t sm_assign_refused(RtExecFrame* f, OtStackEntry* v) {
  // A reference entry's data is a cell, never a block of its own to free.
  if (v && !ot_lvalue_names_cell(f->ob, &v->lvalue, (const OtValue*)v->value.data.ptr)) sm_release_owned(f->ob, &v->value);
  if (!RT_ERROR(f->engine, 560)) return rt_end(f, 0);
  return rt_next(f, 0);
}

void* sm_own_number_block(ObContext* ob, OtValue* cell, uint32_t n, int16_t group, int keep) {
  uint16_t kind = OT_VALUE_KIND(cell);
  if (kind == OT_KIND_POINTER && cell->data.ptr) return cell->data.ptr;
  void* block = KVSTG_ALLOC(ob->storage, n, ob->result_pool);
  if (!block) return nullptr;
  memset(block, 0, n);
  if (keep && kind == OT_KIND_CONSTREF) {
    const void* old = sm_number_data(ob, group, cell, n);
    if (old) memcpy(block, old, n);
  }
  smassign_set_kind(cell, OT_KIND_POINTER);  // bit 7 untouched: on a cell it asks for preparation
  cell->data.ptr = block;
  return block;
}

int32_t sm_assign_int(RtExecFrame* f) { return smassign_inline<false>(f); }
int32_t sm_assign_uint(RtExecFrame* f) { return smassign_inline<false>(f); }
int32_t sm_assign_enum(RtExecFrame* f) {
  if (smassign_no_value(f)) return smassign_unwind(f);
  return smassign_inline<false>(f);
}
int32_t sm_assign_long(RtExecFrame* f) { return smassign_inline<true>(f); }
int32_t sm_assign_ulong(RtExecFrame* f) { return smassign_inline<true>(f); }
int32_t sm_assign_float(RtExecFrame* f) { return smassign_inline<true>(f); }
int32_t sm_assign_dec(RtExecFrame* f) { return smassign_number<16>(f); }
int32_t sm_assign_double(RtExecFrame* f) { return smassign_number<8>(f); }
int32_t sm_assign_string(RtExecFrame* f) { return smassign_pointer(f); }
int32_t sm_assign_time(RtExecFrame* f) { return smassign_pointer(f); }

int32_t sm_assign_binary(RtExecFrame* f) {
  if (smassign_no_value(f)) return smassign_unwind(f);
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || c->type != OT_TYPE_BLOB || (c->flags & OT_FLAG_COMPLEX)) return sm_assign_refused(f, v);
  ObContext* ob = f->ob;
  bool null = smassign_null(&v->value);
  uint32_t data = 0;
  if (!null) {
    uint16_t kind = OT_VALUE_KIND(&v->value);
    uint32_t available = 0;
    const uint8_t* src = smassign_blob(ob, v, &available);
    uint32_t have = 0, size = 0;
    if (src) memcpy(&have, src, 4);
    if (src && available != 0xFFFFFFFFu && have > available - 4) src = nullptr, have = 0;  // past its pool
    bool fixed = (c->flags & OT_FLAG_ATTR_MASK) == 1 && OT_VALUE_KIND(c) == OT_KIND_POINTER && c->data.ptr;
    if (fixed) memcpy(&size, c->data.ptr, 4);
    if (fixed && (!src || have != size)) {
      if (size <= 0xFFFFFFFFu - 5) {
        auto* block = (uint8_t*)KVSTG_ALLOC(ob->storage, size + 5, ob->result_pool);
        if (block) {
          uint32_t n = have < size ? have : size;
          memcpy(block, &size, 4);
          if (n) KVSTG_HUGE_MEMCPY(block + 4, src + 4, n);
          KVSTG_HUGE_MEMSET(block + 4 + n, 0, size - n + 1);
          data = (uint32_t)(uintptr_t)block;
        }
      }
      sm_release_owned(ob, &v->value);
    } else if (kind == OT_KIND_POINTER && v->value.type == OT_TYPE_BLOB) {
      data = smassign_take(ob, &v->value, OT_TYPE_BLOB, &v->lvalue);
    } else if (kind == OT_KIND_POINTER) {
      // A value of another type holds no blob (its block has no length
      // word): the cell becomes null.
      sm_release_owned(ob, &v->value);
    } else if (src && have <= 0xFFFFFFFFu - 5) {
      // A constant blob: the cell gets a copy of its own.
      auto* block = (uint8_t*)KVSTG_ALLOC(ob->storage, have + 5, ob->result_pool);
      if (block) {
        KVSTG_HUGE_MEMCPY(block, src, have + 4);
        block[have + 4] = 0;
        data = (uint32_t)(uintptr_t)block;
      }
    }
    if (!data) null = true;
  }
  OT_FREE_VAL_PTR(ob, c);
  smassign_set_kind(c, OT_KIND_POINTER);
  smassign_set_null(c, null);
  c->data.u32 = data;
  sm_assign_report(f, &r->lvalue, c);
  return rt_next(f, 0);
}

int32_t sm_assign_object(RtExecFrame* f) {
  if (smassign_no_value(f)) return smassign_unwind(f);
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || !smassign_ref_cell(c)) return sm_assign_refused(f, v);
  if (smassign_store_ref(f->ob, c, r, &v->value)) sm_assign_report(f, &r->lvalue, c);
  return rt_next(f, 0);
}

int32_t sm_assign_ancestor(RtExecFrame* f) {
  if (smassign_no_value(f)) return smassign_unwind(f);
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || !smassign_ref_cell(c)) return sm_assign_refused(f, v);
  ObContext* ob = f->ob;
  if (!smassign_null(&v->value) && v->value.data.w[1] != OT_NO_SLOT) {
    bool passed = true;
    uint16_t answer = ot_class_check(ob, v->value.data.u32, c->type, r->lvalue.group, &passed);
    if (!answer) return smassign_unwind(f);
    // Continued after 523: the variable keeps what it held.
    if (!passed) return rt_next(f, 0);
  }
  if (smassign_store_ref(ob, c, r, &v->value)) sm_assign_report(f, &r->lvalue, c);
  return rt_next(f, 0);
}

int32_t sm_assign_array(RtExecFrame* f) {
  if (smassign_no_value(f)) return smassign_unwind(f);
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || !(c->flags & OT_FLAG_COMPLEX)) return sm_assign_refused(f, v);
  if (v->value.flags & OT_FLAG_COMPLEX) ot_assign_array(f->ob, c, &v->value, OB_NO_GROUP, &r->lvalue);
  sm_assign_report(f, &r->lvalue, c);
  return rt_next(f, 0);
}

int32_t sm_assign_any(RtExecFrame* f) {
  auto [v, r, c] = sm_pop_assign_pair(f);
  // An array cell takes only an array (the array bit stays as it is).
  if (!c || ((c->flags ^ v->value.flags) & OT_FLAG_COMPLEX)) return sm_assign_refused(f, v);
  ObContext* ob = f->ob;
  uint16_t type = v->value.type;
  bool null = smassign_null(&v->value);
  if (type == OT_TYPE_DECIMAL || type == OT_TYPE_DOUBLE) {
    uint32_t n = type == OT_TYPE_DECIMAL ? 16 : 8;
    bool reuse = c->type == type && OT_VALUE_KIND(c) == OT_KIND_POINTER && c->data.ptr;
    uint16_t places = reuse ? (c->flags & OT_FLAG_ATTR_MASK) : 31;
    if (!reuse) {
      OT_FREE_VAL_PTR(ob, c);
      smassign_set_kind(c, OT_KIND_CONSTREF);  // no block: a new one is made
      c->data.ptr = nullptr;
      c->type = type;
      c->flags = (uint16_t)((c->flags & ~OT_FLAG_ATTR_MASK) | 31);
    }
    uint8_t number[16];
    memcpy(number, v->inline_data, n);
    if (n == 16) {
      if (null) sm_dec_zero(number);
      const OtDecimal* dec = ot_decimal();
      if (!null && places != 31 && dec && dec->fit_to_places) dec->fit_to_places(number, number, (int16_t)places);
    }
    void* block = sm_own_number_block(ob, c, n, r->lvalue.group, 0);
    if (block) memcpy(block, number, n);
  } else {
    uint32_t data = smassign_take(ob, &v->value, type, &v->lvalue);
    OT_FREE_VAL_PTR(ob, c);
    smassign_set_kind(c, OT_VALUE_KIND(&v->value));
    c->data.u32 = data;
    c->type = type;
  }
  smassign_set_null(c, null);
  return rt_next(f, 0);
}

}  // extern "C"
