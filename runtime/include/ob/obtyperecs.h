// The records of types, classes and their members: typedefs, class slots,
// type records, class bodies and entries, enumeration values, fields,
// arrays, script index tables, function and event declarations, and the run
// stack entry.  Packed to the widths below (offsets in the first column).
//
// ObTypedef (48)          0 class-slot set ObLookSym  20 enumeration-value set
//                        40 constant pool ptr  44 type descriptor table ptr
// ObTypeDescriptor (34)   0 entry capacity u16  2 body capacity u16
//                         4 type records ptr  8 class entries ptr  12 body records ptr
//                        16 type-record bytes  18 type-record step (8 n)
//                        20 entry bytes  22 entry step (134 n)  24 body bytes
//                        26 body step (24 n)  28 step n  30 entry count  32 body count
// ObClassSlot             an ObLookupEntry of the class-slot set; value cell flags
//                         0x1480 + slot kind in bits 5-6 (0 own, 1 external,
//                         2 secondary), type 0, data = class entry index (own,
//                         secondary) or global symbol index (external)
// ObTypeRecord (8)        0 flags (bit 0 in use, 1-3 type kind, 4 prototypes,
//                         5 instance-variable source, 6 generated prototypes,
//                         7 source stored)  2 class id  4 word 2  6 word 3
// ObClassBody (24)        twelve u16: 0 parent, 1 enclosing class, 2 own events,
//                         3 own functions, 4 current event index, 5 current
//                         function index, 6 event scripts, 7 event index entries,
//                         8 stored event scripts, 9 function index entries,
//                        10 indirect-attribute functions, 11 image cells
// ObClassEntry (134)      0 source ptr  4 source length  6 type record ptr
//                        10 body record ptr  14 field set ObLookSym  34 own events ptr
//                        38 function declarations ptr  42 function list ptr
//                        46 routine-name set ObLookSym  66 function routines ptr
//                        70 event routines ptr  74 event index table ptr
//                        78 function index table ptr  82 indirect-attribute functions ptr
//                        86 instance image ptr  90 instance-variable source ptr, 94 length
//                        96 prototype source ptr, 100 length  102 generated prototypes
//                        ptr, 106 length  108 inherited field count (0xFFFF unknown)
//                       110 token cache: 3 x {token u16, event index u16}
//                       122 enumeration values ptr  126 stored event-script table ptr
//                       130 stored function-script table ptr
// ObClassListEntry (8)    0 class name ptr  4 group id  6 class id
// ObEnumValue (8)         0 name reference u32  4 value s16  6 unused
// ObEnumInfo (6)          0 name ptr  4 value u16
// ObFieldInfo (16)        0 name ptr  4 value OtValue  12 group id  14 class id
// ObArrayDef (8)          0 dimension count  2 shape (0 unbounded, 1 fixed, 2 bounds)
//                         4 size or constant reference of the bounds list
// ObScriptIndexEntry (8)  0 routine-list id  2 routine symbol / function id
//                         4 group id  6 class id (0xFFFF unset)
// ObStoredEventScript (6) 0 event index  2 routine symbol  4 local class id
// ObStoredFuncScript (4)  0 function id  2 local class id
// ObFuncDecl (24)         0 name reference  4 routine symbol  6 return type
//                         8 arguments reference (0x0000FFFF none)  12 flags
//                         (0-7 argument count, 8 flag bit, 9-11 kind, 12-13 access,
//                         14-15 origin)  14 reserved  16 kind value  20 alias reference
// ObFuncListEntry (8)     0 declaration ptr  4 zero
// ObFormalArg (12)        0 mode word (0-2 pass mode, 3-5 argument kind)  2 type id
//                         4 array descriptor offset  6 unread  8 name offset  10 unread
// ObActualArg (6)         0 type id  2 group id (-1 none)  4 flags (3-5 kind, 6 exact)
// ObFuncCallInfo (24)     0 name copy  4 argument type ids  8 count  10 return type
//                        12 routine symbol  14 where found  16 library name  20 group  22 class
// ObFuncNameEntry (20)    0 name  4 class name  8 group id  10 external  12 return type
//                        14 formal arguments ptr  18 argument count
// ObEventDecl (8)         0 name reference u32  4 event token (-1 none)  6 unused
// ObEventInfo (12)        0 name  4 system event name (null none)  8 group id  10 class id
// ObRunStackEntry (18)    0 activation (ObRoutineEntry copy)  4 group id  6 class id
//                         8 routine symbol  10 four words for the caller
#pragma once
#include "ob/obtables.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ObTypeDescriptor ObTypeDescriptor;
typedef ObLookupEntry ObClassSlotEntry;

