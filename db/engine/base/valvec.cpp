// Values and value vectors.
#include "engine/base/valvec.h"

#include "engine/base/typeops.h"
#include "engine/base/memheap.h"

extern "C" {

// Computes values on demand and keeps results in step with their arguments. val_eval goes down a
// value's slots and links each one into its argument's dependents chain before evaluating that
// argument; val_invalidate goes back up those chains and invalidates the valid results built on
// the value. A value has to leave the chains before its block is freed or reused, which val_free
// and val_release ensure through val_unlink. The vector routines run one such step over an array
// of values and skip null entries.
ValueFreeListOf val_free_list_of = nullptr;

// ---- Vectors -----------------------------------------------------------------------

ValueVector* vec_alloc(const void* owner, uint16_t n) {
  auto* v = static_cast<ValueVector*>(
      mem_alloc(owner, MEM_TAG_VECTOR, (uint16_t)(sizeof(uint16_t) + n * sizeof(struct Value*))));
  v->count = n;
  return v;
}
ValueVector* vec_create(const void* owner, uint16_t n) { return vec_alloc(owner, n); }

// Only trailing nulls are cut; a null between two values counts as used. With count 5 and only
// entries 0 and 2 set, used stops at 3 and the result is entries + 12.
uint8_t* vec_used_end(ValueVector* vector) {
  uint16_t used = vector->count;
  while (used > 0 && vec_get(vector, (uint16_t)(used - 1)) == nullptr) used--;
  return vector->entries + 4 * used;
}

void vec_clear(ValueVector* vector) {
  if (!vector) return;
  for (uint16_t i = vector->count; i-- > 0;)
    if (Value* v = vec_get(vector, i)) type_clear(v);
}

void vec_detach(ValueVector* vector) {
  if (!vector) return;
  for (uint16_t i = vector->count; i-- > 0;)
    if (Value* v = vec_get(vector, i)) type_detach(v);
}

void vec_free(ValueVector* vector) {
  if (!vector) return;
  for (uint16_t i = vector->count; i-- > 0;)
    if (Value* v = vec_get(vector, i)) {
      if (v->type) type_clear(v);
      mem_free(v);
    }
  mem_free(vector);
}

void vec_invalidate(ValueVector* vector) {
  if (!vector) return;
  for (uint16_t i = vector->count; i-- > 0;)
    if (Value* v = vec_get(vector, i); v && (v->state & VAL_VALID)) val_invalidate(v);
}

void vec_eval(ValueVector* vector) {
  if (!vector) return;
  for (uint16_t i = vector->count; i-- > 0;)
    if (Value* v = vec_get(vector, i)) val_eval(v);
}

// ---- Values ---------------------------------------------------------------------------

int16_t val_clear_chain(Value* first) {
  for (Value* v = first; v; v = v->next) type_clear(v);
  return 0;
}

void val_invalidate_chain(Value* first) {
  for (Value* v = first; v; v = v->next)
    if (v->state & VAL_VALID) val_invalidate(v);
}

void val_eval_nothing(Value*) {}

namespace {
// The free list of small values of an owner (null: none), and its head.
void* free_list_of(const void* owner, uint16_t slots) {
  return slots <= VAL_SMALL_SLOTS && val_free_list_of && owner ? val_free_list_of(owner) : nullptr;
}
Value* free_head(const void* list) {
  Value* v;
  memcpy(&v, list, sizeof v);
  return v;
}
void set_free_head(void* list, Value* v) { memcpy(list, &v, sizeof v); }
}  // namespace

Value* val_alloc(const void* owner, uint16_t n) {
  Value* v = nullptr;
  void* free_list = free_list_of(owner, n);
  if (free_list && free_head(free_list)) {
    v = free_head(free_list);
    set_free_head(free_list, v->next);
    memset(v, 0, VAL_BLOCK_SIZE(VAL_SMALL_SLOTS));
  } else {
    // Values with 0, 1 or 2 slots all get 52 bytes (36 + 2 * 8), so a block released by a value
    // without slots can later serve one with two. Three slots take 60 bytes and bypass the free
    // list.
    v = static_cast<Value*>(mem_alloc(owner, MEM_TAG_VALUE, VAL_BLOCK_SIZE(n <= VAL_SMALL_SLOTS ? VAL_SMALL_SLOTS : n)));
  }
  v->eval = val_eval_nothing;
  v->slot_count = n;
  v->state = VAL_NULL;
  for (uint16_t i = 0; i < n; i++) {
    v->slots[i].link = VAL_SLOT_UNLINKED;
    v->slots[i].arg = nullptr;
  }
  return v;
}
Value* val_new(const void* owner, uint16_t n) { return val_alloc(owner, n); }

void val_set_type(Value* value, uint16_t code, uint16_t length, uint16_t scale) {
  value->type = TypeTable[code];
  type_init(value, length, scale);
  type_set_size(value, length, scale);
}

Value* val_of_slot(ValueSlot* slot) {
  // Walk down over the slots before it: the word before slot 0 is always null.
  uint8_t* p = reinterpret_cast<uint8_t*>(slot);
  void* before;
  for (;;) {
    // Slot 1 starts at byte 44 of its value; the word at 40 is slot 0's argument, so the walk
    // steps to 36, finds the null word at 32 and stops. Each slot before the given one must
    // therefore have an argument.
    memcpy(&before, p - 4, 4);
    if (!before) break;
    p -= sizeof(ValueSlot);
  }
  return reinterpret_cast<Value*>(p - offsetof(Value, slots));
}

static void val_link_slot(ValueSlot* slot) {
  Value* arg = slot->arg;
  slot->link = arg->dependents;
  arg->dependents = slot;
}

Value* val_eval(Value* value) {
  if (value->state & VAL_VALID) return value;
  if (!(value->node & NODE_LEAF)) {
    for (uint16_t i = value->slot_count; i-- > 0;) {
      ValueSlot* slot = &value->slots[i];
      if (slot->link == VAL_SLOT_UNLINKED) {
        val_link_slot(slot);
        val_eval(slot->arg);
      }
      if ((slot->arg->state & VAL_NULL) && !(value->state & VAL_OWN_NULLS)) {
        // One NULL argument settles the result without running the evaluate routine. Slots of
        // lower index may stay unlinked, since their data was not consumed.
        value->state |= VAL_VALID | VAL_NULL;
        return value;
      }
    }
  }
  value->state |= VAL_VALID;
  value->eval(value);
  // A routine that can itself yield NULL needs VAL_OWN_NULLS, or its flag is dropped here.
  if (!(value->state & VAL_OWN_NULLS)) value->state &= (uint8_t)~VAL_NULL;
  return value;
}
Value* val_evaluate(Value* value) { return val_eval(value); }

Value* val_eval_slot(ValueSlot* slot) {
  if (slot->link == VAL_SLOT_UNLINKED) val_link_slot(slot);
  return val_eval(slot->arg);
}

void val_invalidate(Value* value) {
  if (value->type) type_clear(value);
  else value->state = (uint8_t)((value->state | VAL_NULL) & ~VAL_VALID);
  ValueSlot* slot = value->dependents;
  // The chain is taken off the value before the walk, and each link is saved before the unlinked
  // mark overwrites it. The holder links its slot again when it is next evaluated.
  value->dependents = nullptr;
  while (slot) {
    ValueSlot* next = slot->link;
    slot->link = VAL_SLOT_UNLINKED;
    Value* holder = val_of_slot(slot);
    if (holder->state & VAL_VALID) val_invalidate(holder);
    slot = next;
  }
}

void val_unlink(Value* value) {
  val_invalidate(value);
  for (uint16_t i = value->slot_count; i-- > 0;) {
    ValueSlot* slot = &value->slots[i];
    if (slot->link == VAL_SLOT_UNLINKED) continue;
    ValueSlot** p = &slot->arg->dependents;
    while (*p && *p != slot) p = &(*p)->link;
    if (*p) *p = slot->link;
    slot->link = VAL_SLOT_UNLINKED;
  }
}

void val_free(Value* value) {
  val_unlink(value);
  mem_free(value);
}

void val_release(void* context, Value* value) {
  val_unlink(value);
  void* free_list = free_list_of(context, value->slot_count);
  // Only a value of the context's own heap is kept for reuse: the free
  // list moves with that heap when it is unloaded and loaded again.
  if (!free_list || mem_heap_of(value) != mem_heap_of(context)) {
    mem_free(value);
    return;
  }
  value->next = free_head(free_list);
  set_free_head(free_list, value);
}

int16_t val_equal(Value* a, Value* b) {
  if (a == b) return 1;
  if (!a->type || !b->type || a->type->base != b->type->base) return 0;
  if ((a->state & (VAL_VALID | VAL_NULL)) != VAL_VALID || (b->state & (VAL_VALID | VAL_NULL)) != VAL_VALID) return 0;
  return type_compare(a, b) == CMP_EQUAL ? 1 : 0;
}

void val_assign(Value* target, Value* source, int16_t flag) {
  // The source is evaluated before the target is cleared, so it may be computed from the target's
  // old data.
  val_eval(source);
  type_clear(target);
  type_assign_convert(target, source, flag);
}

}  // extern "C"
