// The tables of the object manager: constant pools, symbol tables, lookup
// tables, symbol sets, p-code blocks, routine lists, global symbol tables,
// complex tables and instance-reference records.  Every record is packed to
// the field widths below (offsets in the first column).
//
// ObConstPool (30)        0 data capacity u32    4 table capacity u32
//                         8 data ptr            12 table ptr (ObConstEntry[])
//                        16 step u16            18 data length u32
//                        22 table length u32    26 pool StgPoolId
// ObConstEntry (8)        0 offset u32  4 kind u16  6 count u16
// ObSymTable (16)         0 hash ptr  4 bucket count u16  6 next index u16
//                         8 constant pool ptr  12 pool
// ObSymNode (6)           0 index u16  2 name offset u32
// ObLookupTable (26)      0 capacity in bytes u16  2 entries ptr
//                         6 step in bytes u16  8 capacity in entries u16
//                        10 step in entries u16  12 count u16
//                        14 symbol table ptr  18 constant pool ptr  22 pool
// ObLookupEntry (16)      0 owner word u16  2 reserved (2)  4 name offset u32
//                         8 value cell (OtValue); flags bit 7 = in use
// ObLookSym (20)          0 lookup step u16  2 pool step u16  4 bucket count u16
//                         6 reserved u16 (never stored)  8 lookup table ptr
//                        12 constant pool ptr  16 symbol table ptr
// ObPcodeBlock (34)       0 stored code length u16  2 stored line count u16
//                         4 header word 2 u16  6 code ptr  10 lines ptr
//                        14 growth parameters 2 x u16  18 code length u16 (bytes)
//                        20 line count u16  22 engine word u16 (built flag)
//                        24 thread ptr  28 thread word u16 (thread size)
//                        30 thread lines ptr
// ObPcodeLine (4)         0 line number u16  2 byte offset of the line's code u16
// ObRoutineList (22)      0 capacity u16  2 entries ptr  6 step in bytes u16
//                         8 capacity in bytes u16  10 status array ptr
//                        14 status step in bytes u16  16 status capacity in bytes u16
//                        18 step u16  20 count u16
// ObRoutineStatus (4)     0 code status u16 (1 has code)  2 routine word u16
// ObRoutineEntry (42)     0 status ptr  4 source text ptr  8 source length u16
//                        10 p-code block ptr  14 locals ObLookSym (20)
//                        34 constant pool ptr  38 complex table ptr
// ObGlbSymTable (14)      0 capacity in entries u16  2 entries ptr
//                         6 step in bytes u16  8 capacity in bytes u16
//                        10 step in entries u16  12 count u16
// ObGlbSymEntry (12)      0 name offset u32  4 group id u16  6 class word u16
//                         8 index word u16  10 flags u16
//                         flags: bits 0-2 kind (0 variable, 1 class, 2 function),
//                         3-4 scope (1 declared here, 0 used), 5-6 resolution mark
//                         (1 resolved by linking), 7-9 class reference level,
//                         10 flag given with a lowered level, 11 class bit
// ObComplexTable (18)     0 capacity u16 (at most 2729)  2 capacity in bytes u16
//                         4 entries ptr  8 step in bytes u16  10 step u16
//                        12 next-slot hint u16  14 pool
// ObComplexEntry (24)     0 flags u16 (bit 0 in use, bits 1-3 kind, bits 4-5 form)
//                         2 reserved (2)  4 body (20), by form:
//   form 1 instance:      4 field count u16  6 owner group u16  8 owner slot u16
//                        10 unused (2)  12 field-data cell (kind 3, type = class id)
//                        20 instance-reference list ptr (ShList of ObInstanceRef)
//   form 0 array (ObArrayDesc): 4 definition u16, u16, u32  12 item cell (its data
//                         at 16 points to the item storage)  20 declared flags u16
//                         (bits 5-6 = 3: refers to another descriptor)
//                        22 group id u16
//   form 2 reserved:      8 u16  10 u16
//   form 3 nothing
// ObInstanceRef (16)      0 place kind u16 (0 field, 1 shared variable, 2 local
//                         variable, 3 instance variable)  2 array item u16
//                         4 group id u16  6 class id or instance group u16
//                         8 routine symbol or instance slot u16
//                        10 symbol or field id u16  12 item number u32
#pragma once
#include "ob/obcore.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
struct ObConstPool {
  uint32_t data_capacity;   // bytes allocated for the data area
  uint32_t table_capacity;  // bytes allocated for the entry table
  uint8_t* data;            // data area, null until the first add
  ObConstEntry* table;      // typed entries, null until the first typed add
  uint16_t step;            // growth step of the data area in bytes
  uint32_t data_length;     // bytes of the data area in use
  uint32_t table_length;    // bytes of the table in use, 8 per entry
  StgPoolId pool;           // sub-pool of record, data area and table
};

