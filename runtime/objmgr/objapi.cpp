// The object-manager context and its modes; group records by id; the value
// cells of fields and their accessors.
#include "ob/objapi.h"

#include <string.h>

#include "ob/oballoc.h"
#include "ob/obappl.h"
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/obsyscls.h"
#include "ob/obgrplst.h"
#include "ob/obliblst.h"
#include "ob/oblksym.h"
#include "ob/typedefs.h"
#include "ot/otlvalue.h"
#include "ot/otvalue.h"
#include "rt/rtengine.h"

namespace {

bool ob_trace_on(ObContext* ctx, int16_t sw) {
  return ctx->trace && ctx->trace->active && SH_DBG_QUERY(ctx->trace, sw);
}

// Tracing decides only whether the message is written; the subpool is created either way.
StgPoolId ob_announced_subpool(ObContext* ctx, const char* announce) {
  if (ob_trace_on(ctx, 3)) _SH_DBG_OUT(3, announce);
  return ob_new_subpool(ctx);
}

// The cached object-name lists go when a run without window updates begins
// or ends, or when debugging ends.
bool ob_mode_drops_caches(uint16_t old_mode, uint16_t new_mode) {
  // Comparing the two tests with != is true when exactly one of the modes is OB_MODE_NO_WINDOWS.
  // Going from debug to develop drops the caches through the second test; going from develop to
  // debug drops nothing.
  return (new_mode == OB_MODE_NO_WINDOWS) != (old_mode == OB_MODE_NO_WINDOWS) ||
         (old_mode == OB_MODE_DEBUG && new_mode != OB_MODE_DEBUG);
}

ObGroupEntry* ob_entry_of(ObContext* ctx, int16_t id) {
  // The negative test comes before the cast, which would turn -1 into 65535. A null result covers
  // both a missing table and an id beyond it, so callers test just the pointer.
  if (id < 0 || !ctx->group_table || (uint16_t)id >= ctx->group_count) return nullptr;
  return &ctx->group_table[id];
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- context

ObContext* OB_MGR_INIT(ShTraceContext* trace, StgContext* storage) {
  // The context is allocated with pool 0 because its own subpools do not exist yet, and it has to
  // outlive them in OB_MGR_TERMINATE.
  ObContext* ctx = (ObContext*)KVSTG_ALLOC(storage, sizeof(ObContext), 0);
  // The zero fill matters beyond tidiness: a null liblist is what sends OB_SET_LIBLIST below into
  // its first-call branch.
  memset(ctx, 0, sizeof *ctx);
  ctx->trace = trace;
  ctx->storage = storage;
  ctx->group_step = 10;
  // Zero is a usable group id and slot, so "none" has to be set to -1 by hand after the zero fill.
  ctx->current_inst_group = -1;
  ctx->current_inst_slot = -1;
  ctx->mode = OB_MODE_DEVELOP;
  ctx->temp_pool = ob_announced_subpool(ctx, "Objmgr temp subpool:\n");
  ctx->perm_pool = ob_announced_subpool(ctx, "Objmgr perm subpool:\n");
  ctx->client_pool = ob_announced_subpool(ctx, "Objmgr client subpool:\n");
  ctx->result_pool = ob_announced_subpool(ctx, "Objmgr result subpool:\n");
  // The subpools must exist by now: this list and the library list that follows are allocated from
  // perm_pool.
  ctx->release_groups = SHLIST_NEW(storage, ctx->perm_pool);
  // With null paths the list starts with the types library alone.
  OB_SET_LIBLIST(ctx, nullptr, 0);
  ob_group_init(ctx);
  ob_reset_type_work();
  ot_evalstack_clear(ctx);
  return ctx;
}

// Takes the context down in dependency order: library nodes and their groups, then the typedef
// group, the group table, the evaluation stack, the pools and last the context.
void OB_MGR_TERMINATE(ObContext* ctx) {
  if (!ctx) return;
  // The library list goes while the group table still stands, since freeing a node drops its
  // groups through that table.
  ob_free_liblist(ctx, ctx->liblist, ctx->group_table);
  ctx->liblist = nullptr;
  // ob_free_lib_node leaves an entry with the typedef lock in the table, so that group is dropped
  // separately here, before the table goes.
  ObGroupEntry* types = ob_entry_of(ctx, ctx->typedef_group_id);
  if (types && types->name && (ctx->typedef_group || types->lock == OB_LOCK_TYPEDEF))
    ob_drop_group_entry(ctx, ctx->group_table, ctx->typedef_group_id);
  ctx->typedef_group = nullptr;
  ob_free_group_table(ctx);
  ot_evalstack_free(ctx);
  ob_free_subpool(ctx, ctx->temp_pool);
  ob_free_subpool(ctx, ctx->perm_pool);
  ob_free_subpool(ctx, ctx->client_pool);
  ob_free_subpool(ctx, ctx->result_pool);
  // The context goes last, because the calls above still read its storage and pool fields.
  KVSTG_FREE(ctx->storage, ctx);
}

void OB_MGR_RESTART(ObContext* ctx) {
  // Before OB_SET_RUNTIME_THIS has attached an engine there is nothing to restart, and the call
  // does nothing.
  if (ctx->engine) ctx->engine->halted = 0;
}

void OB_SET_RUNTIME_THIS(ObContext* ctx, RtEngineContext* engine) { ctx->engine = engine; }

uint16_t OB_GET_MODE(ObContext* ctx) { return ctx->mode; }

// Returns the mode that was in force, so a caller can put it back later with a second call.
uint16_t OB_SET_MODE(ObContext* ctx, uint16_t mode) {
  uint16_t old_mode = ctx->mode;
  if (ob_mode_drops_caches(old_mode, mode)) ob_clear_liblist_caches(ctx);
  ctx->mode = mode;
  return old_mode;
}

// The flag already stored picks the branch, not the argument. From develop mode with runtime 0, a
// call with 1 gives OB_MODE_RUN_DEV; a following call with 0 clears the caches and returns to
// OB_MODE_DEVELOP. The run-exe and debug modes are kept.
uint16_t OB_SET_RUNTIME(ObContext* ctx, uint16_t flag) {
  if (ctx->runtime) {
    // Cleared explicitly because OB_SET_MODE drops the caches only around the no-windows and debug
    // modes; the step from OB_MODE_RUN_DEV back to develop would leave them.
    if (ctx->mode != OB_MODE_DEBUG) ob_clear_liblist_caches(ctx);
    if (ctx->mode != OB_MODE_RUN_EXE && ctx->mode != OB_MODE_DEBUG) OB_SET_MODE(ctx, OB_MODE_DEVELOP);
  } else if (ctx->mode == OB_MODE_DEVELOP) {
    OB_SET_MODE(ctx, OB_MODE_RUN_DEV);
  }
  ctx->runtime = flag;
  return flag;
}

ShList* OB_GET_LINK_ERROR_LIST(ObContext* ctx) { return ctx->link_errors; }

void OB_FREE_LINK_ERROR_LIST(ObContext* ctx) {
  if (!ctx->link_errors) return;
  // A list obtained from OB_GET_LINK_ERROR_LIST is invalid after this; the null set below makes a
  // repeated call harmless.
  SHLIST_DELETEFREE(ctx->link_errors);
  ctx->link_errors = nullptr;
}

void OB_FREE_MEMORY(ObContext* ctx, void* block) {
  if (block) KVSTG_FREE(ctx->storage, block);
}

// The top bit of slot chooses the table and the low 15 bits the entry: 0x8003 is entry 3 of the
// group's own table, 0x0003 is entry 3 of the current routine's table. The group argument matters
// only in the first case.
uint16_t OB_OBJECT_REFERENCE_COUNT(ObContext* ctx, int16_t group, int16_t slot) {
  ObComplexTable* table = nullptr;
  if ((uint16_t)slot & OB_SLOT_GROUP_LEVEL) {
    ctx->status = OB_OK;
    ObGroup* rec = ob_group_by_id(ctx, group);
    table = rec ? rec->complex : nullptr;
  } else if (ctx->current_routine) {
    table = ctx->current_routine->complex;
  }
  uint16_t index = (uint16_t)slot & 0x7FFFu;
  // A missing table, an index out of range, a free entry and an entry of another form all give 0,
  // so 0 does not tell an unreferenced instance from no instance.
  if (!table || !table->entries || index >= table->capacity) return 0;
  ObComplexEntry* entry = &table->entries[index];
  if (!(entry->flags & OB_COMPLEX_INUSE)) return 0;
  // The form has to be checked before body is read as inst below, since refs has a meaning for
  // instances only.
  if (((entry->flags & OB_COMPLEX_FORM_MASK) >> OB_COMPLEX_FORM_SHIFT) != OB_FORM_INSTANCE) return 0;
  return SHLIST_GET_COUNT(entry->body.inst.refs);
}

uint16_t OB_GET_CLASS_ENTRY_SIZE(void) { return (uint16_t)sizeof(ObClassEntry); }

// Empties the evaluation stack by moving top back to base; the values left above base are not
// released one by one here.
void ob_run_begin(ObContext* ctx) { ctx->evalstack.top = ctx->evalstack.base; }

void ob_run_end(ObContext* ctx) { ob_reset_locked_groups(ctx); }

// ---------------------------------------------------------------- groups by id

ObGroup* ob_group_by_id(ObContext* ctx, int16_t group_id) {
  if (group_id == OB_NO_GROUP) return nullptr;
  ObGroupEntry* entry = ob_entry_of(ctx, group_id);
  if (!entry) return nullptr;
  // A group known by its header only is not enough for callers that want its tables, so that case
  // goes to OB_GROUP_DATA_SRCH, as does an entry with no group yet.
  if (entry->group && entry->access != OB_ACCESS_HEADER) return entry->group;
  return OB_GROUP_DATA_SRCH(ctx, group_id);
}

void ob_group_init(ObContext* ctx) { ctx->symkey = OB_LOOKSYM_KEYFUNC; }

// Frees the table itself, not the groups its entries point to, so those have to be dropped
// earlier. With the count at 0, ob_entry_of answers null for any id.
void ob_free_group_table(ObContext* ctx) {
  if (ctx->group_table) KVSTG_FREE(ctx->storage, ctx->group_table);
  ctx->group_table = nullptr;
  ctx->group_count = 0;
}

uint16_t OB_IS_GROUP_LOCKED(ObContext* ctx, int16_t group_id) {
  ObGroupEntry* entry = ob_entry_of(ctx, group_id);
  // The typedef lock does not count as locked here; OB_SET_LIBLIST relies on this answer when it
  // decides whether a recorded library may go.
  return entry && (entry->lock == OB_LOCK_READ || entry->lock == OB_LOCK_WRITE);
}

}  // extern "C"


// ---------------------------------------------------------------- value cells and field accessors

namespace {

// Writing a field marks the instance's group modified (none for group -1).
void objapi_mark_modified(ObContext* ctx, int16_t group) {
  ctx->status = OB_OK;
  if (group == OB_NO_GROUP) return;
  if (ObGroup* rec = ob_group_by_id(ctx, group)) rec->modified = 1;
}

// The cell of a field to write; the status word cleared and the group
// marked modified when there is one.
OtValue* objapi_field_for_set(ObContext* ctx, int16_t slot, int16_t group, uint16_t field) {
  // The setters take slot before group, while OB_GET_FIELD_DATA takes group before slot. Both are
  // int16_t, so the compiler would not notice a swap.
  OtValue* cell = OB_GET_FIELD_DATA(ctx, group, slot, field);
  ctx->status = OB_OK;
  // The group is marked only when the field was found; a null cell is passed on, and the store
  // helpers then do nothing.
  if (cell) objapi_mark_modified(ctx, group);
  return cell;
}

void objapi_store16(OtValue* cell, uint16_t v) {
  if (!cell) return;
  // Writes the first 16-bit half and leaves the other half of the data as it was; the 16-bit
  // getters read just this half.
  cell->data.w[0] = v;
  // A stored value makes the field non-null, so the flag has to go along with the write.
  cell->flags &= (uint16_t)~OT_FLAG_NULL;
}

void objapi_store32(OtValue* cell, uint32_t v) {
  if (!cell) return;
  cell->data.u32 = v;
  cell->flags &= (uint16_t)~OT_FLAG_NULL;
}

void objapi_store_ptr(ObContext* ctx, OtValue* cell, void* ptr) {
  if (!cell) return;
  // The old value is released first, while the flags still describe its kind; after the next line
  // the cell would claim to be a plain pointer.
  OT_FREE_VAL_PTR(ctx, cell);
  // Only the kind and null bits change; the cell's other flags survive.
  cell->flags = (uint16_t)((cell->flags & ~(OT_FLAG_KIND_MASK | OT_FLAG_NULL)) | OT_KIND_FLAGS(OT_KIND_POINTER));
  cell->data.ptr = ptr;
}

// Assigns an instance reference into a field of the instance (group, slot),
// recording the place: an instance variable of a script (bit 9) or a field.
void objapi_store_obinst(ObContext* ctx, int16_t slot, int16_t group, OtValue* cell, uint16_t field,
                         ObInstId ref) {
  if (!cell) return;
  // Zeroed first, so the members of the place that are not set below have a defined value.
  ObInstanceRef place;
  memset(&place, 0, sizeof place);
  place.place = (cell->flags & OT_FLAG_INSTVAR) ? 3 : 0;
  place.class_or_group = (uint16_t)group;
  place.routine_or_slot = (uint16_t)slot;
  place.symbol = field;
  // The reference is wrapped in a temporary value of the cell's own type, and ot_assign_obinst_ref
  // does the assignment; the cell is not written directly as in the plain stores.
  OtValue value;
  value.flags = OT_FLAGS_INSTREF;
  value.type = cell->type;
  value.data.u32 = ref;
  ot_assign_obinst_ref(ctx, cell, &place, &value);
}

// The item storage of the array that an array cell names (group -1: the
// group of the instance holding the cell); its group and slot out.
void* objapi_array_storage(ObContext* ctx, const OtValue* cell, int16_t group, uint32_t* count,
                           int16_t* array_group, int16_t* array_slot) {
  // An array cell holds a group in its first half and a slot in its second. A cell with (-1, 5)
  // inside an instance of group 12 names slot 5 of group 12; with (7, 5) it names group 7.
  int16_t g = cell->data.s[0] == OB_NO_GROUP ? group : cell->data.s[0];
  if (array_group) *array_group = g;
  if (array_slot) *array_slot = cell->data.s[1];
  return ob_get_array_data(ctx, g, cell->data.s[1], count, 0);
}

// Cell n of field data the caller holds; the group is marked modified.
OtValue* objapi_put_cell(ObContext* ctx, int16_t group, OtValue* fields, uint16_t n) {
  // Marks the group before looking at fields, so it is marked even when fields is null. The index
  // n is not checked against a field count; the caller must keep it in range.
  objapi_mark_modified(ctx, group);
  return fields ? fields + n : nullptr;
}

void* objapi_ptr_of(ObContext* ctx, OtValue* cell, int16_t group) {
  if (!cell) return nullptr;
  // A cell with the complex flag holds an array's group and slot, not an address, so its item
  // storage is returned in place of a pointer value.
  if (cell->flags & OT_FLAG_COMPLEX) return objapi_array_storage(ctx, cell, group, nullptr, nullptr, nullptr);
  return (void*)(uintptr_t)ot_get_valptr_of_group(ctx, group, cell);
}

}  // namespace

extern "C" {

int16_t OB_GET_INT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field) {
  OtValue* cell = OB_GET_FIELD_DATA(ctx, group, slot, field);
  // A field that is not found reads as 0, the same as a stored 0, and the null flag is not
  // consulted. The other numeric getters follow the same rule.
  return cell ? cell->data.s[0] : 0;
}

uint16_t OB_GET_UINT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field) {
  OtValue* cell = OB_GET_FIELD_DATA(ctx, group, slot, field);
  return cell ? cell->data.w[0] : 0;
}

