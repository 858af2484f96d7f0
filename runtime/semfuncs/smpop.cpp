// The pop, free and copy opcodes: they end the life of evaluation-stack
// entries (freeing what a value owns or not), push the result area's entry
// after an operation, and give a value below the top storage of its own.
#include "semfuncs/smpop.h"

#include <string.h>

#include "kvutil/kvstgmem.h"
#include "ob/oballoc.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obglobal.h"
#include "ob/obinst.h"
#include "ob/obrunstk.h"
#include "ot/otlvalue.h"
#include "ob/objapi.h"
#include "ot/otarray.h"
#include "ot/otvalue.h"

namespace {

constexpr uint16_t kOwnedFlags = OT_KIND_FLAGS(OT_KIND_POINTER) | OT_FLAG_INUSE;  // 0x0C80
constexpr uint32_t kDateSize = 12;

// Entries on the stack (never negative).
uint32_t smpop_depth(ObContext* ob) {
  OtEvalStack& s = ob->evalstack;
  return s.base && s.top > s.base ? (uint32_t)(s.top - s.base) : 0;
}

// The entry n places below the top (1 = topmost), null when there is none.
OtStackEntry* smpop_entry(ObContext* ob, int16_t n) {
  if (n < 1 || (uint32_t)n > smpop_depth(ob)) return nullptr;
  return ob->evalstack.top - n;
}

// Frees what a value owns: only a value the stack owns (bit 7), never a
// variable's own data pushed by value.
void smpop_free(ObContext* ob, OtValue* value) {
  if (value->flags & OT_FLAG_INUSE) OT_FREE_VAL_PTR(ob, value);
}

// Drops n entries, freeing the data of those whose bit in `free_mask` is set
// (bit 0 the topmost).
void smpop_drop(ObContext* ob, uint32_t n, uint32_t free_mask) {
  uint32_t depth = smpop_depth(ob);
  if (n > depth) n = depth;
  for (uint32_t i = 0; i < n; ++i) {
    OtStackEntry* e = ob->evalstack.top - 1;
    if (free_mask & (1u << i)) smpop_free(ob, &e->value);
    ob->evalstack.top = e;
  }
}

// The value gets its own block of `size` bytes holding a copy of `data`
// (type as given); a block that cannot be had leaves a null of that type.
void smpop_own_copy(ObContext* ob, OtValue* value, const void* data, uint32_t size, uint16_t type) {
  void* block = data ? KVSTG_ALLOC(ob->storage, size, ob->result_pool) : nullptr;
  value->type = type;
  value->flags = kOwnedFlags;
  value->data.ptr = block;
  if (block)
    memcpy(block, data, size);
  else
    value->flags |= OT_FLAG_NULL;
}

// A reference push leaves the address of the variable's own cell as the
// data: true when the data is the cell the entry's lvalue names (that is no
// data to copy).
bool smpop_is_reference(ObContext* ob, OtStackEntry* e) {
  return ot_lvalue_names_cell(ob, &e->lvalue, (const OtValue*)e->value.data.ptr) != 0;
}

// The data of a value of the type: a constant reference resolved in the
// pools of the entry's group (none when the group is -1; at least `size`
// bytes inside the pool), else an owned pointer; null for a value of
// another type or storage kind.  *available gets the bytes a constant has
// up to the end of its pool (0xFFFFFFFF for a pointer).
const void* smpop_lvalue_data(ObContext* ob, OtStackEntry* e, uint16_t type, uint32_t size, uint32_t* available) {
  *available = 0xFFFFFFFFu;
  if (e->value.type != type) return nullptr;
  switch (OT_VALUE_KIND(&e->value)) {
    case OT_KIND_CONSTREF:
      return e->lvalue.group == OB_NO_GROUP ? nullptr
                                            : smpop_const_data(ob, e->lvalue.group, e->value.data.u32, size, available);
    case OT_KIND_POINTER:
      return smpop_is_reference(ob, e) ? nullptr : e->value.data.ptr;
    default:
      return nullptr;
  }
}

bool smpop_is_date(uint16_t type) {
  return type == OT_TYPE_DATE || type == OT_TYPE_TIME || type == OT_TYPE_DATETIME;
}

int16_t smpop_running_group(ObContext* ob) { return ob->current_group ? ob->current_group->id : OB_NO_GROUP; }


// Drops two entries (each freed or not), then pushes the result area's entry.
int32_t smpop_two(RtExecFrame* f, uint32_t free_mask) {
  smpop_drop(f->ob, 2, free_mask);
  smpop_push_result(f);
  return rt_next(f, 0);
}

OtStackEntry* smpop_operand_entry(RtExecFrame* f) { return smpop_entry(f->ob, (int16_t)rt_operand16(f, 0)); }

// Copies of the inline storage (double, decimal); with `skip_null` a null
// value is left as it is.
int32_t smpop_copy_inline(RtExecFrame* f, uint32_t size, uint16_t type, bool skip_null) {
  OtStackEntry* e = smpop_operand_entry(f);
  if (e && !(skip_null && (e->value.flags & OT_FLAG_NULL))) smpop_own_copy(f->ob, &e->value, e->inline_data, size, type);
  return rt_next(f, 1);
}

// A date, time or datetime constant of the running group.
int32_t smpop_copy_const_date(RtExecFrame* f, uint16_t type) {
  ObContext* ob = f->ob;
  OtStackEntry* e = smpop_operand_entry(f);
  if (e && OT_VALUE_KIND(&e->value) == OT_KIND_CONSTREF)
    smpop_own_copy(ob, &e->value, smpop_const_data(ob, smpop_running_group(ob), e->value.data.u32, kDateSize, nullptr),
                   kDateSize, type);
  return rt_next(f, 1);
}

int32_t smpop_copy_lvalue_date(RtExecFrame* f, uint16_t type) {
  OtStackEntry* e = smpop_operand_entry(f);
  if (e && !(e->value.flags & OT_FLAG_NULL) && smpop_is_date(e->value.type)) {
    uint32_t available;
    const void* data = smpop_lvalue_data(f->ob, e, e->value.type, kDateSize, &available);
    if (data) smpop_own_copy(f->ob, &e->value, data, kDateSize, type);
  }
  return rt_next(f, 1);
}

// The value gets a copy of a text in the result subpool (a null text: a
// null data pointer); a constant's text ends at its pool's end at the latest.
void smpop_own_text(ObContext* ob, OtValue* value, const char* text, uint32_t available) {
  value->type = OT_TYPE_STRING;
  value->flags = kOwnedFlags;
  value->data.ptr = nullptr;
  if (!text) return;
  size_t n = available == 0xFFFFFFFFu ? strlen(text) : strnlen(text, available);
  char* copy = static_cast<char*>(KVSTG_ALLOCSTRING(ob->storage, (uint32_t)n + 1, ob->result_pool));
  if (!copy) return;
  memcpy(copy, text, n);
  copy[n] = '\0';
  value->data.ptr = copy;
}

}  // namespace

