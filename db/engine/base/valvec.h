// Values and value vectors.
//
// A Value is at the same time a typed SQL value and a node of an expression
// graph: constants, column values of the current row, conversions, operators
// and function calls are all Values.  A computed value points to its
// arguments through argument slots and is computed lazily: it is evaluated
// when asked for and stays valid until an argument changes; invalidating an
// argument invalidates, through its dependents chain, every value computed
// from it.  A ValueVector is a counted array of value pointers: the column
// values of a row, the key values of an index, the arguments of a call.
//
// Value (a heap block of tag 2 in the heap of its owner; 36 + 8n bytes):
//
//   Offset  Size  Field
//   0       4     type: the TypeOps of the value's type (typeops.h)
//   4       2     declared size (decimal: precision low byte, scale high byte)
//   6       1     state flags VAL_*
//   7       1     node flags NODE_*
//   8       4     data: smallint, int, float, date stamp inline; otherwise a
//                 pointer (past the reference count of a shared block, into
//                 a fixed page, or to a record id its owner keeps)
//   12      4     next: link in the list that owns the value
//   16      4     evaluate routine (a fresh value's does nothing)
//   20      4     owner: the query block of a computed node, else null
//   24      4     dependents: head of the chain of other values' slots that
//                 use this value as their argument
//   28      2     unused
//   30      2     slot count n
//   32      4     always null: ends the walk from a slot back to its value
//   36      8n    slots: link (next slot of the argument's dependents chain,
//                 or the unlinked mark 501), argument
//
// A shared data block starts with a 16-bit reference count before the data;
// the block goes when the count drops to 0.
//
// ValueVector (tag 3): 16-bit count n, then n pointers (null = no value).
//
// Invariant: a slot is in its argument's dependents chain exactly when the
// value holding it has consumed the argument's current data.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TypeOps;

// State flags.
#define VAL_NULL 0x01
#define VAL_VALID 0x02
#define VAL_IN_PAGE 0x04     // the data lies in a fixed page; the value holds one fix
#define VAL_OWNS_BLOCK 0x08  // the value holds one reference to a shared block
#define VAL_COLUMN 0x10      // a column value of a table reference
#define VAL_LISTED 0x40      // freed with its context's lists, never alone
#define VAL_OWN_NULLS 0x80   // the evaluate routine handles NULL arguments
// Node flags.
#define NODE_LEAF 0x01
#define NODE_TEMP 0x02       // a temporary value of a scan's row buffer
#define NODE_CONSTANT 0x04
#define NODE_CHANGED 0x08
#define NODE_PLAN1 0x10
#define NODE_PLAN2 0x20
#define NODE_AGGREGATE 0x40

#define VAL_SLOT_UNLINKED ((struct ValueSlot*)(uintptr_t)501)

typedef struct ValueSlot {
  struct ValueSlot* link;  // next slot of the argument's chain, or the unlinked mark
  struct Value* arg;       // the argument value
} ValueSlot;

typedef void (*ValueEval)(struct Value* value);

#pragma pack(push, 1)
typedef struct Value {
  const struct TypeOps* type;
  uint16_t size;
  uint8_t state;
  uint8_t node;
  union {
    uint8_t bytes[4];
    int16_t i16;
    int32_t i32;
    uint32_t u32;
    float f32;
    void* ptr;
    uint8_t* data;
  } d;
  struct Value* next;
  ValueEval eval;
  void* owner;
  ValueSlot* dependents;
  uint16_t unused;
  uint16_t slot_count;
  void* slots_end;  // always null
  ValueSlot slots[];
} Value;

typedef struct ValueVector {
  uint16_t count;
  // count pointers (a flexible array: as many as the vector was made
  // with); they lie unaligned: use vec_get and vec_set
  uint8_t entries[];
} ValueVector;
#pragma pack(pop)
static_assert(offsetof(Value, size) == 4 && offsetof(Value, state) == 6 && offsetof(Value, node) == 7 &&
                  offsetof(Value, d) == 8 && offsetof(Value, next) == 12 && offsetof(Value, eval) == 16 &&
                  offsetof(Value, owner) == 20 && offsetof(Value, dependents) == 24 &&
                  offsetof(Value, slot_count) == 30 && offsetof(Value, slots_end) == 32,
              "value layout");
