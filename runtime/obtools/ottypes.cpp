// Types and variable queries: the type-name table, attributes, display
// names, type matching of arguments, and the variables reached from outside
// p-code.
#include "ot/ottypes.h"

#include <string.h>

#include "kvutil/shsort.h"
#include "ob/obancest.h"
#include "ob/obarray.h"
#include "ob/obclass.h"
#include "ob/obcomplx.h"
#include "ob/objapi.h"
#include "ob/oblookup.h"
#include "ob/obvar.h"
#include "ot/otlvalue.h"

namespace {

// Names as scripts write them, sorted with A-Z folded; the names of cursor,
// dbproc and void begin with byte 1 so that no script text reaches them.
const ShNameEntry ot_type_names[] = {
    {"\x01" "cursor", OT_TYPE_CURSOR}, {"\x01" "dbproc", OT_TYPE_DBPROC}, {"\x01" "void", OT_TYPE_VOID},
    {"any", OT_TYPE_ANY},           {"basictype", OT_TYPE_BASICTYPE}, {"blob", OT_TYPE_BLOB},
    {"boolean", OT_TYPE_BOOLEAN},   {"char", OT_TYPE_CHAR},           {"character", OT_TYPE_CHAR},
    {"date", OT_TYPE_DATE},         {"datetime", OT_TYPE_DATETIME},   {"dec", OT_TYPE_DECIMAL},
    {"decimal", OT_TYPE_DECIMAL},   {"double", OT_TYPE_DOUBLE},       {"int", OT_TYPE_INT},
    {"integer", OT_TYPE_INT},       {"long", OT_TYPE_LONG},           {"objhandle", OT_TYPE_OBJHANDLE},
    {"real", OT_TYPE_REAL},         {"string", OT_TYPE_STRING},       {"time", OT_TYPE_TIME},
    {"uint", OT_TYPE_UINT},         {"ulong", OT_TYPE_ULONG},         {"unsignedint", OT_TYPE_UINT},
    {"unsignedinteger", OT_TYPE_UINT}, {"unsignedlong", OT_TYPE_ULONG}, {"vartype", OT_TYPE_ANY},
};
constexpr int16_t kTypeNameCount = sizeof ot_type_names / sizeof ot_type_names[0];
// A name added to the table must also raise this count, and must go in at its sorted place, since
// OT_TYPE_SRCH hands the table to a search that relies on the order.
static_assert(kTypeNameCount == 27, "27 type names");

// Display names by id.
const char* const ot_display_names[] = {
    "\x01" "void", "integer", "long", "real", "double", "decimal", "string",
    "boolean", "any", "unsignedinteger", "unsignedlong", "blob", "date", "time",
    "datetime", "\x01" "cursor", "\x01" "dbproc", "basictype", "character", "objhandle"};
// This count also sizes the attribute table below. An attribute left out there would compile and
// be filled with 0, which the type checks treat as a type that accepts everything.
constexpr uint16_t kSimpleTypeCount = sizeof ot_display_names / sizeof ot_display_names[0];

// Attribute of each simple type by id.
constexpr uint8_t ot_simple_attr[kSimpleTypeCount] = {0, 1, 1, 1, 1, 1, 3, 2, 0, 1,
                                                      1, 2, 3, 3, 3, 2, 2, 0, 3, 2};

bool ot_is_class(uint16_t type) {
  uint16_t top = type & OB_CLASS_SPACE_MASK;
  // The class bits are compared after masking, so a handle of either class space passes whatever
  // its slot number is.
  return top == OB_CLASS_SPACE_SYSTEM || top == OB_CLASS_SPACE_APPL;
}

bool ot_is_simple(uint16_t type) { return type < OT_TYPE_CLASS_FIRST; }

// Two class handles denote the same class: both resolve (through external
// and secondary slots) to the same class id of the same defining group.
bool ot_same_class(ObContext* ctx, uint16_t a, ObGroup* ga, uint16_t b, ObGroup* gb) {
  if (!ga || !gb) return false;
  // OB_CLASS_INDIRECT replaces the group and the handle through the addresses it gets. These are
  // the function's own parameters, so the caller's variables stay as they were, and the comparison
  // below sees only resolved pairs.
  if (!OB_CLASS_INDIRECT(ctx, &ga, &a) || !OB_CLASS_INDIRECT(ctx, &gb, &b)) return false;
  return a == b && ga == gb;
}

// 1 when the target class is the source class or one of its ancestors, 2
// when the source is an ancestor of the target, 0 otherwise.
uint16_t ot_class_ancestry(ObContext* ctx, ObGroup* target_group, uint16_t target, ObGroup* source_group,
                           uint16_t source) {
  if (!target_group || !source_group) return 0;
  return OB_FIND_TYPE_ANCESTOR(ctx, target_group, target, source_group, source);
}

ObGroup* ot_group_record(ObContext* ctx, int16_t group) {
  if (group == OB_NO_GROUP) return nullptr;
  // The status is reset before the search, so an error left by an earlier step is not still
  // standing afterwards. A call with OB_NO_GROUP returns before this and leaves the status alone.
  ctx->status = OB_OK;
  return OB_GROUP_DATA_SRCH(ctx, group);
}

ObGroup* ot_group_or_current(ObContext* ctx, int16_t group) {
  // Here a missing group means the current one, whereas ot_group_record answers null for it. The
  // result can still be null, so callers test it.
  return group == OB_NO_GROUP ? ctx->current_group : ot_group_record(ctx, group);
}

// The lvalue of a local variable of the current routine.
OtLvalue ot_local_lvalue(ObContext* ctx, uint16_t index) {
  OtLvalue lv{};
  lv.kind = 2;
  lv.group = OB_NO_GROUP;
  if (ObRunStackEntry* top = ctx->current_run_entry) {
    lv.group = top->group;
    // The owner packs the class id into the low 16 bits and the routine's symbol into the high 16
    // bits: class 3 and symbol 5 give 0x00050003. Without a run entry the owner stays 0.
    lv.owner = (uint32_t)top->class_id | ((uint32_t)top->symbol << 16);
  } else if (ctx->current_group) {
    lv.group = ctx->current_group->id;
  }
  lv.index = index;
  return lv;
}

OtLvalue ot_shared_lvalue(ObGroup* group, uint16_t index) {
  OtLvalue lv{};
  lv.kind = 1;
  lv.group = group->id;
  lv.index = index;
  return lv;
}

OtLvalue ot_field_lvalue(const OtValue* cell, ObInstId inst, uint16_t field) {
  OtLvalue lv{};
  lv.kind = (cell->flags & OT_FLAG_INSTVAR) ? 3 : 0;
  lv.group = OB_INST_GROUP(inst);
  // The owner is the full instance id, so the group in it must already be filled in; ot_field_cell
  // does that before this is called.
  lv.owner = inst;
  lv.index = field;
  return lv;
}

// The item (counted from 1) of the array a variable cell names, growing an
// unbounded array; null when there is none.
OtValue* ot_item_of(ObContext* ctx, OtValue* cell, int16_t group, uint32_t item) {
  if (!cell || !(cell->flags & OT_FLAG_COMPLEX)) return nullptr;
  // The cell holds the array's group in s[0] and its slot in s[1]. A cell without a group of its
  // own refers to the group that holds the variable, which the caller passes in.
  int16_t g = cell->data.s[0] == OB_NO_GROUP ? group : cell->data.s[0];
  int16_t found = g;
  ObArrayDesc* desc = ob_get_array(ctx, g, cell->data.s[1], &found, 1);
  if (!desc) return nullptr;
  // The flag goes in as 1 and counts as failure if it is still 1 after the call, so the returned
  // pointer is used only when the call has changed it.
  uint16_t flag = 1;
  OtValue* target = ob_array_item_for_set(ctx, desc, found, item, &flag);
  return flag == 1 ? nullptr : target;
}

uint16_t ot_store(ObContext* ctx, int16_t group, OtValue* target, OtValue* value, OtLvalue* lv) {
  // The result is 1 whatever the assignment does, so a 1 from the setters below says that the
  // target was found, not that the value could be converted.
  OT_SET_LVALUE(ctx, group, target, value, lv, 0);
  return 1;
}

// The cell of field n of an instance (group -1: the current group).
OtValue* ot_field_cell(ObContext* ctx, ObInstId* inst, uint16_t field, ObGroup** group) {
  int16_t slot = OB_INST_SLOT(*inst);
  if (slot == -1) return nullptr;
  int16_t g = OB_INST_GROUP(*inst);
  if (g == OB_NO_GROUP) {
    if (!ctx->current_group) return nullptr;
    // An id without a group is completed in the caller's variable, because the lvalue and the
    // store that follow both take the group from that id.
    g = ctx->current_group->id;
    *inst = OB_INST_ID(g, slot);
  }
  *group = ot_group_record(ctx, g);
  return OB_GET_FIELD_DATA(ctx, g, slot, field);
}

}  // namespace