extern "C" {

const void* smpop_const_data(ObContext* ob, int16_t group, uint32_t ref, uint32_t size, uint32_t* available) {
  ObConstPool* pool = nullptr;
  if (ref & OB_CONST_GROUP_POOL) {
    ob->status = OB_OK;
    ObGroup* rec = group == OB_NO_GROUP ? nullptr : ob_group_by_id(ob, group);
    pool = rec ? rec->pool_rec : nullptr;
  } else {
    pool = ob->current_routine ? ob->current_routine->pool_rec : nullptr;
  }
  uint32_t offset = ref & 0xFFFFu;
  if (!pool || !pool->data || offset >= pool->data_length || pool->data_length - offset < size) return nullptr;
  if (available) *available = pool->data_length - offset;
  return pool->data + offset;
}

void smpop_push_result(RtExecFrame* f) {
  OtStackEntry* top = rt_push(f);
  *top = f->result[0];
  if (top->value.data.ptr == f->result[0].inline_data) top->value.data.ptr = top->inline_data;
}

int32_t sm_pop(RtExecFrame* f) {
  smpop_drop(f->ob, 1, 0);
  return rt_next(f, 0);
}

int32_t sm_free(RtExecFrame* f) {
  smpop_drop(f->ob, 1, 1);
  return rt_next(f, 0);
}

int32_t sm_pop_pop(RtExecFrame* f) { return smpop_two(f, 0); }
int32_t sm_pop_free(RtExecFrame* f) { return smpop_two(f, 2); }
int32_t sm_free_pop(RtExecFrame* f) { return smpop_two(f, 1); }
int32_t sm_free_free(RtExecFrame* f) { return smpop_two(f, 3); }

int32_t sm_pop_n_times(RtExecFrame* f) {
  int16_t n = (int16_t)rt_operand16(f, 0);
  if (n > 0) smpop_drop(f->ob, (uint32_t)n, 0);
  smpop_push_result(f);
  return rt_next(f, 1);
}

int32_t sm_free_node_n(RtExecFrame* f) {
  if (OtStackEntry* e = smpop_operand_entry(f)) smpop_free(f->ob, &e->value);
  return rt_next(f, 1);
}

int32_t sm_copy_const_double(RtExecFrame* f) { return smpop_copy_inline(f, 8, OT_TYPE_DOUBLE, false); }
int32_t sm_copy_const_dec(RtExecFrame* f) { return smpop_copy_inline(f, 16, OT_TYPE_DECIMAL, false); }
int32_t sm_copy_lvalue_double(RtExecFrame* f) { return smpop_copy_inline(f, 8, OT_TYPE_DOUBLE, true); }
int32_t sm_copy_lvalue_dec(RtExecFrame* f) { return smpop_copy_inline(f, 16, OT_TYPE_DECIMAL, true); }
int32_t sm_copy_expr_double(RtExecFrame* f) { return smpop_copy_inline(f, 8, OT_TYPE_DOUBLE, true); }
int32_t sm_copy_expr_dec(RtExecFrame* f) { return smpop_copy_inline(f, 16, OT_TYPE_DECIMAL, true); }

int32_t sm_copy_const_date(RtExecFrame* f) { return smpop_copy_const_date(f, OT_TYPE_DATE); }
int32_t sm_copy_const_time(RtExecFrame* f) { return smpop_copy_const_date(f, OT_TYPE_TIME); }
int32_t sm_copy_const_datetime(RtExecFrame* f) { return smpop_copy_const_date(f, OT_TYPE_DATETIME); }
int32_t sm_copy_lvalue_date(RtExecFrame* f) { return smpop_copy_lvalue_date(f, OT_TYPE_DATE); }
int32_t sm_copy_lvalue_time(RtExecFrame* f) { return smpop_copy_lvalue_date(f, OT_TYPE_TIME); }
int32_t sm_copy_lvalue_datetime(RtExecFrame* f) { return smpop_copy_lvalue_date(f, OT_TYPE_DATETIME); }

int32_t sm_copy_const_string(RtExecFrame* f) {
  ObContext* ob = f->ob;
  OtStackEntry* e = smpop_operand_entry(f);
  if (e && OT_VALUE_KIND(&e->value) == OT_KIND_CONSTREF) {
    uint32_t available = 0;
    const void* text = smpop_const_data(ob, smpop_running_group(ob), e->value.data.u32, 1, &available);
    smpop_own_text(ob, &e->value, static_cast<const char*>(text), available);
  }
  return rt_next(f, 1);
}

int32_t sm_copy_lvalue_string(RtExecFrame* f) {
  OtStackEntry* e = smpop_operand_entry(f);
  uint32_t available;
  if (e && !(e->value.flags & OT_FLAG_NULL) && e->value.type == OT_TYPE_STRING &&
      (OT_VALUE_KIND(&e->value) == OT_KIND_POINTER || OT_VALUE_KIND(&e->value) == OT_KIND_CONSTREF)) {
    const void* text = smpop_lvalue_data(f->ob, e, OT_TYPE_STRING, 1, &available);
    smpop_own_text(f->ob, &e->value, static_cast<const char*>(text), available);
  }
  return rt_next(f, 1);
}

int32_t sm_copy_lvalue_binary(RtExecFrame* f) {
  ObContext* ob = f->ob;
  OtStackEntry* e = smpop_operand_entry(f);
  uint32_t available = 0;
  const void* blob = e && !(e->value.flags & OT_FLAG_NULL) ? smpop_lvalue_data(ob, e, OT_TYPE_BLOB, 4, &available)
                                                          : nullptr;
  uint32_t length = 0;
  if (blob) memcpy(&length, blob, 4);
  // A constant blob's bytes lie inside its pool.
  if (blob && (available == 0xFFFFFFFFu || length <= available - 4)) {
    void* block = KVSTG_ALLOC(ob->storage, length + 5, ob->result_pool);
    if (block) {
      memcpy(block, &length, 4);
      KVSTG_HUGE_MEMCPY(static_cast<uint8_t*>(block) + 4, static_cast<const uint8_t*>(blob) + 4, length);
      // A constant blob now lives in its own block.
      if (OT_VALUE_KIND(&e->value) == OT_KIND_CONSTREF)
        e->value.flags = (uint16_t)((e->value.flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(OT_KIND_POINTER));
      e->value.data.ptr = block;
    }
  }
  return rt_next(f, 1);
}

int32_t sm_copy_array_instance(RtExecFrame* f) {
  ObContext* ob = f->ob;
  OtStackEntry* e = smpop_operand_entry(f);
  if (e && (e->value.flags & OT_FLAG_COMPLEX)) {
    int16_t running = ob->current_group ? ob->current_group->id : OB_NO_GROUP;
    ot_copy_value(ob, running, &e->value, 1);
  }
  return rt_next(f, 1);
}

int32_t sm_copy_structure_instance(RtExecFrame* f) {
  OtStackEntry* e = smpop_operand_entry(f);
  if (e && OT_VALUE_KIND(&e->value) == OT_KIND_INSTREF && e->value.data.w[1] != OT_NO_SLOT)
    OB_COPY_STRUCTURE_INSTANCE(f->ob, &e->value, e->value.data.u32);
  return rt_next(f, 1);
}

}  // extern "C"