struct ObConstEntry {
  uint32_t offset;  // item's first byte in the data area
  uint16_t kind;    // constant kind 1-19
  uint16_t count;   // elements of the kind in the item
};

struct ObSymTable {
  ShHash* hash;          // hash table of ObSymNode
  uint16_t buckets;      // bucket count given at creation
  uint16_t next_index;   // index the next declared symbol receives
  ObConstPool* pool_rec; // the set's pool, which receives the names
  StgPoolId pool;        // sub-pool of the record and its nodes
};

struct ObSymNode {
  uint16_t index;        // the symbol's index in its lookup table
  uint32_t name_offset;  // name in the set's constant pool (low 16 bits used)
};

struct ObLookupEntry {
  uint16_t owner_word;   // set by the owner of the set
  uint8_t reserved[2];   // stored as they are
  uint32_t name_offset;  // name in the set's constant pool
  OtValue value;         // the owner's cell; flags bit 7 = entry in use
};

struct ObLookupTable {
  uint16_t capacity_bytes;  // 16 x capacity in entries
  ObLookupEntry* entries;   // null until the first growth
  uint16_t step_bytes;      // 16 x step in entries
  uint16_t capacity;        // entries allocated
  uint16_t step;            // entries added per growth
  uint16_t count;           // one more than the highest index ever declared
  ObSymTable* symtab;       // the set's name index; null after reading
  ObConstPool* pool_rec;    // the set's pool, which holds the names
  StgPoolId pool;           // sub-pool of the record and its entries
};

struct ObLookSym {
  uint16_t lookup_step;   // step in entries of the lookup table
  uint16_t pool_step;     // growth step of the constant pool
  uint16_t buckets;       // buckets of the symbol table
  uint16_t reserved;      // not used; the stored head covers only the words above
  ObLookupTable* lookup;
  ObConstPool* pool_rec;
  ObSymTable* symtab;     // null after reading until first needed
};

typedef struct ObPcodeLine {
  uint16_t line;    // source line number
  uint16_t offset;  // byte offset in the p-code of the line's first instruction
} ObPcodeLine;

struct ObPcodeBlock {
  uint16_t stored_code_length;  // header word 0; set from code_length when written
  uint16_t stored_line_count;   // header word 1; set from line_count when written
  uint16_t header_word2;        // stored and read back as it is
  uint16_t* code;               // the p-code words
  ObPcodeLine* lines;           // line table, in code order
  uint16_t growth[2];           // kept for the script compiler (100, 32)
  uint16_t code_length;         // bytes of p-code
  uint16_t line_count;          // entries in the line table
  uint16_t engine_word;         // the engine's built flag
  void* thread;                 // threaded code, null until built
  uint16_t thread_word;         // the engine's thread size in bytes
  void* thread_lines;           // line table of the threaded code
};

typedef struct ObRoutineStatus {
  uint16_t code_status;   // 1 the routine has code, 0 none
  uint16_t routine_word;  // given when the routine is made
} ObRoutineStatus;

struct ObRoutineEntry {
  ObRoutineStatus* status;   // the entry's slot in the status array
  char* source;              // script source, owned; null in a new entry
  uint16_t source_length;    // with the NUL; nonzero while present
  ObPcodeBlock* pcode;       // the routine's code
  ObLookSym locals;          // local variables
  ObConstPool* pool_rec;     // the routine's constants
  ObComplexTable* complex;   // slots of the local variables
};

struct ObRoutineList {
  uint16_t capacity;              // entries allocated
  ObRoutineEntry* entries;
  uint16_t step_bytes;            // 42 x step
  uint16_t capacity_bytes;        // 42 x capacity
  ObRoutineStatus* status;        // one slot per entry
  uint16_t status_step_bytes;     // 4 x step
  uint16_t status_capacity_bytes; // 4 x capacity
  uint16_t step;                  // as given; growth is by what is reserved
  uint16_t count;                 // entries reserved so far
};