uint16_t OB_GET_ID_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field) {
  return OB_GET_UINT_FIELD(ctx, slot, group, field);
}

int32_t OB_GET_LONG_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field) {
  OtValue* cell = OB_GET_FIELD_DATA(ctx, group, slot, field);
  return cell ? cell->data.i32 : 0;
}

uint32_t OB_GET_ULONG_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field) {
  OtValue* cell = OB_GET_FIELD_DATA(ctx, group, slot, field);
  return cell ? cell->data.u32 : 0;
}

// Copies the four raw bytes of the value into out4 without converting them; a field that is not
// found gives four zero bytes.
void* OB_GET_FLOAT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, void* out4) {
  OtValue* cell = OB_GET_FIELD_DATA(ctx, group, slot, field);
  uint32_t bits = cell ? cell->data.u32 : 0;
  memcpy(out4, &bits, 4);
  return out4;
}

void* OB_GET_OBINST_FIELD(ObContext* ctx, ObInstId inst, uint16_t field, void* out4) {
  OtValue* cell = OB_GET_FIELD_DATA(ctx, OB_INST_GROUP(inst), OB_INST_SLOT(inst), field);
  // The fallback is the id with no group and slot -1, because an id of 0 would name slot 0 of
  // group 0.
  uint32_t ref = cell ? cell->data.u32 : OB_INST_ID(OB_NO_GROUP, -1);
  memcpy(out4, &ref, 4);
  return out4;
}

