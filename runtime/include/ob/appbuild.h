// appbuild: the build, link and report module: the start-up manifest
// "ob.exe" and the start of an executable, linking with its link messages,
// application and object reports, and the executable build.
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Where the parts of a start-up manifest lie (offsets into the entry).
typedef struct ObManifestParts {
  uint16_t libraries;      // dynamic library count N
  uint32_t library_names;  // offset of the first library name
  uint16_t groups;         // group count G
  uint32_t group_names;    // offset of the first group name
} ObManifestParts;

// 1 when the manifest's every count and string lies within its length, no
// library name holds a directory part and nothing follows the last name;
// the parts are filled.  0 for a damaged manifest.
uint16_t ob_check_exe_manifest(const uint8_t* manifest, uint32_t length, ObManifestParts* parts);
uint32_t ob_manifest_set_liblist(ObContext* ctx, const char* executable, const uint8_t* manifest,
                                 uint32_t position, uint16_t count);
uint16_t ob_manifest_build_group_table(ObContext* ctx, const uint8_t* manifest, uint32_t position,
                                       uint16_t count);
int16_t ob_find_appl_group_in_liblist(ObContext* ctx, const char* class_name, uint16_t* cont);

// Class reference of the application object (group id low, class id high);
// class 0xC000 with group -1 when there is none.
ObClassHandle OB_INIT_EXECUTABLE(ObContext* ctx, const char* executable);
ObClassHandle ob_apply_exe_manifest(ObContext* ctx, const char* executable, const uint8_t* manifest,
                                    uint32_t length);
uint16_t OB_LINK_PROJECT(ObContext* ctx, int16_t appl_group);
uint16_t ob_resolve_glbsym(ObContext* ctx, ObGroup* group, ObGlbSymEntry* entry);
uint16_t ob_link_error(ObContext* ctx, uint16_t message, ObGroup* referring, ...);
void ob_clear_link_marks(ObContext* ctx);
ObReport* OB_CREATE_APPL_REPORT(ObContext* ctx);
ObReport* OB_CREATE_OBJECT_REPORT(ObContext* ctx, const char* library, const char* object, uint16_t system_class);
void OB_FREE_APPL_REPORT(ObContext* ctx, ObReport* report);
ObReport* ob_report_add(ObContext* ctx, const char* library, const char* name, ObReport* parent,
                        uint16_t class_id);
uint16_t OB_CREATE_EXECUTABLE(ObContext* ctx, ObBuildRequest* request, uint16_t ignored);
uint16_t OB_CREATE_LAUNCHER(ObContext* ctx, ObBuildRequest* request, ShList* reports);

#ifdef __cplusplus
}
#endif
