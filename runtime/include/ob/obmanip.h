// obmanip: the class API on group ids: declare, find, name, delete and rename
// classes, their parents and enclosing classes, inheritance tests, and the
// events bound to system events.  Names are lower-cased (A-Z) first.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Works on a class hierarchy through ids: most calls address a class by its class id together with
// a group id, so the two must be kept as a pair. Declaring and looking up start from a name and
// give an ObClassHandle, as do the steps to the parent and the enclosing class. Event calls add
// the event's name to that pair, and the token calls lead from a name to a token and from a token
// to an event id.
ObClassHandle OB_CLASS_DECLARE(ObContext* ctx, int16_t group, const char* name, uint16_t parent,
                               uint16_t enclosing);
// Takes the parent as a class id with its own group id, so the parent can be given in another
// group than the new class.
ObClassHandle OB_CLASS_DECLARE_INH(ObContext* ctx, int16_t group, const char* name, uint16_t parent,
                                   int16_t parent_group, uint16_t enclosing);
ObClassHandle OB_CLASS_REFERENCE(ObContext* ctx, int16_t group, const char* name);
const char* OB_CLASS_NAME(ObContext* ctx, uint16_t class_id, int16_t group);
const char* OB_GET_TYPE_NAME(ObContext* ctx, OtValue* cell);
void OB_CLASS_DELETE(ObContext* ctx, uint16_t class_id, int16_t group);
uint16_t OB_CLASS_RENAME(ObContext* ctx, uint16_t class_id, int16_t group, const char* new_name);
ObClassHandle OB_GET_PARENT_CLASS(ObContext* ctx, uint16_t class_id, int16_t group);
ObClassHandle OB_GET_WITHIN_CLASS(ObContext* ctx, uint16_t class_id, int16_t group);
uint16_t OB_IS_INH_FROM_USER_CLASS(ObContext* ctx, uint16_t class_id, int16_t group);
uint16_t OB_IS_CLASS_INHERITED(ObContext* ctx, uint16_t class_id, int16_t group);
uint16_t OB_NEW_EVENT(ObContext* ctx, uint16_t class_id, int16_t group, const char* event,
                      const char* system_event);
uint16_t OB_DELETE_EVENT(ObContext* ctx, uint16_t class_id, int16_t group, const char* event);
uint16_t OB_MODIFY_EVENT(ObContext* ctx, uint16_t class_id, int16_t group, const char* event,
                         const char* system_event);
int16_t OB_GET_EVENT_TOKEN_ID(ObContext* ctx, uint16_t class_id, int16_t group, const char* event);
int16_t OB_GET_EVENT_ID_FROM_TOKEN(ObContext* ctx, uint16_t class_id, int16_t group, int16_t token);
ObClassHandle OB_GET_SEC_CLASS_ANCESTOR(ObContext* ctx, uint16_t class_id, int16_t group);
// Takes the group record itself instead of a group id, so the caller must have resolved the group
// first.
uint16_t ob_rename_type_slot(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* new_name);

#ifdef __cplusplus
}
#endif