void* OB_GET_PTR_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field) {
  return objapi_ptr_of(ctx, OB_GET_FIELD_DATA(ctx, group, slot, field), group);
}

void* OB_GET_PTR_VALUE(ObContext* ctx, OtValue* cell, int16_t group) { return objapi_ptr_of(ctx, cell, group); }

void* OB_GET_ARRAY_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, uint32_t* out_count) {
  // On this return and the next one out_count is left unwritten and the current array stays as it
  // was, so the caller must look at the result first.
  if ((uint16_t)slot == OT_NO_SLOT) return nullptr;
  OtValue* cell = OB_GET_FIELD_DATA(ctx, group, slot, field);
  if (!cell) return nullptr;
  int16_t array_group, array_slot;
  void* storage = objapi_array_storage(ctx, cell, group, out_count, &array_group, &array_slot);
  // OB_ARRAY_ITEM reads this group when it sets up an item, so a second array fetched in between
  // changes the group that items of the first one get.
  ctx->current_array_group = array_group;
  ctx->current_array_slot = array_slot;
  return storage;
}

OtValue* OB_ARRAY_ITEM(ObContext* ctx, void* storage, uint32_t i) {
  if (!storage || i == 0) return nullptr;
  // Items count from 1 and follow a 4-byte head, 8 bytes each: item 1 is at offset 4, item 3 at 4
  // + 8 * 2 = 20. The index is not compared with the array's count, so the caller keeps it within
  // out_count.
  OtValue* item = (OtValue*)((uint8_t*)storage + 4 + 8 * (uint64_t)(i - 1));
  // A set flag marks an item that has not been touched yet; once it is cleared, later calls return
  // here without further setup.
  if (!(item->flags & OT_FLAG_INUSE)) return item;
  // First use of the item.
  if (OT_VALUE_KIND(item) == OT_KIND_INSTREF && item->data.s[0] == OB_NO_GROUP)
    item->data.s[0] = ctx->current_array_group;
  if (ot_value_category(ctx, item) == 1) {
    // The status is reset before the group lookup whose result the default value is built from.
    ctx->status = OB_OK;
    ot_init_default_value(ctx, item, ob_group_by_id(ctx, ctx->current_array_group), ctx->result_pool);
  }
  // Cleared last, after the setup, which therefore runs once for an item.
  item->flags &= (uint16_t)~OT_FLAG_INUSE;
  return item;
}

