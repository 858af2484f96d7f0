// The value cell and the evaluation-stack records shared by the object
// manager and the p-code engine.
//
// OtValue, the 8-byte cell of every field, variable, array item, argument,
// return value and stacked value:
//
//   off size field
//   0   2    flags (below)
//   2   2    type: an OtValueType id, or from 0x4000 a class id
//   4   4    data, interpreted by the storage kind
//
// Flags word:
//   bits 14-15  access of a field
//   bit  13     complex-slot value: an array (data = group id, slot of the
//               items) or a structure value made by the object manager
//   bits 10-12  storage kind: 0 no data, 1 and 5 inline 16-bit, 2 inline real
//               (or 32-bit), 3 owned far pointer, 4 constant reference,
//               6 instance reference (low word group id, high word slot,
//               slot 0xFFFF none), 7 inline 32-bit
//   bit  9      instance variable of a script: instance references are
//               assigned in the engine's mode 3
//   bit  8      null
//   bit  7      symbol-set entry in use; in array storage an item not yet
//               initialised; on a variable's cell "prepare before first
//               use"; set in every value record the runtime builds
//   bits 5-6    variable kind; 2 = an argument record referring to another cell
//   bits 0-4    attribute of the declared variable (a decimal's places, 31
//               none; 1 a blob of fixed size; on an instance reference bit 1 an
//               embedded instance that the cell owns, bit 0 nothing to release)
//
// OtLvalue (16 bytes), where a pushed variable came from:
//   0 kind (0 reported field, 1 shared or global variable, 2 local variable,
//     3 field not reported / instance variable of a script)
//   2 item flag (nonzero for an array item)   4 group id
//   6 owner: class id or group id, slot or routine symbol (32-bit)
//   10 field or variable index                12 item index (32-bit)
//
// OtStackEntry (40 bytes), one slot of the evaluation stack:
//   0 the value (8)  8 inline storage for a double or decimal (16)
//   24 the lvalue of a pushed reference (16)
//
// OtEvalStack (10 bytes, held in ObContext): base, capacity in entries, top
// (the first free entry).
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct OtValue {
  uint16_t flags;  // flags word (above)
  uint16_t type;   // OtValueType id or class id
  union {
    uint32_t u32;   // kinds 2, 4, 7 (and the whole of the 4 bytes)
    int32_t i32;
    uint16_t w[2];  // kinds 1, 5 (w[0]); kind 6 (w[0] group id, w[1] slot)
    int16_t s[2];
    float real;     // kind 2 real
    void* ptr;      // kind 3
  } data;
} OtValue;

typedef struct OtLvalue {
  uint16_t kind;        // 0 reported field, 1 shared/global, 2 local, 3 not reported
  uint16_t item;        // nonzero for an array item
  int16_t group;        // group id (for a constant reference the pool's group)
  uint32_t owner;       // class id or group id, slot or routine symbol
  uint16_t index;       // field or variable index
  uint32_t item_index;  // array item index
} OtLvalue;

typedef struct OtStackEntry {
  OtValue value;           // the stacked value
  uint8_t inline_data[16]; // a double or decimal the value's data points to
  OtLvalue lvalue;         // where a pushed reference came from
} OtStackEntry;

typedef struct OtEvalStack {
  OtStackEntry* base;  // the stack's block, null when none
  uint16_t capacity;   // entries allocated
  OtStackEntry* top;   // first free entry
} OtEvalStack;

// OtArgList (12 bytes, held in ObContext): the current argument list of a
// built-in call (ot/otargs.h): 0 values, 4 lvalue records (3 words each),
// 8 next index, 10 count.
typedef struct OtArgList {
  OtValue* values;     // the arguments, null when called without any
  uint16_t* lvalues;   // one 3-word lvalue record per argument
  uint16_t next;       // the argument the next getter reads
  uint16_t count;      // number of arguments of the call
} OtArgList;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(OtValue) == 8, "OtValue is 8 bytes");
static_assert(offsetof(OtValue, flags) == 0 && offsetof(OtValue, type) == 2 &&
                  offsetof(OtValue, data) == 4, "OtValue offsets");
