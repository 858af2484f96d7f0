// Groups, the group table, the library list and the read-ahead buffer of the
// library entry being read.
//
// ObGroupEntry (30), one element of the group table (index = group id):
//   0  name ptr: library entry name (object name + kind extension), perm
//      sub-pool string block; null for a free entry
//   4  group record ptr (ObGroup), null while not in memory
//   8  library node ptr (ObLibNode)
//   12 stamp (32-bit), copied from the record when entered
//   16 mark u16, -1 when the entry is made
//   18 lock state u16: 1 system type group, 2 unlocked, 0 read-locked, 3 write-locked
//   20 access u16: 1 header and global symbols only, 2 complete (stored kind 1),
//      3 complete
//   22 source loaded u16   24 read locks u16   26 validated u16   28 loader word u16
//
// ObGroup (74), the group record (one block of the group's own sub-pool); the
// first five fields are the stored 16-byte group header:
//   0  name reference (constant of the group's own pool)   4 modification stamp (time)
//   8  second time value   12 flags u16 (bits 0-1 state, 2-4 kind)   14 reserved u16
//   16 group id s16 (-1 while not entered)   18 symbol set ObLookSym (20)
//   38 constant pool ptr   42 complex table ptr   46 typedef ptr   50 global symbols ptr
//   54 complex table copy ptr   58 shared-variable copy ptr (lookup table)
//   62 sub-pool   66 minor version u16 (21 new)   68 major version u16 (3 new)
//   70 reserved word u16   72 modified u16
//
// ObLibNode (14), one node of the library list (perm sub-pool):
//   0 kind u16: 1 system type library, 0 a library of the list, 2 recorded only
//     because a group of it was entered
//   2 path ptr (perm string block)   6 groups: ShList of group id + 1 (low 16 bits)
//   10 name cache: ShList of object entry names, null when none
//
// ObEntryBuffer (16), the one read-ahead state of kvengine:
//   0 small buffer ptr (entries of at most 63984 bytes)   4 large buffer ptr
//   8 position u32 (next byte to take)   12 length s32
#pragma once
#include "ob/obtables.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
struct ObGroupEntry {
  char* name;           // entry name, null for a free entry
  ObGroup* group;       // loaded record, null when not in memory
  ObLibNode* lib;       // library holding the group
  uint32_t stamp;       // record's stamp when entered
  int16_t mark;         // -1 when made
  uint16_t lock;        // OB_LOCK_*
  uint16_t access;      // OB_ACCESS_*
  uint16_t source_loaded;
  uint16_t read_locks;
  uint16_t validated;
  uint16_t loader_word;  // used by the group loader
};

struct ObGroup {
  ObConstRef name_ref;     // name constant in the group's own pool
  uint32_t stamp;          // modification stamp (time)
  uint32_t time2;          // second time value, kept as it is
  uint16_t flags;          // bits 0-1 state, bits 2-4 kind
  uint16_t reserved;       // kept as it is
  int16_t id;              // group-table index, -1 while not entered
  ObLookSym symbols;       // own symbols; lookup values = shared variables
  ObConstPool* pool_rec;   // constants
  ObComplexTable* complex; // instance slots
  ObTypedef* typedef_rec;  // classes
  ObGlbSymTable* glbsym;   // global declarations
  ObComplexTable* complex_copy;  // kept when read, restored after a run
  ObLookupTable* shared_copy;    // kept when read, restored after a run
  StgPoolId pool;          // holds the record and all it owns
  uint16_t minor;          // entry version (21 new)
  uint16_t major;          // (3 new)
  uint16_t reserved_word;
  uint16_t modified;       // 1 when changed since last written
};

struct ObLibNode {
  uint16_t kind;      // OB_LIB_*
  char* path;         // as given, perm string block
  ShList* groups;     // group id + 1 of entered groups
  ShList* name_cache; // cached object entry names, null when none
};

struct ObEntryBuffer {
  uint8_t* small;     // entry of at most 63984 bytes, else null
  uint8_t* large;     // longer entry, else null
  uint32_t position;  // next byte to take
  int32_t length;     // entry length
};
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ObGroupEntry) == 30 && offsetof(ObGroupEntry, stamp) == 12 &&
                  offsetof(ObGroupEntry, lock) == 18 && offsetof(ObGroupEntry, access) == 20 &&
                  offsetof(ObGroupEntry, loader_word) == 28, "ObGroupEntry layout");
static_assert(sizeof(ObGroup) == 74 && offsetof(ObGroup, id) == 16 &&
                  offsetof(ObGroup, symbols) == 18 && offsetof(ObGroup, pool_rec) == 38 &&
                  offsetof(ObGroup, glbsym) == 50 && offsetof(ObGroup, pool) == 62 &&
                  offsetof(ObGroup, modified) == 72, "ObGroup layout");
static_assert(sizeof(ObLibNode) == 14 && offsetof(ObLibNode, groups) == 6, "ObLibNode layout");
static_assert(sizeof(ObEntryBuffer) == 16 && offsetof(ObEntryBuffer, position) == 8,
              "ObEntryBuffer layout");
#endif

enum { OB_LOCK_READ = 0, OB_LOCK_TYPEDEF = 1, OB_LOCK_NONE = 2, OB_LOCK_WRITE = 3 };
enum { OB_ACCESS_HEADER = 1, OB_ACCESS_KIND1 = 2, OB_ACCESS_FULL = 3 };
enum { OB_LIB_LISTED = 0, OB_LIB_SYSTEM = 1, OB_LIB_RECORDED = 2 };
#define OB_ENTRY_SMALL_MAX 63984u
#define OB_TYPES_LIBRARY "kvtypes.dll"
#define OB_TYPES_GROUP "_typedef.grp"

#ifdef __cplusplus
}
#endif