extern "C" {

int16_t OT_TYPE_SRCH(const char* name) {
  if (!name) return -1;
  return SHBINSRCHI(name, ot_type_names, kTypeNameCount);
}

uint16_t OT_TYPE_ATTR(uint16_t type) {
  // Attributes steer the type checks: 0 accepts everything, 1 marks the numeric types, 2 needs the
  // same type or a related class, and 3 needs the same type, with string and char interchangeable
  // in argument checks.
  if (ot_is_class(type)) return 2;
  if (!ot_is_simple(type)) return 0;
  // Ids past the table are no type the runtime knows: they take no side.
  return type < kSimpleTypeCount ? ot_simple_attr[type] : 0;
}

const char* OT_GET_CLASS_NAME(ObContext* ctx, ObClassHandle* cls, uint16_t type) {
  if (ot_is_simple(type)) return type < kSimpleTypeCount ? ot_display_names[type] : "";
  if (!ot_is_class(type)) return "";
  // Without a class handle the name is looked up in the current group. Each failure on the way
  // gives an empty string, so the caller gets a printable result and no null pointer.
  ObGroup* group = cls ? ob_group_by_id(ctx, OB_INST_GROUP(*cls)) : ctx->current_group;
  if (!group || !group->typedef_rec || !group->typedef_rec->slots.lookup) return "";
  // The class-space bits are masked off because the lookup table is indexed by the slot number
  // alone.
  const char* name = ob_lookup_getname(ctx, group->typedef_rec->slots.lookup, type & OB_CLASS_SLOT_MASK);
  return name ? name : "";
}

uint16_t ot_same_type(ObContext* ctx, uint16_t type_a, ObGroup* group_a, uint16_t type_b, ObGroup* group_b) {
  // One simple side is enough to decide by id, so a class handle cannot match a simple type, and
  // two simple types need no group.
  if (ot_is_simple(type_a) || ot_is_simple(type_b)) return type_a == type_b;
  if (ot_is_class(type_a) && ot_is_class(type_b)) return ot_same_class(ctx, type_a, group_a, type_b, group_b);
  return 0;
}

uint16_t ot_types_compatible(ObContext* ctx, ObClassHandle caller, uint16_t declared, ObGroup* actual_group,
                             uint16_t actual) {
  uint16_t attr = OT_TYPE_ATTR(declared);
  if (attr == 0) return 1;
  if (OT_TYPE_ATTR(actual) == 0 && !ot_is_class(actual) && ot_is_simple(actual)) return 1;
  // This check is stricter than ot_check_arg_type: a declared integer with an actual long fails
  // here but passes there, and string and char are not interchangeable here.
  if (attr == 1 || attr == 3) return declared == actual;
  if (ot_is_simple(declared) || ot_is_simple(actual)) return declared == actual;
  ObGroup* declared_group = ob_group_by_id(ctx, OB_INST_GROUP(caller));
  // Only the answer 1 counts: the actual class must be the declared class or descend from it. An
  // answer of 2, where the actual class is the ancestor, is refused.
  return ot_class_ancestry(ctx, declared_group, declared, actual_group, actual) == 1;
}

uint16_t ot_check_arg_type(ObContext* ctx, ObGroup* declared_group, uint16_t declared, ObGroup* actual_group,
                           uint16_t actual, uint16_t* distance) {
  uint16_t actual_attr = OT_TYPE_ATTR(actual);
  // An id that is neither simple nor a class also has attribute 0, so the second test keeps such
  // an id from passing as a value of open type.
  bool actual_any = actual_attr == 0 && ot_is_simple(actual);
  switch (OT_TYPE_ATTR(declared)) {
    case 0:
      // The distance is written only here and after a class comparison. The other paths leave it
      // untouched, so a caller that reads it must set it beforehand.
      if (distance) *distance = 0;
      return 1;
    case 1:
      return actual_attr == 1 || actual_any;
    case 3:
      return declared == actual || actual_any ||
             (declared == OT_TYPE_CHAR && actual == OT_TYPE_STRING) ||
             (declared == OT_TYPE_STRING && actual == OT_TYPE_CHAR);
    default:
      if (actual_any) return 1;
      if (ot_is_simple(declared) || ot_is_simple(actual)) return declared == actual;
      {
        uint16_t found = ot_class_ancestry(ctx, declared_group, declared, actual_group, actual);
        // The ancestry answer is stored even when the check fails. A distance of 2 with result 0
        // tells the caller that the actual class is an ancestor of the declared one, which a plain
        // mismatch would report as 0.
        if (distance) *distance = found;
        return found == 1;
      }
  }
}

uint16_t OT_CHECK_TYPES(ObContext* ctx, ObClassHandle caller, uint16_t declared, uint16_t declared_kind,
                        ObGroup* actual_group, uint16_t actual, uint16_t actual_kind, uint16_t* distance) {
  // The index is 1 for an actual array plus 2 for a declared array. Two scalars select rule 2, an
  // array against a scalar selects rule 1, and two arrays select rule 0.
  static const uint8_t rules[4] = {2, 1, 1, 0};
  bool declared_array = declared_kind != 0;
  bool actual_array = actual_kind != 0;
  ObGroup* declared_group = ob_group_by_id(ctx, OB_INST_GROUP(caller));
  switch (rules[(actual_array ? 1 : 0) + (declared_array ? 2 : 0)]) {
    case 2:
      // The result is 0 for a match; 2 is a mismatch of scalars, 3 an array against a scalar, and
      // 1 a mismatch between arrays.
      return ot_check_arg_type(ctx, declared_group, declared, actual_group, actual, distance) ? 0 : 2;
    case 1:
      // An array and a scalar match only as text: a string parameter takes a char array, and a
      // char array parameter takes a string.
      if (!declared_array) return (declared == OT_TYPE_STRING && actual == OT_TYPE_CHAR) ? 0 : 3;
      return (declared == OT_TYPE_CHAR && actual == OT_TYPE_STRING) ? 0 : 3;
    default:
      // As scalars string and char are interchangeable, but arrays of them are not, so this pair
      // is refused before ot_check_arg_type could accept it.
      if ((declared == OT_TYPE_STRING && actual == OT_TYPE_CHAR) ||
          (declared == OT_TYPE_CHAR && actual == OT_TYPE_STRING))
        return 1;
      return ot_check_arg_type(ctx, declared_group, declared, actual_group, actual, distance) ? 0 : 1;
  }
}

// ------------------------------------------------------------- variables

OtValue* OT_GET_LOCAL_VAR(ObContext* ctx, int16_t group, uint16_t index) {
  // Locals exist only while a routine is current; the group passed in serves just as the starting
  // point for OB_GET_VAR.
  if (!ctx->current_routine) return nullptr;
  ObGroup* rec = ot_group_record(ctx, group);
  return OB_GET_VAR(ctx, &rec, &ctx->current_routine->locals, index);
}

OtValue* OT_GET_SHARED_VAR(ObContext* ctx, int16_t group, uint16_t index) {
  ObGroup* rec = ot_group_record(ctx, group);
  if (!rec) return nullptr;
  return OB_GET_VAR(ctx, &rec, &rec->symbols, index);
}

uint16_t OT_SET_LOCAL_VAR(ObContext* ctx, uint16_t index, OtValue* value) {
  if (!ctx->current_routine) return 0;
  ObGroup* rec = ctx->current_group;
  OtValue* cell = OB_GET_VAR(ctx, &rec, &ctx->current_routine->locals, index);
  if (!cell) return 0;
  OtLvalue lv = ot_local_lvalue(ctx, index);
  // The group is read from rec after OB_GET_VAR, which gets its address and may have replaced it.
  return ot_store(ctx, rec ? rec->id : OB_NO_GROUP, cell, value, &lv);
}

uint16_t OT_SET_SHARED_VAR(ObContext* ctx, int16_t group, uint16_t index, OtValue* value) {
  ObGroup* rec = ot_group_or_current(ctx, group);
  if (!rec) return 0;
  // OB_GET_VAR may change holder, and the lvalue and the store take their group from it. The
  // unchanged rec remains as the fallback for a null holder.
  ObGroup* holder = rec;
  OtValue* cell = OB_GET_VAR(ctx, &holder, &rec->symbols, index);
  if (!cell) return 0;
  OtLvalue lv = ot_shared_lvalue(holder ? holder : rec, index);
  return ot_store(ctx, lv.group, cell, value, &lv);
}

uint16_t OT_SET_OBINST_VAR(ObContext* ctx, ObInstId inst, uint16_t field, OtValue* value) {
  ObGroup* rec = nullptr;
  OtValue* cell = ot_field_cell(ctx, &inst, field, &rec);
  if (!cell) return 0;
  OtLvalue lv = ot_field_lvalue(cell, inst, field);
  ot_store(ctx, OB_INST_GROUP(inst), cell, value, &lv);
  // The mark is set only after a cell was found and the store was made, so a failed lookup does
  // not flag the group as modified.
  if (rec) rec->modified = 1;
  return 1;
}

uint16_t OT_SET_LOCAL_ARRAY_ITEM(ObContext* ctx, uint16_t index, uint32_t item, OtValue* value) {
  if (!ctx->current_routine) return 0;
  ObGroup* rec = ctx->current_group;
  OtValue* cell = OB_GET_VAR(ctx, &rec, &ctx->current_routine->locals, index);
  int16_t group = rec ? rec->id : OB_NO_GROUP;
  OtValue* target = ot_item_of(ctx, cell, group, item);
  if (!target) return 0;
  OtLvalue lv = ot_local_lvalue(ctx, index);
  lv.item = 1;
  // Callers count items from 1 and the lvalue counts from 0, so item 1 is recorded as index 0. The
  // lvalue's index still names the array variable itself.
  lv.item_index = item - 1;
  return ot_store(ctx, group, target, value, &lv);
}

uint16_t OT_SET_SHARED_ARRAY_ITEM(ObContext* ctx, int16_t group, uint16_t index, uint32_t item,
                                  OtValue* value) {
  ObGroup* rec = ot_group_or_current(ctx, group);
  if (!rec) return 0;
  ObGroup* holder = rec;
  OtValue* cell = OB_GET_VAR(ctx, &holder, &rec->symbols, index);
  // The fallback must come before the next line, which reads the holder's id even when no cell was
  // found.
  if (!holder) holder = rec;
  OtValue* target = ot_item_of(ctx, cell, holder->id, item);
  if (!target) return 0;
  OtLvalue lv = ot_shared_lvalue(holder, index);
  lv.item = 1;
  lv.item_index = item - 1;
  return ot_store(ctx, holder->id, target, value, &lv);
}

uint16_t OT_SET_OBINST_ARRAY_ITEM(ObContext* ctx, ObInstId inst, uint16_t field, uint32_t item,
                                  OtValue* value) {
  ObGroup* rec = nullptr;
  OtValue* cell = ot_field_cell(ctx, &inst, field, &rec);
  // The cell may be null here. ot_item_of answers null for it, so the return below is taken before
  // ot_field_lvalue reads the cell's flags.
  OtValue* target = ot_item_of(ctx, cell, OB_INST_GROUP(inst), item);
  if (!target) return 0;
  OtLvalue lv = ot_field_lvalue(cell, inst, field);
  lv.item = 1;
  lv.item_index = item - 1;
  ot_store(ctx, OB_INST_GROUP(inst), target, value, &lv);
  if (rec) rec->modified = 1;
  return 1;
}

}  // extern "C"
