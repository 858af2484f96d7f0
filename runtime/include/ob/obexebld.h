// obexebld: the executable build.  OB_CREATE_EXECUTABLE and OB_CREATE_LAUNCHER
// (declared in ob/appbuild.h) write every object an application needs into
// one output library through the library manager: the compiled objects under
// their executable numbers, the start-up manifest "ob.exe", empty entries
// for resources and grid objects (filled by the library manager's
// add-resources operation from the resource name block) and the binary side
// entries (".bin") of windows and user objects.  Libraries that the build
// request marks as dynamic are not copied: the manifest names them, each by
// its file name with everything from its first '.' replaced by ".kvd".
//
// While the build writes, the group table is renumbered: the entry of
// executable number k sits at index k, its mark word keeps the old index,
// and the group ids stored in the groups (their own id, the items of their
// classes' event and function index tables) follow.  Restoring maps every
// one of them back through the marks, so scripts that a class inherits from
// another object keep naming that object.
//
// Windows and user objects are instantiated to read their controls with the
// engine link of the context detached: an instance made by the build runs no
// script (its constructor and destructor events are not executed).
//
// Records (ob/obinfo.h): ObBuildRequest (20) 0 output path, 4 creation
// argument (here: far pointer to the launcher program's path, or 0), 8
// library list (ShList of ObBuildLibItem*), 12 unread, 16 resource argument;
// ObBuildLibItem (6) 0 dynamic flag, 2 library path.
//
// During a build the group-table entry's loader word (offset 28) is its
// dynamic-library flag (1: the group's library is built as a dynamic one);
// the build clears it again at its end.
#pragma once
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

// The dynamic flag of the build request's library item for this path
// (compared without case), 0 outside a build or when not listed.
uint16_t ob_build_lib_is_dynamic(const char* library);
// The request of the build under way, null outside a build.
ObBuildRequest* ob_build_request(void);
// The group id of the context's default application, reading the object
// from its library when it has no group-table entry yet; -1 when none.
int16_t ob_appl_group_id(ObContext* ctx);

// The manifest parts; 0 or -3 (a write failed).
int16_t ob_write_manifest_libs(ObContext* ctx);
int16_t ob_write_manifest_groups(ObContext* ctx);
// Installs the renumbered table; returns the old one.
ObGroupEntry* ob_renumber_exe_groups(ObContext* ctx);
void ob_restore_group_numbers(ObContext* ctx, ObGroupEntry* old_table);
void ob_renumber_liblist_groups(ObContext* ctx);

// Resource and grid-object checks of windows and user objects: 1, or 0.
uint16_t ob_check_window_resources(ObContext* ctx);
uint16_t ob_check_object_controls(ObContext* ctx, ObGroup* group, ObReport* parent);
uint16_t ob_check_control_resources(ObContext* ctx, void* params, ObGroup* referring, ObReport* parent);
uint16_t ob_add_resource_file(ObContext* ctx, const char* name, ObGroup* referring, uint16_t stock_allowed);
uint16_t ob_add_grid_object(ObContext* ctx, const char* name, ObReport* parent, ObGroup* referring);
void ob_add_grid_function(ObContext* ctx, const char* name, ObGroup* referring);
// The resource hash (17 buckets, unique names) of the context.
ShHash* ob_new_resource_hash(ObContext* ctx);
void ob_free_resource_hash(ObContext* ctx);

int16_t ob_write_exe_entries(ObContext* ctx, ObBuildRequest* request);
void ob_copy_binary_entries(ObContext* ctx, ObBuildRequest* request);
void ob_unresolve_exe_refs(ObContext* ctx, ObGroup* group);

// Linking for the executable (the build's link module): the group gets the
// next executable number and its references are linked depth first.
uint16_t ob_link_group_for_exe(ObContext* ctx, ObGroup* group);
uint16_t ob_get_exe_group_counter(void);
void ob_set_exe_group_counter(uint16_t counter);

#ifdef __cplusplus
}
#endif