// Goes through OB_ARRAY_ITEM, so an item reached this way also gets its first-use setup. When the
// result is null, out_type is not written.
void* OB_ARRAY_INDEX(ObContext* ctx, void* storage, uint32_t i, uint16_t* out_type) {
  OtValue* item = OB_ARRAY_ITEM(ctx, storage, i);
  if (!item) return nullptr;
  if (out_type) *out_type = item->type;
  return &item->data;
}

void OB_SET_INT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, int16_t v) {
  // The cast keeps the bits: -1 is stored as 0xFFFF, and OB_GET_INT_FIELD reads it back as -1
  // through the signed half.
  objapi_store16(objapi_field_for_set(ctx, slot, group, field), (uint16_t)v);
}

void OB_SET_UINT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, uint16_t v) {
  objapi_store16(objapi_field_for_set(ctx, slot, group, field), v);
}

void OB_SET_ID_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, uint16_t v) {
  objapi_store16(objapi_field_for_set(ctx, slot, group, field), v);
}

void OB_SET_LONG_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, int32_t v) {
  objapi_store32(objapi_field_for_set(ctx, slot, group, field), (uint32_t)v);
}

void OB_SET_ULONG_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, uint32_t v) {
  objapi_store32(objapi_field_for_set(ctx, slot, group, field), v);
}