#pragma pack(push, 1)
struct ObTypedef {
  ObLookSym slots;          // class-slot set (17, n, 12 n)
  ObLookSym enums;          // enumeration-value set (17, m, 12 m)
  ObConstPool* pool_rec;    // member declaration texts and records (step 100)
  ObTypeDescriptor* types;  // class entries, type records, bodies
};

struct ObTypeRecord {
  uint16_t flags;     // bit 0 in use, bits 1-3 type kind ...
  uint16_t class_id;  // full class id
  uint16_t word2;     // enum: value count; secondary: nested class id
  uint16_t word3;     // secondary: local id of the primary class
};

struct ObClassBody {
  uint16_t words[12];
};

struct ObTypeDescriptor {
  uint16_t entry_capacity;
  uint16_t body_capacity;
  ObTypeRecord* records;
  ObClassEntry* entries;
  ObClassBody* bodies;
  uint16_t record_bytes;
  uint16_t record_step;
  uint16_t entry_bytes;
  uint16_t entry_step;
  uint16_t body_bytes;
  uint16_t body_step;
  uint16_t step;
  uint16_t entry_count;
  uint16_t body_count;
};

typedef struct ObTokenCachePair {
  uint16_t token;        // 0xFFFF empty
  uint16_t event_index;
} ObTokenCachePair;

struct ObClassEntry {
  char* source;                   // stored declaration source, owned
  uint16_t source_length;
  ObTypeRecord* record;
  ObClassBody* body;              // kind 0 only
  ObLookSym fields;               // own fields (11, 16, 50)
  ObEventDecl* events;            // own event declarations (body word 2)
  ObFuncDecl* funcs;              // own function declarations (body word 3)
  struct ObFuncListEntry* func_list;
  ObLookSym routines;             // routine-name set (11, 16, 50)
  ObRoutineList* func_routines;   // ids with bit 15 clear
  ObRoutineList* event_routines;  // ids with bit 15 set
  ObScriptIndexEntry* event_index;  // not stored
  ObScriptIndexEntry* func_index;   // not stored
  void* indattr;                  // 12-byte records (body word 10)
  OtValue* image;                 // instance image (body word 11)
  char* instvar_source;
  uint16_t instvar_length;
  char* proto_source;
  uint16_t proto_length;
  char* gen_protos;               // "forward prototypes" ... "end prototypes"
  uint16_t gen_protos_length;
  uint16_t inherited_fields;      // 0xFFFF when not computed
  ObTokenCachePair token_cache[3];  // newest first
  struct ObEnumValue* enum_values;  // kind 1 only
  struct ObStoredEventScript* stored_events;  // body word 8
  struct ObStoredFuncScript* stored_funcs;    // body word 9
};

typedef struct ObClassListEntry {
  const char* name;
  int16_t group;
  uint16_t class_id;
} ObClassListEntry;

typedef struct ObEnumValue {
  uint32_t name_ref;  // name in the enumeration-value set's pool
  int16_t value;
  uint8_t unused[2];
} ObEnumValue;

typedef struct ObEnumInfo {
  const char* name;
  uint16_t value;
} ObEnumInfo;

typedef struct ObFieldInfo {
  const char* name;
  OtValue value;      // declaration flags and type, data = initial value
  int16_t group;      // group the list was made for
  uint16_t class_id;  // declaring class, in its own group
} ObFieldInfo;

typedef struct ObArrayDef {
  uint16_t dimensions;
  uint16_t shape;     // 0 unbounded, 1 fixed size, 2 bounds list
  uint32_t size;      // item count, or constant reference of {low, high} x dims
} ObArrayDef;

struct ObScriptIndexEntry {
  uint16_t routine_id;  // routine-list id
  uint16_t symbol;      // events: routine symbol; functions: function id
  int16_t group;
  uint16_t class_id;
};

