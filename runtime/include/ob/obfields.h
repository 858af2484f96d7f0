// obfields: fields of classes (entries of the class's field set), the field
// list over the ancestor chain, and instance images.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Maintains the fields of a class and the values its instances start from. A field is declared
// under a name first; its initial value is then attached by symbol number, as a reference into a
// constant pool rather than as the data itself. Lookups by name give back the type of the field
// along with its position.
uint16_t OB_TYPE_FIELD_DECL(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                            uint16_t flags, uint16_t owner, uint16_t type, ObArrayDef* array,
                            uint16_t* instvar, uint16_t* status);
// One word serves for both sorts of type: below 0x4000 it is a value type, above that a class id,
// so 0x8002 means slot 2 of the application classes.
uint16_t ob_type_field_add(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                           uint16_t type);
// Gives no result; a caller that must know whether the field existed has to search for it
// beforehand.
void ob_type_field_delete(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name);
uint16_t ob_type_field_rename(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* old_name,
                              const char* new_name);
void OB_TYPE_FIELD_CLEAR_INSTVARS(ObContext* ctx, ObGroup* group, uint16_t class_id);
uint16_t OB_TYPE_FIELD_SEARCH(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                              uint16_t* type, uint16_t* field);
uint16_t OB_TYPE_FIELD_REF(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name,
                           ObGroup* asking_group, uint16_t asking_class, uint16_t* type, uint16_t* array,
                           uint16_t* symbol, uint16_t* status);
ObFieldInfo* OB_GET_TYPE_FIELD_INFO(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count,
                                    uint16_t* status);
uint16_t OB_BUILD_INSTANCE_IMAGE(ObContext* ctx, ObGroup* group, uint16_t class_id);
// The value must already lie in a constant pool: 0x80000010 refers to offset 16 of the group's
// pool. OB_SET_CONST answers 65535 when the pool has no room, so test for that before passing its
// result on.
void OB_SET_FIELD_INIT_VALUE(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t symbol,
                             ObConstRef ref);
OtValue* OB_GET_FIELD_INIT_VALUE(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t symbol);
uint16_t OB_CONVERT_FIELDS_TO_CONST(ObContext* ctx, ObGroup* group, uint16_t class_id);
ObConstRef OB_FIELD_DECL_INDATTR_FUNCS(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t symbol,
                                       void* records, uint16_t count);
void* OB_FIELD_GET_INDATTR_FUNCS(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t symbol,
                                 uint16_t* count);
// A class id counts only against its own type table, so the same number read against the target
// group can name a different class.
uint16_t ob_promote_class(ObContext* ctx, ObGroup* source, uint16_t class_id, ObGroup* target,
                          ShList* chain, uint16_t* status);
void ob_copy_field_array(ObContext* ctx, OtValue* cell, ObGroup* group, uint16_t keep);

#ifdef __cplusplus
}
#endif
