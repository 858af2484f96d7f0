// The push opcodes: variables (value with lvalue, reference, double and
// decimal copies, any), constants, the current object and its owners, and the
// result area.
#include "semfuncs/smpush.h"

#include <string.h>

#include "semfuncs/smpop.h"

#include "engine/rterror.h"
#include "ob/obcurent.h"
#include "ob/obglobal.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obvar.h"
#include "ot/otvalue.h"

namespace {

enum class SmSource { Local, Shared, LocalGlobRef, LocalArgRef, SharedGlobRef };
enum class SmForm { Value, Ref, Double, Dec, Any };

// A variable found for a push: its cell and where it came from.
struct SmVariable {
  OtValue* cell = nullptr;
  OtLvalue lvalue{};
};

constexpr uint16_t kBuiltFlag = OT_FLAG_INUSE;  // bit 7 of every value a push builds

int16_t smpush_running_group(ObContext* ob) { return ob->current_group ? ob->current_group->id : OB_NO_GROUP; }

// A cell not yet prepared (bit 7) gets its default data before it is read.
void smpush_prepare(ObContext* ob, OtValue* cell, ObGroup* group) {
  if (!(cell->flags & OT_FLAG_INUSE)) return;
  ob_prepare_var_value(ob, cell, group);
  cell->flags &= (uint16_t)~OT_FLAG_INUSE;
}

// The lvalue of local i of the running routine (kind 2).
OtLvalue smpush_local_lvalue(ObContext* ob, uint16_t i) {
  OtLvalue lv{};
  ObRunStackEntry* run = ob->current_run_entry;
  lv.kind = 2;
  lv.group = run ? run->group : smpush_running_group(ob);
  lv.owner = run ? ((uint32_t)run->class_id | ((uint32_t)run->symbol << 16)) : 0;
  lv.index = i;
  return lv;
}

OtLvalue smpush_group_lvalue(int16_t group, uint16_t index) {
  OtLvalue lv{};
  lv.kind = 1;
  lv.group = group;
  lv.index = index;
  return lv;
}

// Item i of the running routine's locals or of the running group's shared
// variables; null when the array or the item is missing.
OtValue* smpush_item(ObContext* ob, bool shared, uint16_t i) {
  ObLookSym* set = shared ? (ob->current_group ? &ob->current_group->symbols : nullptr)
                          : (ob->current_routine ? &ob->current_routine->locals : nullptr);
  ObLookupEntry* e = set ? ob_var_entry_inline(set, i) : nullptr;
  return e ? &e->value : nullptr;
}

// Finds the variable of a push; false ends the execution silently.
bool smpush_find(ObContext* ob, SmSource source, uint16_t i, SmVariable* v) {
  bool shared = source == SmSource::Shared || source == SmSource::SharedGlobRef;
  if (ob->mode == OB_MODE_NO_WINDOWS && (source == SmSource::Local || source == SmSource::Shared)) {
    // A run without window updates reads the cell as it stands.
    ObGroup* group = ob->current_group;
    v->cell = shared ? ob_get_shared_unupdated_var(ob, &group, i) : OB_GET_LOCAL_UNUPDATED_VAR(ob, &group, i);
    v->lvalue = OtLvalue{};
    v->lvalue.group = group ? group->id : OB_NO_GROUP;
    return v->cell != nullptr;
  }
  OtValue* item = smpush_item(ob, shared, i);
  if (!item) return false;
  switch (source) {
    case SmSource::Local:
      smpush_prepare(ob, item, ob->current_group);
      v->cell = item;
      v->lvalue = smpush_local_lvalue(ob, i);
      return true;
    case SmSource::Shared:
      smpush_prepare(ob, item, ob->current_group);
      v->cell = item;
      v->lvalue = smpush_group_lvalue(smpush_running_group(ob), i);
      return true;
    case SmSource::LocalGlobRef:
    case SmSource::SharedGlobRef: {
      ObGroup* group = ob->current_group;
      uint16_t slot = item->data.w[0];
      OtValue* cell = ob_global_indirect(ob, &group, &slot);
      if (!cell || !group) return false;
      smpush_prepare(ob, cell, group);
      v->cell = cell;
      v->lvalue = smpush_group_lvalue(group->id, slot);
      return true;
    }
    case SmSource::LocalArgRef: {
      // The call left a slot naming the caller's cell and its lvalue.
      if (((item->flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT) != OT_VARKIND_ARGREF) return false;
      int16_t group = item->data.s[0], slot = item->data.s[1];
      ObComplexEntry* e = ob_get_complex_entry(ob, group, slot);
      OtValue* cell = e ? ob_ref_arg_cell(ob, group, slot) : nullptr;
      if (!cell) return false;
      const uint8_t* b = e->body.bytes;
      OtLvalue lv{};
      lv.kind = b[8] ? (uint16_t)(b[8] - 1) : 0;
      lv.item = b[9];
      memcpy(&lv.group, b + 4, 2);
      memcpy(&lv.owner, b + 10, 4);
      memcpy(&lv.index, b + 14, 2);
      memcpy(&lv.item_index, b + 16, 4);
      smpush_prepare(ob, cell, ob_group_by_id(ob, lv.group));
      v->cell = cell;
      v->lvalue = lv;
      return true;
    }
  }
  return false;
}

// A copy of a double (8 bytes) or decimal (16) variable into the entry's own
// inline storage; a null variable gives zero (the decimal zero is sixteen 0
// bytes: coefficient 0, scale 0, positive) and the null flag.
void smpush_inline_copy(ObContext* ob, OtStackEntry* top, const SmVariable& v, uint16_t type, uint32_t size) {
  memset(top, 0, sizeof *top);
  top->value.type = type;
  top->value.data.ptr = top->inline_data;
  // Only a variable of the type holds its bytes behind an owned pointer or
  // in a constant; anything else reads as null.
  const void* data = nullptr;
  if (!(v.cell->flags & OT_FLAG_NULL) && v.cell->type == type) {
    if (OT_VALUE_KIND(v.cell) == OT_KIND_POINTER)
      data = v.cell->data.ptr;
    else if (OT_VALUE_KIND(v.cell) == OT_KIND_CONSTREF)
      data = smpop_const_data(ob, v.lvalue.group, v.cell->data.u32, size, nullptr);
  }
  if (data) {
    memcpy(top->inline_data, data, size);
    top->value.flags = kBuiltFlag;
  } else {
    top->value.flags = kBuiltFlag | OT_FLAG_NULL;
  }
}


// --- variables ---

[[gnu::noinline]] int32_t smpush_variable_all(RtExecFrame* f, SmSource source, SmForm form) {
  ObContext* ob = f->ob;
  SmVariable v;
  if (!smpush_find(ob, source, rt_operand16(f, 0), &v)) return rt_end(f, 0);
  if (form == SmForm::Any) {
    form = v.cell->type == OT_TYPE_DOUBLE ? SmForm::Double
           : v.cell->type == OT_TYPE_DECIMAL ? SmForm::Dec
                                               : SmForm::Any;
  }
  OtStackEntry* top = rt_push(f);
  switch (form) {
    case SmForm::Double:
      smpush_inline_copy(ob, top, v, OT_TYPE_DOUBLE, 8);
      break;
    case SmForm::Dec:
      smpush_inline_copy(ob, top, v, OT_TYPE_DECIMAL, 16);
      break;
    case SmForm::Value:
    case SmForm::Ref:
    case SmForm::Any:
      top->value = *v.cell;
      top->lvalue = v.lvalue;
      if (form == SmForm::Ref) top->value.data.ptr = v.cell;
      if (form == SmForm::Any) ot_own_stacked_value(ob, 1);
      break;
  }
  return rt_next(f, 1);
}

// The usual case first: the value or reference of a local or shared cell
// that is there and prepared, outside a run without window updates.
// Everything else takes the whole push (a call of its own, so that the
// usual case sets up nothing for calls out of the library).
inline int32_t smpush_variable(RtExecFrame* f, SmSource source, SmForm form) {
  ObContext* ob = f->ob;
  bool shared = source == SmSource::Shared;
  if ((source == SmSource::Local || shared) && (form == SmForm::Value || form == SmForm::Ref) &&
      ob->mode != OB_MODE_NO_WINDOWS) {
    uint16_t i = rt_operand16(f, 0);
    OtValue* item = smpush_item(ob, shared, i);
    if (item && !(item->flags & OT_FLAG_INUSE)) {
      OtStackEntry* top = rt_push(f);
      top->value = *item;
      if (form == SmForm::Ref) top->value.data.ptr = item;
      sm_push_variable_lvalue(ob, shared, i, &top->lvalue);
      return rt_next(f, 1);
    }
  }
  return smpush_variable_all(f, source, form);
}

// --- constants ---

// A new entry holding a value built from the operands; its lvalue names only
// the group (for constant references: whose pool holds them).
OtStackEntry* smpush_built(RtExecFrame* f, uint16_t flags, uint16_t type, int16_t group) {
  OtStackEntry* top = rt_push(f);
  memset(top, 0, sizeof *top);
  // Flags and type as one word (the two 16-bit fields, flags first).
  uint32_t head = (uint32_t)flags | ((uint32_t)type << 16);
  memcpy(&top->value, &head, 4);
  top->lvalue.group = group;
  return top;
}

int32_t smpush_const16(RtExecFrame* f, uint16_t type) {
  OtStackEntry* top = smpush_built(f, OT_KIND_FLAGS(OT_KIND_INT16) | kBuiltFlag, type, smpush_running_group(f->ob));
  top->value.data.w[0] = rt_operand16(f, 0);
  return rt_next(f, 1);
}

uint32_t smpush_operand32(RtExecFrame* f) { return rt_operand32(f, 0); }

int32_t smpush_const32(RtExecFrame* f, uint16_t kind, uint16_t type) {
  OtStackEntry* top = smpush_built(f, OT_KIND_FLAGS(kind) | kBuiltFlag, type, smpush_running_group(f->ob));
  top->value.data.u32 = smpush_operand32(f);
  return rt_next(f, 2);
}

// A double or decimal constant fetched from its pool into the inline
// storage; a reference that names nothing pushes a null of the type.
int32_t smpush_const_inline(RtExecFrame* f, uint16_t type, uint32_t size) {
  ObContext* ob = f->ob;
  OtStackEntry* top = smpush_built(f, kBuiltFlag, type, smpush_running_group(ob));
  top->value.data.ptr = top->inline_data;
  const void* data = smpop_const_data(ob, smpush_running_group(ob), smpush_operand32(f), size, nullptr);
  if (data)
    memcpy(top->inline_data, data, size);
  else
    top->value.flags |= OT_FLAG_NULL;
  return rt_next(f, 2);
}

// --- objects ---

// An instance reference to (group, slot) with its class, as the current
// object is pushed.
void smpush_instance(RtExecFrame* f, int16_t group, int16_t slot) {
  ObGroup* rec = nullptr;
  uint16_t cls = ob_get_obinst_class(f->ob, group, slot, &rec);
  int16_t rec_id = rec ? rec->id : OB_NO_GROUP;
  OtStackEntry* top = smpush_built(f, OT_KIND_FLAGS(OT_KIND_INSTREF) | kBuiltFlag, cls, rec_id);
  top->value.data.s[0] = group == OB_NO_GROUP ? rec_id : group;
  top->value.data.s[1] = slot;
}

// After an error answered "continue": a null instance reference stands where
// the object was due, so that the stack stays as the code expects.
void smpush_null_instance(RtExecFrame* f) {
  OtStackEntry* top = smpush_built(f, OT_KIND_FLAGS(OT_KIND_INSTREF) | kBuiltFlag | OT_FLAG_NULL, OB_NO_CLASS,
                                   smpush_running_group(f->ob));
  top->value.data.s[0] = OB_NO_GROUP;
  top->value.data.w[1] = OT_NO_SLOT;
}

}  // namespace

extern "C" {

// One handler per source and form of a variable push.
#define SMPUSH_VARIABLE(handler, source, form) \
  int32_t handler(RtExecFrame* f) { return smpush_variable(f, SmSource::source, SmForm::form); }
#define SMPUSH_SOURCE(prefix, source)                  \
  SMPUSH_VARIABLE(prefix, source, Value)               \
  SMPUSH_VARIABLE(prefix##_lv, source, Ref)            \
  SMPUSH_VARIABLE(prefix##_double, source, Double)     \
  SMPUSH_VARIABLE(prefix##_dec, source, Dec)           \
  SMPUSH_VARIABLE(prefix##_any, source, Any)

SMPUSH_SOURCE(sm_push_local_var, Local)
SMPUSH_SOURCE(sm_push_shared_var, Shared)
SMPUSH_SOURCE(sm_push_local_globref, LocalGlobRef)
SMPUSH_SOURCE(sm_push_local_argref, LocalArgRef)
SMPUSH_SOURCE(sm_push_shared_globref, SharedGlobRef)

#undef SMPUSH_SOURCE
#undef SMPUSH_VARIABLE

int32_t sm_push_const_int(RtExecFrame* f) { return smpush_const16(f, OT_TYPE_INT); }
int32_t sm_push_const_uint(RtExecFrame* f) { return smpush_const16(f, OT_TYPE_UINT); }
int32_t sm_push_const_bool(RtExecFrame* f) { return smpush_const16(f, OT_TYPE_BOOLEAN); }

int32_t sm_push_const_enum(RtExecFrame* f) {
  // An enumerated type is a class id: a basic type there (damaged code)
  // would stack a word typed as data held elsewhere.  Continuing, a null
  // int stands in for the value.
  uint16_t type = rt_operand16(f, 1);
  uint16_t flags = OT_KIND_FLAGS(OT_KIND_INT16) | kBuiltFlag;
  if (type < OT_TYPE_CLASS_FIRST) {
    if (!RT_ERROR(f->engine, 560)) return rt_end(f, 0);
    type = OT_TYPE_INT;
    flags |= OT_FLAG_NULL;
  }
  OtStackEntry* top = smpush_built(f, flags, type, f->ob->typedef_group_id);
  top->value.data.w[0] = (flags & OT_FLAG_NULL) ? 0 : rt_operand16(f, 0);
  return rt_next(f, 2);
}

int32_t sm_push_const_long(RtExecFrame* f) { return smpush_const32(f, OT_KIND_INT32, OT_TYPE_LONG); }
int32_t sm_push_const_ulong(RtExecFrame* f) { return smpush_const32(f, OT_KIND_INT32, OT_TYPE_ULONG); }
int32_t sm_push_const_float(RtExecFrame* f) { return smpush_const32(f, OT_KIND_REAL, OT_TYPE_REAL); }
int32_t sm_push_const_string(RtExecFrame* f) { return smpush_const32(f, OT_KIND_CONSTREF, OT_TYPE_STRING); }
int32_t sm_push_const_date(RtExecFrame* f) { return smpush_const32(f, OT_KIND_CONSTREF, OT_TYPE_DATE); }
int32_t sm_push_const_time(RtExecFrame* f) { return smpush_const32(f, OT_KIND_CONSTREF, OT_TYPE_TIME); }
int32_t sm_push_const_double(RtExecFrame* f) { return smpush_const_inline(f, OT_TYPE_DOUBLE, 8); }
int32_t sm_push_const_dec(RtExecFrame* f) { return smpush_const_inline(f, OT_TYPE_DECIMAL, 16); }

int32_t sm_push_const_ref(RtExecFrame* f) {
  OtStackEntry* top = smpush_built(f, 0, 0, smpush_running_group(f->ob));
  top->value.data.u32 = smpush_operand32(f);
  return rt_next(f, 2);
}

int32_t sm_push_this(RtExecFrame* f) {
  ObContext* ob = f->ob;
  if (ob->current_inst_slot == -1) return rt_end(f, 0);
  smpush_instance(f, ob->current_inst_group, ob->current_inst_slot);
  return rt_next(f, 0);
}

int32_t sm_push_parent(RtExecFrame* f) {
  ObContext* ob = f->ob;
  ObInstanceBody* body = ob->current_inst_slot == -1
                             ? nullptr
                             : ob_get_used_complex_entry(ob, ob->current_inst_group, ob->current_inst_slot);
  uint16_t error = !body ? 502 : body->owner_slot == -1 ? 543 : 0;
  if (error) {
    if (!RT_ERROR(f->engine, error)) return rt_end(f, 0);
    smpush_null_instance(f);
    return rt_next(f, 0);
  }
  smpush_instance(f, body->owner_group, body->owner_slot);
  return rt_next(f, 0);
}

int32_t sm_push_primary(RtExecFrame* f) {
  ObContext* ob = f->ob;
  if (ob->current_inst_slot == -1) return rt_end(f, 0);
  ObInstId root = ob_get_root_obinst(ob, ob->current_inst_group, ob->current_inst_slot);
  if (OB_INST_SLOT(root) == -1) return rt_end(f, 0);
  smpush_instance(f, OB_INST_GROUP(root), OB_INST_SLOT(root));
  return rt_next(f, 0);
}

int32_t sm_push_result(RtExecFrame* f) {
  smpop_push_result(f);
  return rt_next(f, 0);
}

}  // extern "C"
