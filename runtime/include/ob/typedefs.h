// typedefs: the type-definition module: a group's typedef (class slots,
// type records, class entries), the declaration and lookup of types, and the
// typedef section of an object entry.  Records and their layouts are in
// ob/obtyperecs.h.  The three arrays of the type descriptor grow by the
// typedef's step (10) and their byte sizes are 16-bit words: a class-entry
// array never passes 480 entries (134 bytes each); a declaration past it is
// refused with the context status 10.
//
// Stored typedef section (little-endian, nothing between the parts):
//
//   size        content
//   2           entry count c (class entries in use or freed)
//   2           full-class count b (body records), b <= c
//   variable    the typedef's constant pool (stored form of obconst.h)
//   variable    the class-slot set, then the enumeration-value set (oblksym.h)
//   8 x c       type records (when c > 0)
//   24 x b      body records (when c > 0 and b > 0); every kind-0 entry, freed
//               ones too, owns the next body in entry order
//   variable    per entry in use, in entry order:
//               kind 0, its class part:
//                 function routine list, event routine list (obroutin.h)
//                 4 x body word 9   stored function-script table {u16, u16}
//                 6 x body word 8   stored event-script table {u16, u16, u16}
//                 routine-name set, field set (oblksym.h)
//                 8 x body word 11  instance image cells
//                 12 x body word 10 indirect-attribute records {u32, u32, u16, u16}
//                 8 x body word 2   own event declarations {u32, u16, 2 raw}
//                 24 x body word 3  function declarations (obfuncs.h)
//               kind 1, its value array: 8 x word 2 {u32 name, s16 value, 2 raw}
//               other kinds: nothing
// A reader refuses c past 489 (the 16-bit class-entry array), b above c, a
// full class without a body record, and every table that the entry does not
// hold wholly.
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

// The longest chain of parents, enclosing classes or secondary slots that a
// walk follows; a longer chain (or one that loops) ends the walk as a failure.
#define OB_CHAIN_LIMIT 512u
// The slot a class id names in the group's own class-slot set (no
// resolution); null past the slot count or for a slot not in use.
ObLookupEntry* ob_typedef_slot(ObGroup* group, uint16_t class_id);
// Slot kind (bits 5-6): 0 own, 1 external, 2 secondary; 0xFFFF for a slot
// that never held a type.
uint16_t ob_typedef_slot_kind(const ObLookupEntry* slot);
// The class entry of an own or secondary slot of the group, null otherwise.
ObClassEntry* ob_typedef_slot_entry(ObGroup* group, const ObLookupEntry* slot);
// When the class id names an own slot of the group (a class the indirection
// leaves where it is): 1, with the slot's class entry in *entry (null when
// the slot has none) and the status OB_OK; 0 for any other slot.
uint16_t ob_typedef_own_class(ObContext* ctx, ObGroup* group, uint16_t class_id, ObClassEntry** entry);
// The name of class slot (low 14 bits of the id) in the group, null when none.
const char* ob_typedef_slot_name(ObContext* ctx, ObGroup* group, uint16_t class_id);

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
