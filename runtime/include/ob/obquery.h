// obquery: information queries for tools: variables, fields, events,
// functions and their arguments (arrays in the client sub-pool unless said).
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Describes declared items as arrays of records, with the number of elements returned through the
// count pointer. The scope decides the key: local variables need the context alone, shared ones a
// group id, fields a class handle or an instance id. The calls that look up one name return a
// single record pointer and have no count. The function index calls return an index and fill a
// class handle, the two values that OB_GET_FUNC_INFO takes.
ObVarInfo* OB_GET_LOCAL_VAR_INFO(ObContext* ctx, uint16_t* count);
ObVarInfo* OB_GET_SHARED_VAR_INFO(ObContext* ctx, int16_t group, uint16_t shared, uint16_t global,
                                  uint16_t* count);
ObVarInfo* OB_GET_SHARED_VARS_OF_CLASS(ObContext* ctx, int16_t group, uint16_t shared, uint16_t global,
                                       uint16_t class_id, uint16_t* count);
ObVarInfo* OB_NAMED_GLOBAL_VAR_INFO(ObContext* ctx, const char* name);
ObVarInfo* OB_NAMED_SHARED_VAR_INFO(ObContext* ctx, const char* name, int16_t group);
ObVarInfo* OB_NAMED_LOCAL_VAR_INFO(ObContext* ctx, const char* name);
ObVarInfo* OB_GET_CLASS_FIELD_INFO(ObContext* ctx, ObClassHandle cls, uint16_t* count);
ObVarInfo* OB_GET_INSTANCE_FIELD_INFO(ObContext* ctx, ObClassHandle cls, uint16_t* count);
ObVarInfo* OB_GET_OBINST_FIELD_INFO(ObContext* ctx, ObInstId inst, uint16_t* count);
ObVarInfo* OB_NAMED_FIELD_INFO(ObContext* ctx, const char* name, ObInstId inst);
// The names are the return value and the types come back through a second array; the one count is
// the only length given for both.
const char** OB_FETCH_FIELDS_OF_CLASS(ObContext* ctx, ObClassHandle cls, uint16_t class_id, uint16_t filter,
                                      uint16_t** types, uint16_t* count);
const char** OB_GET_FIELDS_OF_CLASS(ObContext* ctx, ObClassHandle cls, uint16_t class_id, uint16_t** types,
                                    uint16_t* count);
ObEventInfo* OB_GET_CLASS_EVENT_INFO(ObContext* ctx, ObClassHandle cls, uint16_t* count);
// The returned array and arg_count describe the arguments; the other out parameters describe the
// function as a whole.
ObFuncArgInfo* OB_GET_FUNC_INFO(ObContext* ctx, ObClassHandle cls, uint16_t index, uint16_t* arg_count,
                                const char** name, const char** return_type, uint16_t* access,
                                const char** library, uint16_t* flag);
ObFuncArgInfo* OB_GET_FUNCARG_INFO(ObContext* ctx, ObClassHandle cls, uint16_t n, uint16_t* arg_count,
                                   const char** return_type, uint16_t* access);
const char** OB_GET_DLL_FUNC_NAMES(ObContext* ctx, uint16_t* count);
uint16_t OB_GET_GLOBAL_FUNC_INDEX(ObContext* ctx, const char* name, ObClassHandle* cls);
// Same result as OB_GET_GLOBAL_FUNC_INDEX, an index plus the class handle, but with the library
// given by the caller.
uint16_t OB_GET_FUNC_INDEX_IN_LIB(ObContext* ctx, const char* name, const char* library, ObClassHandle* cls);
void ob_settle_info_value(ObContext* ctx, OtValue* cell, ObGroup* group);

#ifdef __cplusplus
}
#endif
