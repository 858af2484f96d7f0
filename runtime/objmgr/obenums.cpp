// Enumerated types: a type of kind 1 whose named values the script compiler
// declares one by one into a library-wide work table; closing the
// declaration sorts them by name and stores them on the type's class entry.
// The value names live in the typedef's enumeration-value set, whose lookup
// entries hold the type's class id (type word) and the value (data word).
#include "ob/obenums.h"

#include <string.h>

#include "ob/oballoc.h"
#include "ob/obconst.h"
#include "ob/obfldsrt.h"
#include "ob/oblksym.h"
#include "ob/typedefs.h"
#include "kvutil/shsort.h"

namespace {

constexpr uint16_t kWorkStep = 10;

// The work table of the type being declared (one at a time, process-wide),
// in the perm sub-pool of the context that grew it.
ObEnumValue* obenums_work = nullptr;
uint16_t obenums_capacity = 0;
uint16_t obenums_count = 0;
ObContext* obenums_owner = nullptr;

// Another context (the owner may be gone with its pool) starts afresh.
void obenums_take(ObContext* ctx) {
  if (obenums_owner != ctx) ob_reset_enum_work();
  obenums_owner = ctx;
}

// The class entry of an enumerated type (the group may move to the one
// that defines it); null for any other kind.
ObClassEntry* obenums_entry(ObContext* ctx, ObGroup** group, uint16_t class_id) {
  if ((class_id & OB_CLASS_SPACE_MASK) == 0 || class_id == OB_NO_CLASS) return nullptr;
  ObClassEntry* e = OB_GET_CLASS_ENTRY(ctx, group, class_id);
  return e && OB_TYPEREC_KIND(e->record->flags) == OB_TYPE_KIND_ENUM ? e : nullptr;
}

const char* obenums_name(ObGroup* group, const ObEnumValue& v) {
  ObConstPool* pool = group->typedef_rec->enums.pool_rec;
  return pool ? ob_const_name(pool, v.name_ref & 0xFFFFu) : nullptr;
}

// The entry of a name in a typedef's enumeration-value set, null when none.
ObLookupEntry* obenums_lookup(ObContext* ctx, ObGroup* group, const char* name) {
  if (!group || !group->typedef_rec || !group->typedef_rec->enums.lookup) return nullptr;
  ObLookSym* set = &group->typedef_rec->enums;
  uint16_t index = ob_looksym_reference(ctx, set, name);
  if (index == OB_NO_INDEX || index >= set->lookup->count) return nullptr;
  ObLookupEntry* e = &set->lookup->entries[index];
  return (e->value.flags & OT_FLAG_INUSE) ? e : nullptr;
}

}  // namespace

extern "C" {

void ob_clear_enum_work(void) { obenums_count = 0; }

void ob_reset_enum_work(void) {
  obenums_owner = nullptr;
  obenums_work = nullptr;
  obenums_capacity = 0;
  obenums_count = 0;
}

void ob_enum_grow_work(ObContext* ctx) {
  obenums_work = static_cast<ObEnumValue*>(ob_realloc(
      ctx, obenums_work, uint32_t(sizeof(ObEnumValue)) * (obenums_capacity + kWorkStep), ctx->perm_pool));
  obenums_capacity = (uint16_t)(obenums_capacity + kWorkStep);
}

void ob_enum_sort_work(ObContext*, ObConstPool* pool_rec, void** items, uint16_t count) {
  ob_set_sort_pool(pool_rec);
  // Called through its own type: the sort's comparer takes void pointers.
  SH_HEAPSORT(items, count, [](void* a, void* b) { return OB_FIELD_SORT_COMPARE(a, b); });
}

uint16_t OB_ENUM_ENTRY_DECL(ObContext* ctx, ObGroup* group, uint16_t class_id, const char* name,
                            uint16_t explicit_value, int16_t value) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, "ob_enum_entry_decl");
  uint16_t result = 0;
  ObTypedef* td = group ? group->typedef_rec : nullptr;
  // The work count is a 16-bit word, and so is each record's place in it.
  if (td && name) obenums_take(ctx);
  if (td && name && obenums_count < 0xFFFF - kWorkStep) {
    if (obenums_count >= obenums_capacity) ob_enum_grow_work(ctx);
    uint16_t st = OB_SYM_DONE;
    uint16_t index = ob_looksym_declare(ctx, &st, name, &td->enums);
    if (index != OB_NO_INDEX) {
      ObLookupEntry* entry = &td->enums.lookup->entries[index];
      int16_t v = explicit_value ? value : (int16_t)obenums_count;
      ObEnumValue& rec = obenums_work[obenums_count];
      rec.name_ref = entry->name_offset;
      rec.value = v;
      rec.unused[0] = rec.unused[1] = 0;
      entry->value.type = class_id;
      entry->value.data.u32 = 0;
      entry->value.data.w[0] = (uint16_t)v;
      ++obenums_count;
      result = 1;
    }
  }
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CORE, "ob_enum_entry_decl");
  return result;
}

