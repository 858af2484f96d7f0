// obroutin: routine lists (ob/obroutin.h).
#include "ob/obroutin.h"

#include <string.h>

#include "kvutil/shflip.h"
#include "ob/layouts.h"
#include "ob/oballoc.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obio.h"
#include "ob/oblksym.h"
#include "ob/oblookup.h"
#include "ob/obpcode.h"

namespace {

constexpr uint32_t kEntrySize = sizeof(ObRoutineEntry);
constexpr uint32_t kStatusSize = sizeof(ObRoutineStatus);

// A reserved entry without code or source.
void obroutin_clear_entry(ObRoutineEntry* e, ObRoutineStatus* status) {
  // Zeroing leaves null part pointers and a zero source_length, so the delete functions find
  // nothing to free in a reserved entry.
  memset(e, 0, sizeof *e);
  e->status = status;
  status->code_status = 0;
}

// source_length decides whether there is a buffer. It is reset with the pointer, so a second call
// does nothing.
void obroutin_free_source(ObContext* ctx, ObRoutineEntry* e) {
  if (!e->source_length) return;
  KVSTG_FREE(ctx->storage, e->source);
  e->source = nullptr;
  e->source_length = 0;
}

}  // namespace

extern "C" {

// Creates an empty list without arrays; the first reservation or ob_routlist_read supplies them.
// The step is only recorded here, and ob_reserve_routines grows to the exact size needed.
ObRoutineList* ob_init_routlist(ObContext* ctx, uint16_t step, StgPoolId pool) {
  auto* list = (ObRoutineList*)KVSTG_ALLOC(ctx->storage, sizeof(ObRoutineList), pool);
  memset(list, 0, sizeof *list);
  list->step = step;
  list->step_bytes = (uint16_t)(kEntrySize * step);
  list->status_step_bytes = (uint16_t)(kStatusSize * step);
  return list;
}

// Appends n cleared entries and returns the index of the first, or OB_NO_INDEX with the list
// unchanged. Both arrays may move, so callers should keep indexes, not entry pointers, across this
// call.
uint16_t ob_reserve_routines(ObContext* ctx, ObRoutineList* list, uint16_t n, StgPoolId pool) {
  uint16_t first = list->count;
  // The sum is taken in 32 bits so that it cannot wrap: 32760 entries plus 10 gives 32770, which
  // exceeds 32767 and is refused.
  uint32_t wanted = (uint32_t)list->count + n;
  // Routine-list ids keep the index in 15 bits.
  if (wanted > 0x7FFF) return OB_NO_INDEX;
  uint16_t free_entries = (uint16_t)(list->capacity - list->count);
  if (n >= free_entries) {
    uint16_t old_capacity = list->capacity;
    uint16_t capacity = (uint16_t)wanted;
    list->entries = (ObRoutineEntry*)ob_realloc(ctx, list->entries, kEntrySize * capacity, pool);
    list->status = (ObRoutineStatus*)ob_realloc(ctx, list->status, kStatusSize * capacity, pool);
    // Each entry points into the status array, so the old entries must be re-aimed after it has
    // been reallocated.
    for (uint16_t i = 0; i < old_capacity; ++i) list->entries[i].status = &list->status[i];
    for (uint16_t i = old_capacity; i < capacity; ++i) obroutin_clear_entry(&list->entries[i], &list->status[i]);
    list->capacity = capacity;
    list->capacity_bytes = (uint16_t)(kEntrySize * capacity);
    list->status_capacity_bytes = (uint16_t)(kStatusSize * capacity);
  }
  list->count = (uint16_t)wanted;
  return first;
}

// Needs entry->status to be set already, as reserving does. Status 1 marks the parts as present,
// which deletion and writing rely on. Without with_code the pcode pointer is left as it was.
void ob_init_routine(ObContext* ctx, ObRoutineEntry* entry, uint16_t routine_word, StgPoolId pool,
                     uint16_t with_code) {
  entry->status->code_status = 1;
  entry->status->routine_word = routine_word;
  ob_init_looksym(ctx, &entry->locals, 8, 16, 100, pool);
  entry->pool_rec = ob_init_conpool(ctx, 100, pool);
  entry->complex = ob_init_complex(ctx, 5, pool);
  if (with_code) entry->pcode = OB_INIT_PCODE_BLK(ctx, 100, 32, pool);
}

uint16_t ob_add_routine(ObContext* ctx, ObRoutineList* list, uint16_t event, uint16_t routine_word,
                        StgPoolId pool) {
  uint16_t index = ob_reserve_routines(ctx, list, 1, pool);
  if (index == OB_NO_INDEX) return OB_NO_INDEX;
  ob_init_routine(ctx, &list->entries[index], routine_word, pool, 1);
  // The id combines the index with the event flag: index 3 gives plain 3 for a function and
  // OB_ROUTID_EVENT | 3 for an event.
  return (uint16_t)((event ? OB_ROUTID_EVENT : 0) | index);
}

// Gives an existing slot fresh parts while its index, and so its id, stays valid. With with_code
// zero the old pcode block survives both the freeing and the new setup. An index past the count is
// ignored.
void ob_reuse_routine(ObContext* ctx, ObRoutineList* list, uint16_t index, uint16_t routine_word,
                      StgPoolId pool, uint16_t with_code) {
  if (index >= list->count) return;
  ObRoutineEntry* entry = &list->entries[index];
  if (entry->status->code_status == 1) ob_free_routine_parts(ctx, entry, with_code);
  ob_init_routine(ctx, entry, routine_word, pool, with_code);
}

// Leaves code_status alone; the caller must either clear it, as ob_del_routine does, or rebuild
// the parts at once, as ob_reuse_routine does.
void ob_free_routine_parts(ObContext* ctx, ObRoutineEntry* entry, uint16_t with_code) {
  ob_del_looksym(ctx, &entry->locals);
  ob_del_conpool(ctx, entry->pool_rec);
  entry->pool_rec = nullptr;
  ob_del_complex(ctx, entry->complex);
  entry->complex = nullptr;
  if (with_code) {
    OB_DEL_PCODE_BLK(ctx, entry->pcode);
    entry->pcode = nullptr;
  }
}

void ob_del_routine(ObContext* ctx, ObRoutineEntry* entry) {
  if (entry->status && entry->status->code_status == 1) {
    entry->status->code_status = 0;
    ob_free_routine_parts(ctx, entry, 1);
  }
  // Source is released whatever the code status, since an entry can hold source without code.
  obroutin_free_source(ctx, entry);
}

void ob_del_routlist(ObContext* ctx, ObRoutineList* list) {
  if (!list) return;
  if (list->status) {
    // Goes up to capacity, not count; entries that were never initialised have status 0 and no
    // source, so they pass through unharmed.
    for (uint16_t i = 0; i < list->capacity; ++i) ob_del_routine(ctx, &list->entries[i]);
    KVSTG_FREE(ctx->storage, list->entries);
  }
  KVSTG_FREE(ctx->storage, list);
}

// A shallow copy with its own lookup and complex data. The pcode, constant pool, status and source
// pointers are still shared with the original, which must therefore outlive the copy.
ObRoutineEntry* ob_routine_copy(ObContext* ctx, ObRoutineEntry* entry, StgPoolId pool) {
  auto* copy = (ObRoutineEntry*)kvstg_take_kept(ctx->storage, sizeof(ObRoutineEntry), pool);
  *copy = *entry;
  if (entry->locals.lookup) copy->locals.lookup = ob_lookup_copy_kept(ctx, entry->locals.lookup, pool);
  copy->complex = entry->complex ? ob_complex_copy_kept(ctx, entry->complex, pool) : nullptr;
  return copy;
}

// Releases only what the copy owns: the local values, the lookup, the complex data and the entry
// itself. The shared parts stay with the original. Null is accepted.
int16_t ob_routine_del_copy(ObContext* ctx, ObRoutineEntry* copy) {
  if (!copy) return 1;
  ob_looksym_release_values(ctx, &copy->locals);
  ob_del_lookup_kept(ctx, copy->locals.lookup);
  if (copy->complex) ob_del_complex_copy_kept(ctx, copy->complex, ctx->current_group, 0);
  kvstg_give_kept(ctx->storage, copy);
  return 1;
}

// Stores the count, then the whole status array, then the parts of each entry with status 1.
// ob_routlist_read depends on this order. Capacity is first cut to the count, and an empty list is
// stored as its count alone.
int16_t ob_routlist_write(ObContext* ctx, ObRoutineList* list) {
  list->capacity = list->count;
  list->capacity_bytes = (uint16_t)(kEntrySize * list->count);
  list->status_capacity_bytes = (uint16_t)(kStatusSize * list->count);
  uint16_t count = list->count;
  SHFLIPDATALOOPNATIVE(&count, ob_layout_word, 1, SHFLIP_TO_STORED);
  int16_t status = (int16_t)ob_write(ctx, &count, sizeof count);
  if (status || !list->count) return status;
  SHFLIPDATALOOPNATIVE(list->status, ob_layout_two_words, list->count, SHFLIP_TO_STORED);
  status = (int16_t)ob_write(ctx, list->status, kStatusSize * list->count);
  // The array was converted in place, so it is turned back even after a failed write; the loop
  // below and later users read code_status in memory order.
  SHFLIPDATALOOPNATIVE(list->status, ob_layout_two_words, list->count, SHFLIP_TO_MEMORY);
  for (uint16_t i = 0; i < list->count && status == 0; ++i) {
    ObRoutineEntry* e = &list->entries[i];
    if (e->status->code_status != 1) continue;
    status = ob_pcode_write(ctx, e->pcode);
    if (status == 0) status = ob_looksym_write(ctx, &e->locals);
    if (status == 0) status = ob_const_write(ctx, e->pool_rec);
    if (status == 0) status = ob_complex_write(ctx, e->complex);
  }
  return status;
}

// Rebuilds a list from the stored order. On failure everything built so far is freed, ctx->status
// is set and null is returned.
ObRoutineList* ob_routlist_read(ObContext* ctx, uint16_t step, StgPoolId pool) {
  ObRoutineList* list = ob_init_routlist(ctx, step, pool);
  uint16_t n = 0;
  if (ob_read(ctx, &n, sizeof n) != 0) {
    KVSTG_FREE(ctx->storage, list);
    ctx->status = OB_ERR_READ;
    return nullptr;
  }
  SHFLIPDATALOOPNATIVE(&n, ob_layout_word, 1, SHFLIP_TO_MEMORY);
  // Checked before anything is sized by n: a count such as 40000 exceeds the 15-bit index range,
  // and a smaller one must still leave room for its status records in the entry.
  if (n > 0x7FFF || kStatusSize * n > ob_entry_remaining()) {
    KVSTG_FREE(ctx->storage, list);
    ctx->status = OB_ERR_READ;
    return nullptr;
  }
  list->capacity = list->count = n;
  list->capacity_bytes = (uint16_t)(kEntrySize * n);
  list->status_capacity_bytes = (uint16_t)(kStatusSize * n);
  if (!n) return list;
  list->status = (ObRoutineStatus*)KVSTG_ALLOC(ctx->storage, kStatusSize * n, pool);
  ob_read(ctx, list->status, kStatusSize * n);  // the length was checked above
  SHFLIPDATALOOPNATIVE(list->status, ob_layout_two_words, n, SHFLIP_TO_MEMORY);
  list->entries = (ObRoutineEntry*)KVSTG_ALLOC(ctx->storage, kEntrySize * n, pool);
  for (uint16_t i = 0; i < n; ++i) {
    ObRoutineEntry* e = &list->entries[i];
    // The undo pass tests part pointers for null, so they must be cleared before any part is read.
    memset(e, 0, sizeof *e);
    e->status = &list->status[i];
  }
  bool ok = true;
  for (uint16_t i = 0; i < n && ok; ++i) {
    ObRoutineEntry* e = &list->entries[i];
    if (e->status->code_status != 1) continue;
    // Parts come back in the order written: pcode, locals, constants, complex data. The first
    // failure skips the remaining parts and ends the loop.
    e->pcode = ob_pcode_read(ctx, 100, 32, pool);
    ok = e->pcode && ob_looksym_read(ctx, &e->locals, pool) == 0;
    if (ok) ok = (e->pool_rec = ob_const_read(ctx, 100, pool)) != nullptr;
    if (ok) ok = (e->complex = ob_complex_read(ctx, 5, pool)) != nullptr;
    if (!ok) e->status->code_status = 2;  // the entry that failed: its parts are partial
  }
  if (ok) return list;
  // Undo what was read: whole entries before the failing one, and its parts.
  for (uint16_t i = 0; i < n; ++i) {
    ObRoutineEntry* e = &list->entries[i];
    if (e->status->code_status == 0) continue;
    OB_DEL_PCODE_BLK(ctx, e->pcode);
    ob_del_looksym(ctx, &e->locals);
    if (e->pool_rec) ob_del_conpool(ctx, e->pool_rec);
    if (e->complex) ob_del_complex(ctx, e->complex);
    // Entries after the failing one may carry status 1 from the stored array although none of
    // their parts were read, so the pass has to stop here.
    if (e->status->code_status == 2) break;
  }
  KVSTG_FREE(ctx->storage, list->entries);
  KVSTG_FREE(ctx->storage, list->status);
  KVSTG_FREE(ctx->storage, list);
  // An error already set by a part reader is kept; the general read error only fills in when there
  // is none.
  if (!ctx->status) ctx->status = OB_ERR_READ;
  return nullptr;
}

}  // extern "C"