static_assert(sizeof(OtLvalue) == 16, "OtLvalue is 16 bytes");
static_assert(offsetof(OtLvalue, item) == 2 && offsetof(OtLvalue, group) == 4 &&
                  offsetof(OtLvalue, owner) == 6 && offsetof(OtLvalue, index) == 10 &&
                  offsetof(OtLvalue, item_index) == 12, "OtLvalue offsets");
static_assert(sizeof(OtStackEntry) == 40, "OtStackEntry is 40 bytes");
static_assert(offsetof(OtStackEntry, inline_data) == 8 && offsetof(OtStackEntry, lvalue) == 24,
              "OtStackEntry offsets");
static_assert(sizeof(OtEvalStack) == 10, "OtEvalStack is 10 bytes");
static_assert(offsetof(OtEvalStack, capacity) == 4 && offsetof(OtEvalStack, top) == 6,
              "OtEvalStack offsets");
static_assert(sizeof(OtArgList) == 12 && offsetof(OtArgList, lvalues) == 4 && offsetof(OtArgList, next) == 8 &&
                  offsetof(OtArgList, count) == 10,
              "OtArgList layout");
#endif

// Flags word.
#define OT_FLAG_ACCESS_MASK 0xC000u
#define OT_FLAG_COMPLEX     0x2000u  // array or object-manager structure value
#define OT_FLAG_KIND_MASK   0x1C00u
#define OT_FLAG_KIND_SHIFT  10
#define OT_FLAG_INSTVAR     0x0200u  // script instance variable (assignment mode 3)
#define OT_FLAG_NULL        0x0100u
#define OT_FLAG_INUSE       0x0080u  // in use / not yet initialised / prepare
#define OT_FLAG_VARKIND_MASK 0x0060u
#define OT_FLAG_VARKIND_SHIFT 5
#define OT_VARKIND_ARGREF   2        // bits 5-6 value of an argument reference
#define OT_FLAG_ATTR_MASK   0x001Fu
#define OT_FLAG_EMBEDDED    0x0002u  // autoinstantiated / embedded instance
#define OT_FLAG_NOSTORAGE   0x0001u  // class-typed value with nothing to release

#define OT_VALUE_KIND(v) ((uint16_t)(((v)->flags & OT_FLAG_KIND_MASK) >> OT_FLAG_KIND_SHIFT))
#define OT_KIND_FLAGS(k) ((uint16_t)((k) << OT_FLAG_KIND_SHIFT))

// Storage kinds.
#define OT_KIND_NONE     0
#define OT_KIND_INT16    1
#define OT_KIND_REAL     2
#define OT_KIND_POINTER  3
#define OT_KIND_CONSTREF 4
#define OT_KIND_INT16B   5
#define OT_KIND_INSTREF  6
#define OT_KIND_INT32    7

// Flag words the runtime writes whole (add OT_FLAG_NULL for a null value).
#define OT_FLAGS_INT16    0x0480u
#define OT_FLAGS_REAL     0x0880u
#define OT_FLAGS_POINTER  0x0C80u
#define OT_FLAGS_CONSTREF 0x1080u
#define OT_FLAGS_INSTREF  0x1880u
#define OT_FLAGS_INT32    0x1C80u
#define OT_FLAGS_ARGREF   0x0040u

// OtValueType ids; from 0x4000 the type word is a class id, 0xC000 no type.
enum {
  OT_TYPE_VOID = 0, OT_TYPE_INT = 1, OT_TYPE_LONG = 2, OT_TYPE_REAL = 3, OT_TYPE_DOUBLE = 4,
  OT_TYPE_DECIMAL = 5, OT_TYPE_STRING = 6, OT_TYPE_BOOLEAN = 7, OT_TYPE_ANY = 8,
  OT_TYPE_UINT = 9, OT_TYPE_ULONG = 10, OT_TYPE_BLOB = 11, OT_TYPE_DATE = 12,
  OT_TYPE_TIME = 13, OT_TYPE_DATETIME = 14, OT_TYPE_CURSOR = 15, OT_TYPE_DBPROC = 16,
  OT_TYPE_BASICTYPE = 17, OT_TYPE_CHAR = 18, OT_TYPE_OBJHANDLE = 19
};
#define OT_TYPE_CLASS_FIRST 0x4000u
#define OT_TYPE_NONE        0xC000u

// The slot word of an instance reference that names no instance.
#define OT_NO_SLOT 0xFFFFu

#ifdef __cplusplus
}
#endif
