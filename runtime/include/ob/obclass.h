// obclass: class indirection: following external and secondary class slots
// to the group and class id that define a class, and making classes of other
// groups known in a group.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t OB_CLASS_INDIRECT(ObContext* ctx, ObGroup** group, uint16_t* class_id);
uint16_t OB_ADD_EXTERNAL_CLASS_REF(ObContext* ctx, const char* name, ObGroup* group, int16_t decl_group,
                                   uint16_t decl_class, uint16_t level, uint16_t* status);
uint16_t OB_GET_LOCAL_CLASS(ObContext* ctx, ObGroup* group, const char* name, uint16_t level,
                            uint16_t* status);
uint16_t OB_GET_PRIMARY_CLASS(ObContext* ctx, ObGroup** group, uint16_t class_id);
uint16_t OB_DECL_INDIRECT_SEC_CLASS(ObContext* ctx, ObGroup* group, const char* primary, const char* nested,
                                    uint16_t* status);
char* ob_make_sec_class_name(ObContext* ctx, const char* primary, const char* nested);
uint16_t ob_local_class_of(ObContext* ctx, ObGroup* group, int16_t decl_group, uint16_t decl_class,
                           uint16_t* status);
void OB_UPDATE_CLASS_REF(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t level, uint16_t flag);
void OB_UPDATE_GLOB_CLASS_INSTFLAG(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t flag);
uint16_t ob_report_class_chain_error(ObContext* ctx, ObGroup* group, uint16_t class_id);
uint16_t ob_set_inherited_field_types(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t parent);
uint16_t ob_redo_inherited_field_type(ObContext* ctx, const char* old_name, ObGroup* group,
                                      uint16_t enclosing);
// Declares in the group a full class of the name, nested in the enclosing
// class, whose parent is the secondary class primary`name; out status 0, 1
// when the secondary class cannot be made, or the instance image's build
// result.  The class id, 0xC000 when none was declared.
uint16_t ob_declare_actual_inherited_class(ObContext* ctx, ObGroup* group, const char* name,
                                           const char* primary, uint16_t enclosing, uint16_t* status);

#ifdef __cplusplus
}
#endif
