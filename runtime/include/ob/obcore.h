// The object-manager context and the words every object-manager module
// shares: ids, modes, status codes and the names of the records.
//
// ObContext (156 bytes, one block in the default pool of the run's storage
// context; every object-manager operation takes it first):
//
//   off size field
//   0   4    trace context (ShTraceContext)
//   4   4    storage context (StgContext); every object-manager block comes from it
//   8   4    library list: ShList of ObLibNode
//   12  4    name list being filled by a library directory call-back, else null
//   16  4    group table: array of ObGroupEntry, index = group id
//   20  4    key function of symbol hash tables (OB_LOOKSYM_KEYFUNC)
//   24  4    engine context (RtEngineContext), set by OB_SET_RUNTIME_THIS
//   28  4    source scanner of the script compiler while sources are scanned
//   32  2    group-table step (10)
//   34  2    group count (entries in the group table)
//   36  4    client sub-pool: blocks handed to callers outside the object manager
//   40  4    perm sub-pool: blocks that live as long as the context
//   44  4    temp sub-pool: short-lived blocks and the script stacks
//   48  4    group stack: ShList of saved group ids, made on first use
//   52  4    current group (ObGroup) in which names are resolved now
//   56  4    system type group ("_typedef.grp" of kvtypes)
//   60  4    current routine (ObRoutineEntry)
//   64  2    current instance group (-1 none)
//   66  2    current instance slot (-1 none)
//   68  4    handle of the library that library input and output has open
//   72  4    run stack: ShList of ObRunStackEntry, made on first use
//   76  4    instance stack: ShList of saved current instances, made on first use
//   80  4    default application's entry name (with ".apl")
//   84  4    default application's library path
//   88  2    mode (below); 5 at creation
//   90  2    run-time flag: nonzero while a run is going on
//   92  4    report table (ShHash) in modes 6 and 8
//   96  10   evaluation stack: base, capacity (entries), top
//   106 4    link-error list (ShList), null when none
//   110 2    link-error flag
//   112 4    result sub-pool: values handed back to the engine
//   116 2    declaration-check flag: redeclaring a name fails with status 1
//   118 4    list of groups to release: ShList of group id + 1 (perm sub-pool)
//   122 4    engine words, kept for the p-code engine
//   126 2    current array's group id      128 2  current array's slot
//   130 2    status word (below)
//   132 2    system type group id
//   134 4    library-path mirror, null unless its owner sets it
//   138 4    current run-stack entry, null when the run stack is empty
//   142 2    run flags (bits 0 and 1 set by the run entry of kvfuncs)
//   144 12   current argument list of a built-in call (OtArgList, ot/otargs.h)
//
// Ids.  A group id is the 16-bit signed index of a group-table entry (-1
// none).  An instance id (ObInstId) is 32 bits: group id in the low word,
// slot in the high word; bit 15 of the slot marks a slot of the group's own
// complex table; slot -1 none.  Exported accessors take it as (slot, group).
// A class id is 16 bits: low 14 bits a class slot of the type table it is
// read against, top two bits the id space (01 system, 10 application); 0xC000
// no class; values below 0x4000 are value types.  A class handle is 32 bits:
// group id low, class id high.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "kvutil/kvstg.h"
#include "kvutil/shdebug.h"
#include "kvutil/shhash.h"
#include "kvutil/shlist.h"
#include "ot/otrecs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ObInstId;     // group id low word, slot high word
typedef uint32_t ObClassHandle;  // group id low word, class id high word
typedef uint32_t ObConstRef;   // low word data offset, bit 31 the group's pool

#define OB_INST_ID(group, slot) ((ObInstId)(((uint32_t)(uint16_t)(slot) << 16) | (uint16_t)(group)))
#define OB_INST_GROUP(id) ((int16_t)((id) & 0xFFFFu))
#define OB_INST_SLOT(id) ((int16_t)((id) >> 16))
#define OB_CLASS_HANDLE(group, cls) ((ObClassHandle)(((uint32_t)(uint16_t)(cls) << 16) | (uint16_t)(group)))
#define OB_SLOT_GROUP_LEVEL 0x8000u  // slot/variable of the group, not the routine
#define OB_NO_GROUP ((int16_t)-1)
#define OB_NO_INDEX 0xFFFFu          // "index or -1" results
#define OB_NO_CLASS 0xC000u
#define OB_CLASS_SPACE_MASK 0xC000u
#define OB_CLASS_SPACE_SYSTEM 0x4000u
#define OB_CLASS_SPACE_APPL 0x8000u
#define OB_CLASS_SLOT_MASK 0x3FFFu
#define OB_CONST_GROUP_POOL 0x80000000u
#define OB_CONST_FULL 65535u         // OB_ADD_CONST_DATA: no room

