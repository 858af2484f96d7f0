// Records of the library-level services: reports, the build request, the
// descriptions handed to tools, the compile and hierarchy lists, the global
// declaration search and the source scanner's block descriptors.
//
// ObReport (16)         0 library path (not owned)  4 name (owned)  8 children ShList
//                      12 system class id  14 reference flag
// ObBuildRequest (20)   0 output path  4 creation argument  8 library list (ShList of
//                       ObBuildLibItem*)  12 unread  16 resource argument
// ObBuildLibItem (6)    0 dynamic flag  2 library path
// ObVarInfo (22)        0 index  2 name  6 type name  10 value OtValue  18 enum value name
// ObFuncArgInfo (16)    0 name  4 type name  8 pass mode  10 argument kind  12 bounds text
// ObCmpListItem (8)     0 library path  4 source entry name
// ObCmpListNode (10)    0 key ("library entry")  4 status  6 stamp
// ObHierListItem (10)   0 name  4 group id  6 class id  8 parent item (-1 none)
// ObHierRecord (6)      0 key  4 item index
// ObClassProblem (14)   0 code (8 missing class, 9 conflict)  2 object name
//                       6 ancestor object name  10 class name
// ObSearchRecord (24)   0 entry-name pattern or null  4 name  8 group out ptr
//                      12 class-or-extra out ptr  16 kind  18 continue-flag out ptr
//                      22 result index (-1 none)
// ObScanBlock (6)       0 unread  2 first line  4 last line
// ObExeManifest         the "ob.exe" entry, a packed byte sequence: application
//                       entry name\0, N u16, N library names\0, G u16, G group names\0
#pragma once
#include "ob/obcore.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
struct ObReport {
  const char* library;  // not owned; null for an unresolved name
  char* name;           // owned, without extension
  ShList* children;     // child records in order of adding
  uint16_t class_id;    // system class id
  uint16_t ref_flag;    // bit 11 of the global symbol's flags
};

typedef struct ObBuildLibItem {
  uint16_t dynamic;     // nonzero: built as a dynamic library
  char* path;
} ObBuildLibItem;

struct ObBuildRequest {
  char* output;         // executable's path
  uint32_t creation;    // handed to LM_CREATE_OUTPUT
  ShList* libraries;    // ObBuildLibItem pointers
  uint32_t unread;
  uint32_t resources;   // handed to LM_ADD_RESOURCES
};

struct ObVarInfo {
  uint16_t index;       // symbol index or field number
  const char* name;
  const char* type_name;
  OtValue value;        // copy of the settled value cell
  const char* enum_name;  // enumeration value name, else null
};

typedef struct ObFuncArgInfo {
  const char* name;
  const char* type_name;
  uint16_t pass_mode;
  uint16_t kind;        // 1 array
  char* bounds;         // kind 1: bounds text, else null
} ObFuncArgInfo;

typedef struct ObCmpListItem {
  char* library;
  char* source_entry;
} ObCmpListItem;

typedef struct ObCmpListNode {
  char* key;            // library path + " " + entry name
  uint16_t status;      // 0 required by a derived class, 1 uses a newer class,
                        // 2 must be compiled, 3 current
  uint32_t stamp;
} ObCmpListNode;

typedef struct ObHierListItem {
  char* name;
  int16_t group;
  uint16_t class_id;
  int16_t parent;       // item index of the ancestor, -1 none
} ObHierListItem;

typedef struct ObHierRecord {
  char* key;
  uint16_t index;
} ObHierRecord;

typedef struct ObClassProblem {
  uint16_t code;        // 8 missing class on the chain, 9 name conflict
  const char* object;
  const char* ancestor;
  const char* class_name;
} ObClassProblem;

typedef struct ObSearchRecord {
  const char* pattern;  // only this entry (case-blind), or null
  const char* name;
  int16_t* group_out;
  uint16_t* class_out;
  uint16_t kind;        // 0 variable, 1 class, 2 function
  uint16_t* continue_out;
  uint16_t result;      // index word, 0xFFFF none
} ObSearchRecord;

typedef struct ObScanBlock {
  uint16_t unread;
  uint16_t first_line;
  uint16_t last_line;
} ObScanBlock;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ObReport) == 16 && sizeof(ObBuildLibItem) == 6 && sizeof(ObBuildRequest) == 20,
              "report and build records");
static_assert(sizeof(ObVarInfo) == 22 && offsetof(ObVarInfo, name) == 2 &&
                  offsetof(ObVarInfo, value) == 10 && offsetof(ObVarInfo, enum_name) == 18,
              "ObVarInfo layout");
static_assert(sizeof(ObFuncArgInfo) == 16 && sizeof(ObCmpListItem) == 8 && sizeof(ObCmpListNode) == 10,
              "argument and compile list records");
static_assert(sizeof(ObHierListItem) == 10 && sizeof(ObHierRecord) == 6 && sizeof(ObClassProblem) == 14,
              "hierarchy records");
static_assert(sizeof(ObSearchRecord) == 24 && offsetof(ObSearchRecord, result) == 22, "ObSearchRecord");
static_assert(sizeof(ObScanBlock) == 6, "ObScanBlock");
#endif

#ifdef __cplusplus
}
#endif