// The value arrives as the float's four bytes in an integer and is stored unconverted, matching
// what OB_GET_FLOAT_FIELD copies out.
void OB_SET_FLOAT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, uint32_t v) {
  objapi_store32(objapi_field_for_set(ctx, slot, group, field), v);
}

void OB_SET_PTR_FIELD(ObContext* ctx, ObInstId inst, uint16_t field, void* ptr) {
  objapi_store_ptr(ctx, objapi_field_for_set(ctx, OB_INST_SLOT(inst), OB_INST_GROUP(inst), field), ptr);
}

void OB_SET_OBINST_FIELD(ObContext* ctx, ObInstId inst, uint16_t field, ObInstId ref) {
  int16_t slot = OB_INST_SLOT(inst), group = OB_INST_GROUP(inst);
  // The field number is used twice: to find the cell, and to record the place from which the
  // instance is referenced.
  objapi_store_obinst(ctx, slot, group, objapi_field_for_set(ctx, slot, group, field), field, ref);
}

// The put functions work on field data the caller already holds, so there is no field lookup. The
// unnamed slot is not used; the group is needed to mark it modified.
void OB_PUT_INT_FIELD(ObContext* ctx, int16_t, int16_t group, OtValue* fields, uint16_t n, int16_t v) {
  objapi_store16(objapi_put_cell(ctx, group, fields, n), (uint16_t)v);
}

