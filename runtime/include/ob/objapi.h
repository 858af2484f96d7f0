// objapi: the object-manager context and its modes, the value-cell field
// accessors, groups and group operations.  OB_MGR_INIT makes one ObContext
// per run context; every object-manager operation takes it first.  Modes and
// status codes are in ob/obcore.h; the context's layout too.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- context and modes ---
// A new context in mode 5, current instance (-1, -1), four sub-pools, the
// library list holding only kvtypes, an empty evaluation stack.
ObContext* OB_MGR_INIT(ShTraceContext* trace, StgContext* storage);
// Frees the library list, the system type group's entry, the group table, the
// evaluation stack, the four sub-pools, then the context.
void OB_MGR_TERMINATE(ObContext* ctx);
// Clears the halted flag of the linked engine context.
void OB_MGR_RESTART(ObContext* ctx);
// Links the engine context (called by RT_INIT).
void OB_SET_RUNTIME_THIS(ObContext* ctx, RtEngineContext* engine);
uint16_t OB_GET_MODE(ObContext* ctx);
// Stores the mode; drops the cached object-name lists when the mode changes
// into or out of 3, or out of 4.  Returns the previous mode.
uint16_t OB_SET_MODE(ObContext* ctx, uint16_t mode);
// Sets the run-time flag: a run that ends drops the name caches (not in mode
// 4) and returns to mode 5 (not from 2 or 4); a run that starts in mode 5
// goes to mode 0.  Returns the flag.
uint16_t OB_SET_RUNTIME(ObContext* ctx, uint16_t flag);
ShList* OB_GET_LINK_ERROR_LIST(ObContext* ctx);
// Frees every link-error record and the list; the field becomes null.
void OB_FREE_LINK_ERROR_LIST(ObContext* ctx);
// Frees a block that a query handed out; null is ignored.
void OB_FREE_MEMORY(ObContext* ctx, void* block);
// The reference count of the instance in that complex-table slot, 0 when the
// slot is not in use.
uint16_t OB_OBJECT_REFERENCE_COUNT(ObContext* ctx, int16_t group, int16_t slot);
// 134, the byte size of a class entry.
uint16_t OB_GET_CLASS_ENTRY_SIZE(void);
// Start of a run: empties the evaluation stack (top = base).
void ob_run_begin(ObContext* ctx);
// End of a run: restores the locked groups (ob_reset_locked_groups).
void ob_run_end(ObContext* ctx);

// --- value cells and field accessors ---
int16_t OB_GET_INT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field);
uint16_t OB_GET_UINT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field);
uint16_t OB_GET_ID_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field);
int32_t OB_GET_LONG_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field);
uint32_t OB_GET_ULONG_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field);
void* OB_GET_FLOAT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, void* out4);
void* OB_GET_OBINST_FIELD(ObContext* ctx, ObInstId inst, uint16_t field, void* out4);
void* OB_GET_PTR_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field);
void* OB_GET_PTR_VALUE(ObContext* ctx, OtValue* cell, int16_t group);
void* OB_GET_ARRAY_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field,
                         uint32_t* out_count);
OtValue* OB_ARRAY_ITEM(ObContext* ctx, void* storage, uint32_t i);
void* OB_ARRAY_INDEX(ObContext* ctx, void* storage, uint32_t i, uint16_t* out_type);
void OB_SET_INT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, int16_t v);
void OB_SET_UINT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, uint16_t v);
void OB_SET_ID_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, uint16_t v);
void OB_SET_LONG_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, int32_t v);
void OB_SET_ULONG_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, uint32_t v);
void OB_SET_FLOAT_FIELD(ObContext* ctx, int16_t slot, int16_t group, uint16_t field, uint32_t v);
void OB_SET_PTR_FIELD(ObContext* ctx, ObInstId inst, uint16_t field, void* ptr);
void OB_SET_OBINST_FIELD(ObContext* ctx, ObInstId inst, uint16_t field, ObInstId ref);
void OB_PUT_INT_FIELD(ObContext* ctx, int16_t slot, int16_t group, OtValue* fields, uint16_t n, int16_t v);
void OB_PUT_UINT_FIELD(ObContext* ctx, int16_t slot, int16_t group, OtValue* fields, uint16_t n, uint16_t v);
void OB_PUT_LONG_FIELD(ObContext* ctx, int16_t slot, int16_t group, OtValue* fields, uint16_t n, int32_t v);
void OB_PUT_ULONG_FIELD(ObContext* ctx, int16_t slot, int16_t group, OtValue* fields, uint16_t n, uint32_t v);
void OB_PUT_FLOAT_FIELD(ObContext* ctx, int16_t slot, int16_t group, OtValue* fields, uint16_t n, uint32_t v);
void OB_PUT_PTR_FIELD(ObContext* ctx, int16_t slot, int16_t group, OtValue* fields, uint16_t n, void* ptr);
void OB_PUT_OBINST_FIELD(ObContext* ctx, int16_t slot, int16_t group, OtValue* fields, uint16_t n, ObInstId ref);
void OB_CLEAR_KOLVOBJ(RtEngineContext* engine, int16_t slot, int16_t group, uint16_t field);
void OB_CLEAR_KOLVOBJ_SLOTS(ObContext* ctx, int16_t slot, int16_t group);
void ob_init_value_cell(OtValue* cell, uint16_t type, uint16_t flags);
void ob_set_obinst_cell(OtValue* cell, int16_t slot, int16_t group, uint16_t flags, uint16_t type,
                        uint16_t group_level);