struct ObGlbSymEntry {
  uint32_t name_offset;  // name in the group's constant pool
  int16_t group;         // class: holding group; reference: declaring group, -1 gone
  uint16_t class_word;   // variable: type class id; class: ancestor's system class id
  uint16_t index_word;   // class: class id in its group
  uint16_t flags;        // kind, scope, resolution, level (above)
};

struct ObGlbSymTable {
  uint16_t capacity;        // entries allocated
  ObGlbSymEntry* entries;   // null while empty
  uint16_t step_bytes;      // 12 x step
  uint16_t capacity_bytes;  // size of the entries block
  uint16_t step;            // entries per growth (10 for a group)
  uint16_t count;           // entries in use
};

struct ObComplexTable {
  uint16_t capacity;        // slots allocated, at most 2729
  uint16_t capacity_bytes;  // 24 x capacity
  ObComplexEntry* entries;  // null while empty
  uint16_t step_bytes;      // 24 x step
  uint16_t step;            // slots per growth
  uint16_t hint;            // where the search for a free slot starts
  StgPoolId pool;           // sub-pool of header and entries
};

typedef struct ObInstanceBody {   // form 1
  uint16_t field_count;
  int16_t owner_group;   // owning instance, slot -1 none
  int16_t owner_slot;
  uint8_t unused[2];
  OtValue fields;        // kind 3, type = class id, data = field cells
  ShList* refs;          // ShList of ObInstanceRef, null until the first
} ObInstanceBody;

typedef struct ObArrayDesc {      // form 0
  uint16_t def0;         // definition
  uint16_t def1;
  uint32_t def2;
  OtValue items;         // data points to the item storage (owned for kind 3)
  uint16_t declared_flags;  // bits 5-6 = 3: refers to another descriptor
  int16_t group;
} ObArrayDesc;

typedef struct ObReservedBody {   // form 2
  uint8_t unused[4];
  uint16_t word8;
  uint16_t word10;
  uint8_t rest[12];
} ObReservedBody;

struct ObComplexEntry {
  uint16_t flags;        // bit 0 in use, bits 1-3 kind, bits 4-5 form
  uint8_t reserved[2];
  union {
    ObInstanceBody inst;
    ObArrayDesc array;
    ObReservedBody resv;
    uint8_t bytes[20];
  } body;
};

struct ObInstanceRef {
  uint16_t place;        // 0 field, 1 shared variable, 2 local, 3 instance variable
  uint16_t array_item;   // nonzero: an item of the array at that place
  int16_t group;         // kinds 1 and 2: the group
  uint16_t class_or_group;  // kind 2: class id; kinds 0, 3: holding instance's group
  uint16_t routine_or_slot; // kind 2: routine symbol; kinds 0, 3: holding slot
  uint16_t symbol;       // kinds 1, 2: variable index; kinds 0, 3: field index
  uint32_t item;         // array item index
};
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ObConstPool) == 30 && offsetof(ObConstPool, step) == 16 &&
                  offsetof(ObConstPool, data_length) == 18 && offsetof(ObConstPool, pool) == 26,
              "ObConstPool layout");
static_assert(sizeof(ObConstEntry) == 8 && offsetof(ObConstEntry, kind) == 4, "ObConstEntry");
static_assert(sizeof(ObSymTable) == 16 && offsetof(ObSymTable, next_index) == 6 &&
                  offsetof(ObSymTable, pool) == 12, "ObSymTable layout");
static_assert(sizeof(ObSymNode) == 6 && offsetof(ObSymNode, name_offset) == 2, "ObSymNode");
static_assert(sizeof(ObLookupEntry) == 16 && offsetof(ObLookupEntry, name_offset) == 4 &&
                  offsetof(ObLookupEntry, value) == 8, "ObLookupEntry layout");
static_assert(sizeof(ObLookupTable) == 26 && offsetof(ObLookupTable, count) == 12 &&
                  offsetof(ObLookupTable, symtab) == 14 && offsetof(ObLookupTable, pool) == 22,
              "ObLookupTable layout");
