// typedefs: the type-definition module: a group's typedef (class slots,
// type records, class entries), the declaration and lookup of types, and the
// typedef section of an object entry.
//
// Stored typedef section: 0 entry count c, 2 body count b, the constant pool,
// the class-slot set, the enumeration-value set, c type records, b bodies,
// then per entry in use: its class part (kind 0: function and event routine
// lists, stored function- and event-script tables, routine-name set, field
// set, image cells, indirect-attribute functions, own events, function
// declarations) or its value array (kind 1).
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

ObTypedef* ob_init_typedef(ObContext* ctx, uint16_t type_step, uint16_t enum_step, StgPoolId pool);
ObTypeDescriptor* ob_init_type_descript(ObContext* ctx, uint16_t step, StgPoolId pool);
uint16_t ob_add_type_descript(ObContext* ctx, ObGroup* group, uint16_t kind, uint16_t class_id);
uint16_t OB_TYPE_DECLARE(ObContext* ctx, ObGroup* group, const char* name, uint16_t space, uint16_t kind,
                         uint16_t parent, uint16_t enclosing, uint16_t* status);
uint16_t ob_inherited_type_declare(ObContext* ctx, ObGroup* group, const char* name, uint16_t space,
                                   uint16_t nested_id, uint16_t primary_id, uint16_t* status);
uint16_t ob_indirect_type_declare(ObContext* ctx, ObGroup* group, const char* name, uint16_t glbsym,
                                  uint16_t* status);
uint16_t OB_TYPE_REFERENCE(ObContext* ctx, ObGroup* group, const char* name);
uint16_t ob_type_ref_in_ancestors(ObContext* ctx, ObGroup** group, uint16_t class_id, const char* name);
ObClassEntry* OB_GET_CLASS_ENTRY(ObContext* ctx, ObGroup** group, uint16_t class_id);
uint16_t OB_IS_CLASS_INDIRECT(ObContext* ctx, ObGroup* group, uint16_t class_id);
uint16_t OB_GET_NESTED_CLASS(ObContext* ctx, ObGroup* group, uint16_t class_id);
ObRoutineEntry* ob_get_routine_entry(ObClassEntry* entry, uint16_t routine_id, uint16_t* event);
void* ob_typedef_const_ptr(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t offset);
void ob_set_class_source(ObContext* ctx, ObGroup* group, uint16_t class_id, char* text, uint16_t length);
char* ob_get_class_source(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* length);
void OB_TYPE_INIT_PROCESS(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t enumeration);
void OB_TYPE_DECL_PROCESS(ObContext* ctx, ObGroup* group, uint16_t class_id);
const char* OB_GET_FIRST_TYPE(ObContext* ctx, ObGroup* group, uint16_t* class_id, uint16_t* kind);
const char* OB_GET_NEXT_TYPE(ObContext* ctx, uint16_t* class_id, uint16_t* kind);
ObClassListEntry* ob_list_group_classes(ObContext* ctx, ObGroup* group, uint16_t* count);
void ob_type_delete(ObContext* ctx, ObGroup* group, uint16_t class_id);
void ob_del_type_descript(ObContext* ctx, ObTypedef* td, uint16_t index);
void ob_del_typedef(ObContext* ctx, ObTypedef* td);
// Resets the event, function and enumeration work tables (object-manager start).
void ob_reset_type_work(void);

// Typedef storage.
int16_t ob_typedef_write(ObContext* ctx, ObTypedef* td, ObGroup* group);
ObTypedef* ob_typedef_read(ObContext* ctx, uint16_t type_step, ObGroup* group, StgPoolId pool);
int16_t ob_write_class_entry(ObContext* ctx, ObClassEntry* entry, ObClassBody* body);
int16_t ob_read_class_entry(ObContext* ctx, ObClassEntry* entry, StgPoolId pool);
int16_t ob_read_enum_entries(ObContext* ctx, ObClassEntry* entry, StgPoolId pool);
uint16_t ob_build_typedef_tables(ObContext* ctx, ObGroup* group);
uint16_t ob_resolve_sec_class(ObContext* ctx, ObGroup* group, ObClassEntry* entry);

#ifdef __cplusplus
}
#endif
