// obevents: event declarations of classes (ObEventDecl, collected in a
// library-wide work table), event references and event scripts (routine
// symbols "+" + the event name).
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Keeps the events of a class and ties them to the scripts that answer them. OB_TYPE_EVENT_DECL
// takes no class id: what it declares waits in the shared work table until ob_commit_event_decls
// names the class, so the declarations of two classes must not overlap. Scripts are looked up by
// name among the routine symbols of a class entry.
uint16_t OB_TYPE_EVENT_DECL(ObContext* ctx, ObGroup* group, const char* name, int16_t token);
uint16_t ob_type_event_add(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name, int16_t token);
uint16_t ob_type_event_delete(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name);
uint16_t ob_set_event_token(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name, int16_t token);
uint16_t OB_TYPE_EVENT_REF(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name, int16_t* token);
uint16_t ob_type_eventtoken_ref(ObContext* ctx, ObGroup* group, uint16_t class_id, int16_t token);
// Group and class go in by address and can come back naming another class, so a caller that still
// needs the starting pair must keep its own copy.
uint16_t OB_TYPE_EVENT_SCRIPT_SRCH(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name,
                                   uint16_t* found);
uint16_t ob_resolve_event_script(uint16_t* class_id, uint16_t event_index, uint16_t* flag, ObContext* ctx,
                                 ObGroup** group);
ObEventInfo* OB_GET_TYPE_EVENT_INFO(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count,
                                    uint16_t* error);
// Class id comes before group id here, the reverse of OB_CLASS_HANDLE; both are 16-bit integers,
// so swapped arguments still compile.
const char* ob_get_event_name(ObContext* ctx, uint16_t class_id, int16_t group, uint16_t event_index);
// Takes both ids in one word: class 0x8002 of group 3 is passed as 0x80020003.
uint16_t OB_HAS_EVENTS(ObContext* ctx, ObClassHandle cls);
uint16_t ob_add_event_script_symbol(ObContext* ctx, ObClassEntry* entry, const char* name, uint16_t* duplicate);
uint16_t ob_find_event_script(ObContext* ctx, ObClassEntry* entry, const char* name);
const char* ob_routine_name(uint16_t n, ObClassEntry* entry);
uint16_t ob_drop_event_script(ObContext* ctx, ObGroup* group, ObClassEntry* entry, uint16_t symbol);
void ob_clear_class_symbols(ObContext* ctx, ObClassEntry* entry);
void ob_commit_event_decls(ObContext* ctx, ObGroup* group, uint16_t class_id);
void ob_clear_event_work(void);
void ob_reset_event_work(void);

#ifdef __cplusplus
}
#endif