void OB_PUT_UINT_FIELD(ObContext* ctx, int16_t, int16_t group, OtValue* fields, uint16_t n, uint16_t v) {
  objapi_store16(objapi_put_cell(ctx, group, fields, n), v);
}

void OB_PUT_LONG_FIELD(ObContext* ctx, int16_t, int16_t group, OtValue* fields, uint16_t n, int32_t v) {
  objapi_store32(objapi_put_cell(ctx, group, fields, n), (uint32_t)v);
}

void OB_PUT_ULONG_FIELD(ObContext* ctx, int16_t, int16_t group, OtValue* fields, uint16_t n, uint32_t v) {
  objapi_store32(objapi_put_cell(ctx, group, fields, n), v);
}

void OB_PUT_FLOAT_FIELD(ObContext* ctx, int16_t, int16_t group, OtValue* fields, uint16_t n, uint32_t v) {
  objapi_store32(objapi_put_cell(ctx, group, fields, n), v);
}

void OB_PUT_PTR_FIELD(ObContext* ctx, int16_t, int16_t group, OtValue* fields, uint16_t n, void* ptr) {
  objapi_store_ptr(ctx, objapi_put_cell(ctx, group, fields, n), ptr);
}

// Unlike in the other put functions the slot is used here, since the recorded place names the
// instance that holds the reference.
void OB_PUT_OBINST_FIELD(ObContext* ctx, int16_t slot, int16_t group, OtValue* fields, uint16_t n, ObInstId ref) {
  objapi_store_obinst(ctx, slot, group, objapi_put_cell(ctx, group, fields, n), n, ref);
}