typedef struct ObStoredEventScript {
  uint16_t event_index;
  uint16_t symbol;
  uint16_t class_id;  // local to the class's own group
} ObStoredEventScript;

typedef struct ObStoredFuncScript {
  uint16_t func_id;
  uint16_t class_id;
} ObStoredFuncScript;

struct ObFuncDecl {
  ObConstRef name;       // name text in the typedef's pool
  uint16_t symbol;       // routine symbol of the script
  uint16_t return_type;
  ObConstRef args;       // ObFormalArg array (kind 7), 0x0000FFFF none
  uint16_t flags;        // OB_FUNC_* bits
  uint8_t reserved[2];
  uint32_t kind_value;   // kinds 2, 5: library name reference; 3: built-in number
  ObConstRef alias;      // 0x0000FFFF none
};

typedef struct ObFuncListEntry {
  ObFuncDecl* decl;
  uint32_t zero;
} ObFuncListEntry;

typedef struct ObFormalArg {
  uint16_t mode;         // bits 0-2 pass mode, bits 3-5 argument kind
  uint16_t type;
  uint16_t array_offset; // pool offset of the array descriptor (kind 1)
  uint16_t unread1;
  uint16_t name_offset;  // pool offset of the argument's name
  uint16_t unread2;
} ObFormalArg;

typedef struct ObActualArg {
  uint16_t type;
  int16_t group;   // group of the type's class, -1 none
  uint16_t flags;  // bits 3-5 kind, bit 6 exact
} ObActualArg;
// The exact bit: the actual's type is known exactly, so a by-value match
// needs no conversion.
#define OB_ACTUAL_EXACT 0x0040u

typedef struct ObFuncCallInfo {
  char* name;
  uint16_t* arg_types;  // null without arguments
  uint16_t count;
  uint16_t return_type;
  uint16_t symbol;
  uint16_t where;       // 0 built-ins class, 1 application's external, 2 global
  char* library;        // null when none
  int16_t group;
  uint16_t class_id;
} ObFuncCallInfo;

typedef struct ObFuncNameEntry {
  const char* name;
  const char* class_name;
  int16_t group;
  uint16_t external;    // 1 for kinds 2 and 5
  uint16_t return_type;
  ObFormalArg* args;
  uint16_t count;
} ObFuncNameEntry;

struct ObEventDecl {
  ObConstRef name;   // event name in the typedef's pool
  int16_t token;     // system event 0..552, -1 none
  uint8_t unused[2];
};

typedef struct ObEventInfo {
  const char* name;
  const char* system_name;  // null when the token is -1
  int16_t group;
  uint16_t class_id;
} ObEventInfo;

struct ObRunStackEntry {
  ObRoutineEntry* activation;  // private copy of the routine entry
  int16_t group;
  uint16_t class_id;
  uint16_t symbol;             // routine symbol
  uint16_t words[4];           // kept for the caller
};
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ObTypedef) == 48 && offsetof(ObTypedef, enums) == 20 &&
                  offsetof(ObTypedef, types) == 44, "ObTypedef layout");
static_assert(sizeof(ObTypeDescriptor) == 34 && offsetof(ObTypeDescriptor, record_bytes) == 16 &&
                  offsetof(ObTypeDescriptor, step) == 28 && offsetof(ObTypeDescriptor, body_count) == 32,
              "ObTypeDescriptor layout");
static_assert(sizeof(ObTypeRecord) == 8 && sizeof(ObClassBody) == 24, "type record, class body");
static_assert(sizeof(ObClassEntry) == 134 && offsetof(ObClassEntry, fields) == 14 &&
                  offsetof(ObClassEntry, events) == 34 && offsetof(ObClassEntry, routines) == 46 &&
                  offsetof(ObClassEntry, func_routines) == 66 && offsetof(ObClassEntry, image) == 86 &&
                  offsetof(ObClassEntry, inherited_fields) == 108 &&
                  offsetof(ObClassEntry, token_cache) == 110 &&
                  offsetof(ObClassEntry, enum_values) == 122 &&
                  offsetof(ObClassEntry, stored_funcs) == 130, "ObClassEntry layout");