void OB_ENUM_DECL_PROCESS(ObContext* ctx, ObGroup* group, uint16_t class_id) {
  if (ctx->trace) sh_dbg_enter(ctx->trace, OB_TRC_CORE, "ob_enum_decl_process");
  ObGroup* g = group;
  obenums_take(ctx);
  // Only an enumerated type holds a value array; another kind is left alone.
  if (ObClassEntry* e = g ? obenums_entry(ctx, &g, class_id) : nullptr) {
    if (e->record->word2 && e->enum_values) KVSTG_FREE(ctx->storage, e->enum_values);
    e->enum_values = nullptr;
    uint16_t n = obenums_count;
    if (n) {
      auto** items =
          static_cast<void**>(KVSTG_ALLOC(ctx->storage, uint32_t(sizeof(void*)) * n, ctx->temp_pool));
      for (uint16_t i = 0; i < n; ++i) items[i] = &obenums_work[i];
      ob_enum_sort_work(ctx, g->typedef_rec->enums.pool_rec, items, n);
      auto* values =
          static_cast<ObEnumValue*>(KVSTG_ALLOC(ctx->storage, uint32_t(sizeof(ObEnumValue)) * n, g->pool));
      for (uint16_t i = 0; i < n; ++i) values[i] = *static_cast<ObEnumValue*>(items[i]);
      KVSTG_FREE(ctx->storage, items);
      e->enum_values = values;
    }
    e->record->word2 = n;
  }
  obenums_count = 0;
  if (ctx->trace) sh_dbg_leave(ctx->trace, OB_TRC_CORE, "ob_enum_decl_process");
}

uint16_t OB_ENUM_REFERENCE(ObContext* ctx, ObGroup* group, const char* name, int16_t* value,
                           uint16_t* class_id, int16_t* group_id) {
  ObGroup* where = group;
  ObLookupEntry* e = name ? obenums_lookup(ctx, group, name) : nullptr;
  if (!e && name && ctx->typedef_group) {
    where = ctx->typedef_group;
    e = obenums_lookup(ctx, where, name);
  }
  if (!e) return 0;
  if (value) *value = (int16_t)e->value.data.w[0];
  if (class_id) *class_id = e->value.type;
  if (group_id) *group_id = where->id;
  return 1;
}

ObEnumInfo* OB_GET_TYPE_ENUM_INFO(ObContext* ctx, ObGroup* group, uint16_t class_id, uint16_t* count) {
  *count = 0;
  ObGroup* g = group;
  ObClassEntry* e = g ? obenums_entry(ctx, &g, class_id) : nullptr;
  if (!e || !e->record->word2 || !e->enum_values) return nullptr;
  uint16_t n = e->record->word2;
  auto* info = static_cast<ObEnumInfo*>(KVSTG_ALLOC(ctx->storage, uint32_t(sizeof(ObEnumInfo)) * n, ctx->client_pool));
  for (uint16_t i = 0; i < n; ++i) {
    const char* name = obenums_name(g, e->enum_values[i]);
    info[i].name = name ? name : "";
    info[i].value = (uint16_t)e->enum_values[i].value;
  }
  *count = n;
  return info;
}

uint16_t OB_IS_TYPE_ENUM(ObContext* ctx, ObGroup* group, uint16_t type) {
  ObGroup* g = group;
  return g && obenums_entry(ctx, &g, type) ? 1 : 0;
}

const char* ob_enum_value_name(ObContext* ctx, ObGroup* group, uint16_t type, int16_t value) {
  ObGroup* g = group;
  ObClassEntry* e = g ? obenums_entry(ctx, &g, type) : nullptr;
  if (!e || !e->enum_values) return nullptr;
  for (uint16_t i = 0; i < e->record->word2; ++i)
    if (e->enum_values[i].value == value) return obenums_name(g, e->enum_values[i]);
  return nullptr;
}

}  // extern "C"