// Modes of the mode word.
enum {
  OB_MODE_RUN_DEV = 0,      // running from the development state, and linking
  OB_MODE_BUILD = 1,        // building an executable
  OB_MODE_RUN_EXE = 2,      // running a built executable
  OB_MODE_NO_WINDOWS = 3,   // a run without window updates
  OB_MODE_DEBUG = 4,        // debugging
  OB_MODE_DEVELOP = 5,      // development (initial)
  OB_MODE_APPL_REPORT = 6,  // application report
  OB_MODE_LISTS = 7,        // compile and hierarchy lists
  OB_MODE_OBJ_REPORT = 8    // object report
};

// Status codes of the status word.
enum {
  OB_OK = 0,
  OB_ERR_OPEN = 1,          // a library or entry could not be opened
  OB_ERR_READ = 2,          // a stored section could not be read
  OB_ERR_WRITE = 3,         // writing to a library failed
  OB_ERR_SOURCE_SPLIT = 4,  // a source text was not split into blocks
  OB_ERR_VERSION = 5,       // object version too old (or too new)
  OB_ERR_NO_ENTRY = 6,      // library entry missing
  OB_ERR_KIND = 7,          // object kind not accepted in this mode
  OB_ERR_NO_ANCESTOR = 8,   // missing ancestor object
  OB_ERR_ANCESTORS = 9,     // conflicting ancestor objects
  OB_ERR_STORE = 10         // storing a new group or name failed
};

// Out-status of the symbol operations.
enum { OB_SYM_DONE = 0, OB_SYM_DECLARED = 1, OB_SYM_NO_ROOM = 2, OB_SYM_NO_NAME = 3 };

// Trace categories of the object manager.
enum {
  OB_TRC_ALWAYS = 0, OB_TRC_CORE = 20, OB_TRC_LIBIO = 21, OB_TRC_TYPES = 22,
  OB_TRC_INSTREFS = 23, OB_TRC_GROUPS = 24, OB_TRC_CLASSES = 25, OB_TRC_QUERY = 26,
  OB_TRC_GROUPTABLE = 27, OB_TRC_FIELDS = 28, OB_TRC_EVENTS = 30, OB_TRC_PCODE = 31,
  OB_TRC_TABLES = 42, OB_TRC_LISTS = 51
};

// The records of the object manager (laid out in obtables.h, obtyperecs.h,
// obgroups.h) and of the engine (rt/rtengine.h).
typedef struct ObContext ObContext;
typedef struct ObConstPool ObConstPool;
typedef struct ObConstEntry ObConstEntry;
typedef struct ObSymTable ObSymTable;
typedef struct ObSymNode ObSymNode;
typedef struct ObLookupTable ObLookupTable;
typedef struct ObLookupEntry ObLookupEntry;
typedef struct ObLookSym ObLookSym;
typedef struct ObPcodeBlock ObPcodeBlock;
typedef struct ObRoutineList ObRoutineList;
typedef struct ObRoutineEntry ObRoutineEntry;
typedef struct ObGlbSymTable ObGlbSymTable;
typedef struct ObGlbSymEntry ObGlbSymEntry;
typedef struct ObComplexTable ObComplexTable;
typedef struct ObComplexEntry ObComplexEntry;
typedef struct ObInstanceRef ObInstanceRef;
typedef struct ObTypedef ObTypedef;
typedef struct ObClassSlot ObClassSlot;
typedef struct ObTypeRecord ObTypeRecord;
typedef struct ObClassBody ObClassBody;
typedef struct ObClassEntry ObClassEntry;
typedef struct ObFuncDecl ObFuncDecl;
typedef struct ObEventDecl ObEventDecl;
typedef struct ObScriptIndexEntry ObScriptIndexEntry;
typedef struct ObGroupEntry ObGroupEntry;
typedef struct ObGroup ObGroup;
typedef struct ObLibNode ObLibNode;
typedef struct ObEntryBuffer ObEntryBuffer;
typedef struct ObRunStackEntry ObRunStackEntry;
typedef struct ObExeManifest ObExeManifest;
typedef struct ObBuildRequest ObBuildRequest;
typedef struct ObReport ObReport;
typedef struct ObVarInfo ObVarInfo;
typedef struct RtEngineContext RtEngineContext;