static_assert(sizeof(Value) == 36 && sizeof(ValueSlot) == 8, "value with its slots");
static_assert(offsetof(ValueVector, entries) == 2 && sizeof(ValueVector) == 2, "entries follow the count word");

// The block size of a value with n slots.
#define VAL_BLOCK_SIZE(n) ((uint16_t)(sizeof(Value) + (n) * sizeof(ValueSlot)))
// Values with at most this many slots share one block size and are reused.
#define VAL_SMALL_SLOTS 2

// ---- Vectors ------------------------------------------------------------------
// A vector of n empty entries in the owner's heap (tag 3; null: default heap).
ValueVector* vec_alloc(const void* owner, uint16_t n);
ValueVector* vec_create(const void* owner, uint16_t n);
// The vectors shaped by a table definition: storage/tabledef.h.
// Just past the last non-empty entry (the start of the entries when all are
// empty).
uint8_t* vec_used_end(ValueVector* vector);
// type_clear / type_detach on every value, last to first; null ignored.
void vec_clear(ValueVector* vector);
void vec_detach(ValueVector* vector);
// type_clear and free every value, last to first, then the vector; null ignored.
void vec_free(ValueVector* vector);
// val_invalidate on every valid value / val_eval on every value, last to first.
void vec_invalidate(ValueVector* vector);
void vec_eval(ValueVector* vector);

// ---- Values ---------------------------------------------------------------------
// type_clear on each value of a chain linked through next; returns 0.
int16_t val_clear_chain(Value* first);
// val_invalidate on each valid value of such a chain.
void val_invalidate_chain(Value* first);
// A new value with n slots (tag 2 in the owner's heap): NULL, not valid, the
// do-nothing evaluate routine, every slot unlinked with no argument; the type
// is left to the caller.  Small values come first from the owner's free list.
Value* val_alloc(const void* owner, uint16_t n);
Value* val_new(const void* owner, uint16_t n);
// Type from TypeTable[code], then type_init and type_set_size.
void val_set_type(Value* value, uint16_t code, uint16_t length, uint16_t scale);
// The value, evaluated.
Value* val_eval(Value* value);
Value* val_evaluate(Value* value);
// The slot's argument, evaluated (an unlinked slot is linked first).
Value* val_eval_slot(ValueSlot* slot);
// Clears the value and invalidates every value that depends on it.
void val_invalidate(Value* value);
// val_invalidate, then every linked slot taken out of its argument's chain.
void val_unlink(Value* value);
// val_unlink, then the block freed.
void val_free(Value* value);
// val_unlink; a value with more than two slots is freed, a smaller one goes
// on the context's free list.
void val_release(void* context, Value* value);
// 1 when a and b are the same value, or both are valid, not NULL, of one base
// type and compare equal; else 0.
int16_t val_equal(Value* a, Value* b);
// val_eval(source), type_clear(target), type_assign_convert(target, source, flag).
void val_assign(Value* target, Value* source, int16_t flag);
// The evaluate routine of a fresh value: does nothing.
void val_eval_nothing(Value* value);
// The value that holds a slot.
Value* val_of_slot(ValueSlot* slot);

// Where a statement context keeps its free list of small values: the address
// of the list's 4-byte head, or null when the owner keeps none.  The head may
// lie unaligned in a packed record, so it is read and written byte-wise.  The
// statement layer installs the routine; until then (null) nothing is reused.
typedef void* (*ValueFreeListOf)(const void* context);
extern ValueFreeListOf val_free_list_of;

#ifdef __cplusplus
}
#endif

// Entry i of a vector.
static inline struct Value* vec_get(const ValueVector* v, uint16_t i) {
  struct Value* p;
  memcpy(&p, v->entries + 4 * i, sizeof p);
  return p;
}
static inline void vec_set(ValueVector* v, uint16_t i, struct Value* value) {
  memcpy(v->entries + 4 * i, &value, sizeof value);
}
