// obfuncs: function declarations of classes (ObFuncDecl, collected in a
// library-wide work table and committed to the class), overload search and
// function references.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

// args points to count consecutive ObFormalArg records, whereas OB_TYPE_FUNC_REF takes an array of
// pointers to its actuals.
uint16_t OB_TYPE_FUNC_DECL(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                           uint16_t return_type, uint16_t symbol, ObFormalArg* args, uint16_t count,
                           uint16_t kind, const char* library, const char* alias, uint16_t builtin,
                           uint16_t origin, uint16_t access, uint16_t flag, uint16_t* status);
// Neither group nor class is passed, so index alone has to identify the declaration.
void OB_UPDATE_FUNC_MOD_ID(ObContext* ctx, uint16_t index, uint16_t symbol);
uint16_t OB_TYPE_PROCESS_FUNCS(ObContext* ctx, ObGroup* group, uint16_t class_id);
uint16_t OB_TYPE_REPROCESS_FUNCS(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                                 uint16_t skip);
uint16_t ob_type_func_delete(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name);
// group and class_id are passed by address, so a caller that still needs its starting class must
// keep a copy.
uint16_t OB_TYPE_FUNC_REF(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name,
                          uint16_t calling, ObActualArg** actuals, uint16_t count, uint16_t* return_type,
                          uint16_t* kind, const char** library, uint16_t* index, uint16_t* error);
// No actual arguments come in, so overloads cannot be told apart here; the formal list and its
// length go out through args and count.
uint16_t ob_type_nonov_func_ref(ObContext* ctx, ObGroup** group, uint16_t* class_id, const char* name,
                                uint16_t* return_type, ObFormalArg** args, uint16_t* count);
uint16_t OB_FUNC_OVERLOAD_SEARCH(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                                 uint16_t return_type, ObFormalArg* args, uint16_t count);
// Class ids are paired with their group on both sides, target and caller.
uint16_t OB_GET_FUNC_ACCESS_TYPE(ObContext* ctx, ObGroup* group, uint16_t class_id, ObGroup* caller_group,
                                 uint16_t caller_class);
uint16_t OB_FUNCREF_ERROR_UPGRADE(ObContext* ctx, uint16_t current, uint16_t next);
// Release the returned record with OB_DEL_FUNCCALL_INFO.
ObFuncCallInfo* OB_FUNC_SEARCH(ObContext* ctx, const char* name, uint16_t* arg_types, uint16_t count,
                               uint16_t* return_type, uint16_t* error);
void OB_DEL_FUNCCALL_INFO(ObContext* ctx, ObFuncCallInfo* info);
ObFuncNameEntry* ob_type_func_names(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count,
                                    uint16_t* error);
// Parameter order differs from OB_GET_TYPEFUNC: class_id and index come before the context.
uint16_t ob_resolve_func_script(uint16_t* class_id, uint16_t index, ObContext* ctx, ObGroup** group);
ObFuncListEntry* OB_GET_TYPEFUNC(ObContext* ctx, ObGroup** group, uint16_t* class_id, uint16_t index);
uint16_t ob_listed_func_id(ObClassEntry* entry, uint16_t n);
uint16_t ob_listed_func_pos(ObClassEntry* entry, uint16_t n);
int16_t ob_func_decls_write(ObContext* ctx, ObClassEntry* entry, uint16_t count);
// The caller supplies count, so it must be known beforehand and match what ob_func_decls_write was
// given; a mismatch would shift later reads from the sequential entry buffer.
int16_t ob_func_decls_read(ObContext* ctx, ObClassEntry* entry, uint16_t count, StgPoolId pool);
// Takes no context because the work table is library-wide, so declarations being collected for any
// context are affected.
void ob_clear_func_work(void);
void ob_reset_func_work(void);

#ifdef __cplusplus
}
#endif
