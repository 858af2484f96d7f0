// Deep equality of arrays and embedded instances, and the array and object
// comparison opcodes.
#include "semfuncs/smarrcmp.h"

#include <string.h>

#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/obglobal.h"
#include "ot/otvalue.h"
#include "rt/rtexec.h"
#include "semfuncs/smarith.h"

namespace {

const uint32_t kItemHeader = 4;  // item storage: a 4-byte header, then 8-byte cells

bool smarrcmp_embedded(const OtValue* v) {
  return OT_VALUE_KIND(v) == OT_KIND_INSTREF && (v->flags & OT_FLAG_EMBEDDED);
}

bool smarrcmp_reference(const OtValue* v) {
  return OT_VALUE_KIND(v) == OT_KIND_INSTREF && !(v->flags & OT_FLAG_COMPLEX);
}

// The fields of the instance a reference names: null for slot 0xFFFF, a
// free slot or a slot that holds no instance.
OtValue* smarrcmp_fields(ObContext* ob, const OtValue* ref, uint16_t* count) {
  *count = 0;
  int16_t group = ref->data.s[0], slot = ref->data.s[1];
  if ((uint16_t)slot == OT_NO_SLOT) return nullptr;
  ObComplexEntry* e = ob_get_complex_entry(ob, group, slot);
  if (!e || ((e->flags & OB_COMPLEX_FORM_MASK) >> OB_COMPLEX_FORM_SHIFT) != OB_FORM_INSTANCE) return nullptr;
  return ob_get_instance_data(count, ob, slot, group);
}

// Two cells compared by the left cell's type, null bits not consulted.
uint16_t smarrcmp_cells(ObContext* ob, OtValue* l, OtValue* r, uint16_t* null_flag) {
  if (l->flags & OT_FLAG_COMPLEX) return sm_array_equal(ob, l, r, null_flag);
  if (OT_VALUE_KIND(l) == OT_KIND_INSTREF) {
    if (l->flags & OT_FLAG_EMBEDDED) return sm_struct_equal(ob, l, r, null_flag);
    return l->data.u32 == r->data.u32;
  }
  if (OT_VALUE_KIND(l) == OT_KIND_INT16) return l->data.w[0] == r->data.w[0];
  uint16_t type = l->type;
  switch (type) {
    case OT_TYPE_INT:
    case OT_TYPE_UINT:
    case OT_TYPE_BOOLEAN:
    case OT_TYPE_CHAR: return l->data.w[0] == r->data.w[0];
    case OT_TYPE_LONG:
    case OT_TYPE_ULONG: return l->data.u32 == r->data.u32;
    case OT_TYPE_REAL: return l->data.real == r->data.real;
    case OT_TYPE_DOUBLE: case OT_TYPE_DECIMAL: case OT_TYPE_STRING: case OT_TYPE_BLOB:
    case OT_TYPE_DATE: case OT_TYPE_TIME: case OT_TYPE_DATETIME:
      // Out-of-line data: two null pointers equal, one unequal, never read.
      return ot_values_equal(ob, l, r);
    default: break;
  }
  // Types without a rule of their own: the same storage and the same bytes.
  return OT_VALUE_KIND(l) == OT_VALUE_KIND(r) && l->data.u32 == r->data.u32;
}

const OtValue* smarrcmp_items(ObContext* ob, OtValue* array, uint32_t* count) {
  *count = 0;
  void* storage = ob_get_array_data(ob, array->data.s[0], array->data.s[1], count, 0);
  if (!storage) *count = 0;
  return storage ? (const OtValue*)((uint8_t*)storage + kItemHeader) : nullptr;
}

void smarrcmp_result(OtStackEntry* e, bool value, bool null) { sm_set_word(e, OT_TYPE_BOOLEAN, value, null); }

template <bool Equal>
int32_t smarrcmp_arrays(RtExecFrame* f) {
  OtStackEntry* r = rt_pop(f);
  OtStackEntry* l = rt_pop(f);
  uint16_t null = 0;
  bool equal = sm_array_equal(f->ob, &l->value, &r->value, &null) != 0;
  smarrcmp_result(l, Equal ? equal : !equal, null != 0);
  rt_push(f);
  return rt_next(f, 0);
}

template <bool Equal>
int32_t smarrcmp_objects(RtExecFrame* f) {
  OtStackEntry* r = rt_pop(f);
  OtStackEntry* l = rt_pop(f);
  uint16_t null = (sm_is_null(&l->value) || sm_is_null(&r->value)) ? 1 : 0;
  bool equal = false;
  if (!null) {
    if (smarrcmp_embedded(&l->value))
      equal = sm_struct_equal(f->ob, &l->value, &r->value, &null) != 0;
    else
      equal = l->value.data.u32 == r->value.data.u32;
  }
  smarrcmp_result(l, Equal ? equal : !equal, null != 0);
  rt_push(f);
  return rt_next(f, 0);
}

}  // namespace