void OB_CLEAR_KOLVOBJ(RtEngineContext* engine, int16_t slot, int16_t group, uint16_t field) {
  ObContext* ctx = engine ? engine->ob : nullptr;
  if (!ctx) return;
  OtValue* cell = OB_GET_FIELD_DATA(ctx, group, slot, field);
  // The kind is tested before the data is read as a reference; for another kind the same bytes
  // would be taken for a group and a slot.
  if (!cell || OT_VALUE_KIND(cell) != OT_KIND_INSTREF || cell->data.w[1] == OT_NO_SLOT) return;
  // Only a referenced structure gives up its slot; instances of other system classes are left
  // alone.
  if (OB_GET_OBINST_SYSTEM_CLASS(ctx, cell->data.u32) == OB_SYSCLS_STRUCTURE)
    ob_complex_freeslot(ctx, cell->data.s[1], cell->data.s[0]);
}

// Does the same for an instance named directly, without going through a field that refers to it.
void OB_CLEAR_KOLVOBJ_SLOTS(ObContext* ctx, int16_t slot, int16_t group) {
  if (OB_GET_OBINST_SYSTEM_CLASS(ctx, OB_INST_ID(group, slot)) == OB_SYSCLS_STRUCTURE)
    ob_complex_freeslot(ctx, slot, group);
}

void ob_init_value_cell(OtValue* cell, uint16_t type, uint16_t flags) {
  // The flags have to be set before the switch, which reads the kind from them.
  cell->flags = flags;
  cell->type = type;
  cell->data.u32 = 0;
  switch (OT_VALUE_KIND(cell)) {
    case OT_KIND_NONE:
    // These kinds start with 0xFFFF in the first half and 0 in the second. An instance reference
    // starts with both halves 0xFFFF, that is group -1 and slot -1, and the remaining kinds stay
    // 0.
    case OT_KIND_INT16B: cell->data.w[0] = 0xFFFFu; break;
    case OT_KIND_INSTREF: cell->data.u32 = 0xFFFFFFFFu; break;
    default: break;
  }
}

void ob_set_obinst_cell(OtValue* cell, int16_t slot, int16_t group, uint16_t flags, uint16_t type,
                        uint16_t group_level) {
  // The caller's kind bits are replaced, so whatever kind flags carries, the cell ends as an
  // instance reference.
  cell->flags = (uint16_t)((flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(OT_KIND_INSTREF));
  cell->type = type;
  uint16_t s = (uint16_t)slot;
  // OT_NO_SLOT passes through unchanged, since masking could turn it into an ordinary slot number.
  // Otherwise group_level sets or clears the top bit: slot 5 becomes 0x8005 with it, and 0x8005
  // becomes 5 without it.
  if (s != OT_NO_SLOT) s = group_level ? (uint16_t)(s | OB_SLOT_GROUP_LEVEL) : (uint16_t)(s & 0x7FFFu);
  cell->data.w[0] = (uint16_t)group;
  cell->data.w[1] = s;
}

}  // extern "C"
