// Type operation vectors and the type table.
#include "engine/base/typeops.h"

#include <stdio.h>

#include "engine/values/dttypes.h"
#include "engine/values/numtypes.h"
#include "engine/values/strtypes.h"
#include "engine/values/valtext.h"
#include "engine/base/fatal.h"
#include "engine/base/status.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"

extern "C" {

// Gives every type code its operation record and forwards each operation on a value through the
// record its type pointer holds, so callers need no switch on the type. The code is the index
// here, so the order of entries is fixed and an unused code keeps a nullptr slot that table
// walkers must test for. The rest of the code serves those records: data blocks with a 16-bit
// reference count in front, fixes on page data, and conversion errors. State bits say which of the
// two a value's data pointer holds, and type_release_data gives up either.
const TypeOps* const TypeTable[TYPE_CODES] = {
    &type_ops_null,    &type_ops_smallint, &type_ops_int,     &type_ops_decimal,      &type_ops_float,
    &type_ops_double,  &type_ops_date,     &type_ops_string,  &type_ops_fixchar,      &type_ops_varchar,
    &type_ops_long_varchar, &type_ops_binary, &type_ops_long_binary,
    &type_ops_datetime, &type_ops_time,
    &type_ops_base100, &type_ops_base100_record,
    &type_ops_timestamp,
    nullptr,  // 18 empty
    &type_ops_record_id, &type_ops_structure,
};

// The forwarders check nothing, so the value must already have its type set.
void type_init(Value* v, uint16_t length, uint16_t scale) { v->type->init(v, length, scale); }
void type_set_size(Value* v, uint16_t length, uint16_t scale) { v->type->set_size(v, length, scale); }
uint16_t type_load(Value* v, RowPosition* at) { return v->type->load(v, at); }
uint16_t type_store(Value* v, RowPosition* at) { return v->type->store(v, at); }
uint16_t type_value_image_size(Value* v) { return v->type->value_image_size(v); }
int16_t type_read(Value* v, ByteStream* s) { return v->type->read(v, s); }
int16_t type_write(Value* v, ByteStream* s) { return v->type->write(v, s); }
uint32_t type_data_length(Value* v) { return v->type->data_length(v); }
void type_from_host(Value* v, const void* host, uint16_t n) { v->type->from_host(v, host, n); }
uint16_t type_to_host(Value* v, void* buffer, uint16_t size) { return v->type->to_host(v, buffer, size); }
void* type_begin_write(Value* v) { return v->type->begin_write(v); }
void type_clear(Value* v) { v->type->clear(v); }
void type_detach(Value* v) { v->type->detach(v); }
uint8_t type_compare(Value* a, Value* b) { return a->type->compare(a, b); }
uint8_t type_compare_exact(Value* a, Value* b) { return a->type->compare_exact(a, b); }
uint8_t type_compare_image(Value* v, RowPosition* at) { return v->type->compare_image(v, at); }
uint16_t type_key(uint8_t* dest, uint16_t n, Value* v) { return v->type->key(dest, n, v); }
// The target's type chooses the operation, so each type's assign decides which sources it takes.
void type_assign(Value* t, Value* s) { t->type->assign(t, s); }
void type_assign_value(Value* target, Value* source) {
  // A refusal shows as a change of the pending status to an error, so an error already pending
  // before the call does not by itself turn the target NULL.
  Status before = err_pending();
  type_assign(target, source);
  bool refused = err_pending() != before && status_is_error(err_pending());
  target->state = refused ? (uint8_t)(target->state | VAL_VALID | VAL_NULL)
                          : (uint8_t)((target->state | VAL_VALID) & ~VAL_NULL);
}
void type_assign_convert(Value* t, Value* s, int16_t flag) { t->type->assign_convert(t, s, flag); }
void type_reset(Value* v) { v->type->reset(v); }

// Follows the wider links from a until b turns up. A type whose wider link is itself ends the
// chain with 0, as does an empty slot. A known type widens to itself, and TYPE_NULL matches on
// either side.
int16_t type_widens_to(uint16_t a, uint16_t b) {
  if (a == TYPE_NULL || b == TYPE_NULL) return 1;
  for (uint16_t t = a; t < TYPE_CODES && TypeTable[t];) {
    if (t == b) return 1;
    uint16_t w = TypeTable[t]->wider;
    if (w == t) return 0;
    t = w;
  }
  return 0;
}

uint16_t type_chain_top(uint16_t code) {
  while (code < TYPE_CODES && TypeTable[code] && TypeTable[code]->wider != code) code = TypeTable[code]->wider;
  return code;
}

// ---- Shared data blocks and page fixes ------------------------------------------

uint8_t* type_block_new(Value* v, uint16_t n) {
  // The old data goes first, so bytes that are to be copied into the new block must not lie in the
  // value's own old data.
  type_release_data(v);
  uint8_t* block = static_cast<uint8_t*>(mem_alloc(v, MEM_TAG_BYTES, (uint16_t)(n + 2)));
  block[0] = 1;
  v->d.data = block + 2;
  v->state = (uint8_t)((v->state | VAL_OWNS_BLOCK | VAL_VALID) & ~VAL_NULL);
  return v->d.data;
}

uint8_t* type_block_begin_write(Value* v, uint16_t n) {
  // type_block_new marks the value valid before its bytes are filled, so the earlier VAL_VALID bit
  // is saved and put back. VAL_NULL stays cleared.
  uint8_t keep = v->state & VAL_VALID;
  uint8_t* p = type_block_new(v, n);
  v->state = (uint8_t)((v->state & ~VAL_VALID) | keep);
  return p;
}

static void type_drop_reference(uint8_t* data) {
  uint8_t* block = data - 2;
  uint16_t count;
  memcpy(&count, block, 2);
  if (--count == 0) {
    mem_free(block);
    return;
  }
  memcpy(block, &count, 2);
}

// A pointer with neither flag, such as the static empty text, is just forgotten, and so is an
// inline value. The value ends NULL and not valid, so callers that want a valid NULL set VAL_VALID
// again.
void type_release_data(Value* v) {
  if ((v->state & VAL_OWNS_BLOCK) && v->d.data) type_drop_reference(v->d.data);
  else if ((v->state & VAL_IN_PAGE) && v->d.data) page_release(v->d.data);
  v->d.u32 = 0;
  v->state = (uint8_t)((v->state & ~(VAL_OWNS_BLOCK | VAL_IN_PAGE | VAL_VALID)) | VAL_NULL);
}

void type_detach_bytes(Value* v, uint16_t n) {
  if (!(v->state & VAL_IN_PAGE)) return;
  uint8_t* page_data = v->d.data;
  uint8_t* block = static_cast<uint8_t*>(mem_alloc(v, MEM_TAG_BYTES, (uint16_t)(n + 2)));
  block[0] = 1;
  // The copy comes before page_release, because the page bytes may be relied on only while the fix
  // is held. n must cover the whole image, as nothing beyond it survives.
  memcpy(block + 2, page_data, n);
  page_release(page_data);
  v->d.data = block + 2;
  v->state = (uint8_t)((v->state & ~VAL_IN_PAGE) | VAL_OWNS_BLOCK);
}

// Returns 1 when the source is NULL and the assignment is thereby finished, 0 when the caller must
// still move the data.
int16_t type_assign_null_source(Value* t, Value* s) {
  t->state |= VAL_VALID;
  if (!(s->state & VAL_NULL)) return 0;
  type_release_data(t);
  t->state |= VAL_VALID;
  return 1;
}

// Both values end up on one block: a count of 1 becomes 2. The values must be distinct, since
// releasing t zeroes its pointer before s's is read.
void type_share_block(Value* t, Value* s) {
  uint8_t* block = s->d.data - 2;
  uint16_t count;
  memcpy(&count, block, 2);
  count++;
  memcpy(block, &count, 2);
  type_release_data(t);
  t->d.data = s->d.data;
  t->state = (uint8_t)((t->state | VAL_OWNS_BLOCK | VAL_VALID) & ~VAL_NULL);
}

void type_assign_shared(Value* t, Value* s) {
  if (type_assign_null_source(t, s)) return;
  // Page data cannot be shared by count, so the source itself is changed to own a block first. Its
  // contents stay the same.
  type_detach(s);
  if (!(s->state & VAL_OWNS_BLOCK)) engine_assert_fail(53200);
  type_share_block(t, s);
}

// ---- Evaluators shared by the families ----------------------------------------

static void type_eval_copy(Value* node) { type_assign(node, node->slots[0].arg); }

// For a conversion that needs no change of form: the node takes its argument's size, and
// evaluation is a plain assign.
void type_install_copy(Value* node) {
  node->size = node->slots[0].arg->size;
  node->eval = type_eval_copy;
}

void type_conversion_error(Value* argument, const TypeOps* target, uint16_t target_size) {
  char text[30];
  // Width 29 leaves room for the NUL. Types val_to_text does not handle, dates among them, give an
  // empty text, and a string lying in a page is detached on the way.
  val_to_text(argument, text, 29);
  type_conversion_error_text(text, target, target_size);
}

void type_conversion_fails(Value* node, Value* argument) {
  // The data is zeroed, not released, so this suits results held inline, as in
  // conv_eval_double_to_date. The node becomes NULL even when the option leaves the error
  // unreported.
  node->d.u32 = 0;
  node->state |= VAL_OWN_NULLS | VAL_NULL;
  type_conversion_error(argument, node->type, node->size);
}

void type_conversion_error_text(const char* argument, const TypeOps* target, uint16_t target_size) {
  if (!db_current || !(db_current->options[0] & DBO1_CONVERSION_ERROR)) return;
  char text[30];
  snprintf(text, sizeof text, "%s", argument);
  char name[40];
  // A decimal's size packs two numbers, the low byte printed first: 0x020A gives (10,2).
  if (target->base == TYPE_DECIMAL)
    snprintf(name, sizeof name, "%s(%u,%u)", target->name, target_size & 0xFF, target_size >> 8);
  else
    snprintf(name, sizeof name, "%s", target->name);
  stmt_set_status_texts(status_from_sqlstate("53018"), text, name);
}

int16_t type_blank_padding(void) { return db_current && (db_current->options[2] & DBO3_HEADER_OPT0) ? 1 : 0; }
int16_t type_key_pad(void) { return db_current && (db_current->options[3] & DBO4_HEADER_OPT2) ? 1 : 0; }

// Writes at most n bytes and returns how many: n 2 with count 4 copies the first two. With the
// most significant byte first, a cut key still sorts in order, but values differing only in the
// dropped bytes compare equal.
uint16_t type_key_be(uint8_t* dest, uint16_t n, const uint8_t* be, uint16_t count) {
  uint16_t k = n < count ? n : count;
  memcpy(dest, be, k);
  return k;
}

}  // extern "C"