// --- groups: records, loading on demand, locking and saving ---
ObGroup* OB_CREATE_GROUP_STRUCTURE(ObContext* ctx, const char* object_name);
void OB_DEL_GROUP_STRUCTURE(ObContext* ctx, ObGroup* group);
void ob_unload_group(ObContext* ctx, ObGroup* group);
int16_t ob_add_group(ObContext* ctx, ObGroup* group, const char* library, const char* entry,
                     uint16_t lock, uint16_t access, uint16_t source_loaded);
ObGroup* ob_new_group(ObContext* ctx, const char* library, const char* entry, uint16_t lock,
                      uint16_t access);
void ob_stamp_group(ObContext* ctx, ObGroup* group);
ObGroup* OB_GROUP_DATA_SRCH(ObContext* ctx, int16_t group_id);
// The declarations and source texts of the old group's own classes declared
// again in the new group (which may belong to another context: the context
// given is the new group's); 0 without a group.
uint16_t ob_copy_group_contents(ObContext* ctx, ObGroup* new_group, ObGroup* old_group);
ObGroup* ob_get_group_by_name(ObContext* ctx, const char* library, const char* entry);
ObGroup* ob_find_or_load_group(ObContext* ctx, const char* library, const char* entry,
                               uint16_t lock, uint16_t create);
ObGroup* ob_get_group_glbsym_by_id(ObContext* ctx, int16_t group_id);
ObGroup* ob_get_group_glbsym_by_name(ObContext* ctx, const char* library, const char* entry);
void OB_COPY_GROUP_SHRSYM_DATA(ObContext* ctx, ObGroup* group);
uint16_t OB_LOCK_GROUP(ObContext* ctx, int16_t group_id, uint16_t write);
uint16_t OB_UNLOCK_GROUP(ObContext* ctx, int16_t group_id);
uint16_t OB_IS_GROUP_LOCKED(ObContext* ctx, int16_t group_id);
uint16_t OB_IS_GROUP_WRITE_LOCKED(ObContext* ctx, int16_t group_id);
int16_t OB_IS_GROUP_IN_MEMORY(ObContext* ctx, const char* library, const char* entry);
uint16_t OB_GROUP_SAVE(ObContext* ctx, int16_t group_id, const char* library, uint32_t source_value);
// Stores the symbol hash-key function (OB_LOOKSYM_KEYFUNC) in the context.
void ob_group_init(ObContext* ctx);
void ob_free_group_table(ObContext* ctx);
// The group record of an id by the access rule: null for -1; the entry's
// record unless absent or header-only, else OB_GROUP_DATA_SRCH.
ObGroup* ob_group_by_id(ObContext* ctx, int16_t group_id);

// --- group operations ---
int16_t OB_GROUP_DECLARE(ObContext* ctx, const char* library, const char* object, uint16_t system_class);
int16_t OB_GROUP_REFERENCE(ObContext* ctx, const char* library, const char* object, uint16_t system_class);
void OB_OPEN_GROUP_ID(ObContext* ctx, int16_t group_id);
void OB_CLOSE_GROUP(ObContext* ctx);
uint16_t OB_OPEN_TYPEDEF_GROUP(ObContext* ctx, const char* library, const char* entry, uint16_t create);
void OB_CLOSE_TYPEDEF_GROUP(ObContext* ctx);
const char* OB_GET_GROUP_NAME(ObContext* ctx, int16_t group_id);
const char* OB_GET_GROUP_LIB(ObContext* ctx, int16_t group_id);
void OB_DELETE_GROUP(ObContext* ctx, int16_t group_id);
uint16_t OB_DELETE_GROUP_WITH_NAME(ObContext* ctx, const char* library, const char* object,
                                   uint16_t system_class);
uint16_t OB_COPY_GROUP_WITH_NAME(ObContext* ctx, const char* entry, const char* first, const char* second);
uint16_t OB_MOVE_GROUP_WITH_NAME(ObContext* ctx, const char* entry, const char* first, const char* second);
uint16_t OB_MOVE_GROUP(ObContext* ctx, int16_t group_id, const char* library);
uint16_t OB_RENAME_GROUP(ObContext* ctx, int16_t group_id, const char* object);
void OB_REPLACE_GROUP(ObContext* ctx, int16_t group_id, ObGroup* group);
void OB_RESTORE_GROUP(ObContext* ctx, int16_t group_id);
void OB_COPY_GROUP(ObContext* ctx, const char* library, const char* object, int16_t source_group);
void OB_SAVE_WORKING_GROUP(ObContext* ctx, int16_t group_id);
void OB_DELETE_WORKING_GROUP(ObContext* ctx);
void OB_RESTORE_WORKING_GROUP(ObContext* ctx);

#ifdef __cplusplus
}
#endif