#pragma pack(push, 1)
struct ObContext {
  ShTraceContext* trace;        // the run's trace context
  StgContext* storage;          // the run's storage context
  ShList* liblist;              // ShList of ObLibNode
  ShList* name_list;            // entry names of a running directory call-back
  ObGroupEntry* group_table;    // index = group id
  ShHashKeyFn symkey;           // key function of symbol hash tables
  RtEngineContext* engine;      // linked by OB_SET_RUNTIME_THIS
  void* scanner;                // source scanner while sources are scanned
  uint16_t group_step;          // group-table growth step (10)
  uint16_t group_count;         // entries in the group table
  StgPoolId client_pool;        // blocks for callers outside the object manager
  StgPoolId perm_pool;          // blocks that live as long as the context
  StgPoolId temp_pool;          // short-lived blocks, script stacks
  ShList* group_stack;          // saved group ids
  ObGroup* current_group;       // group in which names are resolved now
  ObGroup* typedef_group;       // the system type group
  ObRoutineEntry* current_routine;
  int16_t current_inst_group;   // -1 none
  int16_t current_inst_slot;    // -1 none
  uint32_t open_library;        // library-manager handle, 0 none
  ShList* run_stack;            // ShList of ObRunStackEntry
  ShList* instance_stack;       // saved current instances
  char* appl_name;              // default application's entry name (".apl")
  char* appl_library;           // default application's library path
  uint16_t mode;                // mode word
  uint16_t runtime;             // run-time flag
  ShHash* report_table;         // report of modes 6 and 8
  OtEvalStack evalstack;        // evaluation stack of the p-code engine
  ShList* link_errors;          // link-error records, null when none
  uint16_t link_error_flag;     // set when a link error is recorded
  StgPoolId result_pool;        // values handed back to the engine
  uint16_t decl_check;          // redeclaring a held name fails with status 1
  ShList* release_groups;       // group id + 1 of groups that may be idle
  uint32_t engine_words;        // kept for the p-code engine
  int16_t current_array_group;  // array last opened by OB_GET_ARRAY_FIELD
  int16_t current_array_slot;
  uint16_t status;              // status word
  int16_t typedef_group_id;     // group id of the system type group
  void* libpath_mirror;         // refreshed by every new library-list node
  ObRunStackEntry* current_run_entry;  // top of the run stack, null when empty
  uint16_t run_flags;           // bits 0 and 1 set by the run entry
  OtArgList arglist;            // current argument list of a built-in call
};
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ObContext) == 156, "ObContext is 156 bytes");
static_assert(offsetof(ObContext, group_step) == 32 && offsetof(ObContext, client_pool) == 36 &&
                  offsetof(ObContext, current_inst_group) == 64 &&
                  offsetof(ObContext, open_library) == 68 && offsetof(ObContext, mode) == 88 &&
                  offsetof(ObContext, evalstack) == 96 && offsetof(ObContext, link_errors) == 106 &&
                  offsetof(ObContext, result_pool) == 112 && offsetof(ObContext, decl_check) == 116 &&
                  offsetof(ObContext, release_groups) == 118 &&
                  offsetof(ObContext, engine_words) == 122 &&
                  offsetof(ObContext, current_array_group) == 126 &&
                  offsetof(ObContext, status) == 130 &&
                  offsetof(ObContext, typedef_group_id) == 132 &&
                  offsetof(ObContext, libpath_mirror) == 134 &&
                  offsetof(ObContext, current_run_entry) == 138 &&
                  offsetof(ObContext, run_flags) == 142 && offsetof(ObContext, arglist) == 144,
              "ObContext offsets");
#endif

#ifdef __cplusplus
}
#endif
