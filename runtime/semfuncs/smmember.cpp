// smmember: the member, index and creation opcodes (semfuncs/smmember.h).
#include "semfuncs/smmember.h"

#include <string.h>

#include "engine/rterror.h"
#include "engine/rtexpr.h"
#include "kvutil/kvstgmem.h"
#include "ob/obancest.h"
#include "ob/obarray.h"
#include "ob/obclass.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obfields.h"
#include "ob/obglobal.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ot/otarray.h"
#include "ot/otlvalue.h"
#include "ot/otvalue.h"
#include "rt/rtexec.h"
#include "semfuncs/smarith.h"
#include "semfuncs/smassign.h"
#include "semfuncs/smcall.h"
#include "semfuncs/smpop.h"

namespace {

// What a member or item push leaves on the stack.
enum class SmForm { plain, dbl, dec, any, lv };

constexpr uint16_t kErrNullObject = 502;
constexpr uint16_t kErrBounds = 503;
constexpr uint16_t kErrNullSubscript = 508;
constexpr uint16_t kErrUnresolved = 513;
constexpr uint16_t kErrInternal = 560;
constexpr uint32_t kDescriptorSize = 6;
constexpr uint32_t kItemHeader = 4;

int16_t smmember_group_id(const ObContext* ob) { return ob->current_group ? ob->current_group->id : OB_NO_GROUP; }

// A 32-bit constant reference from two operand words, low word first.
uint32_t smmember_operand32(const RtExecFrame* f, int first) {
  return (uint32_t)rt_operand16(f, first) | ((uint32_t)rt_operand16(f, first + 1) << 16);
}

// A text constant of the group's pools (or the running routine's), null
// unless its terminator lies inside the pool.
const char* smmember_const_text(ObContext* ob, int16_t group, uint32_t ref) {
  uint32_t available = 0;
  const char* text = (const char*)smpop_const_data(ob, group, ref, 1, &available);
  return text && memchr(text, 0, available) ? text : nullptr;
}

// The number of a cell (or of a stacked value) as the typed forms push it:
// a double or a decimal in the entry's inline storage, zero when null.
void smmember_put_double(ObContext* ob, OtStackEntry* e, OtValue cell) {
  bool null = (cell.flags & OT_FLAG_NULL) != 0;
  double x = 0.0;
  if (!null) OT_GET_DOUBLE_VALUE(ob, &cell, &x);
  sm_set_double(e, x, null);
}

void smmember_put_decimal(ObContext* ob, OtStackEntry* e, OtValue cell) {
  if (cell.flags & OT_FLAG_NULL) {
    sm_set_decimal(e, nullptr, 1);
    return;
  }
  void* dec = OT_GET_DEC_VALUE(ob, &cell);
  sm_set_decimal(e, dec, 0);
  KVSTG_FREE(ob->storage, dec);
}

// The null a typed form leaves after a continued error.
template <SmForm Form>
void smmember_typed_null(OtStackEntry* e) {
  memset(e->inline_data, 0, sizeof e->inline_data);
  if (Form == SmForm::dbl) sm_set_double(e, 0.0, 1);
  if (Form == SmForm::dec) sm_set_decimal(e, nullptr, 1);
}

// The pushed value of a cell for the form; the lvalue is the caller's.
// The entry is at the top of the stack.
template <SmForm Form>
void smmember_put_cell(ObContext* ob, OtStackEntry* e, OtValue* cell) {
  uint16_t type = cell->type;
  bool complex = (cell->flags & OT_FLAG_COMPLEX) != 0;
  if ((Form == SmForm::dbl || (Form == SmForm::any && type == OT_TYPE_DOUBLE && !complex))) {
    smmember_put_double(ob, e, *cell);
    return;
  }
  if ((Form == SmForm::dec || (Form == SmForm::any && type == OT_TYPE_DECIMAL && !complex))) {
    smmember_put_decimal(ob, e, *cell);
    return;
  }
  e->value = *cell;
  if (Form == SmForm::lv) e->value.data.ptr = cell;
  if (Form == SmForm::any) ot_own_stacked_value(ob, 1);
}

// ------------------------------------------------------------------ members

void smmember_field_lvalue(OtLvalue* lv, const OtValue* cell, int16_t group, ObInstId inst, uint16_t field) {
  lv->kind = cell && (cell->flags & OT_FLAG_INSTVAR) ? 3 : 0;
  lv->item = 0;
  lv->group = group;
  lv->owner = inst;
  lv->index = field;
}

// The null placeholder of a member access that found no field: the object
// entry (still in its place) made null, with a field lvalue of field 0.
template <SmForm Form>
OtStackEntry* smmember_placeholder(RtExecFrame* f, int16_t group, ObInstId inst) {
  OtStackEntry* e = rt_push(f);
  e->value.flags |= OT_FLAG_NULL;
  smmember_typed_null<Form>(e);
  smmember_field_lvalue(&e->lvalue, nullptr, group, inst, 0);
  return e;
}

// A continued error of a member access: the placeholder, then either the
// next instruction or (the instance or its field is missing) a normal end.
template <SmForm Form>
int32_t smmember_member_failed(RtExecFrame* f, uint16_t error, int16_t group, ObInstId inst, bool end) {
  if (!RT_ERROR(f->engine, error)) return rt_end(f, 0);
  smmember_placeholder<Form>(f, group, inst);
  return end ? rt_end(f, 1) : rt_next(f, 0);
}

// The field index the descriptor leads to on this instance; OB_NO_INDEX
// when the field's name is not found.
uint16_t smmember_field_index(RtExecFrame* f, uint8_t* descriptor, ObGroup* object_group, uint16_t class_id) {
  ObContext* ob = f->ob;
  uint32_t word;
  uint16_t index;
  memcpy(&word, descriptor, 4);
  memcpy(&index, descriptor + 4, 2);
  if (!f->engine->group_check || word == SM_MEMBER_RESOLVED) return index;
  ObGroup* calling = ob->current_group;
  bool current = object_group == calling || (calling && object_group->stamp <= calling->time2);
  if (current && !ob_ancestor_changed(ob, object_group, class_id)) {
    uint32_t marker = SM_MEMBER_RESOLVED;
    memcpy(descriptor, &marker, 4);
    return index;
  }
  // Late binding: the field by name on the instance's class and ancestors.
  const char* name = smmember_const_text(ob, smmember_group_id(ob), word);
  if (!name) return OB_NO_INDEX;
  ObGroup* g = object_group;
  uint16_t c = class_id, type = 0, array = 0, symbol = 0, status = 0;
  uint16_t found = OB_TYPE_FIELD_REF(ob, &g, &c, name, nullptr, OB_NO_CLASS, &type, &array, &symbol, &status);
  if (found == OB_NO_INDEX) return OB_NO_INDEX;
  if (ob->runtime) {
    uint32_t marker = SM_MEMBER_RESOLVED;
    memcpy(descriptor, &marker, 4);
    memcpy(descriptor + 4, &found, 2);
  }
  return found;
}

template <SmForm Form>
int32_t smmember_dot(RtExecFrame* f) {
  ObContext* ob = f->ob;
  OtStackEntry* member = rt_pop(f);
  OtStackEntry* object = rt_pop(f);
  int16_t group = object->value.data.s[0];
  if (group == OB_NO_GROUP) group = smmember_group_id(ob);
  int16_t slot = object->value.data.s[1];
  ObInstId inst = OB_INST_ID(group, slot);
  if ((member->value.flags & OT_FLAG_NULL) || (object->value.flags & OT_FLAG_NULL) || (uint16_t)slot == OT_NO_SLOT)
    return smmember_member_failed<Form>(f, kErrNullObject, group, inst, false);
  ob->status = OB_OK;
  ObGroup* object_group = ob_group_by_id(ob, group);
  // The descriptor lies in the pools of the code that pushed it.
  int16_t pool_group = member->lvalue.group != OB_NO_GROUP ? member->lvalue.group : smmember_group_id(ob);
  auto* descriptor = (uint8_t*)smpop_const_data(ob, pool_group, member->value.data.u32, kDescriptorSize, nullptr);
  uint16_t class_id = object_group ? ob_get_obinst_class(ob, group, slot, nullptr) : OB_NO_CLASS;
  if (class_id == OB_NO_CLASS) return smmember_member_failed<Form>(f, kErrNullObject, group, inst, true);
  if (!descriptor) return smmember_member_failed<Form>(f, kErrInternal, group, inst, false);
  uint16_t field = smmember_field_index(f, descriptor, object_group, class_id);
  OtValue* cell = field == OB_NO_INDEX ? nullptr : OB_GET_FIELD_DATA(ob, group, slot, field);
  if (!cell) return smmember_member_failed<Form>(f, kErrUnresolved, group, inst, true);
  if (Form != SmForm::lv && OT_VALUE_KIND(cell) == OT_KIND_CONSTREF) ot_own_const_value(ob, object_group, cell);
  OtStackEntry* e = rt_push(f);
  smmember_put_cell<Form>(ob, e, cell);
  if (Form == SmForm::plain || Form == SmForm::lv ||
      (Form == SmForm::any && e->value.data.ptr != e->inline_data))
    smmember_field_lvalue(&e->lvalue, cell, group, inst, field);
  return rt_next(f, 0);
}

// ------------------------------------------------------------------ indexes

// A subscript's 32 bits: a 16-bit value sign-extended, else the data word.
uint32_t smmember_subscript(const OtValue* v) {
  uint16_t kind = OT_VALUE_KIND(v);
  if (kind == OT_KIND_INT16 || kind == OT_KIND_INT16B) return (uint32_t)(int32_t)v->data.s[0];
  return v->data.u32;
}

// The item cell for the subscripts, or null with the error to report.
template <bool Check>
OtValue* smmember_item(ObContext* ob, OtStackEntry* array, int16_t group, const uint32_t* subscripts, uint16_t n,
                       uint32_t* item, int16_t* array_group, uint16_t* error) {
  *error = kErrBounds;
  if (!(array->value.flags & OT_FLAG_COMPLEX)) return nullptr;
  int16_t found = group;
  ObArrayDesc* desc = ob_get_array(ob, group, array->value.data.s[1], &found, 1);
  if (!desc) return nullptr;
  if (found != OB_NO_GROUP) *array_group = found;
  ObArrayDef def;
  memcpy(&def, &desc->def0, sizeof def);
  // One subscript per declared dimension: a list of another length would
  // be read past its end (or past the bounds record).
  uint16_t dimensions = def.shape == 2 ? def.dimensions : 1;
  if (n == 0 || n != dimensions) return nullptr;
  if (Check && def.shape == 0 && subscripts[0] > def.size) return nullptr;
  uint16_t flag = 1;
  OtValue* cell = ob_array_item_for_index(ob, desc, found, const_cast<uint32_t*>(subscripts), item, &flag);
  if (flag == 1) return nullptr;
  return cell;
}

template <SmForm Form, bool Check>
int32_t smmember_index(RtExecFrame* f) {
  ObContext* ob = f->ob;
  uint16_t n = rt_operand16(f, 0);
  auto* subscripts = n ? (uint32_t*)KVSTG_ALLOC(ob->storage, 4u * n, ob->temp_pool) : nullptr;
  bool null_subscript = false;
  for (int i = n - 1; i >= 0; --i) {
    OtStackEntry* s = rt_pop(f);
    subscripts[i] = smmember_subscript(&s->value);
    if (s->value.flags & OT_FLAG_NULL) null_subscript = true;
  }
  OtStackEntry* array = rt_pop(f);
  int16_t group = array->value.data.s[0] == OB_NO_GROUP ? array->lvalue.group : array->value.data.s[0];
  int16_t array_group = group;
  uint32_t item = 0;
  uint16_t error = kErrNullSubscript;
  OtValue* cell = nullptr;
  if (!null_subscript)
    cell = smmember_item<Check>(ob, array, group, subscripts, n, &item, &array_group, &error);
  if (subscripts) KVSTG_FREE(ob->storage, subscripts);
  OtStackEntry* e = rt_push(f);
  if (!cell) {
    if (!RT_ERROR(f->engine, error)) return rt_end(f, 0);
    e->value.flags = (uint16_t)((e->value.flags & ~OT_FLAG_COMPLEX) | OT_FLAG_NULL);
    smmember_typed_null<Form>(e);
    e->lvalue.group = array_group;
    return rt_next(f, 1);
  }
  smmember_put_cell<Form>(ob, e, cell);
  if (Form == SmForm::lv) {
    e->lvalue.item = 1;
    e->lvalue.item_index = item;
  } else if (Form == SmForm::plain || (Form == SmForm::any && e->value.data.ptr != e->inline_data)) {
    e->lvalue.group = array_group;
  }
  return rt_next(f, 1);
}

// ----------------------------------------------------------------- creation

// Creates an instance of the class without owner and pushes its reference.
int32_t smmember_create(RtExecFrame* f, ObGroup* group, uint16_t class_id, uint16_t step_before) {
  ObContext* ob = f->ob;
  ObInstId inst = ob_create_obinst_slot(ob, group, class_id, OB_NO_GROUP, -1);
  int16_t g = OB_INST_GROUP(inst), slot = OB_INST_SLOT(inst);
  if (slot == -1) return rt_end(f, 0);
  uint16_t type = ob_get_obinst_class(ob, g, slot, nullptr);
  if (type == OB_NO_CLASS) type = class_id;
  OtStackEntry* e = rt_push(f);
  memset(e, 0, sizeof *e);
  ob_set_obinst_cell(&e->value, slot, g, OT_FLAGS_INSTREF, type, ((uint16_t)slot & OB_SLOT_GROUP_LEVEL) ? 1 : 0);
  e->lvalue.group = g;
  sm_after_call(f, step_before);
  return rt_next(f, 2);
}

// ---------------------------------------------------------------- literals

// A popped item gets data of its own before it moves into the literal's
// storage: a double or decimal held in the entry, a constant, a variable's
// own text pushed by value.  A reference entry's cell is no value (null).
void smmember_own_item(ObContext* ob, OtStackEntry* s) {
  OtValue* v = &s->value;
  if ((v->flags & OT_FLAG_COMPLEX) || (v->flags & OT_FLAG_NULL)) return;
  uint16_t kind = OT_VALUE_KIND(v);
  if ((v->type == OT_TYPE_DOUBLE || v->type == OT_TYPE_DECIMAL) && (kind == OT_KIND_NONE || v->data.ptr == s->inline_data)) {
    uint32_t size = v->type == OT_TYPE_DOUBLE ? 8u : 16u;
    void* block = KVSTG_ALLOC(ob->storage, size, ob->result_pool);
    if (v->data.ptr == s->inline_data)
      memcpy(block, s->inline_data, size);
    else
      memset(block, 0, size);
    v->flags = (uint16_t)((v->flags & OT_FLAG_ATTR_MASK) | OT_FLAGS_POINTER);
    v->data.ptr = block;
  } else if (kind == OT_KIND_CONSTREF) {
    ot_own_const_value(ob, ob->current_group, v);
    v->flags |= OT_FLAG_INUSE;
  } else if (kind == OT_KIND_POINTER && v->data.ptr && !(v->flags & OT_FLAG_INUSE)) {
    if (ot_lvalue_names_cell(ob, &s->lvalue, (const OtValue*)v->data.ptr)) {
      v->flags |= OT_FLAG_NULL;
      v->data.ptr = nullptr;
      return;
    }
    ot_dup_value_data(ob, v);
    v->flags |= OT_FLAG_INUSE;
  }
}

// Drops entries of a literal that is not built (owned data released).
void smmember_drop(RtExecFrame* f, int32_t count) {
  for (int32_t i = 0; i < count; ++i) sm_release_owned(f->ob, &rt_pop(f)->value);
}

// Frees a literal's storage with the items stored so far (from `first` up).
void smmember_free_items(ObContext* ob, uint8_t* block, uint32_t first, uint32_t count) {
  auto* cells = (OtValue*)(block + kItemHeader);
  for (uint32_t i = first; i < count; ++i)
    if (ot_value_category(ob, &cells[i]) == 1) ot_release_value(ob, &cells[i]);
  KVSTG_FREE(ob->storage, block);
}

// ------------------------------------------------------------ the stack copy

void smmember_move_entry(OtStackEntry* to, const OtStackEntry* from) {
  sm_move_entry(to, from);
  to->lvalue = from->lvalue;
}

}  // namespace