extern "C" {

uint16_t sm_value_equal(ObContext* ob, OtValue* left, OtValue* right, uint16_t* null_flag) {
  if (sm_is_null(left) || sm_is_null(right)) {
    *null_flag = 1;
    return 0;
  }
  return smarrcmp_cells(ob, left, right, null_flag);
}

uint16_t sm_array_equal(ObContext* ob, OtValue* left, OtValue* right, uint16_t* null_flag) {
  uint32_t nl, nr;
  const OtValue* a = smarrcmp_items(ob, left, &nl);
  const OtValue* b = smarrcmp_items(ob, right, &nr);
  if (nl != nr) return 0;
  if (!nl) return 1;
  // The kind of comparison is chosen once, from the left array's first item.
  const OtValue* first = &a[0];
  bool references = OT_VALUE_KIND(first) == OT_KIND_INSTREF && !(first->flags & OT_FLAG_COMPLEX);
  bool by_value = references && (first->flags & OT_FLAG_EMBEDDED);
  for (uint32_t i = 0; i < nl && !*null_flag; ++i) {
    OtValue x = a[i], y = b[i];
    bool equal;
    if (by_value)
      equal = sm_struct_equal(ob, &x, &y, null_flag) != 0;
    else if (references)
      equal = x.data.u32 == y.data.u32;
    else
      equal = smarrcmp_cells(ob, &x, &y, null_flag) != 0;
    if (!equal) return 0;
  }
  return 1;
}

uint16_t sm_struct_equal(ObContext* ob, OtValue* left, OtValue* right, uint16_t* null_flag) {
  if (!smarrcmp_reference(left) || !smarrcmp_reference(right)) return 0;
  uint16_t nl = 0, nr = 0;
  OtValue* a = smarrcmp_fields(ob, left, &nl);
  OtValue* b = smarrcmp_fields(ob, right, &nr);
  if (!a || !b) return a == b;
  if (nl != nr) return 0;
  for (uint16_t i = 0; i < nl && !*null_flag; ++i) {
    OtValue x = a[i], y = b[i];
    bool equal = (x.flags & OT_FLAG_COMPLEX) ? sm_array_equal(ob, &x, &y, null_flag) != 0
                                             : sm_value_equal(ob, &x, &y, null_flag) != 0;
    if (*null_flag) break;
    if (!equal) return 0;
  }
  return 1;
}

int32_t sm_eq_array(RtExecFrame* f) { return smarrcmp_arrays<true>(f); }
int32_t sm_ne_array(RtExecFrame* f) { return smarrcmp_arrays<false>(f); }
int32_t sm_eq_obinst(RtExecFrame* f) { return smarrcmp_objects<true>(f); }
int32_t sm_ne_obinst(RtExecFrame* f) { return smarrcmp_objects<false>(f); }

}  // extern "C"
