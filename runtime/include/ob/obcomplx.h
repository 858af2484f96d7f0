// obcomplx: complex tables (the slot store of instances, arrays and structure
// values of a group or a routine; at most 2729 slots of 24 bytes) and the
// instance-reference lists that record every place referring to an instance.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

ObComplexTable* ob_init_complex(ObContext* ctx, uint16_t step, StgPoolId pool);
// Takes a free slot (searching from the hint, growing by the step up to 2729
// slots) and marks it in use; every taking advances the slot's generation
// (the entry's reserved word).  A full table raises run-time error 545 and
// gives 0xFFFF: no slot is handed out.
uint16_t ob_add_complex(ObContext* ctx, ObComplexTable* table);
OtValue* ob_complex_fill_instance(uint16_t slot, uint16_t kind, uint16_t field_count, OtValue* fields,
                                  int16_t owner_group, int16_t owner_slot, ObComplexTable* table);
void ob_complex_release_slot(ObContext* ctx, ObComplexEntry* entry);
void ob_complex_reset_slot(ObContext* ctx, ObComplexTable* table, uint16_t slot);
void ob_complex_release_runtime_slots(ObContext* ctx, ObComplexTable* table);
void ob_del_complex(ObContext* ctx, ObComplexTable* table);
void ob_complex_release_fields(ObContext* ctx, ObGroup* group, ObInstanceBody* body);
void ob_complex_freeslot(ObContext* ctx, int16_t slot, int16_t group_id);
void ob_release_idle_group(ObContext* ctx, int16_t group_id);
OtValue* ob_get_instance_data(uint16_t* field_count, ObContext* ctx, int16_t slot, int16_t group_id);
OtValue* OB_GET_INSTANCE_PTR(ObContext* ctx, int16_t group_id, int16_t slot);
// The cell of field n; null for a free slot or a field beyond the count.
OtValue* OB_GET_FIELD_DATA(ObContext* ctx, int16_t group_id, int16_t slot, uint16_t field);
ObComplexTable* ob_complex_copy(ObContext* ctx, ObComplexTable* table, StgPoolId pool);
void ob_del_complex_copy(ObContext* ctx, ObComplexTable* copy, ObGroup* group, uint16_t release_fields);
// The same for a routine activation: the blocks come from and go back to the
// storage's kept blocks (kvstg_alloc_kept / kvstg_keep).
ObComplexTable* ob_complex_copy_kept(ObContext* ctx, ObComplexTable* table, StgPoolId pool);
void ob_del_complex_copy_kept(ObContext* ctx, ObComplexTable* copy, ObGroup* group, uint16_t release_fields);
// The same two in a table record the caller has: the copy of table into
// copy (its entries a kept block), and the release of a copy's entries
// (given back) that leaves its record.
void ob_complex_copy_into_kept(ObContext* ctx, ObComplexTable* copy, const ObComplexTable* table, StgPoolId pool);
void ob_del_complex_entries_kept(ObContext* ctx, ObComplexTable* copy, ObGroup* group, uint16_t release_fields);
int16_t ob_complex_write(ObContext* ctx, ObComplexTable* table);
ObComplexTable* ob_complex_read(ObContext* ctx, uint16_t step, StgPoolId pool);

// Instance-reference lists.  A record of a place in an instance (kinds 0 and
// 3) carries the holding slot's generation in its group word (stamped on
// insertion), so that it never resolves to the slot's next owner.
// Records a place; the record is handed over (freed when the instance is
// not there).
void ob_insert_instance_ref(ObContext* ctx, int16_t slot, int16_t group_id, ObInstanceRef* record);
// Records a copy of a 16-byte place description (an OtLvalue or a record) in
// the pool of the instance's table; nothing for slot -1.
void ob_insert_instance_place(ObContext* ctx, int16_t slot, int16_t group_id, const void* place);
ObInstanceRef* ob_clear_instance_ref(ObContext* ctx, OtValue* cell);
void ob_clear_all_instance_refs(ObContext* ctx, int16_t slot, int16_t group_id);
void ob_trace_instance_ref(ObContext* ctx, ObInstanceRef* record, const char* verb);

#ifdef __cplusplus
}
#endif