extern "C" {

int32_t sm_dot(RtExecFrame* f) { return smmember_dot<SmForm::plain>(f); }
int32_t sm_dot_double(RtExecFrame* f) { return smmember_dot<SmForm::dbl>(f); }
int32_t sm_dot_dec(RtExecFrame* f) { return smmember_dot<SmForm::dec>(f); }
int32_t sm_dot_any(RtExecFrame* f) { return smmember_dot<SmForm::any>(f); }
int32_t sm_dot_lv(RtExecFrame* f) { return smmember_dot<SmForm::lv>(f); }

int32_t sm_index(RtExecFrame* f) { return smmember_index<SmForm::plain, false>(f); }
int32_t sm_index_double(RtExecFrame* f) { return smmember_index<SmForm::dbl, false>(f); }
int32_t sm_index_dec(RtExecFrame* f) { return smmember_index<SmForm::dec, false>(f); }
int32_t sm_index_any(RtExecFrame* f) { return smmember_index<SmForm::any, false>(f); }
int32_t sm_index_lv(RtExecFrame* f) { return smmember_index<SmForm::lv, false>(f); }
int32_t sm_index_err_chk(RtExecFrame* f) { return smmember_index<SmForm::plain, true>(f); }
int32_t sm_index_err_chk_dbl(RtExecFrame* f) { return smmember_index<SmForm::dbl, true>(f); }
int32_t sm_index_err_chk_dec(RtExecFrame* f) { return smmember_index<SmForm::dec, true>(f); }
int32_t sm_index_err_chk_any(RtExecFrame* f) { return smmember_index<SmForm::any, true>(f); }

int32_t sm_create(RtExecFrame* f) {
  ObContext* ob = f->ob;
  uint16_t step_before = f->engine->step;
  int16_t current = smmember_group_id(ob);
  ObGroup* group = nullptr;
  uint16_t class_id = ob_get_obinst_class(ob, ob->current_inst_group, ob->current_inst_slot, &group);
  if (!group) group = ob->current_group;
  const void* record = smpop_const_data(ob, current, smmember_operand32(f, 0), 4, nullptr);
  if (!record) return rt_end(f, 0);
  uint32_t name_ref;
  memcpy(&name_ref, record, 4);
  const char* name = smmember_const_text(ob, current, name_ref);
  ObGroup* out_group = nullptr;
  uint16_t out_class = OB_NO_CLASS;
  if (!name || !group) return rt_end(f, 0);
  ot_find_new_class(ob, &group, class_id, name, &out_group, &out_class);
  if (!out_group || out_class == OB_NO_CLASS) return rt_end(f, 0);
  return smmember_create(f, out_group, out_class, step_before);
}

int32_t sm_create_ext_obj(RtExecFrame* f) {
  ObContext* ob = f->ob;
  uint16_t step_before = f->engine->step;
  const auto* record = (const uint8_t*)smpop_const_data(ob, smmember_group_id(ob), smmember_operand32(f, 0), 6, nullptr);
  if (!record) return rt_end(f, 0);
  uint16_t class_id;
  memcpy(&class_id, record + 4, 2);
  ObGroup* group = ob->current_group;
  if (!group || !OB_CLASS_INDIRECT(ob, &group, &class_id) || !group) return rt_end(f, 0);
  return smmember_create(f, group, class_id, step_before);
}

int32_t sm_arraylist(RtExecFrame* f) {
  ObContext* ob = f->ob;
  ObGroup* group = ob->current_group;
  int16_t gid = smmember_group_id(ob);
  int16_t count = (int16_t)rt_operand16(f, 2);
  uint32_t k = count > 0 ? (uint32_t)count : 0;
  const void* record = smpop_const_data(ob, gid, smmember_operand32(f, 0), sizeof(SmArrayDecl), nullptr);
  if (!record) {
    smmember_drop(f, (int32_t)k);
    if (!RT_ERROR(f->engine, kErrInternal)) return rt_end(f, 0);
    OtStackEntry* e = rt_push(f);
    memset(e, 0, sizeof *e);
    e->value = {(uint16_t)(OT_FLAGS_INSTREF | OT_FLAG_COMPLEX | OT_FLAG_NULL), OT_TYPE_ANY, {0xFFFFFFFFu}};
    e->lvalue.group = gid;
    return rt_next(f, 3);
  }
  SmArrayDecl decl;
  memcpy(&decl, record, sizeof decl);
  // An item is a plain cell: no array flag and no variable kind (kind 3
  // would make the slot refer to another descriptor, its storage read as one).
  uint16_t item_flags = (uint16_t)(decl.item_flags & ~(OT_FLAG_COMPLEX | OT_FLAG_VARKIND_MASK));
  auto* block = (uint8_t*)KVSTG_ALLOC(ob->storage, kItemHeader + 8u * k, ob->result_pool);
  memset(block, 0, kItemHeader);
  auto* cells = (OtValue*)(block + kItemHeader);
  for (uint32_t i = k; i-- > 0;) {
    OtStackEntry* s = rt_pop(f);
    ob_init_value_cell(&cells[i], decl.item_type, item_flags);
    smmember_own_item(ob, s);
    if (!OT_SET_LVALUE(ob, gid, &cells[i], &s->value, nullptr, 0)) {
      smmember_drop(f, (int32_t)i);
      smmember_free_items(ob, block, i, k);
      return rt_end(f, 0);
    }
    cells[i].flags &= (uint16_t)~OT_FLAG_INUSE;
  }
  OtStackEntry* e = rt_push(f);
  memset(e, 0, sizeof *e);
  ot_reset_array_to_decl(ob, group, decl.item_type, item_flags, block, k, &e->value);
  e->lvalue.group = gid;
  return rt_next(f, 3);
}

int32_t sm_cat_string(RtExecFrame* f) {
  OtValue out;
  if (!sm_concat_strings(f->engine, f->ob, &rt_entry(f, 2)->value, &rt_entry(f, 1)->value, &out)) return rt_end(f, 0);
  // A continued 516 leaves no text: a null string.
  if (!out.data.ptr) out.flags |= OT_FLAG_NULL;
  f->result[0].value = out;
  return rt_next(f, 0);
}

int32_t sm_cat_binary(RtExecFrame* f) {
  OtValue out;
  if (!sm_concat_blobs(f->engine, f->ob, &rt_entry(f, 2)->value, &rt_entry(f, 1)->value, &out)) return rt_end(f, 0);
  if (!out.data.ptr) out.flags |= OT_FLAG_NULL;
  f->result[0].value = out;
  return rt_next(f, 0);
}

int32_t sm_dup_stacked_lvalue(RtExecFrame* f) {
  ObContext* ob = f->ob;
  uint16_t k = rt_operand16(f, 0);
  if (k < 1 || k > rt_stack_depth(ob)) {
    if (!RT_ERROR(f->engine, kErrInternal)) return rt_end(f, 0);
    sm_set_word(rt_push(f), OT_TYPE_INT, 0, 1);
    return rt_next(f, 1);
  }
  OtStackEntry* reference = rt_entry(f, k);
  for (int i = 1; i < k; ++i) smmember_move_entry(rt_entry(f, i) + 1, rt_entry(f, i));
  OtStackEntry* copy = reference + 1;
  smmember_move_entry(copy, reference);
  rt_push(f);
  OtValue* cell = sm_reference_cell(ob, reference);
  if (!cell) {
    if (!RT_ERROR(f->engine, kErrInternal)) return rt_end(f, 0);
    sm_set_word(copy, OT_TYPE_INT, 0, 1);
    return rt_next(f, 1);
  }
  copy->value = *cell;
  uint32_t size = cell->type == OT_TYPE_DECIMAL ? 16u : cell->type == OT_TYPE_DOUBLE ? 8u : 0u;
  if (size && !(cell->flags & OT_FLAG_COMPLEX)) {
    const void* number = sm_number_data(ob, reference->lvalue.group, cell, size);
    if (number)
      memcpy(copy->inline_data, number, size);
    else if (size == 16)
      sm_dec_zero(copy->inline_data);
    else
      memset(copy->inline_data, 0, size);
  }
  return rt_next(f, 1);
}

}  // extern "C"