static_assert(sizeof(ObLookSym) == 20 && offsetof(ObLookSym, lookup) == 8 &&
                  offsetof(ObLookSym, symtab) == 16, "ObLookSym layout");
static_assert(sizeof(ObPcodeBlock) == 34 && offsetof(ObPcodeBlock, code) == 6 &&
                  offsetof(ObPcodeBlock, growth) == 14 && offsetof(ObPcodeBlock, code_length) == 18 &&
                  offsetof(ObPcodeBlock, engine_word) == 22 && offsetof(ObPcodeBlock, thread) == 24 &&
                  offsetof(ObPcodeBlock, thread_lines) == 30, "ObPcodeBlock layout");
static_assert(sizeof(ObPcodeLine) == 4 && sizeof(ObRoutineStatus) == 4, "4-byte items");
static_assert(sizeof(ObRoutineEntry) == 42 && offsetof(ObRoutineEntry, pcode) == 10 &&
                  offsetof(ObRoutineEntry, locals) == 14 && offsetof(ObRoutineEntry, pool_rec) == 34 &&
                  offsetof(ObRoutineEntry, complex) == 38, "ObRoutineEntry layout");
static_assert(sizeof(ObRoutineList) == 22 && offsetof(ObRoutineList, status) == 10 &&
                  offsetof(ObRoutineList, count) == 20, "ObRoutineList layout");
static_assert(sizeof(ObGlbSymEntry) == 12 && offsetof(ObGlbSymEntry, flags) == 10, "ObGlbSymEntry");
static_assert(sizeof(ObGlbSymTable) == 14 && offsetof(ObGlbSymTable, count) == 12, "ObGlbSymTable");
static_assert(sizeof(ObComplexTable) == 18 && offsetof(ObComplexTable, hint) == 12 &&
                  offsetof(ObComplexTable, pool) == 14, "ObComplexTable layout");
static_assert(sizeof(ObComplexEntry) == 24 && offsetof(ObComplexEntry, body) == 4, "ObComplexEntry");
static_assert(sizeof(ObInstanceBody) == 20 && offsetof(ObInstanceBody, fields) == 8 &&
                  offsetof(ObInstanceBody, refs) == 16, "instance body (entry offsets 12, 20)");
static_assert(sizeof(ObArrayDesc) == 20 && offsetof(ObArrayDesc, items) == 8 &&
                  offsetof(ObArrayDesc, declared_flags) == 16 && offsetof(ObArrayDesc, group) == 18,
              "array descriptor (entry offsets 12, 20, 22)");
static_assert(sizeof(ObInstanceRef) == 16 && offsetof(ObInstanceRef, item) == 12, "ObInstanceRef");
#endif

// Constant kinds of a constant pool (alignment and element layout by kind).
#define OB_CONST_KIND_COUNT 20
// Global symbol flags.
#define OB_GLBSYM_KIND_MASK 0x0007u
#define OB_GLBSYM_VAR 0
#define OB_GLBSYM_CLASS 1
#define OB_GLBSYM_FUNC 2
#define OB_GLBSYM_ANY 3             // ob_next_glbsym_decl: every kind
#define OB_GLBSYM_SCOPE_SHIFT 3
#define OB_GLBSYM_SCOPE_MASK 0x0018u
#define OB_GLBSYM_RESOLVED_MASK 0x0060u
#define OB_GLBSYM_RESOLVED 0x0020u
#define OB_GLBSYM_LEVEL_SHIFT 7
#define OB_GLBSYM_LEVEL_MASK 0x0380u
// Complex entries.
#define OB_COMPLEX_MAX_SLOTS 2729
#define OB_COMPLEX_INUSE 0x0001u
#define OB_COMPLEX_KIND_MASK 0x000Eu
#define OB_COMPLEX_KIND_SHIFT 1
#define OB_COMPLEX_FORM_MASK 0x0030u
#define OB_COMPLEX_FORM_SHIFT 4
enum { OB_FORM_ARRAY = 0, OB_FORM_INSTANCE = 1, OB_FORM_RESERVED = 2, OB_FORM_NONE = 3 };
// Routine-list ids: bit 15 event routine, bits 0-14 the index.
#define OB_ROUTID_EVENT 0x8000u

#ifdef __cplusplus
}
#endif