static_assert(sizeof(ObClassListEntry) == 8 && sizeof(ObEnumValue) == 8 && sizeof(ObEnumInfo) == 6,
              "class list, enumeration records");
static_assert(sizeof(ObFieldInfo) == 16 && offsetof(ObFieldInfo, group) == 12, "ObFieldInfo");
static_assert(sizeof(ObArrayDef) == 8, "ObArrayDef");
static_assert(sizeof(ObScriptIndexEntry) == 8 && sizeof(ObStoredEventScript) == 6 &&
                  sizeof(ObStoredFuncScript) == 4, "script tables");
static_assert(sizeof(ObFuncDecl) == 24 && offsetof(ObFuncDecl, flags) == 12 &&
                  offsetof(ObFuncDecl, kind_value) == 16 && offsetof(ObFuncDecl, alias) == 20,
              "ObFuncDecl layout");
static_assert(sizeof(ObFuncListEntry) == 8 && sizeof(ObFormalArg) == 12 && sizeof(ObActualArg) == 6,
              "function records");
static_assert(sizeof(ObFuncCallInfo) == 24 && offsetof(ObFuncCallInfo, library) == 16, "ObFuncCallInfo");
static_assert(sizeof(ObFuncNameEntry) == 20 && offsetof(ObFuncNameEntry, args) == 14, "ObFuncNameEntry");
static_assert(sizeof(ObEventDecl) == 8 && sizeof(ObEventInfo) == 12, "event records");
static_assert(sizeof(ObRunStackEntry) == 18 && offsetof(ObRunStackEntry, words) == 10, "ObRunStackEntry");
#endif

// Type kinds (bits 1-3 of a type record's flags).
enum { OB_TYPE_KIND_CLASS = 0, OB_TYPE_KIND_ENUM = 1, OB_TYPE_KIND_INITSRC = 2,
       OB_TYPE_KIND_SRC = 4, OB_TYPE_KIND_SECONDARY = 5 };
#define OB_TYPEREC_INUSE 0x0001u
#define OB_TYPEREC_KIND(flags) ((uint16_t)(((flags) >> 1) & 7u))
#define OB_TYPEREC_PROTOS 0x0010u
#define OB_TYPEREC_INSTVARS 0x0020u
#define OB_TYPEREC_GENPROTOS 0x0040u
#define OB_TYPEREC_SOURCE 0x0080u
// Class slot kinds (bits 5-6 of the slot's flags word, base 0x1480).
enum { OB_SLOT_OWN = 0, OB_SLOT_EXTERNAL = 1, OB_SLOT_SECONDARY = 2 };
#define OB_SLOT_FLAGS 0x1480u
// Class body words.
enum { OB_BODY_PARENT = 0, OB_BODY_ENCLOSING = 1, OB_BODY_OWN_EVENTS = 2, OB_BODY_OWN_FUNCS = 3,
       OB_BODY_CUR_EVENT = 4, OB_BODY_CUR_FUNC = 5, OB_BODY_EVENT_SCRIPTS = 6,
       OB_BODY_EVENT_INDEX = 7, OB_BODY_STORED_EVENTS = 8, OB_BODY_FUNC_INDEX = 9,
       OB_BODY_INDATTR = 10, OB_BODY_IMAGE = 11 };
// Function declaration flags.
#define OB_FUNC_ARGCOUNT_MASK 0x00FFu
#define OB_FUNC_FLAGBIT 0x0100u
#define OB_FUNC_KIND(flags) ((uint16_t)(((flags) >> 9) & 7u))
#define OB_FUNC_ACCESS(flags) ((uint16_t)(((flags) >> 12) & 3u))
#define OB_FUNC_ORIGIN(flags) ((uint16_t)(((flags) >> 14) & 3u))
#define OB_NO_CONSTREF 0x0000FFFFu
// ObFuncRefError codes.
enum { OB_FREF_FOUND = 0, OB_FREF_NOT_FOUND = 1, OB_FREF_ARGCOUNT = 2, OB_FREF_REFTYPE = 3,
       OB_FREF_ACCESS = 4, OB_FREF_CONVERT = 5, OB_FREF_TOO_OLD = 6, OB_FREF_NO_CONVERT = 7,
       OB_FREF_CONFLICT = 8 };

#ifdef __cplusplus
}
#endif
