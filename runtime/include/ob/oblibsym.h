// oblibsym: library entry names of objects by class (".fun", ".str", ".apl",
// ".vgo", ".win", ".men", ".udo", else ".grp"; source entries ".sr" + the
// kind's first letter) and the lists of the objects of a class in the
// application's libraries (name list blocks: n far pointers, then the names).
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

char* ob_make_entry_name(ObContext* ctx, const char* object_name, uint16_t class_id);
char* ob_make_source_entry_name(ObContext* ctx, const char* entry_name);
char* ob_class_entry_pattern(ObContext* ctx, uint16_t class_id);
// Directory call-back (user value = the context).
void OB_GET_GROUP_IN_LIST(void* entry_info, void* ctx);
uint16_t ob_lib_directory(ObContext* ctx, const char* library, void (*callback)(void*, void*),
                          const char* pattern);
char** OB_GET_OBJNAMES_OF_CLASS(ObContext* ctx, uint16_t class_id, uint16_t* count);
char** OB_GET_OBJNAMES_OF_CLASS_IN_LIB(ObContext* ctx, const char* library, uint16_t class_id,
                                       uint16_t* count);
ShList* ob_list_lib_objects(ObContext* ctx, const char* library);
void ob_free_name_list(ObContext* ctx, ShList* list);

#ifdef __cplusplus
}
#endif
